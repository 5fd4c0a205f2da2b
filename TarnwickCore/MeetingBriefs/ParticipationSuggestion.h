#pragma once

#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "MeetingBriefs/ParticipationSuggestionInput.h"

#include <QString>

#include <optional>

namespace tarnwick {

// The user's role in a meeting as the on-device model suggests it, with the
// invitation's own words that justify it.
struct ParticipationSuggestion {
    MeetingBriefReaderDocument::Participation role = MeetingBriefReaderDocument::Participation::unknown;
    QString quote; // trimmed, verbatim from the invitation

    bool operator==(const ParticipationSuggestion&) const = default;

    // "Invitation: “<quote>”".
    QString reason() const;

    // The model's answer, accepted only when it proves itself: a role other
    // than unknown, confidence from 0.85 to 1, a one-line quote of 8 to 180
    // characters that the invitation holds verbatim, and in which one of the
    // user's identities stands as a whole word. A listener may instead be
    // invited with everyone ("all attendees", "everyone"). Absent otherwise.
    static std::optional<ParticipationSuggestion> validated(const QString& role, const QString& quote, double confidence,
        const ParticipationSuggestionInput& input);
};

} // namespace tarnwick
