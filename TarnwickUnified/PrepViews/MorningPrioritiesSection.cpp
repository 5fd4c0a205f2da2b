/*
 * Builds the part of the morning brief that lists priorities and the row for its open loop, both
 * made once from snapshot items. The constructors copy the texts and source IDs they need into
 * labels and click handlers, so the items need not outlive construction. Later calls to
 * applyMetrics change fonts and row padding but neither text nor the number of rows. Clicks in
 * either widget end in its sourcesRequested signal, carrying the IDs of the item concerned;
 * showing the sources is left to the receiver.
 */
#include "PrepViews/MorningPrioritiesSection.h"

#include "MeetingDetailViews/PanelFocusRing.h"
#include "MorningBrief/MorningSurfaceText.h"
#include "PrepViews/MorningSurfaceStyle.h"
#include "TimelineViews/TimelineSymbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tarnwick {

// The section is a column of heading, hairline and then a row and a hairline for each shown
// priority. The row padding is missing until applyMetrics has run, as it depends on the panel's
// metrics.
MorningPrioritiesSection::MorningPrioritiesSection(const std::vector<MorningContentSnapshot::Item>& priorities, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this); // owned by this
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_heading = MorningSurfaceStyle::label(QStringLiteral("Your priorities"), MorningSurfaceStyle::foreground(), this);
    m_heading->setContentsMargins(0, 8, 0, 8);
    column->addWidget(m_heading);
    column->addWidget(new MorningHairline(Qt::Horizontal, this)); // owned by this
    // Five priorities give 3 rows, one gives 1, and an empty list gives 0, which leaves the
    // heading and its hairline standing alone.
    const int count = std::min<int>(shownPriorities, int(priorities.size()));
    for (int index = 0; index < count; ++index) {
        const auto& priority = priorities[std::size_t(index)];
        Row row;
        row.row = new QWidget(this); // owned by this
        auto* line = new QHBoxLayout(row.row); // owned by the row
        line->setSpacing(12);
        // Index 0 becomes number 1 and takes the accent colour; the rows after it share the
        // quieter laterPriority colour.
        row.number = MorningSurfaceStyle::label(MorningSurfaceText::priorityNumber(index + 1),
            index == 0 ? MorningSurfaceStyle::accent() : MorningSurfaceStyle::laterPriority(), row.row);
        // The fixed width makes the titles start at the same x, however wide the digits are.
        row.number->setFixedWidth(30);
        row.number->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        line->addWidget(row.number, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout; // owned by the row's layout
        texts->setSpacing(5);
        row.title = MorningSurfaceStyle::label(priority.title, MorningSurfaceStyle::foreground(), row.row, true);
        row.text = MorningSurfaceStyle::spacedLabel(priority.text, MorningSurfaceStyle::ink(), row.row);
        texts->addWidget(row.title);
        texts->addWidget(row.text);
        line->addLayout(texts, 1);
        row.sources = new MorningSymbolButton(QStringLiteral("doc.text"), 13, 28, row.row); // owned by the row
        row.sources->setLabel(QStringLiteral("Sources for ") + priority.title);
        // A priority without sources keeps its button, so the rows stay aligned, but a disabled
        // button emits no clicked and no empty list is requested from here.
        row.sources->setEnabled(!priority.sourceIDs.isEmpty());
        MorningSurfaceStyle::setColor(*row.sources, MorningSurfaceStyle::ink());
        line->addWidget(row.sources, 0, Qt::AlignTop);
        // The IDs are captured by value because the reference to the priority may be dead by the
        // time of the click.
        connect(row.sources, &QAbstractButton::clicked, this,
            [this, ids = priority.sourceIDs] { Q_EMIT sourcesRequested(ids); });
        column->addWidget(row.row);
        column->addWidget(new MorningHairline(Qt::Horizontal, this)); // owned by this
        // Row holds plain pointers that own nothing; the widgets belong to their Qt parents, so
        // copying the struct is harmless.
        m_rows.push_back(row);
    }
}

