/*
 * Draws a caption either in plain secondary colour or with a gradient that moves across its
 * letters. The position of the band is computed from the clock at each paint, so the timer holds
 * no animation state and only asks for repaints; a late or dropped tick cannot make the band
 * drift. The look comes from the display options and the override, and followLook() starts or
 * stops the timer when the options change or the widget is shown.
 */
#include "BriefViews/BriefLoadingText.h"

#include "BriefViews/BriefChromeColors.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace tarnwick {

BriefLoadingText::BriefLoadingText(QString title, QWidget* parent, std::optional<double> phaseOverride,
    std::optional<bool> reduceMotionOverride)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_phaseOverride(phaseOverride)
    , m_reduceMotionOverride(reduceMotionOverride)
    , m_clock([] { return Instant::now(); })
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(frameIntervalMs);
    connect(m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    setAccessibleName(m_title);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void BriefLoadingText::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    setAccessibleName(m_title);
    // The size hint is measured from the title, so the layout must ask for it again.
    updateGeometry();
    update();
}

void BriefLoadingText::setDisplayOptions(const DisplayOptions& options)
{
    m_display = options;
    followLook();
    update();
}

void BriefLoadingText::setClock(std::function<Instant()> clock)
{
    m_clock = std::move(clock);
    update();
}

BriefLoadingText::Look BriefLoadingText::look(const DisplayOptions& display, std::optional<bool> reduceMotionOverride)
{
    // The override replaces the reduce motion setting in both directions, but increased contrast
    // still forces the plain look.
    const bool reduceMotion = reduceMotionOverride.value_or(display.reduceMotion);
    return reduceMotion || display.increaseContrast ? Look::plain : Look::shimmer;
}

double BriefLoadingText::phase(Instant now)
{
    // The remainder takes the sign of the time, so instants before the reference date need one
    // cycle added: -0.6 s becomes 1.8 s, phase 0.75. A time of 6 s leaves 1.2 s, phase 0.5.
    double within = std::fmod(now.secondsSinceReferenceDate, cycleSeconds);
    if (within < 0)
        within += cycleSeconds;
    return within / cycleSeconds;
}

// The clock must be callable even with an override, because the fallback argument is evaluated
// either way.
double BriefLoadingText::phase() const { return m_phaseOverride.value_or(phase(m_clock())); }

bool BriefLoadingText::animating() const { return m_timer->isActive(); }

void BriefLoadingText::followLook()
{
    // A fixed phase draws the same picture every time, so it needs no timer.
    const bool moves = look() == Look::shimmer && !m_phaseOverride && isVisible();
    // Starting a running timer would restart its interval, and frequent option updates could then
    // hold back the next frame.
    if (moves && !m_timer->isActive())
        m_timer->start();
    else if (!moves)
        m_timer->stop();
}

QSize BriefLoadingText::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_title) + 1, metrics.height()};
}

void BriefLoadingText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    const QColor secondary = BriefChromeColors::secondary(palette());
    // The band is measured against the text's width, not the widget's, so a stretched caption
    // keeps the same sweep over its letters.
    const QRectF textBox(0, 0, QFontMetrics(font()).horizontalAdvance(m_title), height());
    if (look() == Look::plain) {
        painter.setPen(secondary);
    } else {
        // At phase 0 the band covers -0.7 to 0, just left of the text; at 0.5 it covers 0.3 to 1.
        // From 0.85 on it starts at or past the right edge, so the text rests in the secondary
        // colour until the next cycle.
        const Band shown = band(phase());
        QLinearGradient gradient(textBox.left() + shown.start * textBox.width(), 0,
            textBox.left() + shown.end * textBox.width(), 0);
        gradient.setColorAt(0, secondary);
        gradient.setColorAt(0.5, BriefChromeColors::withOpacity(BriefChromeColors::primary(palette()), 0.95));
        gradient.setColorAt(1, secondary);
        // Letters outside the band take the nearest end colour, which is the secondary one on both
        // sides.
        gradient.setSpread(QGradient::PadSpread);
        painter.setPen(QPen(QBrush(gradient), 1));
    }
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_title);
}

void BriefLoadingText::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followLook();
}

void BriefLoadingText::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void BriefLoadingText::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new font changes the measured width and height behind the size hint.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

} // namespace tarnwick
