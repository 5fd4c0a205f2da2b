#include "AppShell/HeadlessBriefCommand.h"

#include "AppModel/AppModel.h"
#include "AppModel/ModelLifecycle.h"
#include "AppModel/SettingsPersistence.h"
#include "AppModel/ModelCollaborators.h"
#include "AppModel/ReadOnlySettingsStore.h"

#include "TestSupport/AwaitTask.h"
#include "TestSupport/RecordingBriefFeature.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnwick;
using tarnwick::testing::await;

namespace {

// A source whose permission the test sets; connecting reaches it when
// `reachable`, as the desktop store does.
class ScriptedSource final : public CalendarProvider {
public:
    QString permission() override { return state; }
    QCoro::Task<CalendarResult<void>> connect() override
    {
        ++connects;
        if (reachable)
            state = CalendarPermission::fullAccess;
        // Taken first: the source may be gone when a held attempt ends.
        const std::optional<CalendarSourceErrorCode> failure = connectFailure;
        // A store that does not answer holds the attempt until the test lets go.
        for (const std::shared_ptr<bool> held = silent; *held;)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (failure)
            co_return Failure{CalendarSourceError{.code = *failure}};
        co_return Success{};
    }
    CalendarResult<CalendarReadResult> read(Instant, Instant) override
    {
        ++reads;
        if (readFails)
            return Failure{CalendarSourceError{.code = readFailure, .message = "The store failed."}};
        CalendarReadResult result;
        if (reads <= fetchingReads)
            result.fetching = {QStringLiteral("Team")};
        return result;
    }

    QString state = CalendarPermission::fullAccess;
    bool reachable = false;
    bool readFails = false;
    CalendarSourceErrorCode readFailure = CalendarSourceErrorCode::failed;
    // How many reads find the calendar "Team" still in its first fetch.
    int fetchingReads = 0;
    std::optional<CalendarSourceErrorCode> connectFailure;
    std::shared_ptr<bool> silent = std::make_shared<bool>(false);
    int connects = 0;
    int reads = 0;
};

struct Headless {
    explicit Headless(Settings settings, QString permission, bool reachable = false, QStringList arguments = {})
    {
        auto owned = std::make_unique<ScriptedSource>();
        owned->state = std::move(permission);
        owned->reachable = reachable;
        source = owned.get();
        auto inner = std::make_unique<MemorySettingsStore>(std::move(settings));
        stored = inner.get();
        ModelCollaborators collaborators;
        collaborators.arguments = std::move(arguments);
        collaborators.store = std::make_unique<ReadOnlySettingsStore>(std::move(inner));
        collaborators.features.briefFeature = [this](auto) {
            auto recording = std::make_unique<RecordingBriefFeature>();
            briefs = recording.get();
            return recording;
        };
        model = std::make_unique<AppModel>(std::move(owned), std::move(collaborators));
    }

    // The exit status and the lines printed; none are when `outputWorks` is false.
    std::pair<std::optional<int>, QStringList> answer(const QStringList& arguments, bool outputWorks = true,
        std::chrono::milliseconds fetchLimit = HeadlessBriefCommand::firstFetchLimit)
    {
        QStringList printed;
        const auto status = await(HeadlessBriefCommand::answer(*model, arguments, [&](const QString& line) {
            if (outputWorks)
                printed << line;
            return outputWorks;
        }, HeadlessBriefCommand::calendarReadLimit, fetchLimit));
        return {status, printed};
    }
    RecordingBriefFeature& brief() { return dynamic_cast<RecordingBriefFeature&>(model->briefFeature()); }

    RecordingBriefFeature* briefs = nullptr;
    ScriptedSource* source = nullptr;
    MemorySettingsStore* stored = nullptr;
    std::unique_ptr<AppModel> model;
};

// Settings that chose the meeting calendar "work" to read.
Settings chosen()
{
    Settings settings;
    settings.roles["work"] = CalendarRole::meeting;
    return settings;
}

Settings with(const std::function<void(Settings&)>& change)
{
    Settings settings = chosen();
    change(settings);
    return settings;
}

} // namespace

