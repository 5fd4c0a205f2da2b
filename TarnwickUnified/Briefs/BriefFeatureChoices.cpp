#include "Briefs/BriefFeature.h"

#include "ContextStore/MeetingContextRepository.h"
#include "ContextStore/NativeMeetingContextController.h"
#include "MeetingBriefs/MeetingBriefParticipationContext.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "MeetingBriefs/MeetingPreparationPreference.h"
#include "Briefs/MorningBriefControl.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace tarnwick {

namespace {

const QString purposeKeyPrefix = QStringLiteral("native.preparation-purpose.");
const QString participationKeyPrefix = QStringLiteral("native.participation.");
const QString purposeNotSaved = QStringLiteral("Could not save the preparation purpose. Your previous brief is preserved.");
const QString purposeSavedSuffix = QStringLiteral(" saved for this occurrence. Refresh an older generated brief to apply it.");
const QString morningStopPurposeChanged = QStringLiteral(
    "Meeting preparation purpose changed. Refresh Morning Brief to use the current choices.");

QString choiceFailureText(const BriefContextError& error)
{
    return std::visit(
        [](const auto& failure) -> QString {
            using T = std::decay_t<decltype(failure)>;
            if constexpr (std::is_same_v<T, BriefError>)
                return errorDescription(failure);
            else if constexpr (std::is_same_v<T, BriefResearchFailure>)
                return failure.summary;
            else if constexpr (std::is_same_v<T, BriefContextCancelled>)
                return errorDescription(BriefError::cancelled);
            else
                return failure.description;
        },
        error);
}

// The barrier's operation of one choice: the save's own failure as the edit's.
PersistenceOperation choiceOperation(std::function<QCoro::Task<Result<void, BriefContextError>>()> save)
{
    return [save = std::move(save)]() -> QCoro::Task<PersistenceOutcome> {
        const auto saved = co_await save();
        if (!saved)
            co_return Failure{PersistenceFailure{choiceFailureText(saved.error())}};
        co_return Success{};
    };
}

QSet<QString> marked(QSet<QString> marks, const QString& eventID, bool stale)
{
    if (stale)
        marks.insert(eventID);
    else
        marks.remove(eventID);
    return marks;
}

} // namespace

bool BriefFeature::isOpenAndEligible(const Event& event) const
{
    const auto host = model();
    if (!host || selectedEvent() != event)
        return false;
    const auto& eligible = host->eligibleEvents();
    return std::ranges::find(eligible, event) != eligible.end();
}

void BriefFeature::setPreparationPurpose(PrepPurpose purpose, const Event& event)
{
    m_thread.check();
    const auto host = model();
    if (!host)
        return;
    const QPointer<BriefFeature> self(this);
    // A refusal is the model's to report.
    host->submitEdit(purposeKeyPrefix + event.id, choiceOperation([self, purpose, event]() -> QCoro::Task<Result<void, BriefContextError>> {
        if (!self)
            co_return Failure{BriefContextError{BriefContextCancelled{}}};
        co_return co_await self->savePreparationPurpose(purpose, event);
    }),
        {});
}

QCoro::Task<Result<void, BriefContextError>> BriefFeature::savePreparationPurpose(PrepPurpose purpose, Event event,
    std::stop_token stop)
{
    m_thread.check();
    auto saved = co_await storePreparationPurpose(purpose, std::move(event), std::move(stop));
    // The steps before the failure stay done; the shown brief stays as it was.
    if (!saved)
        setMessage(purposeNotSaved);
    co_return saved;
}

