#include "Briefs/BriefFeatureWriters_p.h"

#include "AdaptivePrep/PreparationPurposeCatalog.h"

#include "MeetingBriefs/BriefRules.h"
#include "MeetingBriefs/MeetingBriefParticipationContext.h"

#include <QPointer>
#include <functional>

namespace tarnwick {

namespace {

using Participation = MeetingBriefReaderDocument::Participation;

constexpr double historyWindow = 7776000; // 90 days back from the reference time
constexpr double historyRereadInterval = 21600;
constexpr double historyRetryDelay = 300;

const QString readingHistory = QStringLiteral("Reading recent calendar history…");
const QString identifyingMeetingType = QStringLiteral("Identifying meeting type on device…");

} // namespace

std::optional<QString> BriefFeature::assignedCalendarBinding(const Event& event) const
{
    const auto host = model();
    const auto binding = host ? host->calendarBinding(event) : std::nullopt;
    if (!binding || domainOfBinding(*binding) == MeetingContextDomain::unassigned)
        return std::nullopt;
    return binding;
}

std::vector<Event> BriefFeature::sameCalendarHistory(const Event& event) const
{
    const auto host = model();
    const auto binding = host ? host->calendarBinding(event) : std::nullopt;
    if (!binding)
        return {};
    std::vector<Event> same;
    for (const Event& earlier : m_history) {
        if (host->calendarBinding(earlier) == binding)
            same.push_back(earlier);
    }
    return same;
}

bool BriefFeature::shouldReadHistory(Instant now) const
{
    m_thread.check();
    // 1. A demo reads no calendar unless a reader was handed in.
    const auto host = model();
    if (host && host->demo() && !m_injections.historyReader)
        return false;
    // 2. Read less than six hours ago (exactly six still counts as fresh). A
    // read dated after now was taken before the clock was set back; it is
    // due, or the history would wait until the clock reached that date again.
    if (m_historyRead && *m_historyRead <= now && now - *m_historyRead <= historyRereadInterval)
        return false;
    // 3. Waiting after a failed read, never longer than the delay from now.
    if (m_historyRetryAfter && now < *m_historyRetryAfter && *m_historyRetryAfter - now <= historyRetryDelay)
        return false;
    return true;
}

QCoro::Task<Result<std::vector<Event>, QString>> BriefFeature::readCalendarHistory(Instant now)
{
    // 1. The window ends at the reference time.
    const Instant start = now - historyWindow;
    // 2. The injected reader.
    // A copy lives in this frame: the reader's own state must outlast the
    // read even when the feature ends while it waits.
    if (m_injections.historyReader) {
        const auto reader = m_injections.historyReader;
        auto reading = reader(start, now);
        co_return co_await std::move(reading);
    }
    // 3. The calendar source, read again.
    std::optional<QCoro::Task<Result<std::vector<Event>, QString>>> reading;
    if (const auto host = model())
        reading = host->revalidateEvents(start, now);
    if (!reading)
        co_return Failure{QStringLiteral("The calendar is no longer available.")};
    // 4. Errors pass unchanged.
    co_return co_await std::move(*reading);
}

QCoro::Task<> BriefFeature::refreshCalendarHistory(Instant now, std::stop_token stop)
{
    m_thread.check();
    const QPointer<BriefFeature> self(this);
    auto reading = readCalendarHistory(now);
    auto read = co_await std::move(reading);
    // A cancelled read changes nothing and sets no retry time.
    if (!self || stop.stop_requested())
        co_return;
    if (read) {
        m_history = std::move(read).value();
        m_historyRead = now;
        m_historyRetryAfter.reset();
    } else {
        m_historyRetryAfter = now + historyRetryDelay;
    }
}

QCoro::Task<BriefFeature::Generation> BriefFeature::generateDocument(PreparationRequest request, std::stop_token stop)
{
    m_thread.check();
    const QPointer<BriefFeature> self(this);
    const Event& event = request.event;

    // 1. The model, or nothing to prepare for.
    auto host = model();
    if (!host)
        co_return Generation::failed(BriefError::cancelled);
    // 2. The agents' profiles are loaded with the writer walk, which reads them.
    // 3. The run's date and configuration.
    const Instant now = host->currentDate();
    const BriefConfiguration configuration = m_configuration;
    const QTimeZone zone = host->timeZone();
    // 4. The brief shown now.
    std::optional<BriefDocument> previous;
    if (const auto found = m_contentState.documents().find(event.id); found != m_contentState.documents().end())
        previous = found->second;
    const bool previousSaved = previous && m_persisted.contains(event.id);
    // 5. Team names stay out of personal and work calendars.
    const BriefMeetingType type
        = BriefRules::classify(event, configuration, assignedCalendarBinding(event) ? BriefRules::Teams{} : m_teams);

    // 6. Recent history when due; a failed read waits and is not the run's failure.
    const bool readHistory = shouldReadHistory(now);
    host.reset();
    if (readHistory) {
        setProgress(readingHistory);
        auto refreshing = refreshCalendarHistory(now, stop);
        co_await std::move(refreshing);
        if (!self)
            co_return Generation::failed(PreparationCancelled{});
        if (stop.stop_requested())
            co_return Generation::failed(PreparationCancelled{});
    }

    // 7. The calendar state and the local-context switch the context is read under.
    host = model();
    if (!host)
        co_return Generation::failed(BriefError::cancelled);
    const std::uint64_t calendarRevision = host->calendarPreparationRevision();
    const bool localContext = host->settings().localMeetingContextEnabled;
    const std::optional<QString> binding = host->calendarBinding(event);
    host.reset();

    // 8. The occurrence's saved local context, stored for the brief's
    // archive; none when it cannot be taken.
    std::optional<MeetingContextSnapshot> snapshot;
    if (localContext && binding) {
        auto taking = storedSnapshot(event, *binding, stop);
        snapshot = co_await std::move(taking);
        if (!self)
            co_return Generation::failed(PreparationCancelled{});
    }

    // 9. Cancelled meanwhile.
    if (stop.stop_requested())
        co_return Generation::failed(PreparationCancelled{});

    // 10. The relationship context, read only while the calendar and the switch hold.
    const std::function<std::optional<PreparationFailure>()> contextMoved = [&]() -> std::optional<PreparationFailure> {
        if (stop.stop_requested())
            return PreparationCancelled{};
        const auto current = model();
        if (!current || current->calendarPreparationRevision() != calendarRevision
            || current->settings().localMeetingContextEnabled != localContext)
            return BriefError::contextChanged;
        return std::nullopt;
    };
    if (auto moved = contextMoved())
        co_return Generation::failed(*moved);
    auto relating = relationshipContextPrompt(event, stop);
    auto related = co_await std::move(relating);
    if (!self)
        co_return Generation::failed(PreparationCancelled{});
    const QString relationship = related ? *related : QString();
    if (auto moved = contextMoved())
        co_return Generation::failed(*moved);

    // 11. The participation; unknown when it cannot be told.
    auto asking = currentParticipation(event, stop);
    auto asked = co_await std::move(asking);
    if (!self)
        co_return Generation::failed(PreparationCancelled{});
    const Participation participation = asked ? *asked : Participation::unknown;

    // 12. The saved context must name the same participation.
    if (binding && snapshot) {
        host = model();
        if (!host)
            co_return Generation::failed(BriefError::cancelled);
        const Participation saved
            = MeetingBriefParticipationContext::resolve(*snapshot, event, *binding, host->currentDate());
        host.reset();
        if (saved != participation)
            co_return Generation::failed(BriefError::contextChanged);
    }

    // 13. The participation line of the prompt is made with the writer walk.
    // 14. The meeting's purpose.
    auto planning = currentPreparationPlan(event, stop);
    auto planned = co_await std::move(planning);
    if (!self)
        co_return Generation::failed(PreparationCancelled{});
    if (!planned)
        co_return Generation::failed(preparationFailure(planned.error()));
    const MeetingPreparationPlan plan = *planned;

    // 15. The effective type: the on-device model's, when neither the calendar
    // nor a catalogue purpose tells; then the writers in turn.
    BriefMeetingType effectiveType = type;
    if (type == BriefMeetingType::unknown && !PreparationPurposeCatalog::supported().contains(plan.purpose)) {
        host = model();
        if (!host)
            co_return Generation::failed(BriefError::cancelled);
        if (!host->demo()) {
            setProgress(identifyingMeetingType);
            auto classifying = host->classifyMeetingType(event, stop);
            host.reset();
            effectiveType = co_await std::move(classifying);
            if (!self || stop.stop_requested())
                co_return Generation::failed(PreparationCancelled{});
        }
        host.reset();
    }
    host = model();
    if (!host)
        co_return Generation::failed(BriefError::cancelled);
    WriterContext context{.request = request,
        .now = now,
        .zone = zone,
        .configuration = configuration,
        .previous = previous,
        .previousSaved = previousSaved,
        .type = effectiveType,
        .calendarRevision = calendarRevision,
        .localContext = localContext,
        .snapshot = snapshot,
        .relationship = relationship,
        .participation = participation,
        .plan = plan,
        .fingerprint = plan.fingerprint(event, host->preparationBinding(event)),
        .localContextAvailable = snapshot && snapshot->hasUserContext()};
    host.reset();
    auto writing = writeWithWriters(std::move(context), stop);
    co_return co_await std::move(writing);
}

} // namespace tarnwick
