#pragma once

#include "Platform/SystemObservers.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <type_traits>

namespace tarnwick {

// Reports the emissions of one Qt signal, such as the desktop calendar
// store's `EventKitProvider::storeChanged`. Each observation connects through
// a receiver made on the observing thread, so emissions from another thread
// arrive there queued, and dropping the token disconnects. A sender that is
// already gone is observed as silence.
class SignalNotificationSource final : public SystemNotificationSource {
public:
    // Makes the connection of one observation, with `receiver` as its context.
    using Connect = std::function<QMetaObject::Connection(QObject* receiver, std::function<void()> notified)>;

    explicit SignalNotificationSource(Connect connect);

    // Every emission of `signal`.
    template <class Sender, class... Args>
    static std::unique_ptr<SignalNotificationSource> of(Sender* sender, void (Sender::*signal)(Args...))
    {
        return filtered(sender, signal, [](const std::remove_cvref_t<Args>&...) { return true; });
    }

    // The emissions whose arguments `accept` takes.
    template <class Sender, class... Args, class Accept>
    static std::unique_ptr<SignalNotificationSource> filtered(Sender* sender, void (Sender::*signal)(Args...), Accept accept)
    {
        QPointer<Sender> guard(sender);
        return std::make_unique<SignalNotificationSource>(
            [guard, signal, accept](QObject* receiver, std::function<void()> notified) -> QMetaObject::Connection {
                if (!guard)
                    return {};
                return QObject::connect(guard.data(), signal, receiver,
                    [accept, notified = std::move(notified)](Args... args) {
                        if (accept(args...))
                            notified();
                    });
            });
    }

    std::unique_ptr<ObservationToken> observe(std::function<void()> notified) override;

private:
    Connect m_connect;
};

} // namespace tarnwick
