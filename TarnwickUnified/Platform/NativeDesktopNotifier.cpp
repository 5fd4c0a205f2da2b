/*
 * Shows and withdraws notices by key, remembering for each key the server's id and the serial of
 * its latest show. Replies come later, possibly after another show or a withdrawal of the same
 * key, so the reply handler compares serials to learn whether its notice is still the current one.
 * A withdrawal that comes before the id is known only marks the entry, and the reply completes it.
 */
#include "Platform/NativeDesktopNotifier.h"

#include <QLoggingCategory>

namespace tarnwick {

namespace {

Q_LOGGING_CATEGORY(notifierLog, "local.tarnwick.calendar.notifications")

} // namespace

NativeDesktopNotifier::NativeDesktopNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), m_service(std::move(bus)) {}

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
    if (!m_service.connected()) {
        unavailable(QStringLiteral("no session bus"));
        return;
    }
    // An existing entry keeps its server id, which makes the new notice replace the old one; a new
    // key starts with id 0, which asks for a new notification.
    Entry& entry = m_entries[key];
    entry.serial = m_nextSerial++;
    entry.withdrawn = false;
    const quint64 serial = entry.serial;

    const NotificationRequest request{.appName = QStringLiteral("Pellmoor Calendar"), .replacesID = entry.serverID,
        .summary = notice.summary, .body = notice.body};
    m_service.notify(request, [this, key, serial](const Result<quint32, QString>& reply) {
        if (!reply) {
            unavailable(reply.error());
            Q_EMIT answered();
            return;
        }
        const auto found = m_entries.find(key);
        // The id check protects a replaced notice: if id 7 is known and two more shows follow,
        // both replace 7, and the reply to the first must not close the 7 that the second still
        // uses.
        if (found == m_entries.end() || found->second.serial != serial) {
            // A newer notice was sent before this one's id was known, so it
            // did not replace this one: take this one back.
            if (found == m_entries.end() || found->second.serverID != *reply)
                m_service.close(*reply);
            Q_EMIT answered();
            return;
        }
        found->second.serverID = *reply;
        if (found->second.withdrawn) {
            m_service.close(found->second.serverID);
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
    m_service.close(found->second.serverID);
    // A show still waiting for its reply then finds no entry under the key and closes the id it
    // receives.
    m_entries.erase(found);
}

} // namespace tarnwick
