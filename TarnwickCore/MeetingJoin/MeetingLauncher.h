#pragma once

#include "Support/Result.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace tarnwick {

// Why a conference link was not opened.
struct LaunchError {
    // Shown to the user unchanged; without one the user sees a generic line.
    std::optional<QString> description;

    bool operator==(const LaunchError&) const = default;
};

using LaunchResult = Result<void, LaunchError>;

// Opens a conference link. Success means the link was handed to the system.
// The join coordinator is the only caller, and it checks the URL it passes.
class MeetingLauncher {
public:
    virtual ~MeetingLauncher() = default;
    virtual QCoro::Task<LaunchResult> open(QUrl url) = 0;
};

} // namespace tarnwick
