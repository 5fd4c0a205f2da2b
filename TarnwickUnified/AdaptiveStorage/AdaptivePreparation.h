#pragma once

#include "AdaptiveStorage/AdaptivePrepError.h"
#include "AdaptiveStorage/AdaptivePrepHost.h"
#include "AdaptiveStorage/PrepHistoryStore.h"

#include "AdaptivePrep/AdaptiveScope.h"
#include "AdaptivePrep/AdaptiveWorkspace.h"
#include "AdaptivePrep/LocalContextSelector.h"
#include "PreparationContract/CompiledPrepPlan.h"
#include "PreparationContract/ContextProfile.h"
#include "PreparationContract/PrepArtifactV2.h"
#include "PreparationContract/ValidatedBrief.h"
#include "Support/ThreadAffinity.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace tarnwick {

// Adaptive preparation as the app model runs it: the workspace of a
// meeting's calendar with its history, plans compiled off the main thread,
// and preparations kept in the history. Main thread only.
//
// Nothing is locked: each operation notes the calendar state it started
// from and, after every suspension, fails with `stale` (or as cancelled)
// when that moved on, so an outdated result is never published. The model
// and the store may go while an operation waits; it then ends as stale.
class AdaptivePreparation final {
public:
    AdaptivePreparation(std::weak_ptr<AdaptivePrepHost> host, QPointer<PrepHistoryStore> store);
    AdaptivePreparation(const AdaptivePreparation&) = delete;
    AdaptivePreparation& operator=(const AdaptivePreparation&) = delete;

    // Starts a preparation run of `event` in the preparation slot, ending
    // the one there; a background run leaves the panel alone.
    void startRun(Event event, bool localOnly, bool background, bool refresh);

    // The stored workspace of the event's calendar (made on first use),
    // published with its history unless it is the one published already.
    // `scope` when the calendar is not verified.
    QCoro::Task<AdaptivePrepResult<AdaptiveWorkspace>> loadWorkspace(Event event, std::stop_token stop = {});

    // The inputs of one compilation, copied to the thread that compiles.
    struct PlanInputs {
        Event event;
        AdaptiveScope scope;
        AdaptiveWorkspace workspace;
        LocalContextPacket context;
        std::optional<ContextProfile> profile;
        QTimeZone timeZone;
        std::optional<RecipeSelection> selection;
        Participation participation = Participation::unknown;
    };
    // Compiles on the shared pool, so a large plan never holds up the main
    // thread; dated when it runs there, on the clock that read `now`.
    static QCoro::Task<AdaptivePrepResult<CompiledPrepPlan>> compilePlan(PlanInputs inputs, Instant now);

    // That `plan` still fits the calendar as it is and the user's
    // participation read now.
    QCoro::Task<AdaptivePrepResult<void>> verifyPlan(CompiledPrepPlan plan, Event event, std::stop_token stop = {});
    // Keeps `artifact` in the published workspace's history and publishes
    // the history read back; the artifact itself is the caller's to show.
    QCoro::Task<AdaptivePrepResult<void>> storeArtifact(PrepArtifactV2 artifact, std::stop_token stop = {});
    // A brief an assistant researched under `plan` becomes the meeting's
    // saved preparation, shown when the prep panel is still on the meeting.
    QCoro::Task<AdaptivePrepResult<void>> adoptResearchedBrief(ValidatedBrief brief, CompiledPrepPlan plan, Event event,
        std::stop_token stop = {});

    // The bodies of the operations above, for a run that outlives this
    // object: they use nothing of it, and end as stale when the host goes.
    static QCoro::Task<AdaptivePrepResult<AdaptiveWorkspace>> load(std::weak_ptr<AdaptivePrepHost> host,
        QPointer<PrepHistoryStore> store, Event event, std::stop_token stop);
    static QCoro::Task<AdaptivePrepResult<void>> verify(std::weak_ptr<AdaptivePrepHost> host, CompiledPrepPlan plan, Event event,
        std::stop_token stop);
    static QCoro::Task<AdaptivePrepResult<void>> store(std::weak_ptr<AdaptivePrepHost> host, QPointer<PrepHistoryStore> store,
        PrepArtifactV2 artifact, std::stop_token stop);

private:
    using Staleness = std::function<std::optional<AdaptivePrepError>()>;
    // The one-time import of the briefs kept before adaptive preparation:
    // the workspace as saved with its flag set, or none when the source
    // refused a file and the import waits for a later load.
    static QCoro::Task<AdaptivePrepResult<std::optional<AdaptiveWorkspace>>> migrateLegacy(std::weak_ptr<AdaptivePrepHost> host,
        QPointer<PrepHistoryStore> store, std::shared_ptr<LegacyPrepSource> legacy, Event event, AdaptiveWorkspace workspace,
        Staleness stale);

    ThreadAffinity m_thread;
    std::weak_ptr<AdaptivePrepHost> m_host;
    QPointer<PrepHistoryStore> m_store;
};

} // namespace tarnwick
