#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace tarnwick::testing {

// The desktop's notification service as a test stands it up on its private
// bus: it records every call, offers the capabilities it was given and sends
// the service's signals when told to, as a user's click would.
class RecordingNotificationServer final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notified {
        quint32 id = 0;
        QString appName;
        quint32 replaces = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        qint32 expireTimeout = 0;
    };

    explicit RecordingNotificationServer(QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")})
        : m_capabilities(std::move(capabilities))
    {
    }

    // Takes the service's name and path on `bus`; false when another has them.
    bool serve(QDBusConnection bus)
    {
        if (!bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
            return false;
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    }

    // A click on one of the notification's actions, with the token a
    // server that supports activation sends just before.
    void invoke(quint32 id, const QString& action, const QString& token = {})
    {
        if (!token.isEmpty())
            Q_EMIT ActivationToken(id, token);
        Q_EMIT ActionInvoked(id, action);
    }
    // The notification went: 2 dismissed by the user, 1 expired.
    void dismiss(quint32 id, quint32 reason = 2) { Q_EMIT NotificationClosed(id, reason); }

    std::vector<Notified> notified;
    std::vector<quint32> closed;
    int capabilityCalls = 0;

public Q_SLOTS:
    quint32 Notify(const QString& appName, quint32 replacesID, const QString& appIcon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, qint32 expireTimeout)
    {
        const quint32 id = replacesID != 0 ? replacesID : ++m_last;
        notified.push_back({id, appName, replacesID, appIcon, summary, body, actions, hints, expireTimeout});
        return id;
    }
    void CloseNotification(quint32 id) { closed.push_back(id); }
    QStringList GetCapabilities()
    {
        ++capabilityCalls;
        return m_capabilities;
    }

Q_SIGNALS:
    void ActionInvoked(quint32 id, const QString& action);
    void NotificationClosed(quint32 id, quint32 reason);
    void ActivationToken(quint32 id, const QString& token);

private:
    QStringList m_capabilities;
    quint32 m_last = 0;
};

} // namespace tarnwick::testing
