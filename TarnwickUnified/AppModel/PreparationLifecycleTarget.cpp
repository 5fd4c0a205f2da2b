/*
 * Chooses the meeting the panel is about and derives the status and time label shown for it.
 * panelEvent() settles the target, taking a pinned meeting first, then one in progress, the
 * selected one and last the panel's own; both railStatus() and panelTimeLabel() start from its
 * answer. The status comes from the preparation in the panel when that belongs to the target, and
 * otherwise from the saved brief, which must first pass displayableBrief().
 */
#include "AppModel/PreparationLifecycle.h"

#include "AppModel/PreparationFeatureState.h"
#include "AppModel/PreparationHost.h"
#include "Briefs/BriefFeatureControl.h"
#include "PreparationContract/MeetingBriefPreparationDocument.h"
#include "Support/LocalTime.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <QLocale>

namespace tarnwick {

std::optional<BriefDocument> PreparationLifecycle::displayableBrief(const Event& event)
{
    m_thread.check();
    std::optional<BriefDocument> saved = m_host.savedBrief(event.id);
    if (!saved || saved->eventUID != event.id || saved->provider == BriefWriter::none)
        return std::nullopt;
    if ((saved->status != QLatin1String("complete") && saved->status != QLatin1String("partial")) || saved->body.isEmpty())
        return std::nullopt;
    // An older Claude brief shows only when its agenda can be read.
    if (saved->provider == BriefWriter::claude && saved->schema != 2 && !m_host.savedBriefHasAgendaItems(*saved))
        return std::nullopt;
    return saved;
}

// Prefers a meeting with a displayable brief, and among equals the one in the panel. With A and B
// in progress, the panel on A and a brief only for B, the first loop rejects A and the second
// returns B; with no brief at all, the third returns A.
std::optional<Event> PreparationLifecycle::currentBriefEvent()
{
    m_thread.check();
    const std::vector<Event> inProgress = TimelineEngine::current(m_host.eligibleEvents(), m_host.currentDate());
    if (inProgress.empty())
        return std::nullopt;
    const auto& prepEvent = m_panel.prepEvent();
    const auto isPrepEvent = [&prepEvent](const Event& event) { return prepEvent && event.id == prepEvent->id; };
    for (const Event& event : inProgress) {
        if (isPrepEvent(event) && displayableBrief(event))
            return event;
    }
    for (const Event& event : inProgress) {
        if (displayableBrief(event))
            return event;
    }
    for (const Event& event : inProgress) {
        if (isPrepEvent(event))
            return event;
    }
    return inProgress.front();
}

std::optional<Event> PreparationLifecycle::panelEvent()
{
    m_thread.check();
    // A pinned meeting that is gone leaves the panel without a target.
    if (m_panel.pinnedPrepIdentity())
        return pinnedEvent();
    if (std::optional<Event> current = currentBriefEvent())
        return current;
    if (std::optional<Event> selected = m_host.briefFeature().selectedEvent())
        return selected;
    return m_panel.prepEvent();
}

PrepRailStatus PreparationLifecycle::railStatus()
{
    m_thread.check();
    const std::optional<Event> target = panelEvent();
    if (!target)
        return PrepRailStatus::notGenerated();

    // The local, agent or adaptive preparation the panel shows for the target.
    const auto& prepEvent = m_panel.prepEvent();
    // Compared by id, so an edited meeting still counts as the one in the panel;
    // localPrepIsStale() below then gets the panel's older copy and reports it stale.
    if (!m_panel.briefPanelVisible() && prepEvent && prepEvent->id == target->id) {
        if (m_panel.prepBusy() || m_host.agentRunEventID() == target->id)
            return PrepRailStatus::generating();
        const QString scope = m_host.preparationBinding(*target);
        const Instant now = m_host.currentDate();
        std::optional<MeetingBriefReaderDocument> document;
        const auto& artifact = m_host.adaptiveArtifact() ? m_host.adaptiveArtifact() : m_host.adaptiveLocalDraft();
        if (artifact) {
            if (auto converted = MeetingBriefLegacyAdapter::adaptiveDocument(*artifact, *target, scope, QString(), now,
                    m_host.timeZone(), QLocale()))
                document = std::move(*converted);
        } else if (const auto& brief = m_host.agentBrief()) {
            if (auto converted = MeetingBriefLegacyAdapter::agentDocument(*brief, *target, scope, QString(), now))
                document = std::move(*converted);
        } else if (const auto& prep = m_panel.prep()) {
            if (auto converted = MeetingBriefLegacyAdapter::localDocument(*prep, *target, scope, QString()))
                document = std::move(*converted);
        }
        // A failed conversion or a missing date gives no dated status here; unless the agent
        // failed, control goes on to the saved brief.
        if (document && document->generatedAt) {
            const Instant date = *document->generatedAt;
            // A failed refresh is tested before staleness, so an old preparation whose refresh
            // failed reports the failure together with its date.
            if (m_host.agentFailed())
                return PrepRailStatus::refreshFailed(date);
            if (localPrepIsStale(*prepEvent) || m_host.agentBriefIsStale()
                || document->status.kind() == MeetingBriefReaderDocument::Status::Kind::stale)
                return PrepRailStatus::stale(date);
            return PrepRailStatus::ready(date);
        }
        if (m_host.agentFailed())
            return PrepRailStatus::failed();
    }

    // The saved brief of the target.
    if (m_host.briefRunningEventID() == target->id)
        return PrepRailStatus::generating();
    // Failure and brief are read separately because an earlier brief may survive a failed run:
    // both give refreshFailed with its date, failure alone gives failed, and neither gives
    // notGenerated.
    const bool failedBefore = m_host.briefFailed(target->id);
    const std::optional<BriefDocument> brief = displayableBrief(*target);
    if (!brief)
        return failedBefore ? PrepRailStatus::failed() : PrepRailStatus::notGenerated();
    if (failedBefore)
        return PrepRailStatus::refreshFailed(brief->generatedAt);
    if (brief->stale(*target, m_host.currentDate()))
        return PrepRailStatus::stale(brief->generatedAt);
    return PrepRailStatus::ready(brief->generatedAt);
}

QString PreparationLifecycle::panelTimeLabel()
{
    m_thread.check();
    const std::optional<Event> target = panelEvent();
    if (!target)
        return QString();
    const QTimeZone& zone = m_host.timeZone();
    // Dates are compared in the display zone, not by hours apart: at 23:30 a meeting at 00:15 is
    // on another day, so today is false and the flag passed on is true.
    const bool today = LocalTime::dateOf(target->start, zone) == LocalTime::dateOf(m_host.currentDate(), zone);
    return m_host.timeText(target->start, !today);
}

} // namespace tarnwick
