/*
 * Turns styled runs into the content of a text document and opens the links in it. Each run is
 * inserted with a format computed from that run alone, so no style carries over to the next. Links
 * are checked when they are opened, not when they are inserted.
 */
#include "MeetingDetailViews/DescriptionDocument.h"

#include "MeetingJoin/LinkResolver.h"

#include <QColor>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QTextCursor>

namespace tarnwick {

namespace {

const QColor descriptionColor{0xCC, 0xD5, 0xEB};
const QColor linkColor{0x9F, 0xC7, 0xFF};

} // namespace

void DescriptionDocument::setStyledText(const StyledText& text)
{
    clear();
    QTextCursor cursor(this);
    for (const StyledRun& run : text)
        cursor.insertText(run.text, charFormat(run));
}

QTextCharFormat DescriptionDocument::charFormat(const StyledRun& run)
{
    QTextCharFormat format;
    format.setForeground(descriptionColor);
    if (run.intent.testFlag(InlinePresentationIntent::stronglyEmphasized))
        format.setFontWeight(QFont::Bold);
    if (run.intent.testFlag(InlinePresentationIntent::emphasized))
        format.setFontItalic(true);
    if (run.intent.testFlag(InlinePresentationIntent::strikethrough))
        format.setFontStrikeOut(true);
    if (run.intent.testFlag(InlinePresentationIntent::code)) {
        format.setFontFixedPitch(true);
        format.setFontFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
    }
    if (run.underline) {
        format.setFontUnderline(true);
        format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    }
    // Comes last so that the link colour replaces the description colour set at the top; weight,
    // slant and underline are kept.
    if (run.link) {
        format.setAnchor(true);
        format.setAnchorHref(run.link->toString(QUrl::FullyEncoded));
        format.setForeground(linkColor);
    }
    return format;
}

bool DescriptionDocument::openLink(const QUrl& link)
{
    if (!LinkResolver::safeHTTPS(link))
        return false;
    return QDesktopServices::openUrl(link);
}

// Answers each request with an empty value and does not fall back to the base class, which can
// read local files.
QVariant DescriptionDocument::loadResource(int, const QUrl&)
{
    return {};
}

} // namespace tarnwick
