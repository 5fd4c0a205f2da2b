/*
 * Condenses settings, storage and calendar state and the writers' last checks into the summary the
 * user reads. AssistantStatus::of works out the attention flag once and hands it to three helpers,
 * each a ladder of conditions that returns at the first match. The headline and explanation
 * ladders keep the same order apart from the running case, so a case moved in one must move in the
 * other, or the two texts would describe different problems.
 */
#include "MeetingBriefs/AssistantStatus.h"

#include "MeetingBriefs/TimeOfDayMinutes.h"
#include "Support/DateTimeText.h"

namespace tarnwick {

namespace {

QString statusHeadline(const AssistantStatusInput& input, bool needsAttention)
{
    // Being switched off outranks the rest, so a paused disk or a failed check does not show in
    // the headline then.
    if (!input.assistantPreparationEnabled)
        return QStringLiteral("Preparation is off");
    // A running preparation hides later problems from the headline only; with a paused disk the
    // explanation still speaks of storage.
    if (input.running)
        return QStringLiteral("Preparing a meeting");
    if (input.diskPaused)
        return QStringLiteral("Preparation needs your attention");
    if (input.calendarAccessUnavailable)
        return QStringLiteral("Connect a calendar to get started");
    // Both halves matter: with meeting prep alone, disallowed command-line use is no obstacle to
    // report and the ladder goes on.
    if (input.morningPreparationEnabled && !input.configuration.allowCLI)
        return QStringLiteral("Morning brief needs context sharing");
    if (needsAttention)
        return QStringLiteral("Your assistant needs attention");
    if (input.configuration.automatic)
        return QStringLiteral("Automatic preparation is on");
    return QStringLiteral("Prepare when you need it");
}

// The reason of the first enabled writer that has been checked.
QString attentionReason(const AssistantStatusInput& input)
{
    // Called only when attention is needed, which means some enabled writer has a record and none
    // is ready. The first record found is therefore an unavailable writer's, and the general
    // sentence below serves as a fallback.
    for (const BriefWriter writer : input.configuration.writers()) {
        if (const auto found = input.readiness.find(writer); found != input.readiness.end())
            return found->second.reason;
    }
    return QStringLiteral("Check your assistant sign-in and access.");
}

// A running preparation has no sentence of its own: the headline says it,
// and the explanation goes on to what else holds.
QString statusExplanation(const AssistantStatusInput& input, bool needsAttention)
{
    if (!input.assistantPreparationEnabled)
        return QStringLiteral("Enable Meeting prep or Morning brief to start preparing.");
    if (input.diskPaused)
        return QStringLiteral("Pellmoor couldn't access saved briefs. Retry storage to continue.");
    if (input.calendarAccessUnavailable)
        return QStringLiteral("Choose a calendar so Pellmoor can find your upcoming meetings.");
    if (input.morningPreparationEnabled && !input.configuration.allowCLI)
        return QStringLiteral("Morning brief uses an installed assistant. Turn sharing on below to prepare it; calendar "
                              "summaries and enabled on-device meeting prep remain available.");
    if (needsAttention)
        return attentionReason(input);
    if (input.configuration.automatic)
        return QStringLiteral("Pellmoor prepares enabled features while the app is running. Assistant sign-in and "
                              "source access are checked when needed.");
    return QStringLiteral(
        "Open a meeting to request preparation. You can turn automatic preparation on in Schedule & reminders.");
}

// Follows the explanation's order for the problems a button can address. Missing context sharing
// has no action here; its explanation points to the setting instead.
std::optional<AssistantStatusAction> statusAction(const AssistantStatusInput& input, bool needsAttention)
{
    if (input.diskPaused)
        return AssistantStatusAction::retryStorage;
    if (input.calendarAccessUnavailable)
        return AssistantStatusAction::connectCalendar;
    if (needsAttention)
        return AssistantStatusAction::checkConnection;
    return std::nullopt;
}

} // namespace

bool AssistantStatus::assistantNeedsAttention(const BriefConfiguration& configuration, const WriterReadinessMap& readiness)
{
    // 1. Some enabled writer is known to be unavailable.
    const std::vector<BriefWriter> writers = configuration.writers();
    // Tells whether an enabled writer has a record with this readiness. Unchecked writers are
    // skipped, so both known(true) and known(false) can be false.
    const auto known = [&](bool ready) {
        for (const BriefWriter writer : writers) {
            const auto found = readiness.find(writer);
            if (found != readiness.end() && found->second.ready == ready)
                return true;
        }
        return false;
    };
    // With no writers or no records the answer is already no. If one writer failed and another is
    // unchecked, attention is needed; if the other is ready, it is not.
    if (!known(false))
        return false;
    // 2. And none is known to be ready.
    return !known(true);
}

AssistantStatus AssistantStatus::of(const AssistantStatusInput& input, const QString& morningTime)
{
    // Computed once so that the headline, explanation, action and flag cannot disagree about it.
    const bool attention = assistantNeedsAttention(input.configuration, input.readiness);
    // Picks the wording of both rows, but only after each row's own switch: a disabled row reads
    // "Off" even in automatic mode, and morningTime is used only when the morning brief is on and
    // automatic.
    const bool automatic = input.configuration.automatic;
    const QString onRequest = QStringLiteral("On request");
    return AssistantStatus{
        .headline = statusHeadline(input, attention),
        .explanation = statusExplanation(input, attention),
        .action = statusAction(input, attention),
        .needsAttention = attention,
        .meetingPrep = !input.preparationEnabled ? QStringLiteral("Off")
            : automatic                          ? QStringLiteral("Upcoming meetings")
                                                 : onRequest,
        .morningBrief = !input.morningPreparationEnabled ? QStringLiteral("Off")
            : automatic                                  ? QStringLiteral("Weekdays at ") + morningTime
                                                         : onRequest,
    };
}

QString AssistantStatus::morningTimeText(std::int64_t minutes, const QLocale& locale)
{
    // A day in a zone without clock changes holds every wall-clock time once.
    const TimeOfDayMinutes::Shown shown = TimeOfDayMinutes::shown(minutes);
    // The date merely carries the time. Building and formatting must use the same zone, or the
    // text would be shifted by the offset between them.
    const Instant wallClock = Instant::fromDateTime(QDateTime(QDate(2001, 1, 1), shown.time, QTimeZone::utc()));
    return DateTimeText::shortTime(wallClock, QTimeZone::utc(), locale);
}

} // namespace tarnwick
