#include "AssistantRuntimes/AgentProcessGroups.h"
#include "AssistantRuntimes/AssistantUsagePreferences.h"
#include "AssistantRuntimes/AssistantUsageStore.h"
#include "AssistantRuntimes/NativeAgentProcessRunner.h"
#include "Briefs/EncryptedPrepCache.h"
#include "Briefs/MeetingPrepCoordinator.h"
#include "Briefs/MemoryPrepCache.h"
#include "Briefs/MemoryPrepKeyStore.h"
#include "Briefs/NativeAgentPreparation.h"
#include "PreparationContract/PrepContract.h"
#include "TarnwickUnified/AssistantRuntimes/FakeAgent/FakeAgentFolder.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/SyntheticPreparation.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

const Instant coordinatorNow = Instant::fromUnixSeconds(1741060800); // 2025-03-04T04:00:00Z

// The synthetic reviewed profile, with its context reviewed in full.
ContextProfile coordinatorProfile()
{
    ContextProfile profile = tarnwick::testing::syntheticContextProfile(PrepAssistant::claude);
    profile.readiness = ContextReadiness::contextReady;
    return profile;
}

// Starts five hours after coordinatorNow (1741078800 - 1741060800 = 18000 seconds) and lasts half
// an hour. The id is the part that makes one meeting differ from another.
Event coordinatorEvent(const QString& id)
{
    Event event;
    event.id = id;
    event.title = "Roadmap review " + id;
    event.start = Instant::fromUnixSeconds(1741078800); // 2025-03-04T09:00:00Z
    event.end = event.start + 1800;
    return event;
}

// An agent whose answer, pace and refusal the test sets; it stops when asked.
class ScriptedAgentPreparation final : public AgentPreparing {
public:
    QByteArray answer = tarnwick::testing::syntheticEventOnlyAnswer("Agree on the launch scope.");
    // While true, a started run keeps waiting until it is asked to stop.
    bool hold = false;
    int started = 0;
    int finished = 0;
    std::vector<PrepRequest> requests;

    // Notes the call before its first suspension, so started and requests are already up to date
    // while the run is held. The wait is a short asynchronous sleep rather than a block, which
    // lets the test's other coroutines proceed on the same thread.
    QCoro::Task<Outcome> prepare(PrepRequest request, ContextProfile, AgentEnvironmentMap, AgentStreamCollector::Progress progress,
                                 std::stop_token stop) override
    {
        ++started;
        requests.push_back(request);
        // The callback may be empty, and calling an empty one would throw.
        if (progress)
            co_await progress("Agent working");
        while (hold && !stop.stop_requested())
            co_await QCoro::sleepFor(2ms);
        ++finished;
        // Looked at after the loop, so a requested stop wins even when hold was cleared in the
        // meantime. The cancellation tests rely on this.
        if (stop.stop_requested())
            co_return Failure{GuardedCallError<AgentAdapterError>(GuardedCallCancelled{})};
        co_return AgentParsedResult{answer, QStringLiteral("session-1"), {}};
    }
};

// The agent and cache are declared before the coordinator because its initializer takes both. The
// room must stay in place while calls run, since their progress callbacks point back to it.
struct CoordinatorRoom {
    std::shared_ptr<ScriptedAgentPreparation> agent = std::make_shared<ScriptedAgentPreparation>();
    std::shared_ptr<PrepCaching> cache = std::make_shared<MemoryPrepCache>();
    std::unique_ptr<MeetingPrepCoordinator> coordinator = std::make_unique<MeetingPrepCoordinator>(agent, cache, nullptr);
    std::vector<QString> lines;

    void useCache(std::shared_ptr<PrepCaching> replacement)
    {
        cache = std::move(replacement);
        // A coordinator is tied to the cache it was built with, so a new cache needs a new
        // coordinator. The agent is kept, which is why its start count carries on across the swap.
        coordinator = std::make_unique<MeetingPrepCoordinator>(agent, cache, nullptr);
    }

