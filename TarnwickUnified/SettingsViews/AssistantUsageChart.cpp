/*
 * Draws the daily bars and keeps an unpainted child widget per bar for screen readers. setSeries()
 * turns the days into bar records, derives the scale from them and brings the children into step.
 * plot() computes all geometry from that state and the current size; painting and the placing of
 * children both use it, so they agree after a resize. The accessibility factory at the top lets
 * the children report a value besides their name.
 */
#include "SettingsViews/AssistantUsageChart.h"

#include "SettingsViews/AssistantUsageFigures.h"
#include "SettingsViews/SettingsStyle.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr double chartTickLength = 4;
constexpr double chartLabelGap = 2;
constexpr double chartScaleGap = 5;
// The topmost scale label is centred on the plot's upper edge, so half of it reaches above the
// plot into this room.
constexpr double chartTopRoom = 6;
constexpr double chartBarShare = 0.7;
constexpr double chartBarRadius = 3;

QFont chartAxisFont() { return TimelineTypeface::systemFont(TextStyle::caption2); }

// The bar's value as well as its name and description.
class AssistantUsageBarAccessible final : public QAccessibleWidget {
public:
    explicit AssistantUsageBarAccessible(AssistantUsageBarItem* item) : QAccessibleWidget(item, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override
    {
        // The base class has no value to offer for a plain widget, so it is answered here. The
        // cast holds because the constructor accepts nothing but an AssistantUsageBarItem.
        if (t == QAccessible::Value)
            return static_cast<AssistantUsageBarItem*>(widget())->value();
        return QAccessibleWidget::text(t);
    }
};

// Returning nullptr for other classes lets Qt go on to its other factories.
QAccessibleInterface* usageBarFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(AssistantUsageBarItem::staticMetaObject.className()) && object && object->isWidgetType())
        return new AssistantUsageBarAccessible(static_cast<AssistantUsageBarItem*>(object)); // owned by Qt's accessibility cache
    return nullptr;
}

} // namespace

AssistantUsageChart::AssistantUsageChart(QWidget* parent) : QWidget(parent)
{
    // A function-local static installs the factory once per process, with the first chart and
    // therefore before any bar element exists.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(usageBarFactory);
        return true;
    }();
    (void)factoryInstalled;
    setFixedHeight(chartHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Preparation calls"));
}

// The number of bars follows the series; `dayCount` decides only which positions get a day mark.
void AssistantUsageChart::setSeries(
    const std::vector<AssistantUsageDay>& series, int dayCount, const QTimeZone& zone, const QLocale& locale)
{
    const std::vector<int> marked = AssistantUsageFigures::axisMarkDays(dayCount);
    std::vector<Bar> bars;
    bars.reserve(series.size());
    for (std::size_t i = 0; i < series.size(); ++i) {
        const AssistantUsageDay& day = series[i];
        const bool hasMark = std::find(marked.begin(), marked.end(), int(i)) != marked.end();
        bars.push_back({.calls = day.calls,
            .name = AssistantUsageFigures::abbreviatedDate(day.date, zone, locale),
            .value = AssistantUsageFigures::fullCount(day.calls, locale) + QStringLiteral(" calls"),
            .mark = hasMark ? AssistantUsageFigures::monthDay(day.date, zone, locale) : QString()});
    }
    // Names, values and marks are compared along with the counts, so a new date or language gets
    // through even when the numbers are the same. The scale depends on the counts alone, so equal
    // bars mean an equal scale.
    if (bars == m_bars)
        return;
    m_bars = std::move(bars);
    m_top = AssistantUsageFigures::yScaleTop(series);
    m_scaleMarks = AssistantUsageFigures::yAxisMarks(m_top);
    // One element per bar, made or dropped as the series grows or shrinks.
    while (m_items.size() > m_bars.size()) {
        // Deleting a child also removes it from the chart's list of children; the pointer must
        // then leave m_items, or setBar() would reach a dead widget.
        delete m_items.back(); // owned by the chart
        m_items.pop_back();
    }
    while (m_items.size() < m_bars.size())
        m_items.push_back(new AssistantUsageBarItem(this)); // owned by the chart
    for (std::size_t i = 0; i < m_bars.size(); ++i)
        m_items[i]->setBar(m_bars[i].name, m_bars[i].value);
    // Comes after the bars, the scale and the elements are updated, because plot() reads the first
    // two and the loop walks the third.
    placeItems();
    update();
}

void AssistantUsageChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeItems();
}

void AssistantUsageChart::placeItems()
{
    const Plot plot = this->plot();
    for (std::size_t i = 0; i < m_items.size() && i < plot.bars.size(); ++i) {
        // The whole height of the day's band, so a day of 0 can be found too.
        m_items[i]->setGeometry(QRectF(plot.bars[i].left(), plot.area.top(), plot.bars[i].width(), plot.area.height())
                                    .toAlignedRect());
        // A child made while the chart is already on screen stays hidden until it is shown.
        m_items[i]->show();
    }
}

