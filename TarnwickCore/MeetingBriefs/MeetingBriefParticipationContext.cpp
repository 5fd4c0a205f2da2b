#include "MeetingBriefs/MeetingBriefParticipationContext.h"

#include "MeetingBriefs/MeetingContextPolicy.h"

#include <algorithm>
#include <set>

namespace tarnwick::MeetingBriefParticipationContext {

const QString& instructions()
{
    static const QString text = QStringLiteral(
        "Participation is an explicit choice for this exact calendar occurrence, independent\n"
        "of reporting relationship. Unknown stays neutral. For listener, prioritize what to\n"
        "listen for and questions to clarify. For contributor, prioritize relevant input and\n"
        "dependencies. For owner, help facilitate the discussion and propose a useful close.\n"
        "Leading does not establish decision authority, management authority, or permission\n"
        "to assign work. Never infer participation from title, organizer, seniority or domain.");
    return text;
}

std::optional<QUuid> fingerprint(Participation participation, const Event& event, const QString& binding)
{
    if (participation == Participation::unknown)
        return std::nullopt;
    return MeetingContextPolicy::identifier(
        MeetingContextPolicy::occurrenceKey(event, binding) + QLatin1Char(':') + rawText(participation));
}

MeetingContextFact fact(Participation participation, const Event& event, const QString& binding, Instant date)
{
    return MeetingContextFact::explicitEntry(MeetingContextSubject::occurrence, MeetingContextPolicy::occurrenceKey(event, binding),
        QString::fromLatin1(predicate), rawText(participation), date, event.end);
}

Participation resolve(const std::optional<MeetingContextSnapshot>& snapshot, const Event& event, const QString& binding,
    Instant date)
{
    // 1. A snapshot at all.
    if (!snapshot)
        return Participation::unknown;
    // 2. Of this account and occurrence.
    if (snapshot->namespaceID != MeetingContextPolicy::namespaceID(binding) || snapshot->occurrenceID != event.id)
        return Participation::unknown;
    // 3. Not from the future.
    if (snapshot->createdAt > date)
        return Participation::unknown;
    // 4. The user's own choices for this occurrence that still hold.
    const QString key = MeetingContextPolicy::occurrenceKey(event, binding);
    std::set<QString> values;
    for (const MeetingContextFact& fact : snapshot->facts) {
        const bool userSaidSo = std::any_of(fact.evidence.begin(), fact.evidence.end(), [date](const MeetingContextEvidence& item) {
            return item.source == MeetingContextEvidence::Source::user && item.observedAt <= date;
        });
        if (fact.subject == MeetingContextSubject::occurrence && fact.predicate == QLatin1String(predicate)
            && fact.subjectKey == key && fact.status == MeetingContextFactStatus::active && fact.confidence == 1.0
            && fact.validUntil && *fact.validUntil > date && userSaidSo)
            values.insert(fact.value);
    }
    // 5. One value, and a participation; repeats count once, a conflict says nothing.
    if (values.size() != 1)
        return Participation::unknown;
    return enumFromRaw<Participation>(*values.begin()).value_or(Participation::unknown);
}

} // namespace tarnwick::MeetingBriefParticipationContext