    // Equal ids give equal requests, so calling this twice yields the same cache key, while
    // another id stands for another meeting.
    MeetingPrepCoordinator::Request request(const QString& eventID = "occ-1")
    {
        MeetingPrepCoordinator::Request made;
        made.event = coordinatorEvent(eventID);
        made.calendarBinding = "local:work";
        made.profile = coordinatorProfile();
        made.now = coordinatorNow;
        made.participation = Participation::contributor;
        made.progress = [this](QString line) -> QCoro::Task<void> {
            lines.push_back(std::move(line));
            co_return;
        };
        return made;
    }

    MeetingPrepCoordinator::Outcome prepare(MeetingPrepCoordinator::Request made)
    {
        return tarnwick::testing::runTask(coordinator->prepare(std::move(made)));
    }
};

// Success becomes nullopt, so one comparison can expect either a particular failure or none.
std::optional<AgentPrepFailure> failureOf(const MeetingPrepCoordinator::Outcome& outcome)
{
    if (outcome)
        return std::nullopt;
    return outcome.error().failure();
}

// Each round lets the event loop run, so pending coroutines move forward. After 2000 rounds of at
// least 1 ms it gives up without reporting anything, and the checks that follow have to notice.
void spinUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000 && !done(); ++i)
        tarnwick::testing::runTask(QCoro::sleepFor(1ms));
}

} // namespace

TEST(MeetingPrepCoordinator, ARunIsValidatedCachedAndAnsweredFromTheCacheNextTime)
{
    CoordinatorRoom room;
    const auto first = room.prepare(room.request());
    ASSERT_TRUE(first) << int(first.error().failure());
    EXPECT_EQ(first->candidate.summary.text, "Agree on the launch scope.");
    // Built from a second, separate request, which shows that the key depends on the request's
    // contents.
    EXPECT_EQ(first->cacheKey, *MeetingPrepCoordinator::cacheKey(room.request()));
    // Seven days from the request's own time: 7 * 86400 = 604800 seconds.
    EXPECT_EQ(first->expiresAt, coordinatorNow + 604800);
    // The agent's own line is passed on first, and the coordinator adds its line once there is an
    // answer to check.
    EXPECT_EQ(room.lines, (std::vector<QString>{"Agent working", "Checking the brief"}));

    // A hit starts nothing and says nothing.
    room.lines.clear();
    const auto again = room.prepare(room.request());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(room.agent->started, 1);
    EXPECT_TRUE(room.lines.empty());

    // A refresh runs the agent again and replaces the cached brief.
    room.agent->answer = tarnwick::testing::syntheticEventOnlyAnswer("Confirm the revised scope.");
    auto refresh = room.request();
    refresh.refresh = true;
    ASSERT_TRUE(room.prepare(refresh));
    EXPECT_EQ(room.agent->started, 2);
    // This call does not ask for a refresh, so the new text shows that the cached brief was
    // replaced.
    EXPECT_EQ(room.prepare(room.request())->candidate.summary.text, "Confirm the revised scope.");
}

TEST(MeetingPrepCoordinator, OnlyAReviewedProfileAndAPlanForTheSameRoleRun)
{
    const struct {
        ContextReadiness readiness;
        std::optional<AgentPrepFailure> failure;
    } readinessCases[] = {
        {ContextReadiness::runtimeReady, AgentPrepFailure::noContext},
        {ContextReadiness::notConfigured, AgentPrepFailure::noContext},
        {ContextReadiness::unsafeConfiguration, AgentPrepFailure::noContext},
        {ContextReadiness::unsupportedConfiguration, AgentPrepFailure::noContext},
        {ContextReadiness::limitedContext, std::nullopt},
    };
    // A new room for each case keeps the start count at 0 or 1 and leaves no cached brief from the
    // case before.
    for (const auto& c : readinessCases) {
        CoordinatorRoom room;
        auto made = room.request();
        made.profile.readiness = c.readiness;
        EXPECT_EQ(failureOf(room.prepare(made)), c.failure) << int(c.readiness);
        // A refused profile has to be turned away before the agent starts, not after. Limited
        // context is enough to run.
        EXPECT_EQ(room.agent->started, c.failure ? 0 : 1);
    }

    // A plan without a role counts as unknown: asking as unknown runs, while asking as owner makes
    // the plan stale.
    const struct {
        std::optional<Participation> planned;
        Participation asked;
        std::optional<AgentPrepFailure> failure;
    } planCases[] = {
        {std::nullopt, Participation::unknown, std::nullopt},
        {std::nullopt, Participation::owner, AgentPrepFailure::stale},
        {Participation::listener, Participation::listener, std::nullopt},
    };
    for (const auto& c : planCases) {
        CoordinatorRoom room;
        auto made = room.request();
        made.plan = CompiledPrepPlan{};
        made.plan->participation = c.planned;
        made.participation = c.asked;
        const auto outcome = room.prepare(made);
        if (c.failure) {
            EXPECT_EQ(failureOf(outcome), c.failure);
            EXPECT_EQ(room.agent->started, 0);
        } else {
            EXPECT_EQ(room.agent->started, 1);
        }
    }
}

