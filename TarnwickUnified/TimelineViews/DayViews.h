#pragma once

#include "DomainModel/AppearanceOptions.h"
#include "TimelineGeometry/DayOverview.h"
#include "TimelineGeometry/DayOverviewGeometry.h"

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace tarnwick {

// Width of one line in the UI font at a size and weight; the day views fit
// their texts with it.
double semiboldTextWidth(const QString& text, double size);

// Today's column, a divider and the up-next card of the empty-day state.
// The texts come from the app model; the view only lays them out.
struct DayOverviewView {
    DayOverviewGeometry geometry{0, 0, 1, 0};
    Appearance appearance = Appearance::lightText;
    bool increasedContrast = false;
    bool reduceTransparency = false;
    bool showsLastKnownSchedule = false;
    QString emptyDayStatusText;
    // The up-next meeting's heading, start time and title; absent without one.
    struct UpNext {
        QString heading;
        QString time;
        QString title;
    };
    std::optional<UpNext> upNext;
    QString upNextHeading;          // shown over the empty status without a meeting
    QString upcomingEmptyStatusText; // "None in next 7 days" and the like
    QString upcomingHelpText;
    bool hovered = false; // the model's hovered day is the up-next day

    QColor ink() const;
    bool usesHighContrast() const;
    QColor secondaryInk() const;
    double captionSize() const;
    QString statusText() const;
    QString todayHelpText() const;
    double statusFontSize() const;
    double fittedStatusFontSize(const QString& text, double width) const;
    bool showsGlow() const { return hovered && !reduceTransparency && !usesHighContrast(); }
    QString upNextHelpText() const { return upcomingHelpText + QStringLiteral(". Open this day's schedule"); }
    static QString upNextHint() { return QStringLiteral("Open this day's schedule; Back returns to today"); }

    void paint(QPainter& painter) const;
};

// The round back button shared by the previewed day's header and its empty
// state.
struct DayBackButton {
    QColor ink;
    bool hovered = false;

    static QString help() { return QStringLiteral("Return to current day"); }
    static QString accessibilityLabel() { return QStringLiteral("Back to current day"); }

    void paint(QPainter& painter, const QRectF& rect) const;
};

// The previewed day's leading column: back button, divider and the day's
// name over a one-line summary.
struct DayPreviewHeader {
    DayOverviewGeometry geometry{0, 0, 1, 0};
    Appearance appearance = Appearance::lightText;
    bool backHovered = false;
    std::optional<DaySummary> summary;
    QString dayLabel;

    // Black at 0.88 under dark text, else white at 0.94.
    static QColor ink(Appearance appearance);
    static QString summaryText(const DaySummary& summary);
    static QString compactSummaryText(const DaySummary& summary);
    // 11.5 × scale when it fits, else 8 halving steps down to at least 9.
    static double dayLabelFontSize(const QString& label, double width, double scale);

    // The summary line shown: the full text when it fits, else the count.
    QString visibleSummaryText() const;
    QString summaryHelpText() const;
    static QString summaryHint() { return QStringLiteral("Adjust to scroll earlier or later meetings"); }
    // Accessibility adjustment: +1 page later, -1 earlier.
    static int pagesForAdjustment(bool increment) { return increment ? 1 : -1; }

    void paint(QPainter& painter) const;
};

// A previewed day with nothing on it: back button, the day's name, a status
// line and the drawing, weekend or workday.
struct EmptyDayPreviewView {
    DayOverviewGeometry geometry{0, 0, 1, 0};
    Appearance appearance = Appearance::lightText;
    bool backHovered = false;
    bool showsLastKnownSchedule = false;
    bool weekend = false;
    QString dayLabel;

    double illustrationWidth() const;
    double textLeadingEdge() const;
    double textWidth() const;
    QString statusText() const;
    // 15 × scale, shrunk to at most 0.8 of it before truncating.
    double dayLabelFontSize() const;

    void paint(QPainter& painter) const;
};

} // namespace tarnwick
