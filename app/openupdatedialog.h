#pragma once
// File > Open update…: a file dialog (Qt's own, not the desktop's, so that it can hold the box
// below) that takes an update package (*.upd) or a loose folder's script.ini, which stands for
// its folder, with the box "Allow an unsigned package", off at each opening.

#include <QFileDialog>

#include <optional>

#include "app/updatechoice.h"

class QCheckBox;

class OpenUpdateDialog : public QFileDialog {
  Q_OBJECT

 public:
  explicit OpenUpdateDialog(QWidget* parent = nullptr);

  bool AllowUnsigned() const;
  // The file picked, once the dialog was accepted.
  std::optional<UpdateChoice> Choice() const;

 private:
  QCheckBox* allowUnsigned_ = nullptr;
};