TEST(MeetingPrepCoordinator, TheRequestCarriesTheRoleAndAPlansLimitAndLocalSources)
{
    CoordinatorRoom room;
    auto plain = room.request();
    const PrepRequest v1 = MeetingPrepCoordinator::makeRequest(plain);
    EXPECT_EQ(v1.schema_version, PrepRequest::versionOne);
    // 650 words is the limit when there is no plan. The planned request below takes the plan's 300
    // instead.
    EXPECT_EQ(v1.preparation.max_words, 650);
    EXPECT_EQ(v1.participation, Participation::contributor);
    EXPECT_FALSE(v1.adaptive_plan);

    auto planned = plain;
    planned.plan = CompiledPrepPlan{};
    planned.plan->participation = Participation::contributor;
    planned.plan->wordLimit = 300;
    // Three items of two kinds have to add just two source ids, so the repeated outcome must not
    // be listed twice.
    for (const auto kind : {HistoryKind::outcome, HistoryKind::artifact, HistoryKind::outcome}) {
        LocalHistoryItem item;
        item.kind = kind;
        planned.plan->context.items.push_back(item);
    }
    const PrepRequest v2 = MeetingPrepCoordinator::makeRequest(planned);
    EXPECT_EQ(v2.schema_version, PrepRequest::versionTwo);
    EXPECT_EQ(v2.preparation.max_words, 300);
    // Skips as many ids as the plain request had, leaving the ones the plan added at the end.
    EXPECT_EQ(v2.allowed_source_ids.mid(v1.allowed_source_ids.size()), (QStringList{"local-history", "local-notes"}));
    EXPECT_EQ(v2.adaptive_plan, planned.plan);
    // The plan is part of the key, so a brief made without it cannot answer the planned request.
    EXPECT_NE(*MeetingPrepCoordinator::cacheKey(planned), *MeetingPrepCoordinator::cacheKey(plain));
}

TEST(MeetingPrepCoordinator, IdenticalCallsShareOneRunAndAnotherMeetingIsToldToWait)
{
    CoordinatorRoom room;
    room.agent->hold = true;
    auto first = room.coordinator->prepare(room.request());
    // Made while the first call is unfinished, so it cannot be a cache hit and has to join the run
    // in progress.
    auto joined = room.coordinator->prepare(room.request());
    // The agent need not have started by the time prepare hands back its task, so wait for it
    // before bringing in another meeting.
    spinUntil([&] { return room.agent->started == 1; });

    // The agent is still held, so this returns only because the coordinator answers at once.
    // Queuing the call behind the held run would hang the test here.
    EXPECT_EQ(failureOf(room.prepare(room.request("occ-2"))), AgentPrepFailure::busy);
    EXPECT_NE(message(AgentPrepFailure::busy), message(AgentPrepFailure::unsafeConfiguration));

    // Must come before the tasks are awaited, since nothing else ends the held run.
    room.agent->hold = false;
    const auto firstOutcome = tarnwick::testing::runTask(std::move(first));
    const auto joinedOutcome = tarnwick::testing::runTask(std::move(joined));
    ASSERT_TRUE(firstOutcome);
    ASSERT_TRUE(joinedOutcome);
    EXPECT_EQ(*joinedOutcome, *firstOutcome);
    EXPECT_EQ(room.agent->started, 1);
    EXPECT_FALSE(room.coordinator->isRunning());
}

