#pragma once

#include "BriefViews/CompactBriefOptions.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "Support/Instant.h"

#include <QColor>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class BriefDocumentWriter;

// One run of text with its character format, ready to be inserted.
struct BriefTextRun {
    QString text;
    QTextCharFormat format;
};

// Turns a reader document into the read-only, selectable text every brief is
// read in. It keeps nothing between calls: equal inputs (with the same locale
// and time zone) give equal documents. Main thread, as it makes fonts.
//
// Two presentations. The full reader (no compact options): kicker, title, a
// meta line with the reading time flush right, a state notice, the sections,
// one line of sources and the update line. The compact document: a one-line
// meta line, the participation row, fewer notices, the sections with their
// less important items behind disclosure rows, a source list that opens, and
// no final line feed.
//
// How the text is made, for whoever reads it back:
// - Every paragraph is one or more blocks with a minimum line height of 21.
//   The gap between two blocks is the larger of the first one's spacing after
//   (its bottom margin) and the second one's spacing before, never their sum;
//   the layout collapses adjacent margins to the larger, so a block's top
//   margin holds the whole gap it asks for.
// - Links are anchors whose hrefs are `BriefLink` texts. Item text becomes a
//   web link only for a safe https address (`LinkResolver::safeHTTPS`), the
//   one underlined kind of link; any other Markdown link stays plain text.
// - Tool tips are the plain text itself; the text view shows them as plain
//   text, so calendar or assistant text never becomes markup that loads a file.
// - Badges, quote rules and source rules are `BriefTextProperty` colours.
// - The document loads no resource, and no image or HTML of a brief reaches it.
namespace BriefReaderAttributedDocument {

using Item = MeetingBriefReaderDocument::Item;
using Section = MeetingBriefReaderDocument::Section;
using Source = MeetingBriefReaderDocument::Source;
using Annotation = MeetingBriefReaderDocument::Annotation;

// `width` is the usable line width in points: the right tab stops end there,
// and the meta line and section labels are measured against it. The document
// comes with no margin and that text width.
std::unique_ptr<QTextDocument> build(const MeetingBriefReaderDocument& document, Instant now, bool dark,
                                     bool increasedContrast, const std::optional<CompactBriefOptions>& compact,
                                     double width);

// One item text with its inline Markdown as runs: 14-point text in `color`,
// semibold where strong, italic where emphasised or when `italic` is set,
// 13-point monospaced code. A link is kept only for a safe https address:
// underlined, with the address as its tool tip. Text the reader cannot read
// is one plain run. No paragraph format; the caller closes the block.
std::vector<BriefTextRun> inlineText(const QString& text, const QColor& color, bool italic);
// The same with the writer's fonts and the formats it has made.
std::vector<BriefTextRun> inlineText(const QString& text, const QColor& color, bool italic, BriefDocumentWriter& writer);

// The colour of an item's label and bullet, by its lowercased label; the
// participation role uses that of "Consider". Contrast does not change it.
QColor accentColor(const std::optional<QString>& label, bool dark);

// The positions in [start, end) of items that are not inline leads, empty
// bodies counted.
std::vector<int> nonLeadItemIndices(const std::vector<Item>& items, std::size_t start, std::size_t end);

// The items of all sections in order.
std::vector<const Item*> allItems(const std::vector<Section>& sections);
// Whether every item has exactly `annotation` (absent matches only absent);
// true for no items.
bool allItemsHaveAnnotation(const std::vector<const Item*>& items, std::optional<Annotation> annotation);
bool allItemsHaveAnnotation(const std::vector<Item>& items, std::optional<Annotation> annotation);

// The first position in `sources` of the source with `id`.
std::optional<int> sourceIndex(const QString& id, const std::vector<Source>& sources);

// " · " and the text.
QString middleDotPrefixed(const QString& text);

// The source's address when it is a safe https link; absent otherwise.
std::optional<QUrl> safeURL(const Source& source);

// Appends one disclosure row at `cursor`, which stands at the start of an
// empty block: "›" (shut) or "⌄" (open, when the options list `id` as
// expanded), two spaces and `label`, linked to `BriefLink::detail(id)`.
// `trailingSpacing` is the spacing after the block before; it becomes 8.
void appendDisclosureRow(QTextCursor& cursor, const QString& id, const QString& label, const QColor& lineBreakColor,
                         const std::optional<CompactBriefOptions>& compact, const QColor& labelColor,
                         double spacingBefore, double& trailingSpacing);

// Appends the gap before a citation badge: a no-break space in the 11-point
// font, 3 points wider.
void appendCitationGap(QTextCursor& cursor, const QColor& color);

} // namespace BriefReaderAttributedDocument

} // namespace tarnwick
