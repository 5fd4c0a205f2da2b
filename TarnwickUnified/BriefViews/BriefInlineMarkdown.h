#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace tarnwick {

// The Markdown of a brief's item text, read inline only. Item text is an
// assistant's output or a file the user may share, so this reader knows a
// deliberately small part of the syntax and the caller decides what a link
// may become. Pure; any thread.
namespace BriefInlineMarkdown {

// A stretch of text with one set of inline styles.
struct Run {
    QString text;
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    std::optional<QString> link; // the destination as written, of any scheme; absent: not a link

    bool operator==(const Run&) const = default;
};

// Reads emphasis (* and _), strong emphasis (** and __), code spans, inline
// links "[text](destination "title")", autolinks "<scheme:…>", backslash
// escapes and character references, with the delimiter rules of CommonMark.
// An image "![alt](…)" reads as its alt text and links nothing. Everything
// else stays text exactly as written, whitespace and line breaks included:
// block markers ("# ", "> ", "- ", "1. "), HTML tags, unmatched delimiters.
// Absent when the text is too tangled to read in linear time; the caller
// then shows it unread.
std::optional<std::vector<Run>> read(const QString& text);

} // namespace BriefInlineMarkdown

} // namespace tarnwick
