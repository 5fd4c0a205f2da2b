/*
 * Draws the list of meetings worth preparing for, with one pressable row per meeting and a
 * hairline after it. The section compares the event IDs it is given with those it last showed,
 * rebuilds its rows when they differ, and then hands the rows their letter and time. Hover and
 * keyboard focus are written to the MorningSurfaceState that the rows share, and its highlight
 * signal makes them repaint. A press goes to MorningEventActions::prepare. Sizes and fonts arrive
 * separately through applyMetrics.
 */
#include "PrepViews/MorningPreparationRows.h"

#include "MeetingDetailViews/PanelFocusRing.h"
#include "PrepViews/MorningEventActions.h"
#include "PrepViews/MorningSurfaceState.h"
#include "PrepViews/MorningSurfaceStyle.h"
#include "TimelineViews/TimelineSymbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace tarnwick {

MorningLetterBadge::MorningLetterBadge(QWidget* parent)
    : QWidget(parent)
{
    // Holds this size until applyMetrics takes the side from the metrics.
    setFixedSize(18, 18);
}

void MorningLetterBadge::setLetter(const QString& letter)
{
    if (m_letter == letter)
        return;
    m_letter = letter;
    // The letter is painted, not held in a label, so assistive tools get it from the accessible
    // name.
    setAccessibleName(letter);
    update();
}

void MorningLetterBadge::applyMetrics(const MorningBriefLayoutMetrics& metrics)
{
    const int side = qRound(metrics.letterBadgeSide());
    setFixedSize(side, side);
    setFont(TimelineTypeface::systemFont(metrics.preparationLetterSize(), FontWeight::medium));
}

void MorningLetterBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(MorningSurfaceStyle::accent(), 1));
    // The 1-wide pen is centred on its path, so the half-unit inset keeps the whole stroke inside
    // the widget: at side 18 the path runs from 0.5 to 17.5 and the stroke from 0 to 18.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, m_letter);
}

MorningPreparationRow::MorningPreparationRow(const PrepPanelSources& sources, MorningSurfaceState& state,
    const MorningPreparedMeetings::Meeting& meeting, QWidget* parent)
    : QAbstractButton(parent)
    , m_state(state)
    , m_event(meeting.event)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Open preparation for ") + m_event.title);
    setAccessibleName(m_event.title);
    setAccessibleDescription(meeting.preparation.cue);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this); // owned by this
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(5);
    auto* line = new QHBoxLayout; // owned by the column
    line->setSpacing(10);
    m_badge = new MorningLetterBadge(this); // owned by this
    line->addWidget(m_badge, 0, Qt::AlignVCenter);
    m_time = MorningSurfaceStyle::label({}, MorningSurfaceStyle::ink(), this);
    // A fixed width, whatever the time's text, keeps the titles of all rows starting at the same
    // x.
    m_time->setFixedWidth(38);
    line->addWidget(m_time, 0, Qt::AlignVCenter);
    m_title = MorningSurfaceStyle::label(m_event.title, MorningSurfaceStyle::foreground(), this);
    line->addWidget(m_title, 1, Qt::AlignVCenter);
    // The cue exists twice, here beside the title and below as m_ownLineCue. applyMetrics shows
    // one and hides the other, so a width change needs no new layout.
    m_inlineCue = MorningSurfaceStyle::label(meeting.preparation.cue, MorningSurfaceStyle::ink(), this, true);
    line->addWidget(m_inlineCue, 1, Qt::AlignVCenter);
    m_chevron = new QLabel(this); // owned by this
    m_chevron->setFixedSize(12, 12);
    m_chevron->setPixmap(QPixmap::fromImage(TimelineSymbols::image(QStringLiteral("chevron.right"), 12, MorningSurfaceStyle::ink())));
    line->addWidget(m_chevron, 0, Qt::AlignVCenter);
    column->addLayout(line);
    m_ownLineCue = MorningSurfaceStyle::label(meeting.preparation.cue, MorningSurfaceStyle::ink(), this, true);
    column->addWidget(m_ownLineCue);
    // The labels and the badge let the mouse through, so hover and clicks reach the button itself
    // wherever the pointer is. This must come after the last child is created, as findChildren
    // sees only those that exist by now.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The sources are captured by value, so the handler does not rely on the constructor's
    // reference. It does nothing once the owner is gone.
    connect(this, &QAbstractButton::clicked, this, [this, sources] {
        if (sources.owner)
            MorningEventActions::prepare(sources, m_event);
    });
    // The signal reaches each row, so the one losing the highlight repaints as well as the one
    // gaining it.
    connect(&state, &MorningSurfaceState::highlightChanged, this, qOverload<>(&QWidget::update));
}

