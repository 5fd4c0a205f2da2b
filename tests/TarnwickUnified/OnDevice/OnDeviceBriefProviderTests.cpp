/*
 * Runs the on-device brief provider against a scripted model, a call guard kept in a temporary
 * folder and alarms that record the limits they are given. The fixture shares these three with
 * each provider it builds, so a test can hand the provider away and still inspect what the run did
 * to them. Tests queue answers or errors in the model's script, run a job to its end, then compare
 * the result, the progress lines, the guard's records and the armed limits.
 */
#include "OnDevice/OnDeviceBriefProvider.h"

#include "AssistantRuntimes/LiveAssistantCallGuard.h"
#include "PreparationContract/AssistantCallPolicy.h"

#include "TestSupport/Coroutines.h"
#include "TestSupport/ScaledOnDeviceAlarms.h"
#include "TestSupport/SyntheticLanguageModel.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace std::chrono_literals;
using tarnwick::testing::runTask;
using tarnwick::testing::ScaledOnDeviceAlarms;
using tarnwick::testing::SyntheticLanguageModel;

namespace {

using OnDeviceProviderResult = Result<BriefProviderOutput, BriefProviderFailure>;

// The time-out of 5 differs from the 30000 ms limit the alarms are expected to record, so a test
// can tell which of the two was used.
BriefJob onDeviceProviderJob()
{
    return BriefJob{.event = Event{.id = QStringLiteral("e1"), .title = QStringLiteral("Weekly sync")},
                    .prompt = QStringLiteral("Prompt"),
                    .instructions = QStringLiteral("Write a brief."),
                    .previous = std::nullopt,
                    .timeout = 5,
                    .outputSchema = 2,
                    .participation = Participation::unknown,
                    .localContextAvailable = false};
}

// The empty aim and closing matter: the expected markdown has no section for either, while the
// context and the one point each become a section with its source in brackets.
json::Value onDeviceProviderAnswer()
{
    return json::Value{{"context", "The launch slipped."},
                       {"contextSource", "calendar"},
                       {"aim", ""},
                       {"points", json::Value::array({"Who owns QA?"})},
                       {"closing", ""}};
}

} // namespace

class OnDeviceBriefProviderTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use the guard
    // without checking it again.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        auto made = LiveAssistantCallGuard::make({QStringLiteral("pellmoor-calendar")}, {.path = guardPath()});
        ASSERT_TRUE(made);
        guard = std::move(*made);
    }

    QString guardPath() const { return m_folder.filePath(QStringLiteral("assistant-call-guard.json")); }

    // A file that cannot be opened counts as no records, so a guard that never wrote anything and
    // one that wrote an empty list read the same.
    std::vector<AssistantCallPolicy::Record> recorded() const
    {
        QFile file(guardPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return json::decode<AssistantCallPolicy>(file.readAll().toStdString()).value().records;
    }

    // Each call makes a new provider, but over the same model, guard and alarms, so requests and
    // armed limits add up across calls within one test.
    OnDeviceBriefProvider synthetic() const
    {
        return OnDeviceBriefProvider(AppleBriefWriter(OnDeviceAccess{.model = model, .guard = guard, .alarms = alarms}));
    }

    // Runs a job, noting each progress line with how many requests the model
    // had seen by then.
    OnDeviceProviderResult generate(OnDeviceBriefProvider provider, BriefJob job = onDeviceProviderJob())
    {
        return runTask(provider.generate(std::move(job), [this](const QString& line) {
            // The count is taken when the line arrives, not after the run, so 0 proves that the
            // line came before the model was asked.
            progress.push_back({line, model->requests.size()});
        }));
    }

    // Declared before the guard, so it is destroyed after the fixture has let go of its guard and
    // the folder outlives that reference.
    QTemporaryDir m_folder;
    std::shared_ptr<SyntheticLanguageModel> model = std::make_shared<SyntheticLanguageModel>();
    std::shared_ptr<ScaledOnDeviceAlarms> alarms = std::make_shared<ScaledOnDeviceAlarms>();
    std::shared_ptr<LiveAssistantCallGuard> guard;
    std::vector<std::pair<QString, std::size_t>> progress;
};

TEST_F(OnDeviceBriefProviderTest, TheProgramsModelFailsAtOnceAsUnavailable)
{
    // Built without the fixture's synthetic model, but with its guard, so that the checks at the
    // end can show the guard was left untouched.
    OnDeviceBriefProvider provider(AppleBriefWriter(OnDeviceAccess::make(std::make_shared<UnavailableLanguageModel>(), guard)));
    EXPECT_EQ(provider.writer(), BriefWriter::apple);

    // The health check has to come first, because the provider is moved into the generate call
    // below.
    const auto checked = runTask(provider.healthCheck());
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), (BriefProviderFailure{QStringLiteral("Provider unavailable."), BriefError::unavailable}));

    const OnDeviceProviderResult generated = generate(std::move(provider));
    ASSERT_FALSE(generated);
    EXPECT_EQ(generated.error(), (BriefProviderFailure{QStringLiteral("Provider unavailable."), BriefError::unavailable}));
    // The progress line is told even though no model can answer; the failure only follows it.
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].first, QStringLiteral("Writing on device…"));

    // An unavailable model must not use up a call: nothing is recorded and nothing stays active.
    EXPECT_TRUE(recorded().empty());
    EXPECT_EQ(guard->snapshot().activeCount, 0);
}

