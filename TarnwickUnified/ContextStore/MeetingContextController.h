#pragma once

#include "TimelinePresentation/GreetingName.h"

#include <QString>

#include <optional>

namespace tarnwick {

// The meeting-context store as the app model uses it.
class MeetingContextController {
public:
    virtual ~MeetingContextController() = default;
    virtual void resetForContextChange() = 0;
    // The store file; none keeps the context in memory only.
    virtual std::optional<QString> storeLocation() const = 0;
    // The user's saved name under a binding, and the greeting fact saved
    // there under `factKey`.
    virtual GreetingName::SavedGreeting savedGreeting(const QString& binding, const QString& factKey) = 0;
    // Saves the greeting fact: pending (`accepted` false, nothing resolved)
    // or with an accepted name. False when it could not be saved.
    virtual bool saveGreetingFact(const QString& binding, const QString& factKey, const QString& value, bool accepted) = 0;
};

} // namespace tarnwick
