/*
 * Keeps one string in the user's settings store; reading and writing both go through Store, so
 * they use the same place.
 */
#include "gui/port_memory.h"

#include <QSettings>
#include <QString>
#include <QVariant>

namespace verup::gui {
namespace {

const QString kPortKey = QStringLiteral("port");

QSettings Store() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("verup"),
                   QStringLiteral("verup"));
}

}  // namespace

std::string RememberedPort() {
  // A missing key gives an invalid QVariant, which converts to an empty string.
  return Store().value(kPortKey).toString().toStdString();
}

void RememberPort(const std::string& port) {
  QSettings store = Store();
  store.setValue(kPortKey, QString::fromStdString(port));
  store.sync();
}

}  // namespace verup::gui
