/*
 * Decides what kind of conversation a meeting is and turns that decision into prompt text and a
 * cache-style identifier. A plan comes from the user's saved choice or, failing that, from the
 * title, and it records which of the two decided. The prompt text draws on the purpose catalogue's
 * guidance, with fixed texts as the fallback for purposes that have none. The identifier hashes
 * nothing about the participation, so one plan keeps the same identifier for a listener and an
 * owner. The JSON codec stores just the purpose and the origin; all wording is looked up again
 * when needed.
 */
#include "MeetingBriefs/MeetingPreparationPlan.h"

#include "AdaptivePrep/PreparationPurposeCatalog.h"
#include "AdaptivePrep/PurposeHeuristic.h"
#include "MeetingBriefs/BriefRules.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "MeetingBriefs/MeetingPreparationPreference.h"

#include <optional>
#include <vector>

namespace tarnwick {

namespace {

using P = PrepPurpose;

// Shared by every purpose without catalogue guidance. It is converted with fromLatin1, so it must
// stay within Latin-1: a curly quote in UTF-8 source would come out as several wrong characters.
constexpr auto fallbackClose = "Understand what was agreed or remains unresolved, and any explicitly accepted follow-up.";

// The purposes named here are the same three that have their own rows in the question table.
// Adding one in only one of the two places would pair a specific aim with general questions, or
// the reverse.
QString fallbackAim(PrepPurpose purpose)
{
    switch (purpose) {
    case P::decision_review:
        return QStringLiteral(
            "Clarify the choice, alternatives and uncertainty without treating a recommendation as a decision.");
    case P::one_on_one:
        return QStringLiteral(
            "Make room for concerns, support and feedback without assuming a management relationship.");
    case P::retrospective:
        return QStringLiteral(
            "Learn from observations and contributing conditions, then consider one bounded experiment.");
    // Also taken by general and unknown. Because of this default, a newly added purpose gets this
    // text without a compiler warning about an unhandled case.
    default: return QStringLiteral("Clarify the purpose before choosing a more specific preparation format.");
    }
}

// One row of fallback questions, found by the pair of purpose and participation.
struct FallbackQuestions {
    std::optional<PrepPurpose> purpose; // absent: every purpose without a row of its own
    Participation participation;
    QStringList questions;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Each purpose that appears has a row for unknown, listener, contributor and owner;
// leaving one out would send that pair to the general row.
const std::vector<FallbackQuestions>& fallbackQuestionTable()
{
    static const std::vector<FallbackQuestions> table{
        {P::decision_review, Participation::unknown, {"What choice needs discussion, and what are the viable alternatives?", "Which criteria and missing evidence could change the choice?", "Who has authority to decide?"}},
        {P::decision_review, Participation::listener, {"Listen for the viable options, decision criteria and missing evidence.", "What was proposed, and was a decision actually made?"}},
        {P::decision_review, Participation::contributor, {"Which supported options and tradeoffs can I contribute?", "What missing evidence could change the recommendation?", "Who can approve the choice, and what remains unresolved?"}},
        {P::decision_review, Participation::owner, {"What decision question and viable alternatives should the group examine?", "Which criteria and missing evidence could change the choice?", "Who can approve it, and what follow-through will they explicitly accept?"}},
        {P::one_on_one, Participation::unknown, {"What support or feedback would be most useful to discuss?", "Which verified previous follow-up needs attention, if any?"}},
        {P::one_on_one, Participation::listener, {"Listen for current concerns, support needs and feedback.", "Which previous follow-ups are confirmed, if any, and what still needs clarification?"}},
        {P::one_on_one, Participation::contributor, {"What concern, feedback or support request would be useful to bring?", "Which verified previous follow-up needs an update, if any?"}},
        {P::one_on_one, Participation::owner, {"What would the other person find most useful to discuss?", "Which concerns, feedback and verified follow-ups deserve attention, if any?", "What next step can each person explicitly accept?"}},
        {P::retrospective, Participation::unknown, {"What happened during the period, and which concrete observations support that account?", "Which contributing conditions remain uncertain?", "What small experiment could test an improvement?"}},
        {P::retrospective, Participation::listener, {"Listen for concrete observations and different accounts of what happened.", "Which contributing conditions remain uncertain, and what experiment is proposed?"}},
        {P::retrospective, Participation::contributor, {"Which concrete observations can I contribute without assigning blame?", "Which contributing conditions are supported, and which are only explanations?", "What small experiment could test a useful improvement?"}},
        {P::retrospective, Participation::owner, {"What happened, and where do participants' observations differ?", "Which contributing conditions can the group examine without blame?", "What bounded experiment and review point could the group agree?"}},
        {std::nullopt, Participation::unknown, {"What should this conversation help clarify, coordinate or decide?"}},
        {std::nullopt, Participation::listener, {"Listen for the purpose, what is proposed versus agreed, and what needs clarification."}},
        {std::nullopt, Participation::contributor, {"What evidence or question can I contribute once the meeting's purpose is clear?"}},
        {std::nullopt, Participation::owner, {"What useful outcome should the discussion serve, and who needs to contribute?"}},
    };
    return table;
}

// Finds the most specific row. A decision review for an owner gets its own three questions, while
// general for an owner has no row of its own and gets the single question of the row with no
// purpose.
QStringList fallbackQuestions(PrepPurpose purpose, Participation participation)
{
    const auto& table = fallbackQuestionTable();
    // Two passes over the whole table: first the exact purpose, then the absent one. The general
    // rows can therefore never win over a specific row, wherever they stand in the table.
    for (const std::optional<PrepPurpose> wanted : {std::optional(purpose), std::optional<PrepPurpose>()}) {
        for (const auto& row : table) {
            // An absent purpose equals only another absent one, so the first pass cannot match a
            // general row by accident.
            if (row.purpose == wanted && row.participation == participation)
                return row.questions;
        }
    }
    // Reached only for a participation that has no general row either; the caller then gets an
    // empty list.
    return {};
}

// Gives nothing both when the catalogue has no entry and when the entry carries no guidance, so
// callers have a single case to test before using the fixed texts.
std::optional<PurposeGuidance> guidanceOf(PrepPurpose purpose)
{
    const auto entry = PreparationPurposeCatalog::entry(purpose);
    return entry ? entry->guidance : std::nullopt;
}

// The text ends without a full stop because both forms in instructions() continue it with their
// own punctuation.
QString routingHead(const MeetingPreparationPlan& plan)
{
    return QStringLiteral("Preparation routing policy ") + QString::fromLatin1(MeetingPreparationPlan::policyVersion) +
           QStringLiteral(". Purpose: ") + rawText(plan.purpose) + QStringLiteral("; origin: ") + rawText(plan.origin);
}

} // namespace

// Without a binding the saved choice is not looked up at all, even if a snapshot is given. The two
// origins for unavailable data are not produced here.
MeetingPreparationPlan MeetingPreparationPlan::resolve(const Event& event,
                                                       const std::optional<MeetingContextSnapshot>& snapshot,
                                                       const std::optional<QString>& binding, Instant date)
{
    // 1. The saved choice, when it names a purpose rather than automatic.
    if (binding) {
        const auto saved = MeetingPreparationPreference::resolve(snapshot, event, *binding, date);
        // A saved unknown means automatic, so it falls through to the title and is not reported as
        // the user's choice.
        if (saved && *saved != P::unknown)
            return {*saved, Origin::explicitOccurrenceChoice};
    }
    // 2. The title heuristic, with why it decided.
    switch (const auto hinted = MeetingPurposeResolver::heuristic(event)) {
    // The purpose alone tells the origin here: unknown pairs with an ambiguous title, general with
    // no signal, and any other purpose with a title hint.
    case P::unknown: return {P::unknown, Origin::ambiguousTitle};
    case P::general: return {P::general, Origin::noClearSignal};
    default: return {hinted, Origin::titleHint};
    }
}

// The purpose selects the form. The participation and the custom format flag affect only the full
// form.
QString MeetingPreparationPlan::instructions(Participation participation, bool preserveCustomFormat) const
{
    // 1. The full form for the guided purposes and the two general ones.
    const bool full = PreparationPurposeCatalog::supported().contains(purpose) || purpose == P::general ||
                      purpose == P::unknown;
    // 2. Short form: keep the chosen recipe as it is.
    if (!full) {
        // Neither argument is used from here on: the chosen recipe already sets the format, so
        // this form adds only the routing and the limits on what may be inferred.
        return routingHead(*this) +
               QStringLiteral(". Retain the existing selected recipe, format and evidence requirements. Purpose and "
                              "participation are independent; never infer authority, attendance or agreement from "
                              "the title or routing.");
    }
    // 3. Full form, its guardrails line present even when empty.
    const auto [aim, questions, close] = content(participation);
    // Looked up separately from content(), which returns only aim, questions and close. A purpose
    // using the fixed texts therefore has no guardrails.
    const auto guidance = guidanceOf(purpose);
    const QString guardrails = guidance ? guidance->guardrails : QString();
    // The questions are joined by single spaces into one line, so each needs its own closing
    // punctuation to stay distinct. The format choice is in parentheses because + binds tighter
    // than the conditional operator.
    return routingHead(*this) +
           QStringLiteral(".\nThis is a preparation choice or conservative title hint, not a verified fact about "
                          "what will happen.\nPurpose and explicit participation are independent. Never infer "
                          "decision authority, reporting relationship,\nattendance, consensus, a commitment or "
                          "completed work from this routing, title or organizer.\n") +
           (preserveCustomFormat
                ? QStringLiteral("Keep the supplied custom format and user goals; do not substitute reader headings.")
                : QStringLiteral("Use the existing reader headings and source rules.")) +
           QStringLiteral(" Do not add a purpose badge or mandatory new sections.\nFocus: ") + aim +
           QStringLiteral("\nUseful questions, only where relevant to supplied evidence: ") +
           questions.join(QLatin1Char(' ')) + QStringLiteral("\nClose: ") + close +
           QStringLiteral("\nAdditional evidence constraints: ") + guardrails +
           QStringLiteral("\nDistinguish proposals from adopted decisions and observations from explanations. Prior "
                          "follow-ups need\ncurrent support; missing completion evidence means unknown. Omit "
                          "unsupported details and filler.");
}

// instructions() unpacks the result by position as aim, questions and close, so reordering the
// members of the content type would put texts under the wrong labels.
PurposeGuidance::Content MeetingPreparationPlan::content(Participation participation) const
{
    // 1. The catalogue's guidance where the purpose has it.
    if (const auto guidance = guidanceOf(purpose))
        return guidance->content(participation);
    // 2. Otherwise the fixed texts, the aim without steps or a closing
    // sentence.
    return PurposeGuidance::Content{
        .aim = fallbackAim(purpose),
        .questions = fallbackQuestions(purpose, participation),
        .close = QString::fromLatin1(fallbackClose),
    };
}

// The parts are joined by colons in a fixed order; changing the order, a separator or the spelling
// of a part changes the key for every meeting. The fixed fallback texts are not read here, so
// editing them does not alter the key by itself.
QUuid MeetingPreparationPlan::fingerprint(const Event& event, const QString& binding) const
{
    // 1. The guidance revision, so a change of wording prepares again.
    QString guidanceSuffix;
    if (const auto entry = PreparationPurposeCatalog::entry(purpose)) {
        // Without a revision the suffix stays empty and the key ends at the origin. The upper-case
        // form without braces is part of the key's spelling.
        if (const auto revision = entry->guidanceRevision())
            guidanceSuffix = QStringLiteral(":guidance:") + revision->toString(QUuid::WithoutBraces).toUpper();
    }
    // 2. Occurrence, content, purpose and origin.
    const QString key = QString::fromLatin1(policyVersion) + QLatin1Char(':') +
                        MeetingContextPolicy::occurrenceKey(event, binding) + QLatin1Char(':') +
                        BriefRules::contentKey(event) + QLatin1Char(':') + rawText(purpose) + QLatin1Char(':') +
                        rawText(origin) + guidanceSuffix;
    // 3. Its content identifier.
    return MeetingContextPolicy::identifier(key);
}

namespace json {

// The field names must match those that decode() asks for, or a stored plan could not be read
// back.
Value Codec<MeetingPreparationPlan>::encode(const MeetingPreparationPlan& plan)
{
    return ObjectWriter().field("purpose", plan.purpose).field("origin", plan.origin).take();
}

// Both fields are requested as required, so the struct's defaults of general and no clear signal
// do not stand in for an absent one.
MeetingPreparationPlan Codec<MeetingPreparationPlan>::decode(const Node& node)
{
    return MeetingPreparationPlan{
        .purpose = node.required<PrepPurpose>("purpose"),
        .origin = node.required<MeetingPreparationPlan::Origin>("origin"),
    };
}

} // namespace json

} // namespace tarnwick
