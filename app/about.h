#pragma once
// TAboutBox: the program's name and version. The window creates it once, at program start, and
// shows it modally on demand. GUI thread only.

#include <QDialog>

#include <string>

// The program's version as the build sets it ("1.8.0.5": major, minor, release, build); empty
// when the build set none.
std::string VersionText();

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  // Reads the version once, now; `versionText` is there for builds and tests that give another.
  explicit TAboutBox(QWidget* parent = nullptr, const std::string& versionText = VersionText());
};
