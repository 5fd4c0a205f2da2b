#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

namespace tarnwick {

// What one source label of an agenda item stands for: the item's lines that
// cite it and the safe web links given for it.
struct BriefAgendaSourceContext {
    QString label;
    QString topic; // the item's title, or "Agenda item"
    QStringList paragraphs;
    QList<QUrl> links; // https only, each once, in order of first occurrence

    // The writer's own proposal or inference, not a retrieved fact. Exact
    // labels: "Suggestion" is not one.
    bool isSuggestion() const;

    bool operator==(const BriefAgendaSourceContext&) const = default;
};

// One top-level bullet of a brief's agenda section, with its nested bullets
// as details. Source labels are bracketed texts: bare ("[calendar]"), or the
// label of a Markdown link, which counts as a reference only when it names
// Slack or Granola.
struct BriefAgendaItem {
    std::optional<QString> title; // absent: the first line opens with no bold lead
    QString summary;              // the first line without bold lead and bare labels
    QStringList details;          // nested lines without bare labels; empty ones kept
    QStringList references;       // cited labels, each once, in order of first occurrence
    QString raw;                  // the first line, then "  - " and each detail, one a line

    // The items of an agenda section in order; never fails. Headings and
    // blank lines neither start nor end an item; a line without a marker
    // continues the line before it.
    static std::vector<BriefAgendaItem> parse(const QString& agenda);
    // The line without its bare source labels (Markdown links stay), trimmed.
    static QString displayText(const QString& line);

    // Absent when the item does not cite the label exactly.
    std::optional<BriefAgendaSourceContext> context(const QString& label) const;

    bool operator==(const BriefAgendaItem&) const = default;
};

} // namespace tarnwick
