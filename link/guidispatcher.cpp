#include "link/guidispatcher.h"

#include <QMetaObject>
#include <QObject>

QtGuiDispatcher::QtGuiDispatcher(QObject* target) : target_(target) {}

void QtGuiDispatcher::Post(std::function<void()> call) {
  QObject* target = target_.data();
  if (target) QMetaObject::invokeMethod(target, std::move(call), Qt::QueuedConnection);
}
