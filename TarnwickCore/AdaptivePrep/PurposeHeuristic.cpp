/*
 * Guesses a meeting's purpose from the phrases in its title, and checks purpose suggestions and
 * converts them to and from JSON. `heuristic` folds the title, collects every purpose whose
 * phrases occur in it into a set, adjusts that set for overlapping wording and names a matched
 * purpose only when it is the single one left. The phrase patterns sit in one shared table, built
 * on first use from the catalogue's aliases and the rows listed here, and only read afterwards.
 * Decoding a suggestion does not check its values; `valid` is a separate call.
 */
#include "AdaptivePrep/PurposeHeuristic.h"

#include "AdaptivePrep/PreparationPurposeCatalog.h"
#include "DomainModel/Event.h"
#include "Support/PhraseMatch.h"
#include "Support/Text.h"

#include <set>
#include <vector>

namespace tarnwick {

// Certainty and field names must match exactly, case included. The purpose is not checked, and an
// empty list of fields or a repeated name passes.
bool PurposeSuggestion::valid() const
{
    static const QStringList certainties{QStringLiteral("clear"), QStringLiteral("ambiguous"),
                                         QStringLiteral("insufficient")};
    static const QStringList inputFields{QStringLiteral("title"),          QStringLiteral("agenda"),
                                         QStringLiteral("duration"),       QStringLiteral("recurring"),
                                         QStringLiteral("attendee_count"), QStringLiteral("confirmed_relationship")};
    if (!certainties.contains(certainty))
        return false;
    // Counted in graphemes, so a reason of exactly 300 passes even when its `QString` size is
    // larger.
    if (Text::graphemeCount(reason) > 300)
        return false;
    for (const auto& field : supportingInputFields) {
        if (!inputFields.contains(field))
            return false;
    }
    return true;
}

namespace json {

Value Codec<PurposeSuggestion>::encode(const PurposeSuggestion& s)
{
    return ObjectWriter()
        .field("purpose", s.purpose)
        .field("certainty", s.certainty)
        .field("reason", s.reason)
        .field("supportingInputFields", s.supportingInputFields)
        .take();
}

// Certainty and field names stay plain strings here, so an unknown word decodes and is refused
// only by `valid()`.
PurposeSuggestion Codec<PurposeSuggestion>::decode(const Node& n)
{
    return PurposeSuggestion{
        .purpose = n.required<PrepPurpose>("purpose"),
        .certainty = n.required<QString>("certainty"),
        .reason = n.required<QString>("reason"),
        .supportingInputFields = n.required<QStringList>("supportingInputFields"),
    };
}

} // namespace json

namespace MeetingPurposeResolver {

namespace {

// Each list is one pattern that finds any of its phrases.
PhrasePattern compile(std::initializer_list<const char*> phrases)
{
    QStringList list;
    for (const char* phrase : phrases)
        list.push_back(QString::fromUtf8(phrase));
    return PhrasePattern(list);
}

struct Row {
    PrepPurpose purpose;
    PhrasePattern phrases;
};

// Every phrase of the heuristic, compiled once on first use.
struct HeuristicTables {
    std::vector<Row> catalogue;
    // A hit takes only `decision_review` out of the catalogue pass; the title can still match
    // other purposes.
    PhrasePattern decisionExclusions = compile({"decision log", "decision record", "approval process", "approval workflow",
                                           "decision training"});
    PhrasePattern presentationExclusions =
        compile({"presentation deck", "presentation notes", "presentation template", "presentation cleanup"});
    std::vector<Row> supplementary;
    PhrasePattern pitchPresentation{QStringLiteral("pitch presentation")};
    PhrasePattern demoPresentation = compile({"demo presentation", "demonstration presentation"});
    PhrasePattern discovery{QStringLiteral("discovery")};
    PhrasePattern demo = compile({"demo", "demonstration"});

