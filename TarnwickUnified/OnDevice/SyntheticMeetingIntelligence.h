#pragma once

#include "OnDevice/MeetingIntelligence.h"

namespace tarnwick {

// Scripted answers that never call a model; for check runs and tests.
class SyntheticMeetingIntelligence final : public MeetingIntelligence {
public:
    bool isAvailable() const override { return true; }
    std::optional<QString> givenName(const QString&) override
    {
        ++givenNameQuestions;
        return givenNameAnswer;
    }

    std::optional<QString> givenNameAnswer;
    int givenNameQuestions = 0;
};

} // namespace tarnwick
