/*
 * Renders a stored preparation as Markdown and converts it to and from JSON. `markdown` hands over
 * to the brief when there is one and otherwise assembles the text from the plan and the artifact's
 * own fields. The codec's two halves mirror each other by key, so a field added or renamed in one
 * must change in the other.
 */
#include "PreparationContract/PrepArtifactV2.h"

#include "Support/Iso8601.h"

namespace tarnwick {

QString PrepArtifactV2::markdown() const
{
    // 1. A researched artifact reads as its brief.
    if (briefV1)
        return briefV1->markdown();

    // 2. Otherwise six blocks, one empty line apart.
    QStringList notes{QStringLiteral("## From saved notes")};
    // With no saved items the heading stands alone, since its block is still joined below.
    for (const auto& item : plan.context.items)
        notes.append(QStringLiteral("- ") + Iso8601::text(item.evidenceDate) + QStringLiteral(" · ") + item.provenance
            + QStringLiteral(": ") + item.text);
    QStringList questionLines{QStringLiteral("## Suggested questions")};
    for (const auto& question : questions)
        questionLines.append(QStringLiteral("- ") + question);
    // No block is dropped when empty: an empty summary still takes its place between two
    // separators. Limitations go one to a line without a dash, unlike notes and questions.
    return QStringList{
        QStringLiteral("# ") + plan.recipe.name,
        mode + QStringLiteral(" · ") + Iso8601::text(createdAt),
        summary,
        notes.join(u'\n'),
        questionLines.join(u'\n'),
        QStringLiteral("## Limitations\n") + limitations.join(u'\n'),
    }
        .join(QStringLiteral("\n\n"));
}

namespace json {

Value Codec<PrepArtifactV2>::encode(const PrepArtifactV2& a)
{
    // The four fields written with `optional` are the same four that `decode` reads with
    // `optional`.
    return ObjectWriter()
        .optional("sourceObservationLedger", a.sourceObservationLedger)
        .optional("sourceCheckedAt", a.sourceCheckedAt)
        .field("id", a.id)
        .field("plan", a.plan)
        .optional("briefV1", a.briefV1)
        .field("mode", a.mode)
        .field("historyBasis", a.historyBasis)
        .field("availability", a.availability)
        .field("summary", a.summary)
        .field("questions", a.questions)
        .field("topics", a.topics)
        .field("limitations", a.limitations)
        .field("createdAt", a.createdAt)
        .field("expiresAt", a.expiresAt)
        .optional("supersedesArtifactID", a.supersedesArtifactID)
        .take();
}

PrepArtifactV2 Codec<PrepArtifactV2>::decode(const Node& n)
{
    // Designated initialisers must follow the order in which the struct declares its members.
    // Giving `id` here also keeps its default, a newly created UUID, from replacing the stored
    // identity.
    return PrepArtifactV2{
        .sourceObservationLedger = n.optional<EvidenceLedger>("sourceObservationLedger"),
        .sourceCheckedAt = n.optional<Instant>("sourceCheckedAt"),
        .id = n.required<QUuid>("id"),
        .plan = n.required<CompiledPrepPlan>("plan"),
        .briefV1 = n.optional<ValidatedBrief>("briefV1"),
        .mode = n.required<QString>("mode"),
        .historyBasis = n.required<QString>("historyBasis"),
        .availability = n.required<QString>("availability"),
        .summary = n.required<QString>("summary"),
        .questions = n.required<QStringList>("questions"),
        .topics = n.required<QStringList>("topics"),
        .limitations = n.required<QStringList>("limitations"),
        .createdAt = n.required<Instant>("createdAt"),
        .expiresAt = n.required<Instant>("expiresAt"),
        .supersedesArtifactID = n.optional<QUuid>("supersedesArtifactID"),
    };
}

} // namespace json

} // namespace tarnwick
