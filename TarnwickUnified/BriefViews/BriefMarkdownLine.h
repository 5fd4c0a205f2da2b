#pragma once

// One line of brief Markdown with its bracketed source tags as chips:
//   auto* line = new BriefMarkdownLine(QStringLiteral("Budget is final [calendar]"), openLink, parent);
// `openLink` is the reading panel's checked opener; every link of the line goes to it.

#include "BriefViews/BriefLinkOpener.h"

#include <QString>
#include <QStringList>
#include <QWidget>

namespace tarnwick {

class BriefMarkdownText;
class SourceTagFlow;

// The line's text without its tags, in the callout font, then the first five
// tags as chips. A tag is the text between a pair of square brackets that is
// not a link's text (no "(" right after "]") and not a task box (only blanks,
// or a lower-case "x"). Main thread.
class BriefMarkdownLine final : public QWidget {
    Q_OBJECT
public:
    static constexpr int shownTagLimit = 5;

    BriefMarkdownLine(const QString& markdown, OpenBriefLink openLink, QWidget* parent = nullptr);

    // The tags in order of appearance, as written (not trimmed), repeats kept.
    static QStringList sourceTags(const QString& line);
    // The line without every "[tag]" of `tags`, trimmed of spaces and tabs.
    static QString textWithoutTags(const QString& line, const QStringList& tags);

    const QStringList& tags() const { return m_tags; }
    // Absent when the line is only tags.
    BriefMarkdownText* text() const { return m_text; }
    // Absent when the line has no tags.
    SourceTagFlow* chips() const { return m_chips; }

private:
    QStringList m_tags;
    BriefMarkdownText* m_text = nullptr;
    SourceTagFlow* m_chips = nullptr;
};

} // namespace tarnwick