    HeuristicTables()
    {
        for (const auto& entry : PreparationPurposeCatalog::entries())
            catalogue.push_back(Row{entry.purpose, PhrasePattern(entry.aliases)});
        supplementary.push_back(Row{PrepPurpose::interview, compile({"interview", "recruiter screen", "technical screen",
                                                                     "candidate screen", "phone screen"})});
        supplementary.push_back(Row{PrepPurpose::project_review, compile({"project review", "design review", "milestone"})});
        supplementary.push_back(Row{PrepPurpose::stakeholder_alignment, compile({"stakeholder", "alignment"})});
        supplementary.push_back(Row{PrepPurpose::team_coordination, compile({"standup", "stand-up", "team sync"})});
    }
};

const HeuristicTables& tables()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // being const it can't change later.
    static const HeuristicTables instance;
    return instance;
}

} // namespace

QString normalize(const QString& text)
{
    return Text::folded(text);
}

// The adjustments of step 6 must follow both matching loops, since either loop may supply the
// purposes they test.
PrepPurpose heuristic(const Event& event)
{
    // 1. A context calendar entry is no meeting.
    if (event.category == Category::context)
        return PrepPurpose::context_only;

    // 2-3. The folded title and the decision exclusion.
    const auto& t = tables();
    const QString title = normalize(event.title);
    const bool decisionExcluded = t.decisionExclusions.foundIn(title);

    // 4. The catalogue, each entry counted at its first alias found.
    std::set<PrepPurpose> matched;
    // Matches go into a set, so a purpose found here and again in step 5 counts once and is not
    // mistaken for two.
    for (const auto& row : t.catalogue) {
        if (row.purpose == PrepPurpose::decision_review && decisionExcluded)
            continue;
        if (row.purpose == PrepPurpose::presentation && t.presentationExclusions.foundIn(title))
            continue;
        if (row.phrases.foundIn(title))
            matched.insert(row.purpose);
    }

    // 5. The heuristic's own rows.
    for (const auto& row : t.supplementary) {
        if (row.phrases.foundIn(title))
            matched.insert(row.purpose);
    }

    // 6. Adjustments for titles that name one purpose in another's words.
    const auto has = [&](PrepPurpose p) { return matched.contains(p); };
    // Without this, a title matching both purposes would end as `unknown` instead of `pitch`.
    if (has(PrepPurpose::pitch) && t.pitchPresentation.foundIn(title))
        matched.erase(PrepPurpose::presentation);
    if (has(PrepPurpose::product_demo) && t.demoPresentation.foundIn(title))
        matched.erase(PrepPurpose::presentation);
    // This adds a purpose instead of removing one: both then stay in the set, so the result is
    // `unknown`.
    if (has(PrepPurpose::product_demo) && t.discovery.foundIn(title))
        matched.insert(PrepPurpose::sales_conversation);
    // The more specific purpose wins over the broad "standup" and "team sync" phrases.
    if (has(PrepPurpose::daily_scrum) || has(PrepPurpose::flow_review))
        matched.erase(PrepPurpose::team_coordination);
    // The mirror of the discovery case, with the same outcome: two purposes, hence `unknown`.
    if (has(PrepPurpose::sales_conversation) && t.demo.foundIn(title))
        matched.insert(PrepPurpose::product_demo);

    // 7. A one-to-one has at most two present people.
    if (has(PrepPurpose::one_on_one)) {
        // A missing attendee list counts as zero present, so the title alone decides.
        int present = 0;
        for (const auto& attendee : event.attendees.value_or(QList<Attendee>{})) {
            // An attendee without the resource flag counts as a person, and only a declined answer
            // excludes one. Two people, a room and a decliner give 2, which still fits a
            // one-to-one.
            if (attendee.isResource.value_or(false) || attendee.attendance == Attendance::declined)
                continue;
            ++present;
        }
        if (present > 2)
            return PrepPurpose::unknown;
    }

    // 8-9. One purpose, none, or too many.
    if (matched.size() >= 2)
        return PrepPurpose::unknown;
    // At most one element is left here, so `begin()` is the sole match and not a pick by set
    // order.
    return matched.empty() ? PrepPurpose::general : *matched.begin();
}

} // namespace MeetingPurposeResolver

} // namespace tarnwick