TEST(HeadlessBriefCommand, RefusesBeforeTheCalendarIsReadAndNeverAsksForAccess)
{
    const auto disabled = QString::fromUtf8(HeadlessBriefCommand::preparationDisabledMessage);
    const auto unavailable = QString::fromUtf8(HeadlessBriefCommand::calendarUnavailableMessage);
    struct Case {
        const char* name;
        Settings settings;
        QString permission;
        std::optional<QString> expected;
    } cases[] = {
        {"assistant off", with([](Settings& s) { s.assistantEnabled = false; }), CalendarPermission::fullAccess, disabled},
        {"meeting prep off", with([](Settings& s) { s.meetingPrepEnabled = false; }), CalendarPermission::denied, disabled},
        {"denied", {}, CalendarPermission::denied, unavailable},
        {"restricted", {}, CalendarPermission::restricted, unavailable},
        {"write only", {}, CalendarPermission::writeOnly, unavailable},
        {"unavailable", {}, CalendarPermission::unavailable, unavailable},
        {"store out of reach", {}, CalendarPermission::notDetermined, unavailable},
        {"full access", {}, CalendarPermission::fullAccess, std::nullopt},
    };
    for (auto& c : cases) {
        Headless headless(c.settings, c.permission);
        EXPECT_EQ(await(HeadlessBriefCommand::preflight(*headless.model)), c.expected) << c.name;
        EXPECT_EQ(headless.source->reads, 0) << c.name;
        EXPECT_EQ(headless.stored->saves.size(), 0u) << c.name;
    }
}

TEST(HeadlessBriefCommand, ADesktopStoreNotReachedYetIsReachedOnce)
{
    Headless headless(chosen(), CalendarPermission::notDetermined, /*reachable=*/true);
    EXPECT_EQ(await(HeadlessBriefCommand::preflight(*headless.model)), std::nullopt);
    EXPECT_EQ(headless.source->connects, 1);
}

TEST(HeadlessBriefCommand, ADesktopStoreThatDoesNotAnswerIsSaidToBeNotAnswering)
{
    const auto notAnswering = QString::fromUtf8(HeadlessBriefCommand::storeNotAnsweringMessage);
    {
        // Its registry left the call unanswered.
        Headless headless(chosen(), CalendarPermission::notDetermined);
        headless.source->connectFailure = CalendarSourceErrorCode::notAnswering;
        EXPECT_EQ(await(HeadlessBriefCommand::preflight(*headless.model)), notAnswering);
        // Answering in a shape the program cannot read is no matter of access.
        headless.source->connectFailure = CalendarSourceErrorCode::unreadableAnswer;
        EXPECT_EQ(await(HeadlessBriefCommand::preflight(*headless.model)),
            QString::fromUtf8(HeadlessBriefCommand::storeUnreadableMessage));
        // Failing otherwise, it is out of reach.
        headless.source->connectFailure = CalendarSourceErrorCode::failed;
        EXPECT_EQ(await(HeadlessBriefCommand::preflight(*headless.model)),
            QString::fromUtf8(HeadlessBriefCommand::calendarUnavailableMessage));
    }
    std::shared_ptr<bool> silent;
    {
        // Not even that came within the command's own limit.
        Headless headless(chosen(), CalendarPermission::notDetermined, /*reachable=*/true);
        silent = headless.source->silent;
        *silent = true;
        EXPECT_EQ(await(HeadlessBriefCommand::preflight(*headless.model, std::chrono::milliseconds(50))), notAnswering);
    }
    // The attempt left behind ends once the store lets go.
    *silent = false;
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(30)));
}

TEST(HeadlessBriefCommand, ItsModelNeverWritesTheUsersSettings)
{
    // Launch options and settings changes would each save in the window mode.
    Headless headless(chosen(), CalendarPermission::fullAccess, false, {"--width", "500", "--hide-footer"});
    headless.model->modifySettings([](Settings& s) { s.meetingPrepEnabled = false; });
    headless.model->settingsPersistence().schedule(false);
    EXPECT_TRUE(headless.model->settingsPersistence().flush());
    headless.model->lifecycle().stop();
    EXPECT_TRUE(headless.stored->saves.empty());
    EXPECT_TRUE(headless.stored->value().meetingPrepEnabled);
}

