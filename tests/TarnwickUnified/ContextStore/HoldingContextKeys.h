#pragma once

#include "AdaptiveStorage/AdaptiveKeys.h"
#include "AdaptiveStorage/SecretKey.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <map>
#include <set>
#include <vector>

namespace tarnwick::testing {

// Account keys in memory that count every request and can hold their answers
// until released, so a test can act while an operation waits for its key. A
// missing key without `create` fails as the keyring provider does
// (`MeetingContextError::locked`); a stop requested while held ends the
// request with `KeyRequestCancelled`.
class HoldingContextKeys final : public AdaptiveKeys {
public:
    struct Request {
        QUuid owner;
        bool create = false;
    };

    QCoro::Task<Result<SecretKey, AdaptiveKeyError>> key(QUuid owner, bool create, std::stop_token stop) override
    {
        requests.push_back({owner, create});
        ++waiting;
        while (holding && !stop.stop_requested())
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        --waiting;
        if (stop.stop_requested())
            co_return Failure<AdaptiveKeyError>{KeyRequestCancelled{}};
        if (refused.contains(owner))
            co_return Failure<AdaptiveKeyError>{MeetingContextError::locked};
        if (const auto found = keys.find(owner); found != keys.end())
            co_return found->second.clone();
        if (!create)
            co_return Failure<AdaptiveKeyError>{MeetingContextError::locked};
        auto made = SecretKey::random();
        auto handed = made->clone();
        keys.emplace(owner, std::move(*made));
        co_return handed;
    }

    // Requests made so far, in order.
    std::vector<Request> requests;
    // Requests that are being held now.
    int waiting = 0;
    // While true, every request waits.
    bool holding = false;
    // Owners whose key exists but cannot be read.
    std::set<QUuid> refused;
    std::map<QUuid, SecretKey> keys;
};

} // namespace tarnwick::testing
