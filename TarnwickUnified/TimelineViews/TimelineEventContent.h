#pragma once

#include "DomainModel/AppearanceOptions.h"
#include "DomainModel/Event.h"
#include "DomainModel/SharedEvent.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "TimelineGeometry/OverlapStack.h"
#include "TimelinePresentation/OverlapBadgeGeometry.h"
#include "TimelinePresentation/TimelineMetrics.h"
#include "TimelineViews/DisplayOptions.h"

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QPainter;

namespace tarnwick {

class CalendarFeatureState;
class EventActivation;
struct Settings;
class TileShadowCache;
class TimelineContextSummaries;
class TimelineInteractionState;
class TitleColorLookup;

// How one block looks: a pin for an event without duration, the native
// tile, or the layered face (surface, stripe, outline, title row) of the
// `smooth` and `grain` styles.
enum class BlockFace { pin, nativeTile, layered };

QString blockFaceName(BlockFace face);

// One event block of the timeline (a meeting, a context event or the front
// block of an overlap stack): its face, the greying of its elapsed part, the
// hover glow and outline, and what a screen reader says and can do with it.
// A plain value: everything the block depends on is copied in, so two equal
// contents draw the same and an unchanged block need not be drawn again.
struct TimelineEventContent {
    // What the block shows of the settings, copied so the value stands alone.
    struct Look {
        MeetingBlockStyle style = MeetingBlockStyle::luminous;
        Appearance appearance = Appearance::lightText;
        bool showContext = true;
        bool showTime = false;
        double fontSize = 12;
        EventTextSpacing spacing = EventTextSpacing::adaptive;
        double cornerRadius = 7;
        double gradient = 0;
        // The calendar source is Google: the tile keeps its source colour.
        bool google = false;

        bool operator==(const Look&) const = default;
    };

    // Shared with the tile it was made from.
    SharedEvent event;
    // The block's colour, six hexadecimal digits: the model's title colour
    // of the event, not necessarily its calendar colour.
    QString color;
    bool clippedLeft = false;
    bool clippedRight = false;
    QSizeF size;
    TimelineMetrics metrics;
    bool context = false;
    // What the front block of an overlap stack tells of it: a copy of the
    // whole stack, its events and all, would be made on every repaint.
    struct StackFront {
        QString id; // the stack's, to rotate it by
        int additionalCount = 0;

        bool operator==(const StackFront&) const = default;
        static StackFront of(const OverlapStack& stack) { return {stack.id(), stack.additionalCount()}; }
    };
    // Only on the front block of an overlap stack.
    std::optional<StackFront> stack;
    qint64 revision = 0;
    QString zone;
    QString contextLine;
    QString contextHelp;
    bool past = false;
    // Running now and not declined.
    bool current = false;
    bool hovered = false;
    // A click opens the call rather than the details.
    bool joinsOnClick = false;
    QString actionHint;
    Look look;
    // Texts from the model: "? " and the shown name, the calendar's title,
    // and the times of day of the subtitle.
    QString displayedTitle;
    QString calendarTitle;
    QString startTime;
    QString endTime;
    // Names the dated start and end of the spoken label. Only a screen reader
    // asks for them, and the first dated text loads the locale's date patterns
    // and names, which nothing else of the strip's first paint needs. Two
    // namers are alike: a model's follows its zone, compared on its own.
    struct DatedNamer {
        std::function<QString(Instant)> name;
        bool operator==(const DatedNamer&) const { return true; }
    };
    DatedNamer datedNamer;
    // How much of the block from its leading edge is over.
    double elapsedWidth = 0;

    bool operator==(const TimelineEventContent&) const = default;

    // What the blocks of one scene read, taken when the scene is built; the
    // references outlive it.
    struct Sources {
        const Settings& settings;
        // The instant the timeline treats as now, and the window it shows.
        Instant now;
        Viewport viewport;
        QString zone; // the zone's id
        EventActivation& activation;
        TitleColorLookup& colors;
        const CalendarFeatureState& calendar;
        const TimelineInteractionState& interaction;
        const TimelineContextSummaries& contexts;
        std::function<QString(Instant, bool dated)> timeText;
        // Handed to each block's namer; it captures only a reference, so a
        // copy per block allocates nothing.
        std::function<QString(Instant)> datedText;
        // The name a block shows for an event (its title or calendar's).
        std::function<QString(const Event&)> displayName;
    };

