#include "Platform/NativeDesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QPointer>
#include <QVariantMap>

namespace tarnwick {

namespace {

Q_LOGGING_CATEGORY(notifierLog, "local.tarnwick.calendar.notifications")

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString notificationsInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

NativeDesktopNotifier::NativeDesktopNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus)) {}

void NativeDesktopNotifier::unavailable(const QString& why)
{
    if (m_saidUnavailable)
        return;
    m_saidUnavailable = true;
    qCInfo(notifierLog, "Desktop notifications are unavailable (%s); notices stay in the tray menu.", qUtf8Printable(why));
}

void NativeDesktopNotifier::show(const QString& key, const DesktopNotice& notice)
{
    m_thread.check();
    if (!m_bus.isConnected()) {
        unavailable(QStringLiteral("no session bus"));
        return;
    }
    Entry& entry = m_entries[key];
    entry.serial = m_nextSerial++;
    entry.withdrawn = false;
    const quint64 serial = entry.serial;

    QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsInterface,
        QStringLiteral("Notify"));
    call << QStringLiteral("Pellmoor Calendar") << entry.serverID << QString() << notice.summary << notice.body
         << QStringList() << QVariantMap() << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key, serial](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<quint32> reply = *finished;
        if (reply.isError()) {
            unavailable(reply.error().message());
            Q_EMIT answered();
            return;
        }
        const auto found = m_entries.find(key);
        if (found == m_entries.end() || found->second.serial != serial) {
            // A newer notice was sent before this one's id was known, so it
            // did not replace this one: take this one back.
            if (found == m_entries.end() || found->second.serverID != reply.value())
                close(reply.value());
            Q_EMIT answered();
            return;
        }
        found->second.serverID = reply.value();
        if (found->second.withdrawn) {
            close(found->second.serverID);
            m_entries.erase(found);
        }
        Q_EMIT answered();
    });
}

void NativeDesktopNotifier::withdraw(const QString& key)
{
    m_thread.check();
    const auto found = m_entries.find(key);
    if (found == m_entries.end())
        return;
    if (found->second.serverID == 0) {
        found->second.withdrawn = true; // closed when its id arrives
        return;
    }
    close(found->second.serverID);
    m_entries.erase(found);
}

void NativeDesktopNotifier::close(quint32 serverID)
{
    QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsInterface,
        QStringLiteral("CloseNotification"));
    call << serverID;
    m_bus.asyncCall(call);
}

} // namespace tarnwick