TEST(MeetingPrepCoordinator, CancellingEndsTheRunAndACallArrivingMeanwhileRunsAfterIt)
{
    CoordinatorRoom room;
    room.agent->hold = true;
    auto first = room.coordinator->prepare(room.request());
    spinUntil([&] { return room.agent->started == 1; });

    // Left unawaited so that the next call arrives while the cancellation is still under way.
    auto cancelling = room.coordinator->cancel();
    // Lets the second meeting's run finish. The first is still expected to end as cancelled,
    // because the agent checks its stop token after the loop.
    room.agent->hold = false;
    // A different meeting is told it is busy during an ordinary run, but during a cancellation it
    // waits and then runs.
    auto next = room.coordinator->prepare(room.request("occ-2"));
    tarnwick::testing::runTask(std::move(cancelling));

    EXPECT_EQ(failureOf(tarnwick::testing::runTask(std::move(first))), AgentPrepFailure::cancelled);
    const auto nextOutcome = tarnwick::testing::runTask(std::move(next));
    ASSERT_TRUE(nextOutcome) << int(nextOutcome.error().failure());
    EXPECT_EQ(room.agent->started, 2);
    EXPECT_EQ(room.agent->requests.back().meeting.occurrence_id, "occ-2");
}

TEST(MeetingPrepCoordinator, ABriefThatArrivesAfterACancellationIsNotDelivered)
{
    CoordinatorRoom room;
    room.agent->hold = true;
    auto first = room.coordinator->prepare(room.request());
    spinUntil([&] { return room.agent->started == 1; });
    // The caller's own stop ends the run too.
    std::stop_source callerStop;
    // A second room with its own agent and coordinator, so stopping this call leaves the held run
    // in the first room alone.
    CoordinatorRoom other;
    other.agent->hold = true;
    auto stopped = other.coordinator->prepare(other.request(), callerStop.get_token());
    spinUntil([&] { return other.agent->started == 1; });
    callerStop.request_stop();
    EXPECT_EQ(failureOf(tarnwick::testing::runTask(std::move(stopped))), AgentPrepFailure::cancelled);

    // Hold is still true in this room, so only the stop request can end the run.
    tarnwick::testing::runTask(room.coordinator->cancel());
    EXPECT_EQ(failureOf(tarnwick::testing::runTask(std::move(first))), AgentPrepFailure::cancelled);
    EXPECT_FALSE(room.coordinator->isRunning());
    // Nothing was cached by the stopped run; a new call starts afresh.
    room.agent->hold = false;
    EXPECT_TRUE(room.prepare(room.request()));
    // The same request starts the agent a second time, which it would not do if the stopped run
    // had left a brief in the cache.
    EXPECT_EQ(room.agent->started, 2);
}

TEST(MeetingPrepCoordinator, ARefusedAnswerIsAFailureAndNothingIsCached)
{
    CoordinatorRoom room;
    // Valid JSON with a schema version but none of the brief's contents, so it parses and then
    // fails validation.
    room.agent->answer = R"({"schema_version":"tarnwick.prep.brief.v1"})";
    EXPECT_EQ(failureOf(room.prepare(room.request())), AgentPrepFailure::malformed);
    // The cast is unchecked and holds because this room still has the memory cache it was built
    // with.
    EXPECT_TRUE(std::static_pointer_cast<MemoryPrepCache>(room.cache)->values.empty());
}

TEST(MeetingPrepCoordinator, ResetStopsTheRunAndEmptiesTheCache)
{
    CoordinatorRoom room;
    ASSERT_TRUE(room.prepare(room.request()));
    ASSERT_TRUE(tarnwick::testing::runTask(room.coordinator->reset()));
    EXPECT_TRUE(std::static_pointer_cast<MemoryPrepCache>(room.cache)->values.empty());
    ASSERT_TRUE(room.prepare(room.request()));
    // The same request would have been a cache hit before the reset, so the second start confirms
    // that the brief is gone.
    EXPECT_EQ(room.agent->started, 2);
}

