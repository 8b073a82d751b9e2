/*
 * Builds the fixed-size About dialog: a raised panel holding the application's icon, the program's
 * name, "Version : " followed by the given text, and an OK button that accepts the dialog.
 * VersionText passes ProjectVersion's result through unchanged.
 */
#include "app/about.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "cmdline/programcommandline.h"
#include "cmdline/programname.h"

std::string VersionText() {
  return ProjectVersion();
}

TAboutBox::TAboutBox(QWidget* parent, const std::string& versionText) : QDialog(parent) {
  const QString name = QString::fromLatin1(kProgramName);
  // The title quotes the name, giving About "NAME".
  setWindowTitle("About \"" + name + "\"");
  setFixedSize(280, 147);

  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(2);
  panel->setGeometry(8, 8, 265, 129);

  auto* programIcon = new QLabel(panel);
  programIcon->setObjectName("ProgramIcon");
  programIcon->setGeometry(16, 24, 41, 41);
  // Scaling stretches whichever pixmap is set to the label's 41 by 41 pixels.
  programIcon->setScaledContents(true);
  QIcon icon = QApplication::windowIcon();
  // With no application icon set, the style's standard computer icon stands in, so the label never
  // shows empty.
  if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_ComputerIcon);
  programIcon->setPixmap(icon.pixmap(41, 41));

  auto* title = new QLabel(name, panel);
  title->setObjectName("LTitle");
  title->move(68, 24);

  // An empty versionText still shows the "Version : " prefix, with nothing after it.
  auto* version = new QLabel("Version : " + QString::fromStdString(versionText), panel);
  version->setObjectName("LVersion");
  version->move(96, 44);

  auto* ok = new QPushButton("OK", panel);
  ok->setObjectName("OKButton");
  ok->setGeometry(95, 92, 75, 25);  // the panel's origin is at 8, 8 of the box
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
