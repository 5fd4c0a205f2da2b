#include "MeetingBriefs/MeetingContextPolicy.h"

#include "Support/Digest.h"
#include "Support/Text.h"

#include <algorithm>
#include <set>

namespace tarnwick::MeetingContextPolicy {

QUuid identifier(const QString& text)
{
    return contentIdentifier(text);
}

QString identifierText(const QString& text)
{
    return identifier(text).toString(QUuid::WithoutBraces).toUpper();
}

QUuid namespaceID(const QString& binding)
{
    return identifier(QStringLiteral("meeting-context-v1:") + binding);
}

QString occurrenceKey(const Event& event, const QString& binding)
{
    const QString parts[] = {
        binding,
        event.calendarID,
        event.id,
        Text::shortestDecimal(event.start.unixSeconds()),
        Text::shortestDecimal(event.end.unixSeconds()),
    };
    QString text;
    for (const QString& part : parts)
        text += QString::number(part.toUtf8().size()) + QLatin1Char(':') + part;
    return identifierText(text);
}

MeetingContextFact occurrenceChoice(const QString& predicate, const QString& value, const Event& event, const QString& binding,
                                    Instant date)
{
    return MeetingContextFact::explicitEntry(MeetingContextSubject::occurrence, occurrenceKey(event, binding), predicate, value,
                                             date, event.end);
}

std::optional<QString> savedOccurrenceChoice(const std::optional<MeetingContextSnapshot>& snapshot, const Event& event,
                                             const QString& binding, Instant date, const QString& predicate)
{
    if (!snapshot || snapshot->namespaceID != namespaceID(binding) || snapshot->occurrenceID != event.id
        || snapshot->createdAt > date)
        return std::nullopt;
    const QString key = occurrenceKey(event, binding);
    std::set<QString> values;
    for (const MeetingContextFact& fact : snapshot->facts) {
        const bool userSaidSo = std::any_of(fact.evidence.begin(), fact.evidence.end(), [date](const MeetingContextEvidence& item) {
            return item.source == MeetingContextEvidence::Source::user && item.observedAt <= date;
        });
        if (fact.subject == MeetingContextSubject::occurrence && fact.predicate == predicate && fact.subjectKey == key
            && fact.status == MeetingContextFactStatus::active && fact.confidence == 1.0 && fact.validUntil
            && *fact.validUntil > date && userSaidSo)
            values.insert(fact.value);
    }
    // Repeats count once; two different values cancel each other.
    if (values.size() != 1)
        return std::nullopt;
    return *values.begin();
}

} // namespace tarnwick::MeetingContextPolicy
