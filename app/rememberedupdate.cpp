#include "app/rememberedupdate.h"

#include <QSettings>

namespace {

constexpr const char* kLastKey = "update/last";
constexpr const char* kPackageKey = "update/package";

// Not QSettings(): the program leaves Qt's organisation and application names unset, and the
// names they would default to make the file the history's updater.conf.
QSettings WindowSettings() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, "updater", "window");
}

}  // namespace

std::optional<UpdateChoice> RememberedUpdate() {
  const QSettings settings = WindowSettings();
  const QString last = settings.value(kLastKey).toString();
  if (last.isEmpty()) return std::nullopt;
  return UpdateChoice{last.toLocal8Bit().toStdString(), settings.value(kPackageKey).toBool(),
                      false};
}

void RememberUpdate(const UpdateChoice& choice) {
  QSettings settings = WindowSettings();
  settings.setValue(kLastKey, QString::fromLocal8Bit(choice.path));
  settings.setValue(kPackageKey, choice.package);
  settings.sync();
}