    // Fills every field for an event drawn `size` large; the stack only for
    // the front block of one.
    static TimelineEventContent make(const Sources& sources, const RenderedEvent& item, QSizeF size,
        const TimelineMetrics& metrics, bool context, const std::optional<StackFront>& stack);

    bool reminder() const { return event->start == event->end; }
    bool declined() const { return event->attendance == Attendance::declined; }
    bool highContrast() const { return look.appearance == Appearance::highContrast; }
    // A running meeting's block starts at the strip's left edge, where the
    // now line and the elapsed greying already show that it began earlier:
    // its title keeps the room a left chevron would take.
    bool showsLeftChevron() const { return clippedLeft && !current; }
    BlockFace face() const;

    // The face's measures (block width w, height h, scale s).
    bool twoLine() const { return look.showContext || look.showTime; }
    double verticalInset() const;
    double titleFontSize() const;
    double horizontalInset() const;
    double chevronSize() const { return titleFontSize() * 0.65; }
    OverlapBadgeGeometry badgeGeometry() const;
    // Title room kept for a badge beside the title; none for one below it.
    double badgeReserve() const;
    double titleWidth() const;
    QFont titleFont() const;
    // Native: 7 × s; layered: min(h / 2, the setting).
    double cornerRadius() const;
    QColor eventColor() const;
    // The colour of the hover glow; clear under high contrast, reduced
    // transparency or increased contrast, and when not hovered.
    QColor glowColor(const DisplayOptions& options) const;
    bool showsHoverOutline() const { return hovered && face() == BlockFace::layered; }
    // "Declined invitation", the context line, or the time range.
    QString subtitle() const;
    // The layered face shows its title row only when the title's first two
    // characters fit.
    bool showsTitleRow() const;
    // Whether the face has room to write the title (a pin never does).
    bool showsTitle() const;
    QColor textShadowColor() const;

    QString accessibilityLabel() const;
    // Whether the two labels read alike, told without naming their times.
    bool labelledAlike(const TimelineEventContent& other) const;
    QStringList accessibilityActions() const;

    static QString showDetailsAction() { return QStringLiteral("Show meeting details"); }
    static QString showNextAction() { return QStringLiteral("Show next overlapping meeting"); }

    // Draws the block with its top-left corner at the painter's origin: the
    // glow behind, the face (greyed where elapsed), the hover outline over.
    // `textCovered`: tiles painted after it cover all but `textMargin` of
    // each side of a hideable block, hiding its text.
    void paint(QPainter& painter, TileShadowCache& shadows, const DisplayOptions& options,
        bool textCovered = false) const;

    // Whether the face paints its whole rectangle opaquely (but for the
    // rounded corners), hiding whatever lies under it.
    bool opaque(const DisplayOptions& options) const;
    // Whether it may be left unpainted where later tiles cover its
    // rectangle: all it paints outside that is its drop shadow.
    bool hideable(const DisplayOptions& options) const;
    // What shows of a hideable block that later tiles cover whole: its drop
    // shadow, unless the elapsed greying keeps that inside the block too.
    void paintCovered(QPainter& painter, TileShadowCache& shadows, int copies = 1) const;
    // Whether a covered `other` at the same place casts this block's shadow.
    bool shadowsAlike(const TimelineEventContent& other) const;
    // How far inside its sides a hideable block keeps its text and chevrons.
    double textMargin() const { return metrics.scale; }

private:
    struct LuminousMeetingTile nativeTile(bool contrast) const;
    void paintFace(QPainter& painter, TileShadowCache& shadows, const DisplayOptions& options, bool textCovered) const;
    void paintLayered(QPainter& painter) const;
    void paintTitleRow(QPainter& painter) const;
    void paintHoverOutline(QPainter& painter) const;
};

} // namespace tarnwick
