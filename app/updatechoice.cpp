/*
 * Turns a picked file into an UpdateChoice and opens it. A loose script is only checked for
 * existence and located. A package goes through OpenUpdatePackage with the window's trust lists
 * and the choice's unsigned flag. Either way, the result carries the log lines the window shows
 * once the update is taken.
 */
#include "app/updatechoice.h"

#include <QDir>
#include <QFileInfo>

#include "pack/packageupdate.h"

namespace {

constexpr const char* kUnsigned = "unsigned";  // HeldUpdate::signer of an unsigned package

std::string Local(const QString& text) {
  return text.toLocal8Bit().toStdString();
}

}  // namespace

UpdateChoice ChoiceOfFile(const std::string& path, bool allowUnsigned) {
  return {path, IsPackageName(path), allowUnsigned};
}

Expected<OpenedUpdate> OpenUpdate(const UpdateChoice& choice, const UpdateTrust& trust) {
  OpenedUpdate opened;
  if (!choice.package) {
    const QFileInfo script(QString::fromLocal8Bit(choice.path));
    // A missing path, or one naming a folder, gives the "File not found" message and nothing is
    // opened.
    if (!script.isFile()) return Unexpected{choice.path + " File not found !!!"};
    opened.script = Local(script.absoluteFilePath());
    // The folder is the script's directory with a trailing "/", so "/data/upd/script.ini" gives
    // "/data/upd/".
    opened.folder = Local(QDir(script.absolutePath()).absolutePath()) + "/";
    opened.logLines.push_back("Script " + opened.script);
    return opened;
  }
  const auto held =
      OpenUpdatePackage({choice.path, trust.trustFiles, choice.allowUnsigned, trust.keyFolders});
  // The package's refusal is passed on unchanged as the reason.
  if (!held) return Unexpected{held.error()};
  opened.held = *held;
  opened.logLines.push_back(opened.held->Description());
  // An unsigned package is told apart only by its signer text.
  if (opened.held->signer == kUnsigned) {
    opened.logLines.push_back("Warning: " + opened.held->origin +
                              " is not signed; opened as \"Allow an unsigned package\" asks");
  }
  return opened;
}

std::string UpdateTitleText(const OpenedUpdate& update) {
  // A loose folder holds no package, so the title gets no words for it.
  if (!update.held) return {};
  const HeldUpdate& held = *update.held;
  return "Release " + held.release +
         (held.signer == kUnsigned ? std::string(", NOT SIGNED")
                                   : ", signed by key " + held.signer);
}