TEST(HeadlessBriefCommand, NextWinsOverProbeWhichWinsOverWrite)
{
    using Command = HeadlessBriefCommand::Command;
    const std::pair<QStringList, std::optional<Command>> cases[] = {
        {{"--brief-write", "e1", "--brief-probe", "--brief-next"}, Command::next},
        {{"--brief-write", "e1", "--brief-probe"}, Command::probe},
        {{"--brief-write"}, Command::write},
        {{"--writer", "claude"}, std::nullopt},
    };
    for (const auto& [arguments, expected] : cases)
        EXPECT_EQ(HeadlessBriefCommand::selected(arguments), expected) << arguments.join(' ').toStdString();
}

namespace {

Event headlessOccurrence(const QString& id, const QString& title)
{
    return Event{.id = id, .calendarID = "work", .title = title, .start = Instant{1'800'000'000}, .end = Instant{1'800'001'800}};
}

} // namespace

TEST(HeadlessBriefCommand, TheListingIsPrettySortedJsonWithUtcDates)
{
    EXPECT_EQ(HeadlessBriefCommand::candidatesText({headlessOccurrence("e1", "Design / review")}).toStdString(),
        QStringLiteral("[\n  {\n    \"id\": \"e1\",\n    \"start\": \"2058-01-15T08:00:00Z\",\n"
                       "    \"title\": \"Design \\/ review\"\n  }\n]").toStdString());
    EXPECT_EQ(HeadlessBriefCommand::candidatesText({}), QStringLiteral("[]"));

    Headless headless(chosen(), CalendarPermission::fullAccess);
    headless.brief().candidates = {headlessOccurrence("e1", "Sync")};
    const auto [status, printed] = headless.answer({"--brief-next"});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(printed, QStringList{HeadlessBriefCommand::candidatesText({headlessOccurrence("e1", "Sync")})});
    EXPECT_GE(headless.brief().stops, 1);
    EXPECT_TRUE(headless.model->isStopped());
}

