#pragma once

#include <QString>

#include <optional>

namespace tarnwick {

class MeetingContextRepository;

// The meeting-context store as the app model uses it: the controller it
// resets after a calendar change, and the repository that other features
// (the greeting inference among them) reach directly.
class MeetingContextController {
public:
    virtual ~MeetingContextController() = default;
    // The repository behind the controller; it lives as long as the controller.
    virtual MeetingContextRepository& store() = 0;
    virtual void resetForContextChange() = 0;
    // The store file; none keeps the context in memory only.
    virtual std::optional<QString> storeLocation() const = 0;
};

} // namespace tarnwick
