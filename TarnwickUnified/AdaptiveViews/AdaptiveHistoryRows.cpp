/*
 * Turns history records into rows for a list and answers which rows a typed filter keeps. A call
 * to update() compares the list with the one taken last, carries over what is unchanged, decodes
 * the rest, and gives each row its folded search text and formatted dates. The filter functions
 * then read those stored strings and never go back to the JSON. A row's serial comes from a
 * counter that only grows, so a view can tell by it whether a row was formatted again. Indexes
 * from matching() refer to rows() and hold only until update() next changes them.
 */
#include "AdaptiveViews/AdaptiveHistoryRows.h"

#include "BriefViews/BriefDateText.h"
#include "Support/IcuBridge.h"
#include "Support/Json.h"

#include <QHash>

#include <unicode/uchar.h>

#include <string_view>

namespace tarnwick {

AdaptiveHistoryRows::AdaptiveHistoryRows(QTimeZone zone, QLocale locale)
    : m_zone(std::move(zone))
    , m_locale(std::move(locale))
{
}

std::optional<AdaptiveHistoryRows::Value> AdaptiveHistoryRows::decode(const HistoryRecord& record)
{
    const std::string_view data(record.data.constData(), std::size_t(record.data.size()));
    auto parsed = json::parse(data);
    if (!parsed)
        return std::nullopt;
    // 1. A saved note or follow-up.
    if (auto item = json::fromValue<LocalHistoryItem>(*parsed))
        return Value(std::in_place_type<LocalHistoryItem>, std::move(*item));
    // 2. Otherwise a generated preparation; anything else is left out.
    if (auto artifact = json::fromValue<PrepArtifactV2>(*parsed))
        return Value(std::in_place_type<PrepArtifactV2>, std::move(*artifact));
    return std::nullopt;
}

QString AdaptiveHistoryRows::folded(const QString& text, const QLocale& locale)
{
    // Turkish and Azerbaijani fold the dotted and the dotless i apart.
    const bool turkic = locale.language() == QLocale::Turkish || locale.language() == QLocale::Azerbaijani;
    // Composing first makes "e" plus a combining accent equal to a typed "é"; composing again
    // afterwards is needed because folding can leave a sequence uncomposed. The folding is full,
    // so "Straße" and "STRASSE" both become "strasse". Under Turkish "I" becomes "ı", elsewhere
    // "i".
    icu::UnicodeString unicode = IcuBridge::toIcu(text.normalized(QString::NormalizationForm_C));
    unicode.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    return IcuBridge::fromIcu(unicode).normalized(QString::NormalizationForm_C);
}

QString AdaptiveHistoryRows::formatted(Instant date, const QTimeZone& zone, const QLocale& locale)
{
    return BriefDateText::shortDateTime(date, zone, locale);
}

bool AdaptiveHistoryRows::Seen::sameAs(const HistoryRecord& record) const
{
    if (record.id != id || record.revisionID != revisionID || record.data.size() != data.size())
        return false;
    // The published list shares its bytes with the copy kept here until it is replaced.
    return record.data.constData() == data.constData() || record.data == data;
}

bool AdaptiveHistoryRows::same(const std::vector<HistoryRecord>& records) const
{
    // Without m_taken a first list that is empty would equal the empty m_seen and count as
    // unchanged.
    if (!m_taken || records.size() != m_seen.size())
        return false;
    for (std::size_t index = 0; index < records.size(); ++index) {
        if (!m_seen[index].sameAs(records[index]))
            return false;
    }
    return true;
}

// Example: after A, B, C comes A, B with a new revision, and D. A keeps its row, B and D are
// decoded, C is dropped; m_decodes grows by 1 and m_recordDecodes by 2.
bool AdaptiveHistoryRows::update(const std::vector<HistoryRecord>& records, const QTimeZone& zone)
{
    const bool zoneChanged = zone != m_zone;
    // Set before any row is formatted, since format() reads m_zone; the comparison above has to
    // come first.
    m_zone = zone;
    if (same(records)) {
        if (!zoneChanged)
            return false;
        for (Row& row : m_rows)
            format(row);
        return true;
    }
    m_taken = true;
    ++m_decodes;
    // What was decoded before, by record id, to be taken over where the record is unchanged.
    QHash<QUuid, std::size_t> seenAt;
    seenAt.reserve(qsizetype(m_seen.size()));
    for (std::size_t index = 0; index < m_seen.size(); ++index)
        seenAt.insert(m_seen[index].id, index);
    QHash<QUuid, std::size_t> rowAt;
    rowAt.reserve(qsizetype(m_rows.size()));
    for (std::size_t index = 0; index < m_rows.size(); ++index)
        rowAt.insert(m_rows[index].recordID, index);
    std::vector<Row> earlier = std::move(m_rows);
    std::vector<Seen> seenBefore = std::move(m_seen);
    m_rows.clear();
    m_rows.reserve(records.size());
    m_seen.clear();
    m_seen.reserve(records.size());
    for (const HistoryRecord& record : records) {
        Seen seen{record.id, record.revisionID, record.data, false};
        // 1. Unchanged since it was last taken: its row as it was, or nothing again.
        if (const auto before = seenAt.find(record.id); before != seenAt.end() && seenBefore[*before].sameAs(record)) {
            if (seenBefore[*before].shown) {
                // Both maps keep the last entry for a repeated id, so when that entry was shown,
                // rowAt leads to the row made from it.
                Row row = std::move(earlier[rowAt.value(record.id)]);
                if (zoneChanged)
                    format(row);
                m_rows.push_back(std::move(row));
                seen.shown = true;
            }
            // The same record twice in a list is taken over once, then decoded.
            seenAt.remove(record.id);
            m_seen.push_back(std::move(seen));
            continue;
        }
        // 2. New or changed: decoded now.
        ++m_recordDecodes;
        auto value = decode(record);
        if (value) {
            Row row{record.id, std::move(*value), {}, {}, {}, 0};
            // Folded here and not in format(), because a change of zone cannot alter it. A row
            // that is no note holds a preparation, the variant's only other type.
            row.searchText = folded(row.note() ? row.note()->text : row.preparation()->plan.recipe.name);
            format(row);
            m_rows.push_back(std::move(row));
            seen.shown = true;
        }
        // Records that gave no row are remembered too, so they are not decoded again while
        // unchanged and same() can compare position by position.
        m_seen.push_back(std::move(seen));
    }
    return true;
}

void AdaptiveHistoryRows::format(Row& row)
{
    if (const auto* note = row.note()) {
        row.dateText = formatted(note->evidenceDate);
        row.expiryText = note->expiresAt ? formatted(*note->expiresAt) : QString();
    } else {
        row.dateText = formatted(row.preparation()->createdAt);
    }
    // A new serial even if the texts come out equal; rows carried over without a zone change skip
    // this and keep theirs.
    row.serial = ++m_serial;
}

bool AdaptiveHistoryRows::matchesFolded(const Row& row, const QString& filter, const QString& foldedFilter) const
{
    if (filter.isEmpty())
        return true;
    if (row.searchText.contains(foldedFilter))
        return true;
    // Only a note's date is searched, and exactly as it is written.
    return row.note() && row.dateText.contains(filter, Qt::CaseSensitive);
}

bool AdaptiveHistoryRows::matches(const Row& row, const QString& filter) const
{
    return matchesFolded(row, filter, filter.isEmpty() ? QString() : folded(filter));
}

std::vector<std::size_t> AdaptiveHistoryRows::matching(const QString& filter) const
{
    // Folded once for the whole pass, not once per row.
    const QString foldedFilter = filter.isEmpty() ? QString() : folded(filter);
    std::vector<std::size_t> kept;
    kept.reserve(m_rows.size());
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        if (matchesFolded(m_rows[index], filter, foldedFilter))
            kept.push_back(index);
    }
    return kept;
}

} // namespace tarnwick
