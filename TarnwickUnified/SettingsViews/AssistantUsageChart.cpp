#include "SettingsViews/AssistantUsageChart.h"

#include "SettingsViews/AssistantUsageFigures.h"
#include "SettingsViews/SettingsStyle.h"
#include "TimelineViews/TimelineTypeface.h"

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
constexpr double chartTopRoom = 6;
constexpr double chartBarShare = 0.7;
constexpr double chartBarRadius = 3;

QFont chartAxisFont() { return TimelineTypeface::systemFont(TextStyle::caption2); }

QAccessibleInterface* usageChartFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(AssistantUsageChart::staticMetaObject.className()) && object
        && object->isWidgetType())
        return new AssistantUsageChartAccessible(static_cast<AssistantUsageChart*>(object)); // owned by Qt's accessibility cache
    return nullptr;
}

} // namespace

AssistantUsageChart::AssistantUsageChart(QWidget* parent) : QWidget(parent)
{
    AssistantUsageChartAccessible::install();
    setFixedHeight(chartHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Preparation calls"));
}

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
    if (bars == m_bars)
        return;
    m_bars = std::move(bars);
    m_top = AssistantUsageFigures::yScaleTop(series);
    m_scaleMarks = AssistantUsageFigures::yAxisMarks(m_top);
    ++m_generation;
    update();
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
    const double left = std::ceil(scaleWidth + chartScaleGap);
    const double bottom = std::floor(double(this->height()) - chartTickLength - chartLabelGap - metrics.height());
    plot.area = QRectF(left, chartTopRoom, std::max(0.0, double(width()) - left - 1), std::max(0.0, bottom - chartTopRoom));
    const double band = m_bars.empty() ? 0 : plot.area.width() / double(m_bars.size());
    for (std::size_t i = 0; i < m_bars.size(); ++i) {
        const double barWidth = std::max(1.0, band * chartBarShare);
        const double barHeight = plot.area.height() * double(m_bars[i].calls) / double(m_top);
        const double centre = plot.area.left() + (double(i) + 0.5) * band;
        plot.bars.push_back(QRectF(centre - barWidth / 2, plot.area.bottom() - barHeight, barWidth, barHeight));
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
        const double radius = std::min({chartBarRadius, bar.width() / 2, bar.height() / 2});
        QPainterPath shape;
        shape.addRoundedRect(bar, radius, radius);
        painter.fillPath(shape, fill);
    }

    // Day marks: a tick under the plot and the month and day, hung from its top.
    painter.setRenderHint(QPainter::Antialiasing, false);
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

AssistantUsageChartAccessible::AssistantUsageChartAccessible(AssistantUsageChart* chart)
    : QAccessibleWidget(chart, QAccessible::Chart)
{
}

AssistantUsageChartAccessible::~AssistantUsageChartAccessible()
{
    for (QAccessible::Id id : m_children)
        QAccessible::deleteAccessibleInterface(id);
}

void AssistantUsageChartAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(usageChartFactory);
        return true;
    }();
    (void)installed;
}

AssistantUsageChart* AssistantUsageChartAccessible::chart() const
{
    return static_cast<AssistantUsageChart*>(widget());
}

void AssistantUsageChartAccessible::sync() const
{
    if (m_generation == chart()->generation())
        return;
    for (QAccessible::Id id : m_children)
        QAccessible::deleteAccessibleInterface(id);
    m_children.clear();
    m_generation = chart()->generation();
    // The accessibility cache owns registered interfaces and deletes them through their id.
    for (std::size_t i = 0; i < chart()->bars().size(); ++i)
        m_children.push_back(
            QAccessible::registerAccessibleInterface(new AssistantUsageBarAccessible(chart(), int(i))));
}

int AssistantUsageChartAccessible::childCount() const
{
    sync();
    return int(m_children.size());
}

QAccessibleInterface* AssistantUsageChartAccessible::child(int index) const
{
    sync();
    if (index < 0 || index >= int(m_children.size()))
        return nullptr;
    return QAccessible::accessibleInterface(m_children[std::size_t(index)]);
}

int AssistantUsageChartAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    sync();
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        if (QAccessible::accessibleInterface(m_children[i]) == child)
            return int(i);
    }
    return -1;
}

QAccessibleInterface* AssistantUsageChartAccessible::childAt(int x, int y) const
{
    const QPoint local = chart()->mapFromGlobal(QPoint(x, y));
    const AssistantUsageChart::Plot plot = chart()->plot();
    for (std::size_t i = 0; i < plot.bars.size(); ++i) {
        // The whole height of a day's band answers, so a day of 0 can be found too.
        const QRectF band(plot.bars[i].left(), plot.area.top(), plot.bars[i].width(), plot.area.height());
        if (band.contains(local))
            return child(int(i));
    }
    return nullptr;
}

AssistantUsageBarAccessible::AssistantUsageBarAccessible(AssistantUsageChart* chart, int index)
    : m_chart(chart)
    , m_index(index)
{
}

bool AssistantUsageBarAccessible::isValid() const
{
    return m_chart && m_index < int(m_chart->bars().size());
}

QWindow* AssistantUsageBarAccessible::window() const
{
    return m_chart ? m_chart->window()->windowHandle() : nullptr;
}

QAccessibleInterface* AssistantUsageBarAccessible::parent() const
{
    return m_chart ? QAccessible::queryAccessibleInterface(m_chart.data()) : nullptr;
}

QString AssistantUsageBarAccessible::text(QAccessible::Text t) const
{
    if (!isValid())
        return {};
    const AssistantUsageChart::Bar& bar = m_chart->bars()[std::size_t(m_index)];
    switch (t) {
    case QAccessible::Name:
        return bar.name;
    case QAccessible::Value:
    case QAccessible::Description:
        return bar.value;
    default:
        return {};
    }
}

QRect AssistantUsageBarAccessible::rect() const
{
    if (!isValid())
        return {};
    const QRect local = m_chart->plot().bars[std::size_t(m_index)].toAlignedRect();
    return QRect(m_chart->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::State AssistantUsageBarAccessible::state() const
{
    QAccessible::State s;
    s.invisible = !m_chart || !m_chart->isVisible();
    return s;
}

} // namespace tarnwick