QCoro::Task<Result<void, BriefContextError>> BriefFeature::storePreparationPurpose(PrepPurpose purpose, Event event,
    std::stop_token stop)
{
    const QPointer<BriefFeature> self(this);
    const Failure<BriefContextError> changed{BriefContextError{BriefError::contextChanged}};
    // 1. The open, eligible, unfinished meeting with local context on and a binding.
    auto host = model();
    if (!host || std::ranges::find(MeetingPreparationPreference::choices(), purpose) == MeetingPreparationPreference::choices().end()
        || !isOpenAndEligible(event) || event.end <= host->currentDate() || !host->settings().localMeetingContextEnabled)
        co_return changed;
    const auto binding = host->calendarBinding(event);
    NativeMeetingContextController* controller = host->meetingContextController();
    if (!binding || !controller || controller->busy())
        co_return changed;
    // 2. The calendar state the choice is saved under.
    const std::uint64_t preparationRevision = host->calendarPreparationRevision();
    // 3.-5. What was prepared under the old purpose stops.
    cancelPreparation(event.id);
    ++m_morningConfigurationRevision;
    if (host->morningFeature().busy())
        host->morningFeature().cancelRefresh(false, morningStopPurposeChanged, false);
    // 6.-10. The fact written once nothing moved while the knowledge was reloaded.
    const auto written = co_await writeChoice(
        MeetingPreparationPreference::fact(purpose, event, *binding, host->currentDate()), event, *binding, preparationRevision, stop);
    host.reset();
    if (!self)
        co_return Failure{BriefContextError{BriefContextCancelled{}}};
    if (!written)
        co_return Failure{written.error()};
    // 11. Read back from the store.
    auto local = co_await localSnapshot(event, *binding, stop);
    if (!self)
        co_return Failure{BriefContextError{BriefContextCancelled{}}};
    if (!local)
        co_return Failure{local.error()};
    // 12. The store holds the choice, and the calendar state is the one it was saved under.
    host = model();
    if (!host || MeetingPreparationPreference::resolve(local->snapshot, event, *binding, local->date) != purpose
        || host->calendarPreparationRevision() != preparationRevision || host->calendarBinding(event) != binding
        || !host->settings().localMeetingContextEnabled || host->isStopped())
        co_return changed;
    // 13. The plan the new purpose gives.
    const auto plan = MeetingPreparationPlan::resolve(event, local->snapshot, *binding, local->date);
    const QUuid fingerprint = plan.fingerprint(event, host->preparationBinding(event));
    // 14. A calendar-only brief is rebuilt at once; a written one is marked.
    const auto shown = m_contentState.documents().find(event.id);
    const bool hasShown = shown != m_contentState.documents().end();
    if (hasShown && shown->second.provider == BriefWriter::none) {
        const auto participation = MeetingBriefParticipationContext::resolve(local->snapshot, event, *binding, local->date);
        auto rebuilt = BriefDocument::calendar(event, m_configuration, host->currentDate(), {}, std::nullopt, participation,
            plan, host->timeZone(), QLocale::system());
        rebuilt.preparationContextID = fingerprint;
        rebuilt.participationContextID = MeetingBriefParticipationContext::fingerprint(participation, event, *binding);
        auto documents = m_contentState.documents();
        documents.insert_or_assign(event.id, std::move(rebuilt));
        m_contentState.setDocuments(std::move(documents));
        m_contentState.setPreparationStale(marked(m_contentState.preparationStale(), event.id, false));
    } else {
        const std::optional<QUuid> recorded = hasShown ? shown->second.preparationContextID : std::nullopt;
        if (recorded != std::optional(fingerprint))
            m_contentState.setPreparationStale(marked(m_contentState.preparationStale(), event.id, true));
    }
    // 15. Say what was saved and how it applies.
    setMessage(MeetingPreparationPreference::title(purpose) + purposeSavedSuffix);
    co_return Success{};
}

QCoro::Task<Result<void, BriefContextError>> BriefFeature::writeChoice(MeetingContextFact fact, Event event, QString binding,
    std::uint64_t preparationRevision, std::stop_token stop)
{
    const QPointer<BriefFeature> self(this);
    const Failure<BriefContextError> changed{BriefContextError{BriefError::contextChanged}};
    // A brief begun before this point can no longer be written.
    const auto storage = m_storage;
    // Awaited from a named variable: GCC 12 destroys a co_await's temporaries twice.
    auto advancing = storage->advanceGenerationRevision(event, assignedCalendarBinding(event));
    co_await std::move(advancing);
    if (!self)
        co_return Failure{BriefContextError{BriefContextCancelled{}}};
    // The binding's knowledge as stored now.
    auto host = model();
    NativeMeetingContextController* controller = host ? host->meetingContextController() : nullptr;
    if (!controller)
        co_return changed;
    co_await controller->reload(binding, host->currentDate());
    host.reset();
    if (!self || stop.stop_requested())
        co_return Failure{BriefContextError{BriefContextCancelled{}}};
    // Nothing moved meanwhile.
    host = model();
    controller = host ? host->meetingContextController() : nullptr;
    if (!host || host->isStopped() || !isOpenAndEligible(event) || !host->settings().localMeetingContextEnabled
        || host->calendarBinding(event) != binding || host->calendarPreparationRevision() != preparationRevision || !controller
        || !controller->writable())
        co_return changed;
    // Written at once: the edit's own barrier runs this very save.
    const bool added = co_await controller->addFact(std::move(fact), binding, true);
    if (!self)
        co_return Failure{BriefContextError{BriefContextCancelled{}}};
    if (!added)
        co_return Failure{BriefContextError{BriefError::storage}};
    co_return Success{};
}

