#pragma once

#include "Support/Result.h"

#include <QString>

namespace tarnwick {

// Whether the program starts with the user's desktop session.
enum class LoginItemStatus { enabled, requiresApproval, notRegistered };

// Registers the program to start at login. Errors are the system's own
// sentences.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual Result<void, QString> registerItem() = 0;
    virtual Result<void, QString> unregisterItem() = 0;
    virtual LoginItemStatus status() const = 0;
};

// Keeps the registration in memory; for tests and runs that must not touch
// the session's autostart.
class MemoryLoginItemService final : public LoginItemService {
public:
    Result<void, QString> registerItem() override
    {
        if (failure)
            return Failure{*failure};
        current = registeredStatus;
        return Success{};
    }
    Result<void, QString> unregisterItem() override
    {
        if (failure)
            return Failure{*failure};
        current = LoginItemStatus::notRegistered;
        return Success{};
    }
    LoginItemStatus status() const override { return current; }

    std::optional<QString> failure;
    // What a registration leads to.
    LoginItemStatus registeredStatus = LoginItemStatus::enabled;
    LoginItemStatus current = LoginItemStatus::notRegistered;
};

} // namespace tarnwick
