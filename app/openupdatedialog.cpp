/*
 * Builds Qt's own file dialog for File > Open update… with one checkbox added below it. When the
 * dialog is accepted, Choice turns the picked file and the box's state into an UpdateChoice
 * through ChoiceOfFile.
 */
#include "app/openupdatedialog.h"

#include <QCheckBox>
#include <QGridLayout>

OpenUpdateDialog::OpenUpdateDialog(QWidget* parent)
    : QFileDialog(parent, "Open update", QString(),
                  "Update packages (*.upd);;Scripts (script.ini)") {
  setObjectName("OpenUpdateDialog");
  // The grid cast below finds a layout only in Qt's own dialog, so without this option the
  // checkbox would never be placed.
  setOption(QFileDialog::DontUseNativeDialog);
  // Only one existing file can be picked, so Choice reads the front of selectedFiles.
  setFileMode(QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  allowUnsigned_ = new QCheckBox("Allow an unsigned package", this);
  allowUnsigned_->setObjectName("AllowUnsigned");
  allowUnsigned_->setChecked(false);
  // Qt's own dialog lays itself out on a grid: the box goes on a row of its own below it.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    grid->addWidget(allowUnsigned_, grid->rowCount(), 0, 1, grid->columnCount());
  }
}

bool OpenUpdateDialog::AllowUnsigned() const {
  return allowUnsigned_->isChecked();
}

std::optional<UpdateChoice> OpenUpdateDialog::Choice() const {
  // A cancelled dialog, or one with no file, gives nothing.
  if (result() != QDialog::Accepted || selectedFiles().isEmpty()) return std::nullopt;
  return ChoiceOfFile(selectedFiles().front().toLocal8Bit().toStdString(), AllowUnsigned());
}
