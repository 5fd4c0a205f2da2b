#pragma once

// The links a Markdown reader makes of a brief, as the brief views' reader
// makes them:
//   if (!BriefMarkdownLinks::onlySafeHTTPS(body)) return rejected;
// Read by md4c, the parser behind Qt's `QTextDocument::setMarkdown`, with the
// flags the views render with, so what is judged here is what a reader
// shows, saves and copies, whatever form the Markdown wrote it in.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarnwick {

struct BriefMarkdownLinks {
    enum class Kind { anchor, image };
    struct Link {
        Kind kind = Kind::anchor;
        // Absent: written with a character reference or a NUL, which each
        // reader decodes its own way (Qt keeps "&#106;" as written, a web
        // page reads "j").
        std::optional<QString> target;

        friend bool operator==(const Link&, const Link&) = default;
    };

    // Qt's `MarkdownDialectGitHub | MarkdownNoHTML` as md4c's flags: the GitHub
    // extensions, underline, and HTML read as text.
    static constexpr unsigned readerFlags = 0x4F6C;

    // Every anchor and image of the document, in order.
    std::vector<Link> links;
    // The text holds HTML that a reader taking HTML would read as such.
    bool rawHTML = false;

    // Absent when the parser gives up (it runs out of memory).
    static std::optional<BriefMarkdownLinks> read(const QString& markdown);

    // The pieces of `markdown` the brief views render on their own: each
    // line, each "## " section and the whole without their source tags (the
    // reading body's lines), and the heading, summary, details and source
    // paragraphs of every agenda item of the whole and of each section (the
    // agenda rows and their source sheet). Cutting a tag or a bold lead can
    // join what the whole kept apart, an autolink or a code span's end.
    static QStringList shownPieces(const QString& markdown);

    // No raw HTML, and every anchor and image a safe https link, in the
    // whole and in every one of its `shownPieces`.
    static bool onlySafeHTTPS(const QString& markdown);
};

} // namespace tarnwick
