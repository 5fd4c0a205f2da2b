#pragma once

#include "AssistantRuntimes/BriefCLI.h"
#include "AssistantRuntimes/BriefReadiness.h"
#include "Briefs/BriefDiagnosticRecord.h"
#include "DomainModel/Event.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "MeetingBriefs/MeetingPreparationPlan.h"
#include "Morning/MorningRunError.h"
#include "PreparationContract/AssistantCallBlock.h"
#include "Support/Result.h"

#include <QCoro/QCoroTask>
#include <QTimeZone>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarnwick {

// What a morning generation run needs of the app model and the meeting
// briefs beyond the morning brief's own host. The model holds it and lets
// go of it when it ends; the run then ends as cancelled. Main thread.
class MorningGenerationHost {
public:
    virtual ~MorningGenerationHost() = default;

    // Moves whenever today's meetings or how they are prepared change.
    virtual std::int64_t calendarPreparationRevision() const = 0;
    // The occurrences the morning brief covers, of every selected calendar.
    virtual std::vector<Event> morningBriefEvents() const = 0;

    // The writers a refresh would try, first one first.
    virtual std::vector<BriefWriter> writerOrder(const BriefConfiguration& configuration) const = 0;
    virtual BriefCLI briefCLI(BriefWriter writer) const = 0;
    // The last readiness found for the writer; none: never checked.
    virtual std::optional<BriefReadiness> readiness(BriefWriter writer) const = 0;
    virtual QCoro::Task<BriefReadiness> checkConnection(BriefWriter writer, bool force, std::optional<QUuid> morningPermit) = 0;
    // The shared call guard's morning permit; none while the guard is off.
    // `strict`: a saved brief exists, so a rate limit refuses the run.
    virtual Result<std::optional<QUuid>, AssistantCallBlock> reserveMorningRun(const QTimeZone& zone, bool strict, bool manual) = 0;

    // The occurrence's current preparation plan; none: it has none.
    virtual QCoro::Task<Result<std::optional<MeetingPreparationPlan>, MorningRunError>> preparationPlan(Event occurrence,
                                                                                                      std::stop_token stop) = 0;
    // Reads the account's existing saved-context key silently, never making
    // one, and keeps it for the store.
    virtual QCoro::Task<Result<void, MorningRunError>> authorizeContext(QUuid owner, std::stop_token stop) = 0;
    // A failure record of the morning phase in the meeting briefs' log.
    virtual QCoro::Task<> recordDiagnostic(DiagnosticCause cause, BriefWriter writer) = 0;
    // Re-evaluates the morning shortcut and its timer.
    virtual void updateMorningBoundary() = 0;
};

} // namespace tarnwick
