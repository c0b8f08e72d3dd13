#include "LauncherEntry.h"

#include <QDBusMessage>
#include <QFileInfo>
#include <QVariantMap>
#include <cmath>

namespace {

// Whether a session bus is there to reach: its address is given, or the user's bus socket
// exists. Asking the bus library for one otherwise would make it start a bus of its own.
bool SessionBusRuns() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

LauncherEntry::LauncherEntry() {
    if (!SessionBusRuns()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) bus_ = bus;
}

LauncherEntry::LauncherEntry(const QDBusConnection& bus) {
    if (bus.isConnected()) bus_ = bus;
}

QString LauncherEntry::ApplicationUri() { return QStringLiteral("application://lanfile.desktop"); }

QString LauncherEntry::ObjectPath() {
    return QStringLiteral("/com/canonical/unity/launcherentry/lanfile");
}

void LauncherEntry::Show(std::optional<double> progress) {
    const bool visible = progress.has_value();
    const int percent =
        visible ? static_cast<int>(std::floor(std::clamp(*progress, 0.0, 1.0) * 100)) : -1;
    if (visible == visible_ && percent == percent_) return;
    visible_ = visible;
    percent_ = percent;
    if (!bus_) return;
    QDBusMessage update = QDBusMessage::createSignal(
        ObjectPath(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
        QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress-visible"), visible);
    if (visible) properties.insert(QStringLiteral("progress"), percent / 100.0);
    update << ApplicationUri() << properties;
    bus_->send(update);
}