void BriefFeature::setParticipation(Participation participation, const Event& event, std::function<void(bool)> done)
{
    m_thread.check();
    const auto report = [&done](bool took) {
        if (done)
            done(took);
    };
    // 1. No model: the choice cannot take effect.
    const auto host = model();
    if (!host) {
        report(false);
        return;
    }
    // 2. Saved with the meeting's local context, replacing a choice of this session.
    if (host->settings().localMeetingContextEnabled && host->calendarBinding(event)) {
        setSessionParticipation(event.id, std::nullopt);
        const QPointer<BriefFeature> self(this);
        auto shared = std::make_shared<std::function<void(bool)>>(std::move(done));
        host->submitEdit(participationKeyPrefix + event.id,
            choiceOperation([self, participation, event, shared]() -> QCoro::Task<Result<void, BriefContextError>> {
                if (!self) {
                    if (*shared)
                        (*shared)(false);
                    co_return Failure{BriefContextError{BriefContextCancelled{}}};
                }
                co_return co_await self->saveParticipation(participation, event, *shared);
            }),
            [shared] {
                if (*shared)
                    (*shared)(false);
            });
        return;
    }
    // 3. Otherwise kept for this session, for the meeting as it is now.
    if (!isOpenAndEligible(event) || host->isStopped()) {
        report(false);
        return;
    }
    setSessionParticipation(event.id, SessionParticipation{.identityKey = identityKey(event), .participation = participation});
    m_contentState.setParticipationStale(marked(m_contentState.participationStale(), event.id, true));
    host->markParticipationStale(event.id);
    report(true);
}

QCoro::Task<Result<void, BriefContextError>> BriefFeature::saveParticipation(Participation participation, Event event,
    std::function<void(bool)> done, std::stop_token stop)
{
    m_thread.check();
    auto saved = co_await storeParticipation(participation, std::move(event), std::move(stop));
    if (done)
        done(saved.hasValue());
    co_return saved;
}

QCoro::Task<Result<void, BriefContextError>> BriefFeature::storeParticipation(Participation participation, Event event,
    std::stop_token stop)
{
    const QPointer<BriefFeature> self(this);
    const Failure<BriefContextError> changed{BriefContextError{BriefError::contextChanged}};
    // 1. Unlike a purpose, an ended meeting may still record its participation.
    auto host = model();
    if (!host || !isOpenAndEligible(event) || !host->settings().localMeetingContextEnabled)
        co_return changed;
    const auto binding = host->calendarBinding(event);
    NativeMeetingContextController* controller = host->meetingContextController();
    if (!binding || !controller || controller->busy())
        co_return changed;
    // 2. The calendar state the choice is saved under.
    const std::uint64_t preparationRevision = host->calendarPreparationRevision();
    // 3.-7. The fact written once nothing moved while the knowledge was reloaded.
    const MeetingContextFact fact = MeetingBriefParticipationContext::fact(participation, event, *binding, host->currentDate());
    const auto written = co_await writeChoice(fact, event, *binding, preparationRevision, stop);
    host.reset();
    if (!self)
        co_return Failure{BriefContextError{BriefContextCancelled{}}};
    if (!written)
        co_return Failure{written.error()};
    // 8. The controller now shows it as an active fact.
    host = model();
    controller = host ? host->meetingContextController() : nullptr;
    const bool shown = controller && std::ranges::any_of(controller->knowledge().facts, [&](const MeetingContextFact& stored) {
        return stored.subject == fact.subject && stored.subjectKey == fact.subjectKey && stored.predicate == fact.predicate
            && stored.value == fact.value && stored.status == MeetingContextFactStatus::active;
    });
    host.reset();
    if (!shown)
        co_return Failure{BriefContextError{BriefError::storage}};
    // 9. And it is the meeting's participation as the briefs resolve it.
    const auto current = co_await currentParticipation(event, stop);
    if (!self)
        co_return Failure{BriefContextError{BriefContextCancelled{}}};
    if (!current)
        co_return Failure{current.error()};
    if (*current != participation)
        co_return Failure{BriefContextError{BriefError::storage}};
    host = model();
    if (!host)
        co_return changed;
    // 10.-11. The prep panel and the agent and adaptive preparation.
    host->participationSaved(event, participation);
    // 12. The shown brief by the participation it was written for.
    const auto fingerprint = MeetingBriefParticipationContext::fingerprint(participation, event, *binding);
    const auto brief = m_contentState.documents().find(event.id);
    const bool stale = brief != m_contentState.documents().end() && brief->second.participationContextID != fingerprint;
    m_contentState.setParticipationStale(marked(m_contentState.participationStale(), event.id, stale));
    co_return Success{};
}

} // namespace tarnwick
