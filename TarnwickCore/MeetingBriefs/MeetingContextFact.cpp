#include "MeetingBriefs/MeetingContextFact.h"

#include "Support/JsonUuid.h"
#include "Support/Text.h"

#include <cmath>

namespace tarnwick {

QString normalizedContextAddress(const QString& address)
{
    return Text::lowerPosix(Text::trimmed(address));
}

MeetingContextFact MeetingContextFact::explicitEntry(MeetingContextSubject subject, const QString& subjectKey, QString predicate,
                                                     QString value, Instant date, std::optional<Instant> validUntil)
{
    return MeetingContextFact{
        .subject = subject,
        .subjectKey = subject == MeetingContextSubject::person ? normalizedContextAddress(subjectKey) : subjectKey,
        .predicate = std::move(predicate),
        .value = std::move(value),
        .validUntil = validUntil,
        .evidence = {MeetingContextEvidence::make(MeetingContextEvidence::Source::user, QStringLiteral("Explicit user entry"), date)},
    };
}

Result<MeetingContextFact, MeetingContextError> MeetingContextFact::validated() const
{
    const auto bytes = [](const QString& text) { return text.toUtf8().size(); };
    const auto blank = [](const QString& text) { return Text::trimmed(text).isEmpty(); };
    const bool valid = [&] {
        if (blank(predicate) || bytes(predicate) > maximumPredicate)
            return false;
        if (blank(value) || bytes(value) > maximumValue)
            return false;
        if (!std::isfinite(confidence) || confidence < 0 || confidence > 1)
            return false;
        if (bytes(subjectKey) > maximumSubjectKey || (subjectKey.isEmpty() && subject != MeetingContextSubject::user))
            return false;
        if (evidence.empty() || evidence.size() > maximumEvidence)
            return false;
        for (const auto& item : evidence) {
            if (item.locator.isEmpty() || bytes(item.locator) > maximumLocator || !std::isfinite(item.observedAt.secondsSinceReferenceDate))
                return false;
        }
        return !validUntil || std::isfinite(validUntil->secondsSinceReferenceDate);
    }();
    if (!valid)
        return Failure{MeetingContextError::invalid};
    return *this;
}

namespace json {

Value Codec<MeetingContextFact>::encode(const MeetingContextFact& value, DateForm dates)
{
    return ObjectWriter(dates)
        .field("id", value.id)
        .field("revision", value.revision)
        .field("subject", value.subject)
        .field("subjectKey", value.subjectKey)
        .field("predicate", value.predicate)
        .field("value", value.value)
        .field("confidence", value.confidence)
        .field("status", value.status)
        .optional("validUntil", value.validUntil)
        .field("evidence", value.evidence)
        .take();
}

MeetingContextFact Codec<MeetingContextFact>::decode(const Node& node)
{
    return MeetingContextFact{
        .id = node.required<QUuid>("id"),
        .revision = node.required<QUuid>("revision"),
        .subject = node.required<MeetingContextSubject>("subject"),
        .subjectKey = node.required<QString>("subjectKey"),
        .predicate = node.required<QString>("predicate"),
        .value = node.required<QString>("value"),
        .confidence = node.required<double>("confidence"),
        .status = node.required<MeetingContextFactStatus>("status"),
        .validUntil = node.optional<Instant>("validUntil"),
        .evidence = node.required<std::vector<MeetingContextEvidence>>("evidence"),
    };
}

} // namespace json

} // namespace tarnwick