TEST_F(OnDeviceBriefProviderTest, AnAvailableModelWritesTheBodyAloneAfterTheProgressLine)
{
    EXPECT_EQ(runTask(synthetic().healthCheck()).value(), QStringLiteral("On-device AI ready · on-device"));

    model->script.push_back({.result = onDeviceProviderAnswer()});
    BriefJob job = onDeviceProviderJob();
    // The participation chooses the heading of the points: a listener gets "What to listen for".
    job.participation = Participation::listener;
    const OnDeviceProviderResult generated = generate(synthetic(), job);
    ASSERT_TRUE(generated);
    EXPECT_EQ(*generated, (BriefProviderOutput{
                              .markdown = QStringLiteral("## Context\nThe launch slipped. [calendar]\n\n"
                                                         "## What to listen for\n- Who owns QA? [suggestion]"),
                              .missingSources = {},
                              .checkedSources = {},
                              .evidence = std::nullopt,
                          }));
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0], (std::pair<QString, std::size_t>{QStringLiteral("Writing on device…"), 0u}));
    // The job's own time-out is not the writer's limit.
    EXPECT_EQ(alarms->armed, std::vector<std::chrono::milliseconds>{30000ms});
}

TEST_F(OnDeviceBriefProviderTest, EachFailureReachesTheRunWithItsSentence)
{
    // The expected sentence for this block is taken from the block itself, so the table checks
    // that it is passed on unchanged, whatever its wording.
    const AssistantCallBlock busy{AssistantCallBlock::Reason::busy, AssistantCallPool::onDevice, std::nullopt};
    const LanguageModelError broken{.kind = LanguageModelError::Kind::other, .detail = QStringLiteral("broken")};
    // Only the writer's own errors and the stops carry a BriefError; a guard refusal and a model
    // error carry just their sentence. Both kinds of stop must end as the same cancelled failure.
    // For the model error, the detail follows a fixed sentence: "broken" gives "The model could
    // not answer. broken".
    const struct Case {
        const char* name;
        AppleBriefDraftError error;
        BriefProviderFailure failure;
    } cases[] = {
        {"the writer's own", BriefError::unavailable, {"Provider unavailable.", BriefError::unavailable}},
        {"the guard's refusal", busy, {busy.errorDescription(), std::nullopt}},
        {"a stop before the guard", GuardedCallCancelled{}, {"Preparation cancelled.", BriefError::cancelled}},
        {"a stop of the model", LanguageModelError{.kind = LanguageModelError::Kind::cancelled}, {"Preparation cancelled.", BriefError::cancelled}},
        {"the model's error", broken, {"The model could not answer. broken", std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(briefProviderFailure(c.error), c.failure) << c.name;

    // Through `generate`: the model's error as it came.
    model->script.push_back({.result = broken});
    const OnDeviceProviderResult generated = generate(synthetic());
    ASSERT_FALSE(generated);
    EXPECT_EQ(generated.error(), (BriefProviderFailure{QStringLiteral("The model could not answer. broken"), std::nullopt}));
}

TEST_F(OnDeviceBriefProviderTest, AStoppedRunEndsCancelledWithoutAnAnswer)
{
    // The answer would take a minute, so the run can end promptly only if the stop is obeyed.
    model->script.push_back({.result = onDeviceProviderAnswer(), .delay = 60s});
    std::stop_source stop;
    QStringList lines;
    // Stops the run from inside its first progress line. The lambda holds references to the two
    // locals above, which outlive the run because runTask returns only with its result.
    BriefStreamProgress told = [&lines, &stop](QString line) -> QCoro::Task<> {
        lines << line;
        stop.request_stop();
        co_return;
    };
    const auto ran = runTask(synthetic().generateRun(onDeviceProviderJob(), told, stop.get_token()));
    ASSERT_FALSE(ran);
    // This entry point returns the writer's raw error, so it is mapped first; the check then holds
    // for either kind of stop.
    EXPECT_EQ(briefProviderFailure(ran.error()), BriefProviderFailure::of(BriefError::cancelled));
    EXPECT_EQ(lines, QStringList{QStringLiteral("Writing on device…")});
    // The run must not leave a model request going behind its back.
    EXPECT_EQ(model->running, 0);
}
