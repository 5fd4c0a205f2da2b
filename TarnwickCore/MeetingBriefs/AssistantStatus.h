#pragma once

#include "MeetingBriefs/BriefConfiguration.h"
#include "MeetingBriefs/WriterReadiness.h"
#include "Support/Enum.h"
#include "Support/Instant.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>

namespace tarnwick {

// The one button the status summary offers to get preparation going again.
enum class AssistantStatusAction { retryStorage, connectCalendar, checkConnection };

template <>
struct EnumTraits<AssistantStatusAction> {
    using E = AssistantStatusAction;
    static constexpr std::array entries{
        EnumEntry<E>{E::retryStorage, "retryStorage", "Retry storage"},
        EnumEntry<E>{E::connectCalendar, "connectCalendar", "Connect calendar\u2026"},
        EnumEntry<E>{E::checkConnection, "checkConnection", "Check availability"},
    };
};

// What the status summary of the "AI Assistant" page is read from.
struct AssistantStatusInput {
    bool assistantPreparationEnabled = false; // assistant on, meeting prep or morning brief on
    bool preparationEnabled = false;          // assistant and meeting prep on
    bool morningPreparationEnabled = false;   // assistant and morning brief on
    bool running = false;                     // a meeting is being prepared
    bool diskPaused = false;
    bool calendarAccessUnavailable = false;
    BriefConfiguration configuration;
    WriterReadinessMap readiness;
};

// The status summary: its headline and explanation, at most one action, and
// the values of the "Meeting prep" and "Morning brief" rows.
struct AssistantStatus {
    QString headline;
    QString explanation;
    std::optional<AssistantStatusAction> action;
    bool needsAttention = false;
    QString meetingPrep;
    QString morningBrief;

    bool operator==(const AssistantStatus&) const = default;

    // `morningTime` is the configured morning time as the user reads it.
    static AssistantStatus of(const AssistantStatusInput& input, const QString& morningTime);

    // At least one enabled writer is known to be unavailable and none is
    // known to be ready; writers without a record say nothing either way.
    static bool assistantNeedsAttention(const BriefConfiguration& configuration, const WriterReadinessMap& readiness);

    // The stored minute of the day as the locale's short time. It is a time on
    // the wall clock, as the schedule reads it: 07:30 on every day, also one
    // whose clock changes.
    static QString morningTimeText(std::int64_t minutes, const QLocale& locale);
};

} // namespace tarnwick
