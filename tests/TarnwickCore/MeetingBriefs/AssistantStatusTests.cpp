/*
 * Checks how the assistant's state becomes a headline, an explanation, an offered action and two
 * feature rows. Cases start from a healthy input and change a few fields, so a case's lambda shows
 * what sets it apart. AssistantStatus::of picks headline, explanation and action by separate
 * rules, so they can speak of different problems at once. The morning time is passed to it as
 * finished text; morningTimeText, tested last, formats such a time.
 */
#include "MeetingBriefs/AssistantStatus.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;

namespace {

const QString statusStorageSentence = QStringLiteral("Pellmoor couldn't access saved briefs. Retry storage to continue.");
const QString statusAutomaticSentence = QStringLiteral(
    "Pellmoor prepares enabled features while the app is running. Assistant sign-in and source access are checked "
    "when needed.");
const QString statusSharingSentence = QStringLiteral(
    "Morning brief uses an installed assistant. Turn sharing on below to prepare it; calendar summaries and enabled "
    "on-device meeting prep remain available.");

// Everything on and well: both features, sharing, automatic preparation and
// all three writers enabled, nothing checked yet.
AssistantStatusInput statusWell()
{
    // Storage, calendar access, the running state and readiness keep the defaults of
    // AssistantStatusInput. Those must mean no trouble, or the plain automatic case would get
    // another headline.
    AssistantStatusInput input;
    input.assistantPreparationEnabled = true;
    input.preparationEnabled = true;
    input.morningPreparationEnabled = true;
    input.configuration = BriefConfiguration::initialDefaults();
    input.configuration.allowCLI = true;
    input.configuration.automatic = true;
    return input;
}

// The concrete parameter type lets callers pass lambdas that take auto&. The change is made on a
// fresh input, so one case can't affect another.
AssistantStatusInput statusWith(const std::function<void(AssistantStatusInput&)>& change)
{
    AssistantStatusInput input = statusWell();
    change(input);
    return input;
}

} // namespace

TEST(AssistantStatus, HeadlineExplanationAndActionFollowTheirRulesInOrder)
{
    using A = AssistantStatusAction;
    const WriterReadinessMap claudeSignedOut{{BriefWriter::claude, {false, QStringLiteral("Claude is signed out.")}}};
    // The headline follows the first rule that applies: preparation off, a run in progress, a
    // paused folder, missing calendar access, morning brief without sharing, a writer needing
    // attention, and last automatic or on request. The explanation has no text for a run, so with
    // a paused folder the headline says a meeting is being prepared while the explanation speaks
    // of storage. The action goes by neither of the first two rules: a paused folder offers
    // retryStorage even with preparation off.
    struct Case {
        const char* name;
        AssistantStatusInput input;
        QString headline;
        QString explanation;
        std::optional<A> action;
    } cases[] = {
        {"preparation off beats a paused folder and a run", statusWith([](auto& s) {
             s.assistantPreparationEnabled = false;
             s.running = true;
             s.diskPaused = true;
         }),
            "Preparation is off", "Enable Meeting prep or Morning brief to start preparing.", A::retryStorage},
        {"a meeting prepared while the folder is paused", statusWith([](auto& s) {
             s.running = true;
             s.diskPaused = true;
         }),
            "Preparing a meeting", statusStorageSentence, A::retryStorage},
        {"a meeting prepared, all else well", statusWith([](auto& s) { s.running = true; }), "Preparing a meeting",
            statusAutomaticSentence, std::nullopt},
        {"paused folder beats missing calendar access", statusWith([](auto& s) {
             s.diskPaused = true;
             s.calendarAccessUnavailable = true;
         }),
            "Preparation needs your attention", statusStorageSentence, A::retryStorage},
        {"morning on, sharing off", statusWith([](auto& s) {
             s.preparationEnabled = false;
             s.configuration.allowCLI = false;
         }),
            "Morning brief needs context sharing", statusSharingSentence, std::nullopt},
        {"morning on, sharing off and calendar access missing", statusWith([](auto& s) {
             s.preparationEnabled = false;
             s.configuration.allowCLI = false;
             s.calendarAccessUnavailable = true;
         }),
            "Connect a calendar to get started", "Choose a calendar so Pellmoor can find your upcoming meetings.",
            A::connectCalendar},
        {"sharing off beats an unavailable on-device writer", statusWith([](auto& s) {
             // Missing sharing takes the headline and the explanation, but the action still
             // answers the failed on-device check.
             s.configuration.allowCLI = false;
             s.readiness = {{BriefWriter::apple, {false, QStringLiteral("No model here.")}}};
         }),
            "Morning brief needs context sharing", statusSharingSentence, A::checkConnection},
        {"the only checked writer is unavailable", statusWith([&](auto& s) { s.readiness = claudeSignedOut; }),
            "Your assistant needs attention", "Claude is signed out.", A::checkConnection},
        {"the reason is the first checked writer's", statusWith([](auto& s) {
             // Two checks have failed, but only one reason is shown: Codex's, the earlier of the
             // two. Claude has no entry and is passed over.
             s.readiness = {{BriefWriter::codex, {false, QStringLiteral("Codex is missing.")}},
                 {BriefWriter::apple, {false, QStringLiteral("No model here.")}}};
         }),
            "Your assistant needs attention", "Codex is missing.", A::checkConnection},
        {"automatic", statusWell(), "Automatic preparation is on", statusAutomaticSentence, std::nullopt},
        {"on request", statusWith([](auto& s) { s.configuration.automatic = false; }), "Prepare when you need it",
            "Open a meeting to request preparation. You can turn automatic preparation on in Schedule & reminders.",
            std::nullopt},
    };
    for (const Case& test : cases) {
        const AssistantStatus status = AssistantStatus::of(test.input, QStringLiteral("07:30"));
        EXPECT_EQ(status.headline, test.headline) << test.name;
        EXPECT_EQ(status.explanation, test.explanation) << test.name;
        EXPECT_EQ(status.action, test.action) << test.name;
    }
}

