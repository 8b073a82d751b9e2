#pragma once
// TCompSelDlg: which components a Manual run programs. The window creates one and keeps it for
// its whole life, so the ticks stay as the operator left them from one showing and one run to
// the next. GUI thread only.

#include <QDialog>

#include "sequencer/operatorpanel.h"

class QCheckBox;

class TCompSelDlg : public QDialog {
  Q_OBJECT

 public:
  // All three components ticked.
  explicit TCompSelDlg(QWidget* parent = nullptr);

  // Shows the dialog modally, centred on the screen, and returns the ticks once the operator has
  // closed it. OK and the title bar's close both keep the ticks as they stand.
  ComponentSelection Execute();
  // The ticks as they stand.
  ComponentSelection Selection() const;

 private:
  QCheckBox* keyb_;
  QCheckBox* prom1_;
  QCheckBox* prom2_;
};
