/*
 * Converts a stored brief into the document a reader shows, turning citations written in item text
 * into separate sources. document checks the occurrence and the scope, builds the sections, then
 * runs passes that edit the result in place: each moves links or labels out of item.body, adds
 * their ids to item.sourceIDs and their details to document.sources. Which link pass runs depends
 * on whether the brief carries a registry and whether trustedRegistry accepts it; the label pass
 * runs on both paths.
 */
#include "PreparationContract/MeetingBriefLegacyDocument.h"

#include "MeetingBriefs/MeetingContextPolicy.h"
#include "PreparationContract/BriefSourceRegistry.h"
#include "Support/JsonUuid.h"
#include "Support/LinkSafety.h"
#include "Support/Text.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace tarnwick::MeetingBriefLegacyAdapter {

namespace {

using ReaderDocument = MeetingBriefReaderDocument;

// White space without line breaks: the space separators and the tab.
QString trimmedSpaceSeparators(const QString& text)
{
    // Line feeds are in neither group, so line breaks at either end survive. Text that is blank
    // throughout gives an empty string, as start and end meet.
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

// A link that parses as a URL and that the brief road may open.
std::optional<QUrl> safeCitedLink(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !LinkResolver::safeHTTPS(url))
        return std::nullopt;
    return url;
}

bool hasSource(const ReaderDocument& document, const QString& id)
{
    return std::any_of(document.sources.begin(), document.sources.end(),
        [&](const ReaderDocument::Source& source) { return source.id == id; });
}

// Each condition on its own: a registry vouches for the links of exactly
// this body, occurrence and snapshot, under the namespace the caller trusts,
// and only while it is neither from the future nor expired.
bool trustedRegistry(const BriefSourceRegistry& registry, const BriefDocument& brief, const Event& event, Instant now,
    const QUuid& verifiedNamespace)
{
    // The order matters for the optionals: each is tested before it is dereferenced. An
    // observation at exactly now is accepted, an expiry at exactly now is not, and a registry
    // without expiry or body id is refused. The last test ties the registry to a body with the
    // same identifier.
    return registry.namespaceID() == verifiedNamespace && brief.localContextSnapshotID
        && registry.snapshotID() == *brief.localContextSnapshotID && registry.occurrenceID() == event.id
        && registry.start() == event.start && registry.end() == event.end && registry.observedAt() <= now
        && registry.expiresAt && *registry.expiresAt > now && registry.bodyID
        && *registry.bodyID == MeetingContextPolicy::identifier(brief.body);
}

// 4. Links at the end of an item that name exactly one record of the registry.
void applyVerifiedLinks(ReaderDocument& document, const BriefSourceRegistry& registry)
{
    // Anchored with \z, so only a link at the very end matches, white space after it allowed. The
    // address part excludes white space and closing parentheses.
    static const QRegularExpression trailingLink(
        QStringLiteral(R"re(\[([^\[\]\n]+)\]\((https://[^\s)]+)\)\s*\z)re"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (!trailingLink.isValid())
        return;
    for (auto& section : document.sections) {
        for (auto& item : section.items) {
            if (item.body.contains(u'`') || item.body.contains(u'\n'))
                continue;
            // Links come off the end, so each goes to the front of the list.
            while (true) {
                // Every round that goes on has removed its match, so the loop ends. The first link
                // that fails a check stops it, and links further left stay in the text.
                const auto match = trailingLink.match(item.body);
                if (!match.hasMatch())
                    break;
                const QString label = Text::lowerPosix(match.captured(1));
                const QString link = match.captured(2);
                const BriefSourceRegistry::Record* record = nullptr;
                int candidates = 0;
                for (const auto& candidate : registry.records()) {
                    const QString service = Text::lowerPosix(QString(candidate.service).remove(QStringLiteral("claude_ai_")));
                    // The label must be the service name alone or followed by a comma: for the
                    // service "slack", "slack, mar 3" fits and "slackbot" does not.
                    if (candidate.url == link && (label == service || label.startsWith(service + u','))) {
                        record = &candidate;
                        ++candidates;
                    }
                }
                // No match or several leave the link in the text, since the citation would not
                // name one record.
                if (candidates != 1)
                    break;
                const auto url = safeCitedLink(link);
                if (!url)
                    break;
                const QString id = uuidText(record->id);
                item.sourceIDs.prepend(id);
                item.body = trimmedSpaceSeparators(item.body.remove(match.capturedStart(), match.capturedLength()));
                if (hasSource(document, id))
                    continue;
                const QString service = QString(record->service).remove(QStringLiteral("claude_ai_"));
                document.sources.push_back({.id = id,
                    .scopeID = document.scopeID,
                    .title = record->title.value_or(service + QStringLiteral(" source")),
                    .excerpt = record->excerpt,
                    .originalURL = url,
                    .updatedAt = record->updatedAt,
                    .observedAt = registry.observedAt(),
                    .service = service});
            }
        }
    }
}

// 5. "[Slack, Mar 3](https://…)" written by writers before registries.
void applyLegacyLinks(ReaderDocument& document)
{
    static const QRegularExpression labelledLink(
        QStringLiteral(R"re(\[(Slack|Granola|Notion|Linear|Local context)(?:,([^\]\n]+))?\]\((https://[^\s)]+)\))re"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (!labelledLink.isValid())
        return;
    for (auto& section : document.sections) {
        for (auto& item : section.items) {
            if (item.body.contains(u'`') || item.body.contains(u"~~~"))
                continue;
            std::vector<QRegularExpressionMatch> accepted;
            for (auto it = labelledLink.globalMatch(item.body); it.hasNext();) {
                const auto match = it.next();
                const QString link = match.captured(3);
                const auto url = safeCitedLink(link);
                // A refused link stays in the text; the label pass does not take it either,
                // because its pattern rejects a label followed by a parenthesis.
                if (!url)
                    continue;
                accepted.push_back(match);
                // The link itself makes the id, so repeated citations share one source, and the
                // first one met supplies its title and date.
                const QString id = QStringLiteral("legacy:") + link;
                if (!hasSource(document, id)) {
                    const QString text = match.captured(0);
                    // For "[Slack, Mar 3](…)" the closing bracket is at index 13, so 12 characters
                    // from index 1 give the title "Slack, Mar 3"; the second capture, trimmed,
                    // gives the date "Mar 3".
                    document.sources.push_back({.id = id,
                        .scopeID = document.scopeID,
                        .title = text.sliced(1, text.indexOf(u']') - 1),
                        .originalURL = url,
                        .service = match.captured(1),
                        .dateLabel = match.hasCaptured(2)
                            ? std::optional(trimmedSpaceSeparators(match.captured(2)))
                            : std::nullopt,
                        .isLegacyAnnotation = true});
                }
                if (!item.sourceIDs.contains(id))
                    item.sourceIDs.append(id);
            }
            // Offsets belong to the body as it was searched. Removing from the back keeps those of
            // earlier matches valid.
            for (auto match = accepted.rbegin(); match != accepted.rend(); ++match)
                item.body.remove(match->capturedStart(), match->capturedLength());
            item.body = trimmedSpaceSeparators(item.body);
        }
    }
}

// 6. Bare service labels ("[Slack]", "[Granola, Mar 3]"), each a source of its own.
void applyLegacyAnnotations(ReaderDocument& document)
{
    // The lookbehind skips a label after a backslash or another opening bracket, the lookaheads
    // one that a link target or a second bracket follows.
    static const QRegularExpression bareLabel(
        QStringLiteral(R"re((?<![\\\[])\[(Slack|Granola|Notion|Linear|Local context)(?:,\s*([^\]\n]+))?\](?!\s*\()(?!\[))re"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (!bareLabel.isValid())
        return;
    for (std::size_t s = 0; s < document.sections.size(); ++s) {
        auto& items = document.sections[s].items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto& item = items[i];
            if (item.body.contains(u'`') || item.body.contains(u"~~~"))
                continue;
            std::vector<QRegularExpressionMatch> matches;
            for (auto it = bareLabel.globalMatch(item.body); it.hasNext();)
                matches.push_back(it.next());
            for (std::size_t k = 0; k < matches.size(); ++k) {
                const auto& match = matches[k];
                // Position makes the id: the second label in the third item of the first section
                // is annotation:0:2:1. No two labels share one, so no search for an existing
                // source is needed.
                const QString id = QStringLiteral("annotation:%1:%2:%3").arg(s).arg(i).arg(k);
                const QString text = match.captured(0);
                document.sources.push_back({.id = id,
                    .scopeID = document.scopeID,
                    .title = text.sliced(1, text.size() - 2),
                    .service = match.captured(1),
                    .dateLabel = match.hasCaptured(2) ? std::optional(trimmedSpaceSeparators(match.captured(2)))
                                                      : std::nullopt,
                    .isLegacyAnnotation = true});
                item.sourceIDs.append(id);
            }
            for (auto match = matches.rbegin(); match != matches.rend(); ++match)
                item.body.remove(match->capturedStart(), match->capturedLength());
            item.body = trimmedSpaceSeparators(item.body);
        }
    }
}

} // namespace

// Fails before building anything when the brief is of another event or the scope is blank. After
// that it returns a document in every case; citations that can't be resolved just stay in the
// text.
Result<MeetingBriefReaderDocument, AdapterError> document(const BriefDocument& brief, const Event& event,
    const QString& scopeID, const QString& metadata, Instant now, MeetingBriefReaderDocument::Participation participation,
    const std::optional<QUuid>& verifiedNamespace)
{
    // 1. The brief must be of this occurrence.
    if (brief.eventUID != event.id)
        return Failure{AdapterError::occurrenceMismatch};
    // 2. Every source needs a scope.
    if (Text::trimmed(scopeID).isEmpty())
        return Failure{AdapterError::missingScope};

    // 3. The document: the event's own title, the body under its schema's rules.
    const bool currentContract = brief.schema == 2;
    // Schema 2 bodies go through readerSections, any other through sections; the same flag also
    // decides whether a registry may be used at all.
    ReaderDocument result{.occurrenceID = event.id,
        .scopeID = scopeID,
        .title = event.title,
        .metadata = metadata,
        .participation = participation,
        .generatedAt = brief.successfulGenerationDate(),
        .status = brief.stale(event, now) ? ReaderDocument::Status::Kind::stale : ReaderDocument::Status::Kind::ready,
        .sections = currentContract ? readerSections(brief.body) : sections(brief.body)};

    // 4. A registry's links only when it is trusted; 5. written links only
    // when there is no registry at all.
    if (brief.sourceRegistry) {
        if (currentContract && verifiedNamespace) {
            // A registry that can't be decoded or isn't trusted adds no sources, and the written
            // links are not used in its place.
            const auto registry = json::fromValue<BriefSourceRegistry>(*brief.sourceRegistry);
            if (registry && trustedRegistry(*registry, brief, event, now, *verifiedNamespace))
                applyVerifiedLinks(result, *registry);
        }
    } else {
        applyLegacyLinks(result);
    }

    // 6. Bare labels, always last.
    applyLegacyAnnotations(result);
    return result;
}

} // namespace tarnwick::MeetingBriefLegacyAdapter
