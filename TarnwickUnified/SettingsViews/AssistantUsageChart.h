#pragma once

#include "AssistantRuntimes/AssistantUsageSnapshot.h"

#include <QLocale>
#include <QRectF>
#include <QTimeZone>
#include <QWidget>

#include <cstdint>
#include <utility>
#include <vector>

namespace tarnwick {

// The daily calls of the usage page: one bar per day of the series, the
// scale from 0 to the largest day (at least 1) with its whole marks on the
// leading side, and a mark under every day of a week or every fifth day of a
// month. Screen readers meet one element per bar, named with its date.
class AssistantUsageBarItem;

class AssistantUsageChart final : public QWidget {
    Q_OBJECT

public:
    struct Bar {
        std::int64_t calls = 0;
        QString name;  // the abbreviated date
        QString value; // "3 calls"
        QString mark;  // the month and day under its mark; empty: no mark
        bool operator==(const Bar&) const = default;
    };
    // Where things are painted at the current size.
    struct Plot {
        QRectF area; // the bars' box: the scale's 0 at its bottom, its top at the top
        std::vector<QRectF> bars;
        std::vector<double> marks; // the x of each day mark's tick
        std::vector<std::pair<double, QString>> scale; // the y and label of each whole mark
    };

    static constexpr int chartHeight = 125;

    explicit AssistantUsageChart(QWidget* parent = nullptr);

    // Repaints only when a bar or the scale differs.
    void setSeries(const std::vector<AssistantUsageDay>& series, int dayCount, const QTimeZone& zone,
        const QLocale& locale);
    const std::vector<Bar>& bars() const { return m_bars; }
    std::int64_t scaleTop() const { return m_top; }
    Plot plot() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Keeps one element per bar, each over its band.
    void placeItems();

    std::vector<Bar> m_bars;
    std::vector<AssistantUsageBarItem*> m_items; // owned by the chart
    std::int64_t m_top = 1;
    std::vector<std::int64_t> m_scaleMarks;
};

// One bar as a screen reader meets it: an element over its day's band,
// named with its date and valued with the day's count and " calls" (also its
// description, which AT-SPI reads). It paints nothing and lets the pointer
// through to the chart.
class AssistantUsageBarItem final : public QWidget {
    Q_OBJECT

public:
    explicit AssistantUsageBarItem(QWidget* parent);
    void setBar(const QString& name, const QString& value);
    const QString& value() const { return m_value; }

private:
    QString m_value;
};

} // namespace tarnwick
