/*
 * Gives tests a real MorningBriefFeature over a fake host, with a generation that does no work and
 * ends on command. The controller hands its run to the held generation, which keeps the request
 * and polls on the event loop; a test drives that loop with spinUntil until the state it wants
 * appears. Mutations and ledger reads bypass the controller and go straight to the host's inner
 * store, so stored state can be prepared or inspected without a run. The rig's destructor lets a
 * held run end before the members go.
 */
#pragma once

#include "Morning/MorningBriefFeature.h"
#include "Morning/MorningFeatureHost.h"
#include "Support/JsonUuid.h"
#include "TarnwickCore/MorningBrief/MorningFixtures.h"
#include "TarnwickUnified/Morning/MorningHostFake.h"
#include "TestSupport/AwaitTask.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>

namespace tarnwick::testing {

// A generation that runs until it is cancelled or released, then ends
// through the controller's common end when its epoch is still current.
class HeldGeneration final : public MorningGenerating {
public:
    std::vector<MorningGenerationRequest> requests;
    bool release = false;
    bool running = false;

    QCoro::Task<> generate(MorningGenerationRequest request) override
    {
        requests.push_back(request);
        running = true;
        while (!release && !request.stop.stop_requested())
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        running = false;
        // The controller is told of the end only if no newer epoch has replaced this run's; a
        // cancelled run whose epoch has moved on returns without touching it.
        if (request.controller && request.controller->epoch() == request.epoch)
            request.controller->finishRun(request.epoch, request.automatic);
    }
};

// Runs the event loop until `done` holds, for at most five seconds.
template <class Done>
bool spinUntil(Done done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Tested once more after the deadline, so a condition met by the last batch of events still
    // counts; done must therefore bear repeated calls.
    return done();
}

// A controller over the fake host, with a held generation.
struct MorningRig {
    std::shared_ptr<MorningHostFake> host = std::make_shared<MorningHostFake>();
    std::shared_ptr<HeldGeneration> generation = std::make_shared<HeldGeneration>();
    // Read at each call, so a test can set or replace a dialog after construction; an unset one
    // answers nullopt.
    MorningHistoryDialogs dialogs;
    std::unique_ptr<MorningBriefFeature> feature;

    explicit MorningRig(std::optional<MorningGenerationRuntime> runtime = std::nullopt)
        : feature(std::make_unique<MorningBriefFeature>(host, std::move(runtime), generation,
            MorningHistoryDialogs{.chooseExport = [this](const QString& name, const QString& message) {
                                      return dialogs.chooseExport ? dialogs.chooseExport(name, message) : std::nullopt;
                                  },
                .chooseRestore = [this](const QString& message) {
                    return dialogs.chooseRestore ? dialogs.chooseRestore(message) : std::nullopt;
                }}))
    {
    }
    ~MorningRig()
    {
        // Released first, because the held loop would otherwise keep the feature busy until the
        // five seconds run out.
        generation->release = true;
        spinUntil([&] { return !feature->busy() && !generation->running; });
    }

    // Waits until the controller is idle again.
    bool settle() { return spinUntil([&] { return !feature->busy(); }); }

    ContextResult<MorningLedger> apply(MorningMutation::Case change)
    {
        return await(host->store.inner().applyMorning(MorningMutation{std::move(change)}, host->binding(), {}));
    }
    ContextResult<MorningLedger> storedLedger() { return await(host->store.inner().morningLedger(host->binding(), {})); }

    // The fixture's brief published for the account, its run opened first.
    MorningPublication publish(const QString& targetDate = QStringLiteral("2025-01-06"))
    {
        auto prompt = morningPrompt();
        EXPECT_TRUE(apply(MorningMutation::Prompt{prompt}));
        auto run = morningRun();
        run.profile_id = host->profile();
        run.target_date = targetDate;
        run.generation_token = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        EXPECT_TRUE(apply(MorningMutation::Begin{run}));
        auto candidate = morningCandidate();
        // The candidate takes over the opened run before the review is made, so the review and the
        // publication both describe the run with this token and target date.
        candidate.run = run;
        const auto review = acceptedReview(candidate);
        auto publication = *MorningPublication::make(std::move(candidate), review, BriefWriter::claude, morningNow);
        EXPECT_TRUE(apply(MorningMutation::Publish{publication, morningOccurrenceIDs(), morningNow}));
        return publication;
    }
};

} // namespace tarnwick::testing
