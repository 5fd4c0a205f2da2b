#pragma once

#include "AdaptivePrep/HistoryRecord.h"
#include "AdaptivePrep/LocalHistoryItem.h"
#include "PreparationContract/PrepArtifactV2.h"
#include "Support/Instant.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <QByteArray>

#include <optional>
#include <variant>
#include <vector>

namespace tarnwick {

// The retained history as the history sheet lists it: each record decoded
// once, as a saved note or follow-up, else as a generated preparation, else
// left out; and the filter the user types over them. Decoded values are kept
// while their records stay the same (same id, revision and bytes), so
// filtering on every keystroke never decodes again and a newly published
// list decodes only the records that changed. Plain data: no widget, no
// display.
class AdaptiveHistoryRows final {
public:
    // What a record decoded as.
    using Value = std::variant<LocalHistoryItem, PrepArtifactV2>;

    struct Row {
        QUuid recordID; // the record's, the row's identity
        Value value;
        // A note: its evidence date formatted; a preparation: its creation date formatted.
        QString dateText;
        // A note's expiry formatted; empty when it has none.
        QString expiryText;
        // Case-folded under the locale: a note's text, a preparation's recipe name.
        QString searchText;
        // Changes whenever anything shown of the row may have changed: a row
        // with the same serial as before can keep what was drawn for it.
        quint64 serial = 0;

        const LocalHistoryItem* note() const { return std::get_if<LocalHistoryItem>(&value); }
        const PrepArtifactV2* preparation() const { return std::get_if<PrepArtifactV2>(&value); }
    };

    explicit AdaptiveHistoryRows(QTimeZone zone = QTimeZone::systemTimeZone(), QLocale locale = QLocale());

    // Takes the published history in its order. Nothing is decoded when it
    // is the list taken last; otherwise only records not seen before (by id,
    // revision and bytes) are. Another zone formats the dates again. True
    // when the rows changed.
    bool update(const std::vector<HistoryRecord>& records, const QTimeZone& zone);
    bool update(const std::vector<HistoryRecord>& records) { return update(records, m_zone); }

    // The records that decoded as a note or a preparation, in list order.
    const std::vector<Row>& rows() const { return m_rows; }
    // Whether the published list itself is empty: only then does the sheet
    // say there is no history. Records that decode as neither still count.
    bool historyEmpty() const { return m_seen.empty(); }
    // How many lists were taken as changed, and how many records decoded in
    // all, for tests of the reuse.
    int decodes() const { return m_decodes; }
    int recordDecodes() const { return m_recordDecodes; }

    // Whether `row` stays listed under `filter`, used exactly as typed: empty
    // matches all. A note when its text contains it case-insensitively under
    // the locale, or its formatted evidence date contains it exactly; a
    // preparation when its recipe name contains it case-insensitively. A
    // note's kind, status and a preparation's dates and mode never match.
    bool matches(const Row& row, const QString& filter) const;
    // Indexes into `rows()` of those `filter` keeps, in order.
    std::vector<std::size_t> matching(const QString& filter) const;
    // The same for a filter folded once by `folded` (the sheet folds it once per keystroke).
    bool matchesFolded(const Row& row, const QString& filter, const QString& foldedFilter) const;

    // A record's payload as a note, else as a preparation; none for anything
    // else. Parses the JSON once for both tries.
    static std::optional<Value> decode(const HistoryRecord& record);
    // Full case folding under `locale`, composed: both sides of a
    // case-insensitive comparison go through it.
    static QString folded(const QString& text, const QLocale& locale);
    // The platform's short date and time of `date` in `zone` and `locale`.
    static QString formatted(Instant date, const QTimeZone& zone, const QLocale& locale);

    QString folded(const QString& text) const { return folded(text, m_locale); }
    QString formatted(Instant date) const { return formatted(date, m_zone, m_locale); }
    const QLocale& locale() const { return m_locale; }
    const QTimeZone& timeZone() const { return m_zone; }

private:
    // The identity of one record taken: enough to tell it changed.
    struct Seen {
        QUuid id;
        QUuid revisionID;
        QByteArray data; // shares the published bytes; compared by pointer first
        bool shown = false; // decoded as a row

        bool sameAs(const HistoryRecord& record) const;
    };

    bool same(const std::vector<HistoryRecord>& records) const;
    void format(Row& row);

    QTimeZone m_zone;
    QLocale m_locale;
    std::vector<Seen> m_seen;
    bool m_taken = false;
    int m_decodes = 0;
    int m_recordDecodes = 0;
    quint64 m_serial = 0;
    std::vector<Row> m_rows;
};

} // namespace tarnwick