// Works through the pointers kept in m_rows, so it can run again whenever the metrics change.
// Titles use the heading's size and weight, and a padding of 10.5 rounds to 11.
void MorningPrioritiesSection::applyMetrics(const MorningBriefLayoutMetrics& metrics)
{
    m_heading->setFont(TimelineTypeface::systemFont(metrics.headingSize(), FontWeight::medium));
    const int padding = qRound(metrics.priorityRowPadding());
    for (const Row& row : m_rows) {
        row.row->layout()->setContentsMargins(0, padding, 0, padding);
        row.number->setFont(TimelineTypeface::systemFont(metrics.priorityNumberSize(), FontWeight::medium));
        row.title->setFont(TimelineTypeface::systemFont(metrics.headingSize(), FontWeight::medium));
        row.text->setFont(TimelineTypeface::systemFont(metrics.bodySize()));
    }
}

// The button never sets its own text. The child label shows it, and the layout around that label
// supplies the button's size hint and its height for a given width.
MorningWrappingButton::MorningWrappingButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Needed because the button's own text() stays empty, which would leave assistive tools
    // without a name for it.
    setAccessibleName(text);
    auto* layout = new QVBoxLayout(this); // owned by this
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = MorningSurfaceStyle::spacedLabel(text, MorningSurfaceStyle::foreground(), this);
    // Presses over the label go to the button beneath, so the whole text can be clicked.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Draws just the focus ring, as the label paints the text itself. A 200 by 40 button gets a ring
// rectangle from 0.5, 0.5 to 199.5, 39.5, which keeps a stroke one pixel wide inside the widget
// instead of cutting off its outer half.
void MorningWrappingButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hasFocus())
        PanelFocusRing::paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4);
}

// Symbol, caption and divider keep fixed widths and the evidence button takes the rest of the row;
// top alignment keeps them level with its first line when the text wraps.
MorningOpenLoopRow::MorningOpenLoopRow(const MorningContentSnapshot::Item& openLoop, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this); // owned by this
    row->setContentsMargins(0, 12, 0, 12);
    row->setSpacing(15);
    m_symbol = new QLabel(this); // owned by this
    m_symbol->setFixedSize(18, 18);
    m_symbol->setPixmap(QPixmap::fromImage(TimelineSymbols::image(QStringLiteral("stopwatch"), 16, MorningSurfaceStyle::foreground())));
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    m_label = MorningSurfaceStyle::label(QStringLiteral("OPEN LOOP"), MorningSurfaceStyle::ink(), this);
    m_label->setFixedWidth(65);
    m_label->setAlignment(Qt::AlignCenter);
    row->addWidget(m_label, 0, Qt::AlignTop);
    row->addWidget(new MorningHairline(Qt::Vertical, this, 28), 0, Qt::AlignTop); // owned by this
    auto* evidence = new MorningWrappingButton(openLoop.text, this); // owned by this
    evidence->setToolTip(QStringLiteral("Evidence for ") + openLoop.title);
    // The member is kept as the base class, which suffices for clicks, while m_text points at the
    // label inside the button so that applyMetrics can set its font.
    m_evidence = evidence;
    m_text = &evidence->label();
    row->addWidget(evidence, 1, Qt::AlignTop);
    // The button is enabled whatever the item holds, so a receiver must expect that the list of
    // IDs can be empty.
    connect(evidence, &QAbstractButton::clicked, this, [this, ids = openLoop.sourceIDs] { Q_EMIT sourcesRequested(ids); });
}

void MorningOpenLoopRow::applyMetrics(const MorningBriefLayoutMetrics& metrics)
{
    m_label->setFont(TimelineTypeface::systemFont(metrics.smallTextSize()));
    m_text->setFont(TimelineTypeface::systemFont(metrics.bodySize()));
}

} // namespace tarnwick
