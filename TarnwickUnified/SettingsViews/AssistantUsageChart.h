#pragma once

#include "AssistantRuntimes/AssistantUsageSnapshot.h"

#include <QAccessibleWidget>
#include <QLocale>
#include <QPointer>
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
    // Bumped whenever the bars change, so screen readers' children follow.
    int generation() const { return m_generation; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Bar> m_bars;
    std::int64_t m_top = 1;
    std::vector<std::int64_t> m_scaleMarks;
    int m_generation = 0;
};

// The chart as a screen reader sees it: a chart whose children are its bars.
class AssistantUsageChartAccessible final : public QAccessibleWidget {
public:
    explicit AssistantUsageChartAccessible(AssistantUsageChart* chart);
    ~AssistantUsageChartAccessible() override;

    // Registers the factory that gives every chart this interface; once.
    static void install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    AssistantUsageChart* chart() const;
    // Drops the children of older bars.
    void sync() const;

    mutable int m_generation = -1;
    mutable std::vector<QAccessible::Id> m_children;
};

// One bar: named with its date; its value, also its description (which
// AT-SPI reads), is the day's count and " calls".
class AssistantUsageBarAccessible final : public QAccessibleInterface {
public:
    AssistantUsageBarAccessible(AssistantUsageChart* chart, int index);

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override;

private:
    QPointer<AssistantUsageChart> m_chart;
    int m_index;
};

} // namespace tarnwick