void MorningPreparationRow::applyMetrics(const MorningBriefLayoutMetrics& metrics)
{
    m_badge->applyMetrics(metrics);
    const QFont body = TimelineTypeface::systemFont(metrics.bodySize());
    m_time->setFont(TimelineTypeface::systemFont(metrics.bodySize(), FontWeight::regular, true));
    m_title->setFont(TimelineTypeface::systemFont(metrics.headingSize(), FontWeight::medium));
    m_inlineCue->setFont(body);
    m_ownLineCue->setFont(body);
    const bool ownLine = metrics.cueOnOwnLine();
    m_inlineCue->setVisible(!ownLine);
    m_ownLineCue->setVisible(ownLine);
    // Under the title: past the badge, the time and their spacing.
    m_ownLineCue->setContentsMargins(qRound(metrics.cueIndent()), 0, 0, 0);
}

void MorningPreparationRow::present(const QString& letter, const QString& time)
{
    m_badge->setLetter(letter);
    MorningSurfaceStyle::setText(*m_time, time);
}

QLabel& MorningPreparationRow::cue() const { return cueOnOwnLine() ? *m_ownLineCue : *m_inlineCue; }

// Asks isHidden rather than isVisible, because isVisible is also false while a parent is not
// shown, and the answer would then be wrong before the panel appears.
bool MorningPreparationRow::cueOnOwnLine() const { return !m_ownLineCue->isHidden(); }

void MorningPreparationRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The highlight is looked up by event ID in the shared state, so it need not come from this
    // row's own hover.
    if (m_state.isHighlighted(m_event.id)) {
        QColor wash = MorningSurfaceStyle::accent();
        wash.setAlphaF(0.06f);
        painter.fillRect(rect(), wash);
    }
    if (hasFocus())
        PanelFocusRing::paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4);
}

void MorningPreparationRow::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_state.setHighlighted(m_event.id);
}

void MorningPreparationRow::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    // Whatever it holds: a late leave after another row's enter clears it too.
    m_state.setHighlighted(std::nullopt);
}

void MorningPreparationRow::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    m_state.setFocused(MorningFocusTarget{MorningFocusTarget::Kind::preparation, m_event.id});
}

void MorningPreparationRow::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    const MorningFocusTarget own{MorningFocusTarget::Kind::preparation, m_event.id};
    // Clears the focus only while it still names this row; a target set by something else in the
    // meantime is kept.
    if (m_state.focused() == own)
        m_state.setFocused(std::nullopt);
}

MorningPreparationsSection::MorningPreparationsSection(const PrepPanelSources& sources, MorningSurfaceState& state, QWidget* parent)
    : QWidget(parent)
    , m_sources(sources)
    , m_state(state)
{
    auto* column = new QVBoxLayout(this); // owned by this
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_heading = MorningSurfaceStyle::label(QStringLiteral("Worth preparing for"), MorningSurfaceStyle::foreground(), this);
    m_heading->setContentsMargins(0, 8, 0, 8);
    column->addWidget(m_heading);
    column->addWidget(new MorningHairline(Qt::Horizontal, this)); // owned by this
    m_list = new QWidget(this); // owned by this
    auto* list = new QVBoxLayout(m_list); // owned by the list
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    column->addWidget(m_list);
}

void MorningPreparationsSection::applyMetrics(const MorningBriefLayoutMetrics& metrics)
{
    m_heading->setFont(TimelineTypeface::systemFont(metrics.headingSize(), FontWeight::medium));
    // m_rows holds plain pointers in display order; the list widget owns the rows.
    for (MorningPreparationRow* row : m_rows)
        row->applyMetrics(metrics);
}

void MorningPreparationsSection::present(const MorningPreparedMeetings& prepared)
{
    // Order counts in the comparison: going from IDs a, b to b, a rebuilds the rows, while a new
    // start time under the same IDs does not.
    QStringList ids;
    for (const auto& meeting : prepared.meetings())
        ids << meeting.event.id;
    // The rows stay while the same meetings are shown; only their texts move.
    if (ids != m_shownIDs) {
        m_shownIDs = ids;
        // Dropped before the widgets are deleted, so that no pointer to an old row stays behind.
        m_rows.clear();
        // Direct children are the rows and their hairlines; the labels inside a row go with it.
        for (QWidget* old : m_list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // deleteLater waits for the event loop, so the old row is hidden and taken out of the
            // layout now to keep it from showing among the new ones.
            old->hide();
            m_list->layout()->removeWidget(old);
            old->deleteLater();
        }
        for (const auto& meeting : prepared.meetings()) {
            auto* row = new MorningPreparationRow(m_sources, m_state, meeting, m_list); // owned by the list
            m_list->layout()->addWidget(row);
            m_list->layout()->addWidget(new MorningHairline(Qt::Horizontal, m_list)); // owned by the list
            // The section's applyMetrics reaches only rows that exist when it runs, so a new row
            // takes the current metrics here.
            row->applyMetrics(m_state.metrics());
            m_rows.push_back(row);
        }
    }
    // Runs whether or not the rows were rebuilt. Row and meeting share an index because the rows
    // were created in the order of the meetings and the IDs match by this point.
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        const Event& event = prepared.meetings()[index].event;
        const auto letter = prepared.letter(event.id);
        // A meeting without a letter gets an empty badge.
        m_rows[index]->present(letter ? QString(*letter) : QString(), m_sources.timeText(event.start, false));
    }
}

} // namespace tarnwick
