#pragma once

#include "Support/Result.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace tarnwick {

// One `Notify` call, its arguments in the order the service takes them.
struct NotificationRequest {
    QString appName;
    quint32 replacesID = 0; // 0: a new notification
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions; // identifier, label, identifier, label, …
    QVariantMap hints;
    qint32 expireTimeout = -1; // -1: the server decides

    bool operator==(const NotificationRequest&) const = default;
};

// The client of org.freedesktop.Notifications on one bus, which every
// notifying part of the program speaks through. Calls never block: answers
// arrive on the main thread, and none arrives after the client is gone. The
// service's signals are passed on for every notification; a caller picks out
// the ids it posted. Main thread.
class NativeNotificationService final : public QObject {
    Q_OBJECT

public:
    explicit NativeNotificationService(QDBusConnection bus, QObject* parent = nullptr);

    // Whether there is a bus to call at all.
    bool connected() const { return m_bus.isConnected(); }

    // The server's id for the notification, or the error's message.
    void notify(const NotificationRequest& request, std::function<void(Result<quint32, QString>)> answered);
    void close(quint32 id);
    // What the server supports ("actions", "body-markup", …), or the error's
    // message when no server answers.
    QCoro::Task<Result<QStringList, QString>> capabilities();
    void capabilities(std::function<void(Result<QStringList, QString>)> answered);

Q_SIGNALS:
    void actionInvoked(quint32 id, const QString& action);
    void notificationClosed(quint32 id, quint32 reason);
    // Sent before `actionInvoked` by servers that hand the activated
    // application a token to raise its window with.
    void activationToken(quint32 id, const QString& token);

private Q_SLOTS:
    // The bus delivers the service's signals here, by name.
    void receiveActionInvoked(uint id, const QString& action);
    void receiveNotificationClosed(uint id, uint reason);
    void receiveActivationToken(uint id, const QString& token);

private:
    QDBusConnection m_bus;
};

} // namespace tarnwick
