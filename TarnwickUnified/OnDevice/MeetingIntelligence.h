#pragma once

#include <QString>

#include <optional>

namespace tarnwick {

// The on-device model as the app model uses it.
class MeetingIntelligence {
public:
    virtual ~MeetingIntelligence() = default;
    virtual bool isAvailable() const = 0;
    // A given name clearly present in the address's local part, when the
    // model is confident of it; asked only while available.
    virtual std::optional<QString> givenName(const QString& email) = 0;
};

} // namespace tarnwick
