/*
 * Renders an accepted brief as Markdown and moves it to and from JSON. For Markdown, the
 * candidate's items become bullet lines first and are then placed under fixed headings. JSON is
 * produced in two ways, through a value tree by encode or directly as text by write, and decode
 * rebuilds the brief from parsed nodes. The key names are repeated in all three, so a new field
 * has to be added to each of them.
 */
#include "PreparationContract/ValidatedBrief.h"

#include "Support/Iso8601.h"
#include "Support/JsonCompactWriter.h"
#include "Support/JsonSet.h"

namespace tarnwick {

namespace {

const QString separator = QStringLiteral(" \u00B7 ");

QString citedLine(const BriefCandidate::Cited& item)
{
    // An item with text T, kind K and ids s1 and s2 becomes "- T [K] s1, s2".
    return QStringLiteral("- ") + item.text + QStringLiteral(" [") + item.kind + QStringLiteral("] ") + item.source_ids.join(QStringLiteral(", "));
}

QString actionLine(const BriefCandidate::Action& action)
{
    // A missing owner is spelled out, so the line keeps its four parts in the same positions.
    return QStringLiteral("- ") + action.text + separator + action.status + separator + action.owner.value_or(QStringLiteral("Owner unknown"))
        + separator + action.source_ids.join(QStringLiteral(", "));
}

QStringList citedLines(const std::vector<BriefCandidate::Cited>& items)
{
    QStringList lines;
    for (const auto& item : items)
        lines.append(citedLine(item));
    return lines;
}

} // namespace

QString ValidatedBrief::freshness(Instant now) const
{
    // The comparison is strict: at exactly 1800 s the brief still reads as recent, at 1801 s it
    // does not. A `now` before generatedAt gives a negative age and counts as recent too.
    if (now - generatedAt > recentSeconds)
        return QStringLiteral("Potentially outdated \u00B7 refresh explicitly");
    return QStringLiteral("Prepared recently");
}

QString ValidatedBrief::markdown() const
{
    QStringList actions;
    for (const auto& action : candidate.actions)
        actions.append(actionLine(action));
    QStringList sources;
    for (const auto& source : candidate.sources) {
        // Missing dates and links are replaced by words for the same reason as the owner above.
        // The last part depends on observedCitationIDs and not on the candidate, so a source the
        // agent merely listed is marked as unverified.
        sources.append(QStringLiteral("- ") + source.title + separator + source.record_date.value_or(QStringLiteral("Date unknown")) + separator
                       + source.url.value_or(QStringLiteral("Selected calendar/local input")) + separator
                       + (observedCitationIDs.contains(source.id) ? QStringLiteral("Observed source") : QStringLiteral("Unverified source link")));
    }

    // The header states the brief's own coverage, which may be lower than the candidate's claim.
    QString text = QStringLiteral("# Meeting prep\n\n") + enumTitle(provider) + separator + Iso8601::text(generatedAt) + separator + coverage;
    // Appends to `text` by reference, so the order of the calls below is the order of the export.
    // The blank line goes before each heading and nothing follows the body, which keeps the end
    // free of a line break. An empty body still leaves its heading in place.
    const auto section = [&text](const char* heading, const QString& body) {
        text += QStringLiteral("\n\n## ") + QLatin1String(heading) + QLatin1Char('\n') + body;
    };
    section("Summary", candidate.summary.text);
    section("Since last time", citedLines(candidate.context).join(QLatin1Char('\n')));
    section("Actions to confirm", actions.join(QLatin1Char('\n')));
    section("Suggested talking points", citedLines(candidate.talking_points).join(QLatin1Char('\n')));
    section("Suggested questions", citedLines(candidate.questions).join(QLatin1Char('\n')));
    section("Missing context", limitations.join(QLatin1Char('\n')));
    section("Sources", sources.join(QLatin1Char('\n')));
    return text;
}

namespace json {

Value Codec<ValidatedBrief>::encode(const ValidatedBrief& v, DateForm dates)
{
    // The key order here is part of the contract with write, which has to give the same bytes.
    return ObjectWriter(dates)
        .optional("evidence", v.evidence)
        .optional("participation", v.participation)
        .field("candidate", v.candidate)
        .field("observedCitationIDs", v.observedCitationIDs)
        .field("limitations", v.limitations)
        .field("coverage", v.coverage)
        .field("generatedAt", v.generatedAt)
        .field("provider", v.provider)
        .field("model", v.model)
        .optional("sessionID", v.sessionID)
        .field("cacheKey", v.cacheKey)
        .field("expiresAt", v.expiresAt)
        .take();
}

std::optional<std::string> Codec<ValidatedBrief>::write(const ValidatedBrief& v)
{
    // The nested records are small; they keep their own codecs and are
    // copied in as written.
    std::optional<std::string> evidence, participation;
    // The nested records are encoded before the writer exists, so a failure in one gives up the
    // whole brief and no partial text is returned.
    if (v.evidence) {
        auto text = json::encode(*v.evidence);
        if (!text)
            return std::nullopt;
        evidence = std::move(*text);
    }
    if (v.participation) {
        auto text = json::encode(*v.participation);
        if (!text)
            return std::nullopt;
        participation = std::move(*text);
    }
    const auto candidate = json::encode(v.candidate);
    if (!candidate)
        return std::nullopt;

    // Room for every text with its quotes and comma, escapes aside.
    std::size_t capacity = 256 + candidate->size() + (evidence ? evidence->size() : 0);
    // Two quotes and a comma make the 3: the id "event" counts 5 + 3 = 8.
    for (const QString& text : v.limitations)
        capacity += std::size_t(text.size()) + 3;
    for (const QString& id : v.observedCitationIDs)
        capacity += std::size_t(id.size()) + 3;
    capacity += std::size_t(v.coverage.size() + v.model.size() + v.cacheKey.size() + (v.sessionID ? v.sessionID->size() : 0));

    // The slash style has to agree with the default of json::encode, or the two outputs would
    // differ for any text holding a "/".
    CompactWriter writer(SlashStyle::Plain, capacity);
    writer.beginObject();
    // An absent optional leaves its key out instead of writing null.
    if (evidence)
        writer.key("evidence").raw(*evidence);
    if (participation)
        writer.key("participation").raw(*participation);
    writer.key("candidate").raw(*candidate);
    writer.key("observedCitationIDs").beginArray();
    // A std::set iterates in ascending order, so equal sets give equal bytes however they were
    // filled.
    for (const QString& id : v.observedCitationIDs)
        writer.value(id);
    writer.endArray();
    writer.key("limitations").value(v.limitations);
    writer.key("coverage").value(v.coverage);
    writer.key("generatedAt").value(v.generatedAt);
    // A string_view need not end in a null character, so its length is passed along.
    const std::string_view provider = rawValue(v.provider);
    writer.key("provider").value(QString::fromUtf8(provider.data(), qsizetype(provider.size())));
    writer.key("model").value(v.model);
    if (v.sessionID)
        writer.key("sessionID").value(*v.sessionID);
    writer.key("cacheKey").value(v.cacheKey);
    writer.key("expiresAt").value(v.expiresAt);
    writer.endObject();
    return std::move(writer).take();
}

ValidatedBrief Codec<ValidatedBrief>::decode(const Node& node)
{
    // Only evidence, participation and sessionID are read as optional, the same three that write
    // may leave out.
    ValidatedBrief b;
    b.evidence = node.optional<EvidenceLedger>("evidence");
    b.participation = node.optional<Participation>("participation");
    b.candidate = node.required<BriefCandidate>("candidate");
    b.observedCitationIDs = node.required<std::set<QString>>("observedCitationIDs");
    b.limitations = node.required<QStringList>("limitations");
    b.coverage = node.required<QString>("coverage");
    b.generatedAt = node.required<Instant>("generatedAt");
    b.provider = node.required<PrepAssistant>("provider");
    b.model = node.required<QString>("model");
    b.sessionID = node.optional<QString>("sessionID");
    b.cacheKey = node.required<QString>("cacheKey");
    b.expiresAt = node.required<Instant>("expiresAt");
    return b;
}

} // namespace json

} // namespace tarnwick
