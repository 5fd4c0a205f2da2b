/*
 * Builds a modal dialog from a context it keeps: headings on top, the citing paragraphs in a
 * scroll area, a note when one applies, and a bottom row with the link buttons beside Done. The
 * widgets are created once, in the constructor, and the static helpers derive the wording from the
 * context. Paragraph links and link buttons share the stored opener, while Done and Return both
 * end the dialog through accept.
 */
#include "BriefViews/BriefAgendaSourceView.h"

#include "BriefViews/BriefChromeButton.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefMarkdownText.h"
#include "BriefViews/BriefPlainLabel.h"
#include "BriefViews/SourceTagFlow.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Tall enough for a few paragraphs, scrolling beyond them.
class AgendaSourceParagraphScroller final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Replaces just the preferred height. Together with the limits set in the constructor, the
    // area asks for 160 and can be laid out between 70 and 260.
    QSize sizeHint() const override
    {
        return {QScrollArea::sizeHint().width(), BriefAgendaSourceView::idealScrollHeight};
    }
};

QLabel* agendaSourcePlainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    return makePlainBriefLabel(text, font, color, parent);
}

QFrame* agendaSourceDivider(QWidget* parent)
{
    // The line is a plain frame one unit high, painted by filling its background; the colour
    // therefore goes into the Window role and needs auto-fill switched on.
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, BriefChromeColors::withOpacity(BriefChromeColors::primary(palette), 0.12));
    line->setPalette(palette);
    return line;
}

} // namespace

// Both arguments are moved into members first, so the body has to read m_context and m_openLink;
// the parameters no longer hold the values.
BriefAgendaSourceView::BriefAgendaSourceView(BriefAgendaSourceContext context, OpenBriefLink openLink,
                                             QWidget* parent)
    : QDialog(parent), m_context(std::move(context)), m_openLink(std::move(openLink))
{
    // Qt applies a change of modality when a window is next shown, so this belongs before the
    // dialog opens.
    setWindowModality(Qt::WindowModal);
    // The sheet wears the reader's palette, which a window does not inherit.
    setAttribute(Qt::WA_WindowPropagation);
    if (parent)
        setPalette(parent->palette());
    setWindowTitle(QStringLiteral("Source context"));
    setAutoFillBackground(true);

    // Read after the parent's palette has been applied, since the text and divider colours below
    // are derived from it.
    const QPalette palette = this->palette();
    const QColor secondary = BriefChromeColors::secondary(palette);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(14);

    // Title, label and topic.
    stack->addWidget(agendaSourcePlainLabel(QStringLiteral("Source context"),
                                            TimelineTypeface::systemFont(TextStyle::title2, FontWeight::semibold),
                                            BriefChromeColors::primary(palette), this));
    stack->addWidget(agendaSourcePlainLabel(labelLine(m_context), TimelineTypeface::systemFont(TextStyle::headline),
                                            BriefChromeColors::primary(palette), this));
    stack->addWidget(agendaSourcePlainLabel(m_context.topic, TimelineTypeface::systemFont(TextStyle::callout),
                                            secondary, this));
    stack->addWidget(agendaSourceDivider(this));
    stack->addWidget(agendaSourcePlainLabel(QStringLiteral("From the generated agenda"),
                                            TimelineTypeface::systemFont(TextStyle::caption), secondary, this));

    // The citing paragraphs, scrolling past a few.
    auto* scroller = new AgendaSourceParagraphScroller(this);
    scroller->setMinimumHeight(minimumScrollHeight);
    scroller->setMaximumHeight(maximumScrollHeight);
    // The inner widget follows the viewport's width, so with the horizontal bar switched off the
    // paragraphs are laid out to that width and overflow goes downwards.
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->viewport()->setAutoFillBackground(false);
    auto* paragraphs = new QWidget(scroller);
    paragraphs->setAutoFillBackground(false);
    auto* paragraphStack = new QVBoxLayout(paragraphs);
    paragraphStack->setContentsMargins(0, 0, 0, 0);
    paragraphStack->setSpacing(12);
    for (const QString& paragraph : m_context.paragraphs) {
        auto* text = new BriefMarkdownText(paragraph, m_openLink, paragraphs);
        text->setTextFont(TimelineTypeface::systemFont(TextStyle::callout));
        paragraphStack->addWidget(text);
    }
    // Takes up spare height, so a single short paragraph stays at the top instead of being spread
    // over the area.
    paragraphStack->addStretch(1);
    // Called once the layout is in place, as QScrollArea requires for the widget to be sized and
    // shown properly. The scroll area then owns the widget.
    scroller->setWidget(paragraphs);
    stack->addWidget(scroller);

    if (const auto note = footnote(m_context))
        stack->addWidget(agendaSourcePlainLabel(*note, TimelineTypeface::systemFont(TextStyle::caption), secondary, this));

    // The link buttons, then "Done".
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* linkRow = new QWidget(this);
    auto* links = new SourceTagFlow(6, linkRow);
    // Holds one title per link in the same order, which is what makes titles[i] valid in the loop.
    const QStringList titles = linkTitles(m_context);
    for (qsizetype i = 0; i < m_context.links.size(); ++i) {
        // A copy, because the click handler captures it and runs long after this loop has ended.
        const QUrl url = m_context.links[i];
        auto* button = new BriefChromeButton(titles[i], BriefChromeButtonStyle{}, linkRow);
        button->setToolTip(url.toString());
        button->setAccessibleDescription(url.toString());
        connect(button, &QAbstractButton::clicked, this, [this, url] {
            // Calling an empty std::function-like opener would fail, so without one a click does
            // nothing.
            if (m_openLink)
                m_openLink(url);
        });
        links->addWidget(button);
        m_linkButtons.push_back(button);
    }
    // The stretch of 1 gives the link row all the spare width. The row is added even when there
    // are no links, which keeps Done at the trailing edge.
    buttons->addWidget(linkRow, 1, Qt::AlignBottom);
    m_done = new BriefChromeButton(QStringLiteral("Done"), BriefChromeButtonStyle{}, this);
    connect(m_done, &QAbstractButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_done, 0, Qt::AlignBottom);
    stack->addLayout(buttons);
}

QString BriefAgendaSourceView::labelLine(const BriefAgendaSourceContext& context)
{
    return context.isSuggestion() ? QStringLiteral("Suggested discussion point") : context.label;
}

std::optional<QString> BriefAgendaSourceView::footnote(const BriefAgendaSourceContext& context)
{
    // Tested before the links, so a suggestion without links gets this wording rather than the one
    // about a named source. A cited label with at least one link gets no note.
    if (context.isSuggestion())
        return QStringLiteral("This is a suggested question, without a cited source.");
    if (context.links.isEmpty())
        return QStringLiteral("The draft names this source but did not include a direct link.");
    return std::nullopt;
}

QStringList BriefAgendaSourceView::linkTitles(const BriefAgendaSourceContext& context)
{
    QStringList titles;
    // One link gives "Open source"; three give "Open source 1", "Open source 2" and "Open source
    // 3". No links give an empty list, and so no buttons.
    for (qsizetype i = 0; i < context.links.size(); ++i)
        titles.append(context.links.size() < 2 ? QStringLiteral("Open source")
                                               : QStringLiteral("Open source %1").arg(i + 1));
    return titles;
}

void BriefAgendaSourceView::keyPressEvent(QKeyEvent* event)
{
    // "Done" is the default action wherever the focus is.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace tarnwick
