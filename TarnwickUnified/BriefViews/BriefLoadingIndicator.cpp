/*
 * Shows one of three marks, chosen by the writer: a child widget for the mascot, or a glyph or
 * spinner painted here. A change of writer goes through rebuild(), which sets the mascot's
 * visibility, the fixed size and the timer together. The timer only advances the spinner's step
 * and asks for a repaint. It runs while the widget is visible, the spinner is the content and
 * motion is not reduced, so whatever changes one of these must call followMotion() or stop the
 * timer.
 */
#include "BriefViews/BriefLoadingIndicator.h"

#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/ClaudeLoadingMascot.h"
#include "BriefViews/CodexLoadingIcon.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace tarnwick {

namespace {

// The small spinner of the desktop look: eight spokes, the leading one
// darkest, stepping every 1/12 s.
constexpr int indicatorSpokes = 8;
// Eight steps of 83 ms make one turn in 664 ms.
constexpr int indicatorSpinMs = 83;

} // namespace

BriefLoadingIndicator::BriefLoadingIndicator(std::optional<BriefWriter> writer, bool compact, QWidget* parent)
    : QWidget(parent)
    , m_writer(writer)
    , m_compact(compact)
    , m_spin(new QTimer(this))
{
    m_spin->setInterval(indicatorSpinMs);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_spinStep = (m_spinStep + 1) % indicatorSpokes;
        update();
    });
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    // The mascot must exist before rebuild(), which shows or hides it without a null test.
    m_mascot = new ClaudeLoadingMascot(m_compact, this);
    rebuild();
}

// An absent writer compares unequal to both named ones and so falls through to the spinner.
BriefLoadingIndicator::Content BriefLoadingIndicator::content(std::optional<BriefWriter> writer)
{
    if (writer == BriefWriter::claude)
        return Content::mascot;
    if (writer == BriefWriter::codex)
        return Content::codexIcon;
    return Content::spinner;
}

QSize BriefLoadingIndicator::frameSize(Content content, bool compact)
{
    switch (content) {
    case Content::mascot: return compact ? QSize(22, 16) : QSize(32, 24);
    case Content::codexIcon: return compact ? QSize(12, 12) : QSize(16, 16);
    case Content::spinner: return compact ? QSize(18, 16) : QSize(32, 24);
    }
    // Reached only by a value outside the enum; the switch has no default, so the compiler can
    // warn when a new content lacks a size.
    return {};
}

void BriefLoadingIndicator::setWriter(std::optional<BriefWriter> writer)
{
    if (writer == m_writer)
        return;
    // Stored before rebuild(), which derives the content and the size from it.
    m_writer = writer;
    rebuild();
}

void BriefLoadingIndicator::setDisplayOptions(const DisplayOptions& options)
{
    m_display = options;
    // Passed on even while the mascot is hidden, so that it has the current options if a later
    // writer shows it.
    m_mascot->setDisplayOptions(options);
    followMotion();
    update();
}

bool BriefLoadingIndicator::spinning() const { return m_spin->isActive(); }

void BriefLoadingIndicator::rebuild()
{
    // The mascot is kept as a hidden child for other writers: it neither
    // paints nor ticks while hidden.
    m_mascot->setVisible(content() == Content::mascot);
    setFixedSize(sizeHint());
    followMotion();
    update();
}

// Under reduced motion the timer stops but the spinner is still painted, resting at its last step.
void BriefLoadingIndicator::followMotion()
{
    if (isVisible() && content() == Content::spinner && !m_display.reduceMotion)
        m_spin->start();
    else
        m_spin->stop();
}

void BriefLoadingIndicator::paintEvent(QPaintEvent*)
{
    if (content() == Content::mascot)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = BriefChromeColors::primary(palette());
    if (content() == Content::codexIcon) {
        CodexLoadingIcon::paint(painter, QRectF(rect()), ink);
        return;
    }
    // The small control size: a 16-unit wheel, 12 in the compact frame.
    const double diameter = m_compact ? 12 : 16;
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    for (int spoke = 0; spoke < indicatorSpokes; ++spoke) {
        // The number of steps since this spoke led. Adding the spoke count keeps the remainder
        // from going negative: at step 2, spoke 2 has age 0 and spoke 3 has (2 - 3 + 8) % 8 = 7.
        const int age = (m_spinStep - spoke + indicatorSpokes) % indicatorSpokes;
        // Falls evenly from 1.0 at age 0 to 0.25 at age 7; with the factor 0.8 below, the spokes
        // run from 0.8 to 0.2.
        const double opacity = 1.0 - 0.75 * age / double(indicatorSpokes - 1);
        QPen pen(BriefChromeColors::withOpacity(ink, 0.8 * opacity), m_compact ? 1.4 : 1.8, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // Each spoke turns from the unrotated state; without save and restore the 45-degree turns
        // would add up.
        painter.save();
        painter.rotate(360.0 * spoke / indicatorSpokes);
        // From the rim inwards: 8 to about 3.6 units from the centre, or 6 to about 2.7 when
        // compact.
        painter.drawLine(QPointF(0, -diameter / 2), QPointF(0, -diameter / 4.5));
        painter.restore();
    }
}

void BriefLoadingIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The constructor runs before the widget is visible, so the spinner first starts here.
    followMotion();
}

void BriefLoadingIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_spin->stop();
}

} // namespace tarnwick
