/*
 * Lays out a window-modal dialog in one pass, in its constructor, from a snapshot and a list of
 * source IDs. The heading and the Done button stay put while the notice and the sources scroll
 * between them. What was built for a source is recorded in an Entry, whose null pointers tell
 * which optional parts it lacks. Opening an address is handed to the callback in m_openLink, and
 * the sheet itself stays open when that happens.
 */
#include "PrepViews/MorningSourcesSheet.h"

#include "PrepViews/MorningSurfaceStyle.h"
#include "Support/LinkSafety.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Plain text is set before the text itself, so markup in a source, such as a b tag, appears as
// typed; QLabel would otherwise detect and render it.
QLabel* sheetLabel(const QString& text, const QFont& font, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(parent); // owned by parent
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(font);
    // A palette role rather than a fixed colour lets secondary text follow the sheet's palette.
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

MorningSourcesSheet::MorningSourcesSheet(const MorningContentSnapshot& snapshot, const QStringList& selection,
    OpenBriefLink openLink, QWidget* parent)
    : QDialog(parent)
    , m_openLink(std::move(openLink))
{
    setWindowTitle(QStringLiteral("Sources"));
    setWindowModality(Qt::WindowModal);
    // Must come before the link colour is read from palette() further down, so that the colour is
    // the sheet's own.
    MorningSurfaceStyle::applySheetPalette(*this);
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this); // owned by this
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(sheetLabel(QStringLiteral("Sources"), TimelineTypeface::systemFont(TextStyle::title2), false, this));

    auto* scroll = new QScrollArea(this); // owned by this
    // The list follows the width of the viewport, which is what makes the long labels wrap instead
    // of running out sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(400);
    // The surface's faint thumb, not the style's light bar, on the dark sheet.
    scroll->setVerticalScrollBar(new MorningScrollBar(scroll)); // owned by the scroll area
    auto* list = new QWidget(scroll); // owned by the scroll area
    auto* stack = new QVBoxLayout(list); // owned by the list
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    const QFont body = TimelineTypeface::systemFont(TextStyle::body);
    const QFont caption = TimelineTypeface::systemFont(TextStyle::caption);
    m_notice = sheetLabel(snapshot.sourceNotice, body, true, list);
    stack->addWidget(m_notice);
    // The brief's order, each source once, whatever the selection's order.
    for (const auto& source : snapshot.sources) {
        // With sources a, b, c and the selection c, a, c, the entries are a and c. A selected ID
        // that no source carries is passed over silently.
        if (!selection.contains(source.id))
            continue;
        Entry entry{.id = source.id};
        entry.title = sheetLabel(source.title, TimelineTypeface::systemFont(TextStyle::headline), false, list);
        stack->addWidget(entry.title);
        if (!source.relatedItems.isEmpty()) {
            entry.supports = sheetLabel(QStringLiteral("Supports: ") + source.relatedItems.join(QStringLiteral("; ")), caption, true, list);
            stack->addWidget(entry.supports);
        }
        entry.text = sheetLabel(source.text, body, false, list);
        MorningSurfaceStyle::makeSelectable(*entry.text);
        stack->addWidget(entry.text);
        entry.identifier = sheetLabel(source.id, caption, true, list);
        stack->addWidget(entry.identifier);
        // A source without an address gets neither open nor address; one with an address gets
        // exactly one of the two.
        if (source.url) {
            const QUrl url = *source.url;
            if (LinkResolver::safeHTTPS(url)) {
                entry.open = new MorningTextButton(QStringLiteral("Open source"), false, list); // owned by the list
                entry.open->setTextColor(palette().color(QPalette::Link));
                // The button's words don't say where it leads, so the full address is given here.
                entry.open->setToolTip(url.toString());
                stack->addWidget(entry.open, 0, Qt::AlignLeft);
                // The handler keeps its own copy of the address, as the snapshot may be gone by
                // then. With an empty callback the click does nothing.
                connect(entry.open, &QAbstractButton::clicked, this, [this, url] {
                    if (m_openLink)
                        m_openLink(url);
                });
            } else {
                // Never a link: the address is only there to read and copy.
                entry.address = sheetLabel(url.toString(), caption, true, list);
                MorningSurfaceStyle::makeSelectable(*entry.address);
                stack->addWidget(entry.address);
            }
        }
        m_entries.push_back(entry);
    }
    // Takes up spare height, so a short list stays at the top instead of spreading out.
    stack->addStretch(1);
    // The list's layout has to be in place before this call, or the scroll area would not show the
    // list properly.
    scroll->setWidget(list);
    column->addWidget(scroll);

    auto* buttons = new QHBoxLayout; // owned by the column
    buttons->addStretch(1);
    m_done = new MorningTextButton(QStringLiteral("Done"), true, this); // owned by this
    m_done->setDefault(true);
    buttons->addWidget(m_done);
    column->addLayout(buttons);
    // Escape and closing the window also go through reject, so finished reports the same result
    // whichever way the sheet ends.
    connect(m_done, &QAbstractButton::clicked, this, &QDialog::reject);
}

} // namespace tarnwick
