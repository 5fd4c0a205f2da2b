#pragma once

#include <QString>

namespace tarnwick::NotificationBody {

// What a notification server takes in a body: plain text, or the small
// markup of servers that list "body-markup" among their capabilities (bold,
// italic and underline; "&", "<" and ">" written as entities).
enum class Format { plain, markup };

// `markdown` read as CommonMark with the GitHub extensions and no HTML, as
// the server shows it: the text without its syntax (list markers, emphasis
// marks, link targets; an image is its alt text), block by block on lines of
// their own; in markup, strong text is bold, emphasis italic, and what
// Qt's reader underlines ("_text_") underlined. A link keeps
// only its text, so that a body never carries an address that a click would
// follow; so does one whose address the prompt cleaner replaced with
// "[link omitted]". The brief's source tags ("[calendar]") are dropped.
// Reads through Qt's text document, so it needs the GUI application.
QString fromMarkdown(const QString& markdown, Format format);

} // namespace tarnwick::NotificationBody