// Over the sealed cache: a locked key keeps briefs for the session, a
// sealed file without its key is worked around, and one that no longer
// decodes does not block its meeting.
TEST(MeetingPrepCoordinator, TheSealedCacheWithoutItsKeyOrWithAnUndecodableFileStillPrepares)
{
    QTemporaryDir home;
    auto worker = std::make_shared<SerialWorker>();
    // Starts locked. The same key store is passed to each cache below, so its state carries over
    // from one simulated launch to the next.
    auto keys = std::make_shared<MemoryPrepKeyStore>(QByteArray(32, '\x21'), false);
    CoordinatorRoom room;
    room.useCache(std::make_shared<EncryptedPrepCache>(worker, keys, home.path() + "/MeetingPrep"));
    // Worked out from the request alone, so the sealed file's name is known before anything runs.
    const QString key = *MeetingPrepCoordinator::cacheKey(room.request());
    const QString file = home.path() + "/MeetingPrep/" + key + ".sealed";

    // Locked: prepared for this session, then served from memory.
    ASSERT_TRUE(room.prepare(room.request()));
    // The failed store does not fail the call: the brief is delivered, and the last progress line
    // says it lasts for this session only.
    EXPECT_EQ(room.lines.back(), MeetingPrepCoordinator::sessionOnlyText);
    EXPECT_FALSE(QFile::exists(file));
    room.lines.clear();
    ASSERT_TRUE(room.prepare(room.request()));
    EXPECT_EQ(room.agent->started, 1);
    EXPECT_TRUE(room.lines.empty());

    // Sealed once the key arrives; a later launch without the key works around the file.
    keys->unlock();
    auto sealing = std::static_pointer_cast<EncryptedPrepCache>(room.cache);
    ASSERT_TRUE(tarnwick::testing::runTask(sealing->persistSessionValues()));
    ASSERT_TRUE(QFile::exists(file));
    keys->lock();
    // The new cache object starts without session values and the key is locked again, so all that
    // remains is a file that cannot be opened.
    room.useCache(std::make_shared<EncryptedPrepCache>(worker, keys, home.path() + "/MeetingPrep"));
    room.lines.clear();
    ASSERT_TRUE(room.prepare(room.request()));
    // Comes ahead of the agent's own line, so the user hears about the temporary summaries before
    // the work starts.
    EXPECT_EQ(room.lines.front(), MeetingPrepCoordinator::temporarySummariesText);
    EXPECT_EQ(room.agent->started, 2);
    // A file that cannot be opened for want of its key is kept, in contrast to the undecodable one
    // below.
    EXPECT_TRUE(QFile::exists(file));

    // A file another version wrote is dropped and the agent runs.
    keys->unlock();
    // Another fresh cache, because the brief from the previous run could otherwise be served from
    // session memory and hide the file.
    room.useCache(std::make_shared<EncryptedPrepCache>(worker, keys, home.path() + "/MeetingPrep"));
    auto sealed = std::static_pointer_cast<EncryptedPrepCache>(room.cache);
    // Sealed properly under the right key, so opening the file succeeds and only decoding its
    // contents fails.
    ASSERT_TRUE(tarnwick::testing::runTask(sealed->write(R"({"from":"another version"})", key)));
    const auto outcome = room.prepare(room.request());
    ASSERT_TRUE(outcome) << int(outcome.error().failure());
    EXPECT_EQ(room.agent->started, 3);
    const auto kept = tarnwick::testing::runTask(sealed->brief(key, coordinatorNow));
    // The first test rules out an error and the second an empty optional. Both are needed before
    // the double dereference.
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ(**kept, *outcome);
}

