#include "MeetingBriefs/ParticipationSuggestion.h"

#include "Support/PhraseMatch.h"
#include "Support/Text.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

QString ParticipationSuggestion::reason() const
{
    return QStringLiteral("Invitation: \u201C") + quote + QStringLiteral("\u201D");
}

std::optional<ParticipationSuggestion> ParticipationSuggestion::validated(const QString& role, const QString& quote,
    double confidence, const ParticipationSuggestionInput& input)
{
    using Participation = MeetingBriefReaderDocument::Participation;
    // 1. The quote without surrounding blanks.
    const QString trimmedQuote = Text::trimmed(quote);
    // 2. A definite role.
    const auto participation = enumFromRaw<Participation>(role);
    if (!participation || *participation == Participation::unknown)
        return std::nullopt;
    // 3. Confident enough.
    if (!std::isfinite(confidence) || confidence < 0.85 || confidence > 1.0)
        return std::nullopt;
    // 4. One line of 8 to 180 characters.
    const qsizetype length = Text::graphemeCount(trimmedQuote);
    if (length < 8 || length > 180 || trimmedQuote.contains(QLatin1Char('\n')))
        return std::nullopt;
    // 5. Verbatim from the invitation, letter case included.
    if (!input.invitation.contains(trimmedQuote, Qt::CaseSensitive))
        return std::nullopt;
    // 6. to 8. The quote names the user as a whole word; a listener may
    // instead be one of everyone. A blank identity would match between any
    // two non-letters, so it names no one.
    const QString lowered = Text::lowerPosix(trimmedQuote);
    const bool namesUser = std::any_of(input.identities.begin(), input.identities.end(), [&lowered](const QString& identity) {
        return !Text::trimmed(identity).isEmpty() && PhrasePattern(Text::lowerPosix(identity)).foundIn(lowered);
    });
    const bool invitesEveryone = lowered.contains(QLatin1String("all attendees")) || lowered.contains(QLatin1String("everyone"));
    if (!namesUser && !(*participation == Participation::listener && invitesEveryone))
        return std::nullopt;
    // 9. The role with the quote as the invitation wrote it.
    return ParticipationSuggestion{.role = *participation, .quote = trimmedQuote};
}

} // namespace tarnwick
