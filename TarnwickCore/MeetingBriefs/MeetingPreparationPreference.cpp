/*
 * Saves one occurrence's preparation purpose as a meeting-context fact and reads it back. Both
 * directions pass the same predicate and the caller's binding to MeetingContextPolicy, which
 * builds the fact and looks it up; this code adds the text form of the purpose and the list that a
 * saved value must be in.
 */
#include "MeetingBriefs/MeetingPreparationPreference.h"

#include "AdaptivePrep/PreparationPurposeCatalog.h"
#include "MeetingBriefs/MeetingBriefParticipationContext.h"
#include "MeetingBriefs/MeetingContextPolicy.h"

#include <algorithm>

namespace tarnwick::MeetingPreparationPreference {

const std::vector<PrepPurpose>& choices()
{
    // Built on the first call and kept, so the begin() and end() that resolve() takes from
    // separate calls belong to one vector.
    static const std::vector<PrepPurpose> all = [] {
        std::vector<PrepPurpose> purposes{PrepPurpose::unknown};
        for (const auto& entry : PreparationPurposeCatalog::entries())
            purposes.push_back(entry.purpose);
        purposes.push_back(PrepPurpose::general);
        return purposes;
    }();
    return all;
}

QString title(PrepPurpose purpose)
{
    return PreparationPurposeCatalog::title(purpose);
}

MeetingContextFact fact(PrepPurpose purpose, const Event& event, const QString& binding, Instant date)
{
    return MeetingContextPolicy::occurrenceChoice(QString::fromLatin1(predicate), rawText(purpose), event, binding, date);
}

bool isPreparationPreference(const MeetingContextFact& fact)
{
    return fact.subject == MeetingContextSubject::occurrence
        && (fact.predicate == QLatin1String(predicate) || fact.predicate == QLatin1String(MeetingBriefParticipationContext::predicate));
}

std::optional<PrepPurpose> resolve(const std::optional<MeetingContextSnapshot>& snapshot, const Event& event, const QString& binding,
                                   Instant date)
{
    const auto value = MeetingContextPolicy::savedOccurrenceChoice(snapshot, event, binding, date, QString::fromLatin1(predicate));
    if (!value)
        return std::nullopt;
    // Only a purpose among the choices.
    const auto purpose = enumFromRaw<PrepPurpose>(*value);
    // The list includes unknown, so a saved automatic choice comes back as unknown, while nullopt
    // means that no usable choice was found.
    if (!purpose || std::find(choices().begin(), choices().end(), *purpose) == choices().end())
        return std::nullopt;
    return purpose;
}

} // namespace tarnwick::MeetingPreparationPreference
