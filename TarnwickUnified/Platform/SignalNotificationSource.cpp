/*
 * Gives each observer a token that owns the context object of its connection, so reports last as
 * long as the token does.
 */
#include "Platform/SignalNotificationSource.h"

namespace tarnwick {

namespace {

// Deleting the receiver ends its connection.
class ReceiverToken final : public ObservationToken {
public:
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
};

} // namespace

SignalNotificationSource::SignalNotificationSource(Connect connect)
    : m_connect(std::move(connect))
{
}

std::unique_ptr<ObservationToken> SignalNotificationSource::observe(std::function<void()> notified)
{
    auto token = std::make_unique<ReceiverToken>();
    // The connection handle is not kept; the receiver alone ends it.
    m_connect(token->receiver.get(), std::move(notified));
    return token;
}

} // namespace tarnwick
