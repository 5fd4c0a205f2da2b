#pragma once

#include "OnDevice/MeetingIntelligence.h"

namespace tarnwick {

// Over the on-device model. This desktop has none, so it reports itself
// unavailable and every caller takes its calendar-only path.
class NativeMeetingIntelligence final : public MeetingIntelligence {
public:
    bool isAvailable() const override { return false; }
    std::optional<QString> givenName(const QString&) override { return std::nullopt; }
};

} // namespace tarnwick