QSize AssistantUsageChart::sizeHint() const { return QSize(300, chartHeight); }

AssistantUsageChart::Plot AssistantUsageChart::plot() const
{
    const QFontMetricsF metrics(chartAxisFont());
    const QLocale locale;
    double scaleWidth = 0;
    for (std::int64_t mark : m_scaleMarks)
        scaleWidth = std::max(scaleWidth, metrics.horizontalAdvance(AssistantUsageFigures::fullCount(mark, locale)));
    Plot plot;
    // The widest scale label sets the left edge, so larger counts narrow the plot.
    const double left = std::ceil(scaleWidth + chartScaleGap);
    const double bottom = std::floor(double(this->height()) - chartTickLength - chartLabelGap - metrics.height());
    // The lower limits of 0 keep the plot from getting a negative size when the widget is smaller
    // than its labels.
    plot.area = QRectF(left, chartTopRoom, std::max(0.0, double(width()) - left - 1), std::max(0.0, bottom - chartTopRoom));
    const double band = m_bars.empty() ? 0 : plot.area.width() / double(m_bars.size());
    for (std::size_t i = 0; i < m_bars.size(); ++i) {
        const double barWidth = std::max(1.0, band * chartBarShare);
        const double barHeight = plot.area.height() * double(m_bars[i].calls) / double(m_top);
        const double centre = plot.area.left() + (double(i) + 0.5) * band;
        plot.bars.push_back(QRectF(centre - barWidth / 2, plot.area.bottom() - barHeight, barWidth, barHeight));
        // Holds entries for marked bars only, in bar order; paintEvent() relies on that. The half
        // pixel puts a line of width 1 on one pixel column: a centre of 53.8 becomes 53.5.
        if (!m_bars[i].mark.isEmpty())
            plot.marks.push_back(std::floor(centre) + 0.5);
    }
    for (std::int64_t mark : m_scaleMarks)
        plot.scale.emplace_back(plot.area.bottom() - plot.area.height() * double(mark) / double(m_top),
            AssistantUsageFigures::fullCount(mark, locale));
    return plot;
}

void AssistantUsageChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Plot plot = this->plot();
    const QFont axisFont = chartAxisFont();
    const QFontMetricsF metrics(axisFont);
    painter.setFont(axisFont);

    // Whole marks of the scale: a dashed grid line and the value at its trailing edge.
    QPen grid(QColor(255, 255, 255, 60), 0.5, Qt::CustomDashLine);
    grid.setDashPattern({6, 6}); // in pen widths: 3 points on, 3 off
    // The grid is drawn before the bars so that they cover it. Its pen is set again on each round
    // because the label's pen replaced it.
    for (const auto& [y, label] : plot.scale) {
        painter.setPen(grid);
        painter.drawLine(QPointF(plot.area.left(), y), QPointF(plot.area.right(), y));
        painter.setPen(SettingsStyle::secondaryText());
        painter.drawText(QRectF(0, y - metrics.height() / 2, plot.area.left() - chartScaleGap, metrics.height()),
            Qt::AlignRight | Qt::AlignVCenter, label);
    }

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const QRectF& bar : plot.bars) {
        if (bar.height() <= 0)
            continue;
        QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
        fill.setColorAt(0, QColor(0x21, 0x96, 0xFF));
        fill.setColorAt(1, QColor(0x08, 0x73, 0xDC));
        // Limited to half of either side, so low bars keep a valid shape: one 6 wide and 2 high
        // gets a radius of 1.
        const double radius = std::min({chartBarRadius, bar.width() / 2, bar.height() / 2});
        QPainterPath shape;
        shape.addRoundedRect(bar, radius, radius);
        painter.fillPath(shape, fill);
    }

    // Day marks: a tick under the plot and the month and day, hung from its top.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Advances only on marked bars, in step with plot.marks, which has no entry for the others.
    std::size_t mark = 0;
    for (const Bar& bar : m_bars) {
        if (bar.mark.isEmpty())
            continue;
        const double x = plot.marks[mark++];
        painter.setPen(QPen(SettingsStyle::secondaryText(), 1));
        painter.drawLine(QPointF(x, plot.area.bottom() + 1), QPointF(x, plot.area.bottom() + chartTickLength));
        const double labelWidth = metrics.horizontalAdvance(bar.mark);
        painter.drawText(QRectF(x - labelWidth / 2, plot.area.bottom() + chartTickLength + chartLabelGap, labelWidth,
                             metrics.height()),
            Qt::AlignHCenter | Qt::AlignTop, bar.mark);
    }
}

AssistantUsageBarItem::AssistantUsageBarItem(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void AssistantUsageBarItem::setBar(const QString& name, const QString& value)
{
    // Stored first, because setting the name or description can notify a screen reader, which may
    // ask for the value at once.
    m_value = value;
    if (accessibleName() != name)
        setAccessibleName(name);
    if (accessibleDescription() != value)
        setAccessibleDescription(value);
}

} // namespace tarnwick
