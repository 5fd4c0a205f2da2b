/*
 * Builds a meeting's preparation from a template and renders it as Markdown. The make step copies
 * the template's texts, then lets a row of the fixed role table overwrite the summary, topics and
 * questions if the participation has one. The markdown step reads those stored texts but takes the
 * title and guests from the event it is handed. Callers should therefore pass the same event to
 * both, since the stored event id is not compared.
 */
#include "MeetingBriefs/MeetingPrep.h"

#include <array>

namespace tarnwick {

namespace {

using Participation = MeetingBriefReaderDocument::Participation;

// What a participation other than unknown puts in place of the template's
// texts.
struct RoleTexts {
    // At most one row per participation: make() tests the whole table without stopping, so the
    // last of two equal rows would win.
    Participation participation;
    const char* summary;
    std::array<const char*, 2> topics;
    const char* question;
};

constexpr std::array<RoleTexts, 3> roleTexts{{
    {Participation::listener, "Listen for the purpose, what is proposed versus agreed, and what remains unclear.",
     {"The evidence behind proposals", "Dependencies and unresolved questions"}, "What needs clarification before you leave?"},
    {Participation::contributor, "Prepare relevant evidence or a recommendation, and identify dependencies to clarify.",
     {"Input you can support with evidence", "Dependencies that need discussion"}, "What evidence or recommendation can you contribute?"},
    {Participation::owner, "Prepare discussion priorities and a useful close without assuming decision or management authority.",
     {"The intended outcome and open questions", "Next steps to confirm with participants"},
     "How will you confirm ownership of agreed next steps?"},
}};

// An empty list gives an empty string, and "a", "b" gives "- a\n- b" with no line break at the
// end.
QString bulleted(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines)
        out << QStringLiteral("- ") + line;
    return out.join(QLatin1Char('\n'));
}

} // namespace

MeetingPrep MeetingPrep::make(const Event& event, const PrepTemplate& from, Instant date, const QString& origin,
                              Participation participation)
{
    MeetingPrep prep{
        .eventID = event.id,
        .participation = participation,
        .templateID = from.id,
        .summary = from.summary,
        .topics = from.topics,
        .questions = from.questions,
        .sources = from.sources,
        .generatedAt = date,
        .origin = origin,
    };
    for (const RoleTexts& role : roleTexts) {
        if (role.participation != participation)
            continue;
        prep.summary = QString::fromUtf8(role.summary);
        // These lists replace the template's instead of extending them: a template with five
        // topics and four questions ends up with two topics and one question.
        prep.topics = {QString::fromUtf8(role.topics[0]), QString::fromUtf8(role.topics[1])};
        prep.questions = {QString::fromUtf8(role.question)};
    }
    return prep;
}

QString MeetingPrep::markdown(const Event& event) const
{
    // Without a guest list at all the people are unknown; an empty list has
    // nobody to name.
    QString people = QStringLiteral("Guest details unavailable");
    if (event.attendees) {
        QStringList names;
        // Names keep the event's order, and equal names are not merged.
        for (const Attendee& attendee : *event.attendees)
            names << attendee.name;
        people = bulleted(names);
    }
    // Each entry brings its own dash, so this list is joined directly and must not also go through
    // bulleted().
    QStringList references;
    for (const PrepSource& source : sources)
        references << QStringLiteral("- [") + source.title + QStringLiteral("](") + source.url.text() + QLatin1Char(')');

    // A heading and its body form one element, because the join puts a blank line between
    // elements.
    return QStringList{
        QStringLiteral("# Meeting prep: ") + event.title,
        origin + QStringLiteral(" · Suggestions to review"),
        QStringLiteral("## Quick summary\n") + summary,
        QStringLiteral("## People\n") + people,
        QStringLiteral("## Suggested talking points\n") + bulleted(topics),
        QStringLiteral("## Suggested questions\n") + bulleted(questions),
        QStringLiteral("## References\n") + references.join(QLatin1Char('\n')),
    }
        .join(QStringLiteral("\n\n"));
}

} // namespace tarnwick
