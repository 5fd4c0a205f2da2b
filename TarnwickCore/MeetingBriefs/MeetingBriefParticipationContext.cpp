/*
 * Saves a participation choice as a fact, reads it back and derives an identifier from it, leaving
 * the occurrence rules to MeetingContextPolicy. Writing and reading share one predicate and the
 * enum's raw text, so both sides must change together.
 */
#include "MeetingBriefs/MeetingBriefParticipationContext.h"

#include "MeetingBriefs/MeetingContextPolicy.h"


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
    // The raw value is part of the input, so another choice for the same occurrence changes the
    // text being identified.
    return MeetingContextPolicy::identifier(
        MeetingContextPolicy::occurrenceKey(event, binding) + QLatin1Char(':') + rawText(participation));
}

MeetingContextFact fact(Participation participation, const Event& event, const QString& binding, Instant date)
{
    // Unlike in the fingerprint, unknown isn't filtered out here but passed on as its raw text.
    return MeetingContextPolicy::occurrenceChoice(QString::fromLatin1(predicate), rawText(participation), event, binding, date);
}

Participation resolve(const std::optional<MeetingContextSnapshot>& snapshot, const Event& event, const QString& binding,
    Instant date)
{
    const auto value = MeetingContextPolicy::savedOccurrenceChoice(snapshot, event, binding, date, QString::fromLatin1(predicate));
    // Text that matches no enum entry falls back to unknown, so renaming a raw value would make
    // choices saved under the old one read as unknown.
    return value ? enumFromRaw<Participation>(*value).value_or(Participation::unknown) : Participation::unknown;
}

} // namespace tarnwick::MeetingBriefParticipationContext