// The real adapter, guard and runner over the stand-in agent: what it
// answers is validated and sealed, and only the sealed form is on disk.
TEST(MeetingPrepCoordinator, AnAgentRunOverTheRealAdapterIsValidatedAndSealed)
{
    tarnwick::testing::FakeAgentFolder agents;
    QTemporaryDir home;
    ASSERT_TRUE(agents.isValid() && home.isValid());
    // TMPDIR is pointed here next, and a temporary directory has to exist before programs can
    // create files in it.
    ASSERT_TRUE(QDir().mkpath(home.filePath("tmp")));
    tarnwick::testing::ScopedEnvironment environment;
    environment.set("TMPDIR", QFile::encodeName(home.filePath("tmp")));
    auto made = LiveAssistantCallGuard::make({QStringLiteral("pellmoor-calendar")},
                                              {.clock = nullptr, .path = home.filePath("assistant-call-guard.json")});
    ASSERT_TRUE(made);
    // Shared because the adapter and the coordinator are both given this same guard.
    std::shared_ptr<LiveAssistantCallGuard> guard = std::move(*made);
    // Declared before the service whose runner is built on it, so it is destroyed after that
    // service.
    AgentProcessGroups groups;
    auto usage = std::make_shared<AssistantUsageStore>(std::make_unique<MemoryUsagePreferences>());
    auto service = std::make_shared<NativeAgentPreparation>(std::make_shared<NativeAgentProcessRunner>(groups), false, guard, usage);

    const QString sentence = QStringLiteral("Confirm the owner of the prior follow-up.");
    QByteArray answer = tarnwick::testing::syntheticEventOnlyAnswer(sentence);
    // The script has one command per line and the answer goes inside a single one. Raw line breaks
    // in JSON can only be whitespace between tokens, so turning them into spaces leaves its
    // meaning unchanged.
    answer.replace('\n', ' ');
    const auto out = [](const QByteArray& json) { return "out " + tarnwick::testing::FakeAgentFolder::escape(json) + "\n"; };
    // The agent prints two JSON lines: one opening session s1, then a result. The answer is pasted
    // in as a JSON object under structured_output, not as a quoted string.
    agents.setScript(QStringLiteral("claude"),
                     out(R"({"type":"system","subtype":"init","session_id":"s1"})")
                         + out(R"({"type":"result","subtype":"success","is_error":false,"session_id":"s1","structured_output":)" + answer
                               + R"(,"usage":{"input_tokens":10,"output_tokens":5}})"));

    auto worker = std::make_shared<SerialWorker>();
    auto cache = std::make_shared<EncryptedPrepCache>(worker, std::make_shared<MemoryPrepKeyStore>(QByteArray(32, '\x42')),
                                                      home.filePath("MeetingPrep"));
    MeetingPrepCoordinator coordinator(service, cache, guard);
    MeetingPrepCoordinator::Request call;
    call.event = tarnwick::testing::syntheticMeeting();
    call.calendarBinding = "local:work";
    call.profile = tarnwick::testing::syntheticContextProfile(PrepAssistant::claude);
    call.profile.executable = agents.program(QStringLiteral("claude"));
    call.profile.workDirectory = agents.path();
    call.now = tarnwick::testing::syntheticMeetingStart - 3600;
    call.environment = {{"PATH", "/usr/bin:/bin"}};

    const auto outcome = tarnwick::testing::runTask(coordinator.prepare(call));
    ASSERT_TRUE(outcome) << int(outcome.error().failure());
    EXPECT_EQ(outcome->candidate.summary.text, sentence);
    // The id comes from the agent's output stream, which shows that it was carried through the
    // adapter into the brief.
    EXPECT_EQ(outcome->sessionID, QStringLiteral("s1"));

    const QString file = home.filePath("MeetingPrep/" + outcome->cacheKey + ".sealed");
    ASSERT_TRUE(QFile::exists(file));
    QFile sealed(file);
    ASSERT_TRUE(sealed.open(QIODevice::ReadOnly));
    // The sentence was in the agent's answer and is in the returned brief, so its absence here
    // shows that the file does not hold it as plain text.
    EXPECT_FALSE(sealed.readAll().contains(sentence.toUtf8()));
    const auto kept = tarnwick::testing::runTask(cache->brief(outcome->cacheKey, call.now));
    ASSERT_TRUE(kept && *kept);
    // Compares the whole brief, so a field lost or changed on its way through the cache would show
    // up here.
    EXPECT_EQ(**kept, *outcome);
}
