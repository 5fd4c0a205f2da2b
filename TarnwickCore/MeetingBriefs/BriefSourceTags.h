#pragma once

#include <QString>
#include <QStringList>

namespace tarnwick {

// The bracketed source tags of one line of brief Markdown, and the line the
// reading views show without them:
//   const QStringList tags = BriefSourceTags::in(line);
//   const QString shown = BriefSourceTags::removed(line, tags);
// A tag is the text between a pair of square brackets that is not a link's
// text (no "(" right after "]") and not a task box (only blanks, or a
// lower-case "x").
struct BriefSourceTags {
    // In order of appearance, as written (not trimmed), repeats kept.
    static QStringList in(const QString& line);
    // The line without every "[tag]" of `tags`, trimmed of spaces and tabs.
    static QString removed(const QString& line, const QStringList& tags);
};

} // namespace tarnwick
