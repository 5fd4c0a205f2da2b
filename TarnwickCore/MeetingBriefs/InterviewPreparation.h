#pragma once

#include "DomainModel/Event.h"
#include "Support/Instant.h"
#include "Support/Json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarnwick {

// The interview framework of a hiring interview: role, level and stage read
// from the invitation, the questions it holds, those of earlier invitations
// for the same role, level and stage, and built-in suggestions for the stage.
//
// Everything read from calendar text has been cleaned for a model, with
// "{{" and "}}" split: the value goes into prompts as untrusted data. Labels,
// selectors and questions compare by their normalised form; the stored values
// keep the invitation's wording.
struct InterviewPreparation {
    static constexpr int currentFrameworkVersion = 1;
    static constexpr int maximumQuestions = 6;

    std::optional<QString> role;  // absent: not found, or found twice differently
    std::optional<QString> level; // absent: as for the role
    std::optional<QString> stage; // absent: as for the role
    QStringList inviteQuestions;       // of this invitation, at most 6
    QStringList matchingPastQuestions; // of earlier invitations with equal selectors, at most 6
    QStringList suggestedQuestions;    // the built-in three for the stage
    int frameworkVersion = currentFrameworkVersion;

    bool operator==(const InterviewPreparation&) const = default;

    // Never fails. `history` is read only when all three selectors are known,
    // and then only its ended, uncancelled hiring interviews of the last 90
    // days, latest end first.
    static InterviewPreparation build(const Event& event, const std::vector<Event>& history, Instant now);

    // "Role / position: … · Level: … · Stage: …", "Not specified" for each absent selector.
    QString summary() const;
    // Compact JSON, keys sorted, "/" written "\/", absent selectors left out.
    QString promptData() const;
    // The fixed instructions that follow the data in a prompt.
    static const QString& instructions();

    // Lower case, cut at everything but letters and numbers, joined by single spaces.
    static QString normalised(const QString& text);
};

} // namespace tarnwick

namespace tarnwick::json {

// Keys are the field names; the selectors are left out when absent.
template <>
struct Codec<InterviewPreparation> {
    static Value encode(const InterviewPreparation& value);
    static InterviewPreparation decode(const Node& node);
};

} // namespace tarnwick::json
