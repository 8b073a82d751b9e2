/*
 * Builds the fixed-size component dialog: three check boxes in a group box, each ticked when
 * created, and an OK button that accepts. Execute centres the dialog and runs it modally.
 * Selection then reads the boxes in the order keyboard, Prom 1, Prom 2.
 */
#include "app/compdlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>

namespace {

QCheckBox* MakeBox(QWidget* parent, const char* name, const char* caption, int left, int top) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  box->move(left, top);
  box->setChecked(true);
  return box;
}

}  // namespace

TCompSelDlg::TCompSelDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Component Selection");
  setFixedSize(313, 171);

  auto* group = new QGroupBox("Select Component to Program", this);
  group->setObjectName("GroupBox1");
  group->setGeometry(8, 4, 297, 161);
  keyb_ = MakeBox(group, "CBKeyb", "Keyb 306/293", 112, 24);
  prom1_ = MakeBox(group, "CBProm1", "Prom 1", 112, 52);
  prom2_ = MakeBox(group, "CBProm2", "Prom 2", 112, 80);

  auto* ok = new QPushButton("OK", group);
  ok->setObjectName("OKBtn");
  ok->setGeometry(75, 112, 154, 33);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

ComponentSelection TCompSelDlg::Execute() {
  // Without a screen, the dialog keeps its current position.
  if (const QScreen* screen = this->screen()) {
    // Centre difference: on a 1920 by 1080 screen at 0, 0 the centre is 959, 539. The dialog's
    // centre is 156, 85, so the dialog moves to 803, 454.
    move(screen->availableGeometry().center() - rect().center());
  }
  exec();  // accepted or rejected, the ticks are what the operator left
  return Selection();
}

ComponentSelection TCompSelDlg::Selection() const {
  return {keyb_->isChecked(), prom1_->isChecked(), prom2_->isChecked()};
}