TEST(HeadlessBriefCommand, WritingPreparesOnlyAListedOccurrenceAndPrintsItsBriefOrTheFeaturesMessage)
{
    const auto unknown = QString::fromUtf8(HeadlessBriefCommand::unknownOccurrenceMessage);
    struct Case {
        const char* name;
        QStringList arguments;
        bool prepares; // the run leaves a brief
        std::optional<int> status;
        std::optional<std::optional<BriefWriter>> requested; // none: no request
        bool saves = true; // the brief it leaves was saved
        bool heldBefore = false; // the same brief was held, unsaved, before the request
    } cases[] = {
        {"a listed occurrence", {"--brief-write", "e1"}, true, 0, std::optional<BriefWriter>{}},
        {"writer none", {"--brief-write", "e1", "--writer", "none"}, true, 0, BriefWriter::none},
        {"writer codex", {"--brief-write", "e1", "--writer", "codex"}, true, 0, BriefWriter::codex},
        {"an unknown writer", {"--brief-write", "e1", "--writer", "Codex"}, true, 0, std::optional<BriefWriter>{}},
        {"a run without a brief", {"--brief-write", "e1"}, false, 1, std::optional<BriefWriter>{}},
        {"a brief held but never saved", {"--brief-write", "e1"}, false, 1, std::optional<BriefWriter>{}, false},
        {"the brief held before, now saved", {"--brief-write", "e1"}, true, 0, std::optional<BriefWriter>{}, true, true},
        {"an id not listed", {"--brief-write", "e9"}, true, 1, std::nullopt},
        {"no id", {"--brief-write"}, true, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        Headless headless(chosen(), CalendarPermission::fullAccess);
        RecordingBriefFeature& brief = headless.brief();
        brief.isEnabled = true;
        brief.candidates = {headlessOccurrence("e1", "Sync")};
        brief.currentMessage = QStringLiteral("Preparation failed.");
        BriefDocument saved;
        saved.eventUID = QStringLiteral("e1");
        saved.generatedAt = Instant::now() + 60;
        if (c.heldBefore)
            brief.documents["e1"] = saved;
        brief.onRequest = [&](const RecordingBriefFeature::Request& request) {
            if (c.prepares || !c.saves)
                brief.documents[request.event.id] = saved;
            if (c.prepares && c.saves)
                brief.persisted.insert(request.event.id);
        };
        const auto [status, printed] = headless.answer(c.arguments);
        EXPECT_EQ(status, c.status) << c.name;
        if (!c.requested) {
            EXPECT_TRUE(brief.requests.empty()) << c.name;
            EXPECT_EQ(printed, QStringList{unknown}) << c.name;
            continue;
        }
        ASSERT_EQ(brief.requests.size(), 1u) << c.name;
        EXPECT_EQ(brief.requests[0].reason, "Manual refresh") << c.name;
        EXPECT_EQ(brief.requests[0].writer, *c.requested) << c.name;
        EXPECT_EQ(printed, QStringList{c.prepares ? *saved.markdown() : brief.currentMessage}) << c.name;
        // Stopped on success only: a failure exits at once.
        EXPECT_EQ(headless.model->isStopped(), c.prepares) << c.name;
    }
}

TEST(HeadlessBriefCommand, ACalendarThatCouldNotBeReadOrNoCalendarToReadIsReportedNotListedAsEmpty)
{
    const auto unavailable = QString::fromUtf8(HeadlessBriefCommand::calendarUnavailableMessage);
    struct Case {
        QStringList arguments;
        int status;
        QStringList printed;
    } const cases[] = {
        {{"--brief-next"}, 1, {unavailable}},
        {{"--brief-write", "e1"}, 1, {unavailable}},
        // The writers are checked whatever the calendar held.
        {{"--brief-probe"}, 0, {"Claude: claude", "Codex: codex", "On device: apple"}},
    };
    // A read that fails; a store that offers no calendar to a home that chose none.
    for (const bool readFails : {true, false}) {
        for (const Case& c : cases) {
            Headless headless(readFails ? chosen() : Settings{}, CalendarPermission::fullAccess);
            headless.source->readFails = readFails;
            headless.brief().candidates = {headlessOccurrence("e1", "Sync")};
            const auto [status, printed] = headless.answer(c.arguments);
            EXPECT_EQ(status, c.status) << readFails << ' ' << c.arguments.join(' ').toStdString();
            EXPECT_EQ(printed, c.printed) << readFails << ' ' << c.arguments.join(' ').toStdString();
            EXPECT_TRUE(headless.brief().requests.empty());
        }
    }
}

TEST(HeadlessBriefCommand, AReadTheStoreLeftUnansweredOrAnsweredUnreadablySaysSo)
{
    const std::pair<CalendarSourceErrorCode, const char*> failures[] = {
        {CalendarSourceErrorCode::notAnswering, HeadlessBriefCommand::storeNotAnsweringMessage},
        {CalendarSourceErrorCode::unreadableAnswer, HeadlessBriefCommand::storeUnreadableMessage},
    };
    for (const auto& [failure, message] : failures) {
        for (const QStringList& arguments : {QStringList{"--brief-next"}, QStringList{"--brief-write", "e1"}}) {
            Headless headless(chosen(), CalendarPermission::fullAccess);
            headless.source->readFails = true;
            headless.source->readFailure = failure;
            headless.brief().candidates = {headlessOccurrence("e1", "Sync")};
            const auto [status, printed] = headless.answer(arguments);
            EXPECT_EQ(status, 1) << arguments.join(' ').toStdString();
            EXPECT_EQ(printed, QStringList{QString::fromUtf8(message)}) << rawText(failure).toStdString();
        }
    }
}

TEST(HeadlessBriefCommand, ACalendarInItsFirstFetchIsWaitedForThenNamedAsStillBeingFetched)
{
    const QString stillFetching = QStringLiteral("Team is still being fetched from its server. Try again in a minute.");
    struct Case {
        const char* name;
        int fetchingReads;
        QStringList arguments;
        int status;
        QStringList printed;
    } const cases[] = {
        // The fetch ends while the command waits: the meetings are listed.
        {"ends", 2, {"--brief-next"}, 0, {HeadlessBriefCommand::candidatesText({headlessOccurrence("e1", "Sync")})}},
        {"never ends", 1000, {"--brief-next"}, 1, {stillFetching}},
        {"never ends, write", 1000, {"--brief-write", "e1"}, 1, {stillFetching}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Headless headless(chosen(), CalendarPermission::fullAccess);
        headless.source->fetchingReads = c.fetchingReads;
        headless.brief().candidates = {headlessOccurrence("e1", "Sync")};
        const auto [status, printed] = headless.answer(c.arguments, true, std::chrono::milliseconds(1500));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(printed, c.printed);
        EXPECT_GT(headless.source->reads, 1);
        EXPECT_TRUE(headless.brief().requests.empty());
    }
}

namespace {

// A store that takes every read and answers none until the read is stopped.
class HeadlessSilentStore final : public AsyncCalendarReading {
public:
    QString permission() override { return CalendarPermission::fullAccess; }
    QCoro::Task<CalendarResult<void>> connect() override { co_return Success{}; }
    CalendarResult<CalendarReadResult> read(Instant, Instant) override
    {
        return Failure{CalendarSourceError{.code = CalendarSourceErrorCode::failed}};
    }
    QCoro::Task<CalendarResult<CalendarReadResult>> read(Instant, Instant, QSet<QString>, std::stop_token stop) override
    {
        while (!stop.stop_requested())
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return Failure{CalendarSourceError{.code = CalendarSourceErrorCode::cancelled}};
    }
};

} // namespace

TEST(HeadlessBriefCommand, AStoreThatNeverAnswersIsGivenUpAsNotAnswering)
{
    {
        ModelCollaborators collaborators;
        collaborators.store = std::make_unique<ReadOnlySettingsStore>(std::make_unique<MemorySettingsStore>(Settings{}));
        collaborators.features.briefFeature = [](auto) { return std::make_unique<RecordingBriefFeature>(); };
        AppModel model(std::make_unique<HeadlessSilentStore>(), std::move(collaborators));
        QStringList printed;
        const auto status = await(HeadlessBriefCommand::answer(
            model, {"--brief-next"},
            [&](const QString& line) {
                printed << line;
                return true;
            },
            std::chrono::milliseconds(50)));
        EXPECT_EQ(status, 1);
        EXPECT_EQ(printed, QStringList{QString::fromUtf8(HeadlessBriefCommand::storeNotAnsweringMessage)});
    }
    // The read left behind ends once the model has gone.
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(30)));
}