TEST(AssistantStatus, NeedsAttentionOnlyWhenAnEnabledWriterFailedAndNoneIsReady)
{
    const WriterReadiness down{false, QStringLiteral("Unavailable")};
    const WriterReadiness up{true, QStringLiteral("Ready")};
    // Only writers that are enabled and allowed count. At least one of them must have failed its
    // check and none may be ready: claude down with codex unchecked is enough, claude down with
    // codex ready isn't. A disabled writer neither raises the alarm nor clears it, and with
    // allowCLI off a failed claude is left out in the same way.
    struct Case {
        const char* name;
        std::function<void(BriefConfiguration&)> configure;
        WriterReadinessMap readiness;
        bool attention;
    } cases[] = {
        {"nothing checked", [](auto&) {}, {}, false},
        {"claude down, codex unchecked", [](auto&) {}, {{BriefWriter::claude, down}}, true},
        {"claude down, codex ready", [](auto&) {}, {{BriefWriter::claude, down}, {BriefWriter::codex, up}}, false},
        {"every writer down", [](auto&) {},
            {{BriefWriter::claude, down}, {BriefWriter::codex, down}, {BriefWriter::apple, down}}, true},
        {"only a disabled writer is down", [](auto& c) { c.disabled = {BriefWriter::codex}; },
            {{BriefWriter::codex, down}}, false},
        {"a ready writer that is disabled does not help", [](auto& c) { c.disabled = {BriefWriter::codex}; },
            {{BriefWriter::claude, down}, {BriefWriter::codex, up}}, true},
        {"claude down while sharing is off", [](auto& c) { c.allowCLI = false; }, {{BriefWriter::claude, down}}, false},
        {"no enabled writer", [](auto& c) {
             // allowCLI rules out claude and codex, and apple is disabled, so no writer is left
             // whose failed check could matter.
             c.allowCLI = false;
             c.disabled = {BriefWriter::apple};
         },
            {{BriefWriter::apple, down}}, false},
        {"calendar only is never asked", [](auto& c) { c.order = {BriefWriter::none}; }, {{BriefWriter::none, down}},
            false},
    };
    for (const Case& test : cases) {
        BriefConfiguration configuration = BriefConfiguration::initialDefaults();
        test.configure(configuration);
        EXPECT_EQ(AssistantStatus::assistantNeedsAttention(configuration, test.readiness), test.attention) << test.name;
        AssistantStatusInput input = statusWell();
        // Replaces the whole configuration from statusWell, so that of sees the same one as the
        // direct call above. The two answers must agree for the same configuration and readiness.
        input.configuration = configuration;
        input.readiness = test.readiness;
        EXPECT_EQ(AssistantStatus::of(input, {}).needsAttention, test.attention) << test.name;
    }
}

TEST(AssistantStatus, RowsFollowTheFeaturesAndTheOneAutomaticSwitch)
{
    // A feature that is off says Off whatever the automatic switch says; otherwise the switch
    // decides for both rows. With morning brief and automatic both off, the rows read On request
    // and Off.
    struct Case {
        const char* name;
        AssistantStatusInput input;
        QString meetingPrep;
        QString morningBrief;
    } cases[] = {
        {"automatic", statusWell(), "Upcoming meetings", "Weekdays at 07:30"},
        {"on request", statusWith([](auto& s) { s.configuration.automatic = false; }), "On request", "On request"},
        {"meeting prep off", statusWith([](auto& s) { s.preparationEnabled = false; }), "Off", "Weekdays at 07:30"},
        {"morning brief off", statusWith([](auto& s) {
             s.morningPreparationEnabled = false;
             s.configuration.automatic = false;
         }),
            "On request", "Off"},
        {"assistant off", statusWith([](auto& s) {
             s.assistantPreparationEnabled = false;
             s.preparationEnabled = false;
             s.morningPreparationEnabled = false;
         }),
            "Off", "Off"},
    };
    for (const Case& test : cases) {
        const AssistantStatus status = AssistantStatus::of(test.input, QStringLiteral("07:30"));
        EXPECT_EQ(status.meetingPrep, test.meetingPrep) << test.name;
        EXPECT_EQ(status.morningBrief, test.morningBrief) << test.name;
    }
}

TEST(AssistantStatus, MorningTimeIsTheWallClockTimeInTheLocalesShortForm)
{
    // A fixed locale keeps the expected text the same on every machine. The British short form
    // uses a 24-hour clock with a leading zero.
    const QLocale british(QStringLiteral("en_GB"));
    // Minutes count from midnight and wrap at 1440: 1440 + 450 = 1890 leaves 450, which is 7 hours
    // and 30 minutes.
    const std::pair<std::int64_t, const char*> cases[] = {
        {450, "07:30"},
        {0, "00:00"},
        {1439, "23:59"},
        {1440 + 450, "07:30"}, // a stored day or more shows the time of that day
    };
    for (const auto& [minutes, shown] : cases)
        EXPECT_EQ(AssistantStatus::morningTimeText(minutes, british), QString::fromUtf8(shown)) << minutes;
}
