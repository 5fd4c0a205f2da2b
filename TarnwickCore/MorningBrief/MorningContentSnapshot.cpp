/*
 * Turns a publication's candidate into the flat data a morning brief is shown from, or supplies a
 * placeholder with fixed wording. `of` first works out which sources each item cites, then uses
 * that one table both to fill the sections and to list the related items on each source card.
 * matchesDelivery later compares the snapshot's day and zone with the current delivery key. The
 * MorningSources functions at the end stand apart and work on source records and dates.
 */
#include "MorningBrief/MorningContentSnapshot.h"

#include "MorningBrief/MorningDelivery.h"
#include "MorningBrief/MorningPublication.h"
#include "Support/Iso8601.h"

#include <QSet>

#include <algorithm>

namespace tarnwick {
namespace {

// The sources an item cites: through every claim it names, in full or in
// its main wording alike, each source once and in ascending order.
QStringList snapshotSourceIDs(const MorningCandidate& candidate, const MorningCandidate::Item& item)
{
    // 1. The revisions the item names.
    QSet<QString> revisions(item.claim_revision_ids.begin(), item.claim_revision_ids.end());
    // References used only by the compact wording are not added, because the snapshot shows
    // full_text.
    for (const QString& id : item.full_claim_revision_ids)
        revisions.insert(id);
    // 2. Their claims' sources, in candidate order.
    QStringList ids;
    // Only supporting sources are gathered; contradicting_source_ids do not count as sources of
    // the item.
    for (const MorningCandidate::Claim& claim : candidate.claims) {
        if (revisions.contains(claim.revision_id))
            ids += claim.source_ids;
    }
    // 3. Once each, sorted.
    std::sort(ids.begin(), ids.end());
    // std::unique drops only neighbouring repeats, so the sort has to come first: b, a, b becomes
    // a, b, b and then a, b.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

MorningContentSnapshot::Item snapshotItem(const MorningCandidate::Item& item, QStringList sourceIDs)
{
    return {.id = item.item_id, .title = item.title, .text = item.full_text, .sourceIDs = std::move(sourceIDs)};
}

// Excerpt, a blank line, where and when it was recorded, then its caveats.
QString snapshotSourceText(const MorningCandidate::Source& source)
{
    // A source from "mail" without a version time reads as the excerpt, a blank line, "mail ·
    // Source date unavailable", and then the limitations on one line. With no limitations the text
    // ends in a line break.
    return source.evidence_text + QStringLiteral("\n\n") + source.system + QStringLiteral(" · ")
        + source.source_version_at.value_or(QStringLiteral("Source date unavailable")) + u'\n'
        + source.limitations.join(u' ');
}

// An absent link and an unreadable one both give no value, so the source card is still built, just
// without a link.
std::optional<QUrl> snapshotURL(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// One line per source system that was not read completely; a fixed sentence
// when every one was.
QString coverageNotice(const std::vector<MorningCandidate::Coverage>& coverage)
{
    QStringList lines;
    for (const MorningCandidate::Coverage& entry : coverage) {
        // Anything but "complete" gets a line, "not_used" included. System "mail" with status
        // "partial" and limitation "Inbox only" gives "mail: partial. Inbox only". An empty
        // coverage list yields the fixed sentence below.
        if (entry.status != QStringLiteral("complete"))
            lines += entry.system + QStringLiteral(": ") + entry.status + QStringLiteral(". ") + entry.limitations.join(u' ');
    }
    if (lines.isEmpty())
        return QStringLiteral("Supporting excerpts from this generation.");
    return lines.join(u'\n');
}

} // namespace

// The empty targetDate is what lets this snapshot match any day, since matchesDelivery does not
// look at isPlaceholder.
MorningContentSnapshot MorningContentSnapshot::placeholder(Instant now)
{
    return MorningContentSnapshot{
        .generatedAt = now,
        .cutoff = now,
        .thesis = {.id = QStringLiteral("empty"),
            .title = QStringLiteral("Your morning brief is not ready yet"),
            .text = QStringLiteral("Refresh to prepare it with your selected assistant. Automatic preparation uses the morning time in "
                                   "Meeting prep settings."),
            .sourceIDs = {}},
        .priorities = {},
        .preparations = {},
        .openLoop = std::nullopt,
        .sources = {},
        .notice = QStringLiteral("No saved morning brief"),
        .sourceNotice = QStringLiteral("No generation has been accepted yet."),
        .isPlaceholder = true,
        .targetDate = std::nullopt,
        .targetZone = std::nullopt,
    };
}

// Gives no snapshot when either run time cannot be read or no item is in the "big_picture"
// section. It does not repeat validate's other checks.
std::optional<MorningContentSnapshot> MorningContentSnapshot::of(const MorningPublication& publication, bool syntheticPreview)
{
    const MorningCandidate& candidate = publication.candidate;
    const auto generatedAt = Iso8601::dateTime(candidate.run.generated_at);
    const auto cutoff = Iso8601::dateTime(candidate.run.evidence_cutoff);
    if (!generatedAt || !cutoff)
        return std::nullopt;

    // Every item's sources once, in candidate order: the sections and the
    // source cards both read them.
    std::vector<QStringList> itemSources;
    // Runs parallel to candidate.items: entry i belongs to item i, so an item without sources must
    // still add its empty list.
    itemSources.reserve(candidate.items.size());
    for (const MorningCandidate::Item& item : candidate.items)
        itemSources.push_back(snapshotSourceIDs(candidate, item));

    std::optional<Item> thesis;
    std::vector<Item> priorities;
    std::vector<Preparation> preparations;
    std::optional<Item> openLoop;
    // The first big picture and the first open loop win, and later ones are ignored. Priorities
    // and preparations are taken without a limit here; the caps of three and four are validate's.
    // An item with an unknown section appears in none of them.
    for (std::size_t i = 0; i < candidate.items.size(); ++i) {
        const MorningCandidate::Item& item = candidate.items[i];
        if (item.section == QStringLiteral("big_picture")) {
            if (!thesis)
                thesis = snapshotItem(item, itemSources[i]);
        } else if (item.section == QStringLiteral("priorities")) {
            priorities.push_back(snapshotItem(item, itemSources[i]));
        } else if (item.section == QStringLiteral("meetings")) {
            // A meeting item prepares nothing the timeline can show without its occurrence.
            if (item.meeting_occurrence_id)
                preparations.push_back({.id = *item.meeting_occurrence_id, .cue = item.full_text, .sourceIDs = itemSources[i]});
        } else if (item.section == QStringLiteral("open_loops")) {
            if (!openLoop)
                openLoop = snapshotItem(item, itemSources[i]);
        }
    }
    if (!thesis)
        return std::nullopt;

    std::vector<Source> sources;
    sources.reserve(candidate.sources.size());
    for (const MorningCandidate::Source& source : candidate.sources) {
        // The reverse of itemSources: titles of the items that cite this source, in candidate
        // order. A source no item cites still gets a card, with an empty list.
        QStringList related;
        for (std::size_t i = 0; i < candidate.items.size(); ++i) {
            if (itemSources[i].contains(source.source_id))
                related += candidate.items[i].title;
        }
        sources.push_back({.id = source.source_id,
            .title = source.title,
            .text = snapshotSourceText(source),
            .url = snapshotURL(source.url),
            .relatedItems = std::move(related)});
    }

    // Marks only the visible notice. targetDate stays unprefixed because matchesDelivery builds
    // its key from it.
    const QString prefix = syntheticPreview ? QStringLiteral("Synthetic preview · ") : QString();
    return MorningContentSnapshot{
        .generatedAt = *generatedAt,
        .cutoff = *cutoff,
        .thesis = std::move(*thesis),
        .priorities = std::move(priorities),
        .preparations = std::move(preparations),
        .openLoop = std::move(openLoop),
        .sources = std::move(sources),
        .notice = prefix + candidate.run.target_date,
        .sourceNotice = coverageNotice(candidate.coverage),
        .isPlaceholder = false,
        .targetDate = candidate.run.target_date,
        .targetZone = candidate.run.timezone,
    };
}

bool MorningContentSnapshot::matchesDelivery(Instant now, const QTimeZone& zone) const
{
    // 1. The placeholder belongs to every day.
    if (!targetDate)
        return true;
    // 2. The brief's own key, in its own zone when it has one.
    const QString key = *targetDate + u'|' + targetZone.value_or(QString::fromUtf8(zone.id()));
    // 3. Today's key in the zone passed in.
    return key == MorningDelivery::key(now, zone);
}

namespace MorningSources {

// A known record replaces the observed one whole, including its observation times. observedSources
// stamps those anew on each call while the identifier stays the same, so this is what keeps the
// earlier times. Order and length of the list do not change.
std::vector<MorningCandidate::Source> preferringKnownSources(std::vector<MorningCandidate::Source> observed,
                                                             const std::map<QString, MorningCandidate::Source>& known)
{
    for (MorningCandidate::Source& source : observed) {
        if (const auto stored = known.find(source.source_id); stored != known.end())
            source = stored->second;
    }
    return observed;
}

// Compares written forms, not moments: the same instant spelled differently from Iso8601::text is
// not found. An empty list gives false.
bool containsISO8601Date(const std::vector<Instant>& dates, const QString& text)
{
    return std::any_of(dates.begin(), dates.end(), [&](Instant date) { return Iso8601::text(date) == text; });
}

} // namespace MorningSources

} // namespace tarnwick