TEST(HeadlessBriefCommand, AnAnswerThatCouldNotBePrintedEndsWithOne)
{
    for (const QStringList& arguments : {QStringList{"--brief-next"}, QStringList{"--brief-write", "e1"}}) {
        for (const bool outputWorks : {true, false}) {
            Headless headless(chosen(), CalendarPermission::fullAccess);
            RecordingBriefFeature& brief = headless.brief();
            brief.isEnabled = true;
            brief.candidates = {headlessOccurrence("e1", "Sync")};
            BriefDocument saved;
            saved.eventUID = QStringLiteral("e1");
            saved.generatedAt = Instant::now() + 60;
            brief.onRequest = [&](const RecordingBriefFeature::Request& request) {
                brief.documents[request.event.id] = saved;
                brief.persisted.insert(request.event.id);
            };
            EXPECT_EQ(headless.answer(arguments, outputWorks).first, outputWorks ? 0 : 1) << arguments.join(' ').toStdString();
        }
    }
}

TEST(HeadlessBriefCommand, BriefsSwitchedOffInTheirConfigurationRefuseAWriteWithASentence)
{
    Headless headless(chosen(), CalendarPermission::fullAccess);
    headless.brief().isEnabled = false;
    headless.brief().candidates = {headlessOccurrence("e1", "Sync")};
    const auto [status, printed] = headless.answer({"--brief-write", "e1"});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(printed, QStringList{QString::fromUtf8(HeadlessBriefCommand::preparationDisabledMessage)});
    EXPECT_TRUE(headless.brief().requests.empty());
}

