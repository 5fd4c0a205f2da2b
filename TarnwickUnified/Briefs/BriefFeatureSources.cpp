#include "Briefs/BriefFeature.h"

#include "MeetingBriefs/MeetingContextPolicy.h"
#include "PreparationContract/MeetingBriefLegacyDocument.h"

#include <QPointer>

#include <algorithm>

namespace tarnwick {

namespace {

const QString enableAnAssistant = QStringLiteral("Enable an assistant in Meeting prep settings, then retry.");
const QString onDevicePrefix = QStringLiteral("On device: ");

} // namespace

QCoro::Task<std::optional<MeetingBriefReaderDocument::Source>> BriefFeature::verifiedSource(
    MeetingBriefReaderDocument::Source source, Event event)
{
    m_thread.check();
    const QPointer<BriefFeature> self(this);
    // 1.-2. The open meeting's brief, with the registry it may cite.
    if (!isOpenAndEligible(event))
        co_return std::nullopt;
    const auto shown = m_contentState.documents().find(event.id);
    if (shown == m_contentState.documents().end() || !shown->second.sourceRegistry)
        co_return std::nullopt;
    const BriefDocument document = shown->second;
    // 3. The registry restored from the meeting-context store.
    const BriefDocument restored = co_await checkStaleness(document, event);
    if (!self)
        co_return std::nullopt;
    // 4.-7. Nothing moved meanwhile.
    const auto host = model();
    if (!host)
        co_return std::nullopt;
    const Instant now = host->currentDate();
    const auto still = m_contentState.documents().find(event.id);
    if (still == m_contentState.documents().end() || still->second != document || !isOpenAndEligible(event))
        co_return std::nullopt;
    if (!restored.sourceRegistry || restored.sourceRegistry != document.sourceRegistry)
        co_return std::nullopt;
    const auto binding = localContextBinding(event);
    if (!binding)
        co_return std::nullopt;
    // 8. The reader document trusts only the binding's own registry.
    const auto reader = MeetingBriefLegacyAdapter::document(restored, event, host->preparationBinding(event), QString(), now,
        MeetingBriefReaderDocument::Participation::unknown, MeetingContextPolicy::namespaceID(*binding));
    if (!reader)
        co_return std::nullopt;
    // 9. Equal in every field, or nothing.
    for (auto& visible : reader->visibleSources()) {
        if (visible == source)
            co_return visible;
    }
    co_return std::nullopt;
}

QCoro::Task<> BriefFeature::retryPreparation(Event event)
{
    m_thread.check();
    const QPointer<BriefFeature> self(this);
    // 1. A fresh check, never a cached answer.
    const BriefReadiness readiness = co_await checkConnection(BriefWriter::apple, true);
    if (!self)
        co_return;
    // 2.-5. Still wanted, still possible, and not already running.
    const auto host = model();
    if (!host || host->isStopped())
        co_return;
    const auto& eligible = host->eligibleEvents();
    if (std::ranges::find(eligible, event) == eligible.end())
        co_return;
    if (const auto writers = m_configuration.writers(); std::ranges::find(writers, BriefWriter::apple) == writers.end())
        co_return;
    if (m_running == event.id)
        co_return;
    // 6. The on-device writer by name, or the reason it cannot write.
    if (readiness.ready)
        requestPreparation(std::move(event), defaultRequestReason(), BriefWriter::apple);
    else
        calendarOnlyDocument(event, onDevicePrefix + readiness.reason);
}

void BriefFeature::generateBrief(const Event& event, bool force)
{
    m_thread.check();
    // 1. Generate leaves a meeting alone that is running or queued; Refresh does not.
    if (!force && (m_running == event.id || queuePosition(event.id)))
        return;
    // 2. The meeting as the calendar has it, now the selected one.
    if (!resolveEventForPreparation(event))
        return;
    const auto host = model();
    // 3. A demo prepares without any writer.
    if (host && host->demo()) {
        requestPreparation(event, defaultRequestReason());
        return;
    }
    // 4. Any enabled writer may take it.
    if (std::ranges::any_of(m_configuration.writers(), [](BriefWriter writer) { return writer != BriefWriter::none; })) {
        requestPreparation(event, defaultRequestReason());
        return;
    }
    // 5. Nothing could write it: say where to turn one on.
    calendarOnlyDocument(event, enableAnAssistant);
    if (host)
        host->openMeetingPrepSettings();
}

} // namespace tarnwick
