/*
 * Turns requests into D-Bus calls to the desktop's notification service and passes its signals on
 * as Qt signals. With a connected bus, results come later through the event loop, as a value or an
 * error's message. Without one, the callback forms answer before they return, so a caller must be
 * ready for its callback to run inside its own call. Closing a notification reports nothing back.
 */
#include "Platform/NativeNotificationService.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tarnwick {

namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString notificationsInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage notificationsCall(const QString& method)
{
    return QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsInterface, method);
}

QString noBusMessage() { return QStringLiteral("no session bus"); }

} // namespace

NativeNotificationService::NativeNotificationService(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
    // Signals are subscribed to only here, so a client built on a bus without a connection
    // receives none.
    if (!m_bus.isConnected())
        return;
    // SLOT() turns the slot into text that is looked up at run time. A renamed slot or a changed
    // parameter type still compiles but no longer connects, so these strings must follow the
    // declarations.
    m_bus.connect(notificationsService, notificationsPath, notificationsInterface, QStringLiteral("ActionInvoked"), this,
        SLOT(receiveActionInvoked(uint, QString)));
    m_bus.connect(notificationsService, notificationsPath, notificationsInterface, QStringLiteral("NotificationClosed"),
        this, SLOT(receiveNotificationClosed(uint, uint)));
    m_bus.connect(notificationsService, notificationsPath, notificationsInterface, QStringLiteral("ActivationToken"),
        this, SLOT(receiveActivationToken(uint, QString)));
}

void NativeNotificationService::notify(const NotificationRequest& request,
    std::function<void(Result<quint32, QString>)> answered)
{
    if (!m_bus.isConnected()) {
        answered(Failure{noBusMessage()});
        return;
    }
    QDBusMessage call = notificationsCall(QStringLiteral("Notify"));
    // The order and types form the signature `susssasa{sv}i` that Notify expects. Each field's C++
    // type chooses its D-Bus type: quint32 is sent as `u` and qint32 as `i`, so changing a field's
    // type changes the call.
    call << request.appName << request.replacesID << request.appIcon << request.summary << request.body
         << request.actions << request.hints << request.expireTimeout;
    // Parented here, so an answer after the client is gone reaches nobody.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [answered = std::move(answered)](QDBusPendingCallWatcher* finished) {
            // Deleted later because the watcher is still emitting the signal that runs this
            // lambda.
            finished->deleteLater();
            // The typed reply also reports an error when the answer does not carry the expected
            // type, so value() is read only from a matching answer.
            const QDBusPendingReply<quint32> reply = *finished;
            if (reply.isError())
                answered(Failure{reply.error().message()});
            else
                answered(reply.value());
        });
}

void NativeNotificationService::close(quint32 id)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = notificationsCall(QStringLiteral("CloseNotification"));
    call << id;
    // The reply is dropped, so a server that rejects the id, perhaps because the notification is
    // already gone, goes unnoticed.
    m_bus.asyncCall(call);
}

QCoro::Task<Result<QStringList, QString>> NativeNotificationService::capabilities()
{
    if (!m_bus.isConnected())
        co_return Failure{noBusMessage()};
    // The coroutine is suspended here without blocking the thread; what follows uses only the
    // local reply and no member.
    const QDBusPendingReply<QStringList> reply = co_await m_bus.asyncCall(notificationsCall(QStringLiteral("GetCapabilities")));
    if (reply.isError())
        co_return Failure{reply.error().message()};
    co_return reply.value();
}

// The callback form of the same query, for callers that are not coroutines; its watcher belongs to
// this client as in notify().
void NativeNotificationService::capabilities(std::function<void(Result<QStringList, QString>)> answered)
{
    if (!m_bus.isConnected()) {
        answered(Failure{noBusMessage()});
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notificationsCall(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [answered = std::move(answered)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusPendingReply<QStringList> reply = *finished;
            if (reply.isError())
                answered(Failure{reply.error().message()});
            else
                answered(reply.value());
        });
}

// D-Bus delivers the id as `uint`, the same type as quint32, so it is passed on without
// conversion. No id is filtered out, so notifications of other programs can appear here as well.
void NativeNotificationService::receiveActionInvoked(uint id, const QString& action) { Q_EMIT actionInvoked(id, action); }

void NativeNotificationService::receiveNotificationClosed(uint id, uint reason) { Q_EMIT notificationClosed(id, reason); }

void NativeNotificationService::receiveActivationToken(uint id, const QString& token) { Q_EMIT activationToken(id, token); }

} // namespace tarnwick
