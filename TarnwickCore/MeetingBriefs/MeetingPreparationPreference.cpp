#include "MeetingBriefs/MeetingPreparationPreference.h"

#include "AdaptivePrep/PreparationPurposeCatalog.h"
#include "MeetingBriefs/MeetingContextPolicy.h"

#include <algorithm>
#include <set>

namespace tarnwick::MeetingPreparationPreference {

namespace {

// The participation context's predicate; kept here until that context lands.
constexpr auto participationPredicate = "meeting_participation_v1";

} // namespace

const std::vector<PrepPurpose>& choices()
{
    static const std::vector<PrepPurpose> all = [] {
        std::vector<PrepPurpose> purposes{PrepPurpose::unknown};
        for (const auto& entry : PreparationPurposeCatalog::entries())
            purposes.push_back(entry.purpose);
        purposes.push_back(PrepPurpose::general);
        return purposes;
    }();
    return all;
}

MeetingContextFact fact(PrepPurpose purpose, const Event& event, const QString& binding, Instant date)
{
    return MeetingContextFact::explicitEntry(MeetingContextSubject::occurrence, MeetingContextPolicy::occurrenceKey(event, binding),
                                             QString::fromLatin1(predicate), rawText(purpose), date, event.end);
}

bool isPreparationPreference(const MeetingContextFact& fact)
{
    return fact.subject == MeetingContextSubject::occurrence
        && (fact.predicate == QLatin1String(predicate) || fact.predicate == QLatin1String(participationPredicate));
}

std::optional<PrepPurpose> resolve(const std::optional<MeetingContextSnapshot>& snapshot, const Event& event, const QString& binding,
                                   Instant date)
{
    // 1-4. A snapshot of this occurrence under this binding, not from the future.
    if (!snapshot || snapshot->namespaceID != MeetingContextPolicy::namespaceID(binding) || snapshot->occurrenceID != event.id
        || snapshot->createdAt > date)
        return std::nullopt;

    // 5. The honoured choices: the user's own, active, certain and still valid.
    const QString key = MeetingContextPolicy::occurrenceKey(event, binding);
    std::set<QString> values;
    for (const auto& fact : snapshot->facts) {
        const bool userSaidSo = std::any_of(fact.evidence.begin(), fact.evidence.end(), [&](const MeetingContextEvidence& item) {
            return item.source == MeetingContextEvidence::Source::user && item.observedAt <= date;
        });
        if (fact.subject == MeetingContextSubject::occurrence && fact.subjectKey == key && fact.predicate == QLatin1String(predicate)
            && fact.status == MeetingContextFactStatus::active && fact.confidence == 1.0 && fact.validUntil && *fact.validUntil > date
            && userSaidSo)
            values.insert(fact.value);
    }

    // 6. Exactly one value; two different ones cancel each other.
    if (values.size() != 1)
        return std::nullopt;

    // 7. A purpose among the choices.
    const auto purpose = enumFromRaw<PrepPurpose>(*values.begin());
    if (!purpose || std::find(choices().begin(), choices().end(), *purpose) == choices().end())
        return std::nullopt;
    return purpose;
}

} // namespace tarnwick::MeetingPreparationPreference