TEST(HeadlessBriefCommand, WritingSucceedsOnlyWhenThisRunSavedTheBriefAndOtherwiseSaysWhy)
{
    BriefDocument earlier;
    earlier.eventUID = QStringLiteral("e1");
    earlier.body = QStringLiteral("## Context\nEarlier. [calendar]");
    earlier.generatedAt = Instant::now() - 3600;
    BriefDocument calendarOnly = earlier;
    calendarOnly.body = QStringLiteral("## Context\nFrom the calendar. [calendar]");
    // Written by the run, after it was asked for.
    calendarOnly.generatedAt = Instant::now() + 60;
    struct Case {
        const char* name;
        bool savedBefore;                     // the earlier brief is loaded and saved
        std::optional<BriefDocument> left;    // what the run leaves in memory
        bool saves;                           // the run saved what it left
        QString message;
        std::optional<QString> notice;
        int status;
        QString printed;
        bool readBack = false; // dated as its file keeps it: whole seconds
    };
    const Case cases[] = {
        {"a brief this run saved", false, calendarOnly, true, QString(), std::nullopt, 0, *calendarOnly.markdown()},
        // The run's own load of the folder may replace it with what it read.
        {"a brief this run saved, as read back from its file", false, calendarOnly, true, QString(), std::nullopt, 0,
            QString(), true},
        {"an unsaved calendar-only brief, no message", false, calendarOnly, false, QString(),
            QStringLiteral("[PREFLIGHT_FAILED · connections] Claude: Not installed"), 1,
            QStringLiteral("[PREFLIGHT_FAILED · connections] Claude: Not installed")},
        {"an unsaved brief with a message", false, calendarOnly, false, QStringLiteral("Provider unavailable."),
            QStringLiteral("notice"), 1, QStringLiteral("Provider unavailable.")},
        // A signed-out agent's failure carries its diagnostics on a line of their own.
        {"a failure with its diagnostics below", false, std::nullopt, false, QString(),
            QStringLiteral("Codex is not signed in. Run codex login.\n\nDiagnostics: exit=1\n"), 1,
            QStringLiteral("Codex is not signed in. Run codex login. · Diagnostics: exit=1")},
        {"the earlier saved brief, untouched", true, earlier, false, QString(), QStringLiteral("Try again."), 1,
            QStringLiteral("Try again.")},
        // Loaded from the folder while the run went on: saved, but not by this run.
        {"the earlier saved brief, loaded during the run", false, earlier, true, QString(), QStringLiteral("Try again."), 1,
            QStringLiteral("Try again.")},
        // A request the queue did not admit leaves no word behind.
        {"nothing at all", false, std::nullopt, false, QString(), std::nullopt, 1,
            QStringLiteral("No brief was saved for this meeting.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Headless headless(chosen(), CalendarPermission::fullAccess);
        RecordingBriefFeature& brief = headless.brief();
        brief.isEnabled = true;
        brief.candidates = {headlessOccurrence("e1", "Sync")};
        if (c.savedBefore) {
            brief.documents[QStringLiteral("e1")] = earlier;
            brief.persisted.insert(QStringLiteral("e1"));
        }
        std::optional<BriefDocument> left = c.left;
        brief.onRequest = [&](const RecordingBriefFeature::Request& request) {
            if (left && c.readBack)
                left->generatedAt = Instant{std::floor(Instant::now().secondsSinceReferenceDate)};
            if (left)
                brief.documents[request.event.id] = *left;
            if (c.saves)
                brief.persisted.insert(request.event.id);
            brief.currentMessage = c.message;
            if (c.notice)
                brief.failureNotices[request.event.id] = *c.notice;
        };
        const auto [status, printed] = headless.answer({"--brief-write", "e1"});
        EXPECT_EQ(status, std::optional<int>(c.status));
        EXPECT_EQ(printed, QStringList{c.readBack ? *left->markdown() : c.printed});
    }
}

TEST(HeadlessBriefCommand, TheProbeChecksEachWriterAfreshAndPrintsThreeLines)
{
    Headless headless(chosen(), CalendarPermission::fullAccess);
    RecordingBriefFeature& brief = headless.brief();
    brief.readiness[BriefWriter::claude] = BriefReadiness{.ready = true, .reason = "Slack connected"};
    brief.readiness[BriefWriter::apple] = BriefReadiness{.reason = "On-device AI is not available on this computer"};
    // The probe wins over a write given with it.
    const auto [status, printed] = headless.answer({"--brief-write", "e1", "--brief-probe"});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(printed, (QStringList{"Claude: Slack connected", "Codex: codex",
                           "On device: On-device AI is not available on this computer"}));
    using Check = RecordingBriefFeature::ConnectionCheck;
    EXPECT_EQ(brief.connectionChecks, (std::vector<Check>{{BriefWriter::claude, true, std::nullopt, std::nullopt},
                                          {BriefWriter::codex, true, std::nullopt, std::nullopt},
                                          {BriefWriter::apple, true, std::nullopt, std::nullopt}}));
    EXPECT_TRUE(brief.requests.empty());
    EXPECT_GE(brief.stops, 1);
    EXPECT_TRUE(headless.model->isStopped());
}
