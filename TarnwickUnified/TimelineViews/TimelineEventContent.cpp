/*
 * Turns one calendar event into a self-contained block value and paints it. make() reads the
 * settings, colours, texts and hover state once; the measuring methods then derive font sizes,
 * insets and widths from those fields, and paint() works from the same value without going back to
 * the sources. An event without duration is drawn as a pin, the others as a native tile or a
 * layered face by style, with the hover glow behind and the outline on top. A second group of
 * methods tells whether later tiles may hide a block, and draws or compares just the shadow it
 * then leaves.
 */
#include "TimelineViews/TimelineEventContent.h"
#include "AppModel/EventActivation.h"

#include "AppModel/CalendarFeatureState.h"
#include "AppModel/TimelineContextSummaries.h"
#include "AppModel/TimelineInteractionState.h"
#include "AppModel/TitleColorLookup.h"
#include "DomainModel/Settings.h"
#include "TimelineGeometry/EventTypography.h"
#include "TimelinePresentation/ShortMeetingHints.h"
#include "TimelinePresentation/TimelineInk.h"
#include "TimelineViews/DayViews.h"
#include "TimelineViews/LuminousMeetingTile.h"
#include "TimelineViews/LuminousPalette.h"
#include "TimelineViews/MeetingAccessibility.h"
#include "TimelineViews/MeetingBlockSurface.h"
#include "TimelineViews/PaintLayer.h"
#include "TimelineViews/ReminderPinAndElapsedPaint.h"
#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/TimelineEffects.h"
#include "TimelineViews/TimelineFadingTitle.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarnwick {

// The switch has no default, so a compiler that checks enum switches can point out a new face
// here. The last return only serves values outside the enum and gives a null string.
QString blockFaceName(BlockFace face)
{
    switch (face) {
    case BlockFace::pin: return QStringLiteral("pin");
    case BlockFace::nativeTile: return QStringLiteral("nativeTile");
    case BlockFace::layered: return QStringLiteral("layered");
    }
    return {};
}

namespace {

// Flat caps keep each dash at its stated length. A dash of 3 and a gap of 2 at width 1.1 become
// about 2.73 and 1.82 pen widths, which Qt multiplies back to 3 and 2. At width 0 the division is
// skipped and the pen stays solid.
QPen borderPen(const QColor& color, double width, bool dashed, double dash, double gap)
{
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Qt's dash lengths are in pen widths.
    if (dashed && width > 0)
        pen.setDashPattern({dash / width, gap / width});
    return pen;
}

// A stroke drawn on the inside of the rounded rectangle.
void strokeInside(QPainter& painter, const QRectF& rect, double radius, const QPen& pen)
{
    // Qt centres a stroke on its path, so the path moves in by half the pen. With a width of 2 and
    // a radius of 7 the path is inset by 1 with radius 6, and the stroke's outer edge lies on the
    // rectangle with radius 7.
    const double inset = pen.widthF() / 2;
    const double r = std::max(radius - inset, 0.0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen);
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), r, r);
}

} // namespace

// The item's event is dereferenced at once, so it must be set. The designated initializers have to
// keep the order of the header's fields, or the code does not compile.
TimelineEventContent TimelineEventContent::make(const Sources& sources, const RenderedEvent& item, QSizeF size,
    const TimelineMetrics& metrics, bool context, const std::optional<StackFront>& stack)
{
    const Settings& settings = sources.settings;
    const Instant now = sources.now;
    const Event& event = *item.event;
    const bool joinable = sources.activation.canJoinNow(event);
    // The running time is half-open: an event ending at 10:00 is past, not current, when now is
    // 10:00. A declined event that is under way is neither past nor current, and an event without
    // duration is never current.
    TimelineEventContent content{.event = item.event,
        .color = sources.colors.color(event),
        .clippedLeft = item.clippedLeft,
        .clippedRight = item.clippedRight,
        .size = size,
        .metrics = metrics,
        .context = context,
        .stack = stack,
        .revision = sources.calendar.renderRevision(),
        .zone = sources.zone,
        .past = event.end <= now,
        .current = event.attendance != Attendance::declined && event.start <= now && now < event.end,
        .hovered = sources.interaction.hoverIDs().contains(event.id),
        .joinsOnClick = joinable,
        .actionHint = MeetingAccessibility::hint(joinable),
        .look = {.style = settings.meetingBlockStyle,
            .appearance = settings.appearance,
            .showContext = settings.eventShowContext,
            .showTime = settings.eventShowTime,
            .fontSize = settings.eventFontSize,
            .spacing = settings.eventTextSpacing,
            .cornerRadius = settings.eventCornerRadius,
            .gradient = settings.eventGradient,
            .google = sources.colors.usesGoogleCalendarSource()},
        .calendarTitle = MeetingAccessibility::calendarTitle(sources.calendar.calendars(), event.calendarID),
        .startTime = sources.timeText(event.start, false),
        .endTime = sources.timeText(event.end, false),
        .datedNamer = {sources.datedText}};
    // Only with the context line on; the label and subtitle leave them out
    // otherwise. Line and caption from one reading of the event.
    if (settings.eventShowContext) {
        TimelineContextSummaries::Line line = sources.contexts.line(event);
        content.contextLine = std::move(line.text);
        content.contextHelp = std::move(line.caption);
    }
    // The question mark becomes part of the stored title, so it is measured and painted with it.
    // The spoken label is built from the event and does not use this text.
    content.displayedTitle = (event.attendance == Attendance::pending ? QStringLiteral("? ") : QString())
        + sources.displayName(event);
    // Filled in last because it reads the current and past flags set above. A width above 0 also
    // stops paintCovered() from drawing a shadow.
    content.elapsedWidth = ElapsedMeetingPaint::elapsedWidthFor(event, now, sources.viewport, metrics.width, size,
        content.current, content.past);
    return content;
}

// The duration is tested before the style, so an event that starts and ends at the same instant is
// a pin in every style.
BlockFace TimelineEventContent::face() const
{
    if (reminder())
        return BlockFace::pin;
    return usesNativeTile(look.style) ? BlockFace::nativeTile : BlockFace::layered;
}

// Uses the requested font size, not titleFontSize(): that method calls this one, so asking it here
// would recurse without end.
double TimelineEventContent::verticalInset() const
{
    return tarnwick::verticalInset(look.spacing, look.fontSize * metrics.scale, metrics.scale);
}

// The setting is scaled before it is fitted: 12 at scale 1.5 requests 18. The block's height and
// vertical inset go in with it, under a separate rule when a second line is wanted.
double TimelineEventContent::titleFontSize() const
{
    const double requested = metrics.scale * look.fontSize;
    return twoLine() ? EventTypography::twoLineTitleFont(requested, size.height(), metrics.scale, verticalInset())
                     : EventTypography::titleFont(requested, size.height(), verticalInset());
}

// Follows the fitted title size, not the requested one. The measures depend on each other in one
// direction, from verticalInset() to titleFontSize(), to this, to titleWidth(); a call the other
// way would loop.
double TimelineEventContent::horizontalInset() const
{
    return tarnwick::horizontalInset(look.spacing, titleFontSize(), size.width(), metrics.scale);
}

// The rectangle starts at the origin because the block is painted with its top-left corner there.
// Without a stack the geometry is a default one, which badgeReserve() avoids asking for its
// reserve.
OverlapBadgeGeometry TimelineEventContent::badgeGeometry() const
{
    if (!stack)
        return {};
    return OverlapBadgeGeometry::make(stack->additionalCount, QRectF(QPointF(0, 0), size), metrics.scale,
        [](const QString& text, double pointSize) { return semiboldTextWidth(text, pointSize); });
}

double TimelineEventContent::badgeReserve() const
{
    return stack ? badgeGeometry().titleReserve(metrics.scale) : 0;
}

double TimelineEventContent::titleWidth() const
{
    const int clippedEdges = int(showsLeftChevron()) + int(clippedRight);
    return std::max(0.0,
        size.width() - 2 * horizontalInset() - (chevronSize() + 1) * clippedEdges - badgeReserve());
}

QFont TimelineEventContent::titleFont() const
{
    return TimelineTypeface::systemFont(titleFontSize(), FontWeight::semibold);
}

// For the layered face half the height is the limit: a setting of 7 gives 5 on a block 10 high and
// 7 on one 40 high. The setting itself is not scaled, unlike the native radius.
double TimelineEventContent::cornerRadius() const
{
    if (usesNativeTile(look.style))
        return 7 * metrics.scale;
    return std::min(size.height() * 0.5, look.cornerRadius);
}

QColor TimelineEventContent::eventColor() const { return Color::fromHex(color); }

QColor TimelineEventContent::glowColor(const DisplayOptions& options) const
{
    // Zero alpha is the sign for no glow: paint() then skips its extra layers, and hideable() can
    // accept the block.
    if (!hovered || highContrast() || options.reduceTransparency || options.increaseContrast)
        return Qt::transparent;
    QColor colour;
    // By the style, not the face: a reminder's pin glows like its style's tiles.
    if (!usesNativeTile(look.style))
        colour = eventColor();
    else if (past)
        colour = Color::fromHex(look.style == MeetingBlockStyle::monochromeBlue ? QStringLiteral("4A94EB") : color);
    else
        colour = Color::fromHex(LuminousPalette::colors(color, look.style, look.google).highlight);
    return TimelineEffects::withOpacity(colour, 0.6);
}

// Declined wins over everything else. With context switched on an empty context line is returned
// as it is, and the time range does not step in for it.
QString TimelineEventContent::subtitle() const
{
    if (declined())
        return QStringLiteral("Declined invitation");
    if (look.showContext)
        return contextLine;
    return startTime + QStringLiteral("\u2013") + endTime;
}

// Only the start of the title has to fit, since a longer one is cut to the available width when
// painted. An empty sample is passed on as a flag of its own, because its width of 0 would fit
// anywhere.
bool TimelineEventContent::showsTitleRow() const
{
    const QString sample = ShortMeetingHints::titleSample(displayedTitle, 2);
    const double width = QFontMetricsF(titleFont()).horizontalAdvance(sample);
    return ShortMeetingHints::layeredTitleFits(QRectF(QPointF(0, 0), size), titleWidth(), width, sample.isEmpty(),
        metrics.scale);
}

// The layered case repeats the height limit and title test of paintLayered(), and the two must
// change together. The native case asks the tile's own layout.
bool TimelineEventContent::showsTitle() const
{
    switch (face()) {
    case BlockFace::pin:
        return false;
    case BlockFace::nativeTile:
        return nativeTile(highContrast()).layout().showsText;
    case BlockFace::layered:
        return size.height() >= 10 * metrics.scale && showsTitleRow();
    }
    return false;
}

// The shadow contrasts with the ink: white under dark text, black for every other appearance.
QColor TimelineEventContent::textShadowColor() const
{
    return look.appearance == Appearance::darkText ? QColor::fromRgbF(1, 1, 1, 0.35f) : QColor::fromRgbF(0, 0, 0, 0.55f);
}

// A block without a namer gets empty times here; calling an empty std::function would throw.
QString TimelineEventContent::accessibilityLabel() const
{
    const auto named = [this](Instant instant) { return datedNamer.name ? datedNamer.name(instant) : QString(); };
    return MeetingAccessibility::label(*event, context, past,
        {.calendarTitle = calendarTitle,
            .startText = named(event->start),
            .endText = named(event->end),
            .showContext = look.showContext,
            .contextHelp = contextHelp,
            .additionalCount = stack ? stack->additionalCount : 0});
}

// Must compare whatever accessibilityLabel() passes on, so a new input to the label needs a line
// here too. A missing stack counts as 0 additional events, just as it does in the label.
bool TimelineEventContent::labelledAlike(const TimelineEventContent& other) const
{
    // What the label is made of; the dated times follow the start, the end
    // and the zone.
    const auto additional = [](const TimelineEventContent& c) { return c.stack ? c.stack->additionalCount : 0; };
    return event->title == other.event->title && event->start == other.event->start && event->end == other.event->end
        && event->attendance == other.event->attendance && event->location == other.event->location
        && context == other.context && past == other.past && zone == other.zone && calendarTitle == other.calendarTitle
        && look.showContext == other.look.showContext && contextHelp == other.contextHelp
        && additional(*this) == additional(other);
}

QStringList TimelineEventContent::accessibilityActions() const
{
    if (stack)
        return {showDetailsAction(), showNextAction()};
    return {showDetailsAction()};
}

void TimelineEventContent::paint(QPainter& painter, TileShadowCache& shadows, const DisplayOptions& options,
    bool textCovered) const
{
    if (size.width() <= 0 || size.height() <= 0)
        return;
    const double s = metrics.scale;
    const QColor glow = glowColor(options);
    // Without a glow the face goes straight to the painter and no offscreen layer or blur is
    // needed.
    if (glow.alpha() == 0) {
        paintFace(painter, shadows, options, textCovered);
    } else {
        // The glow follows the face's own silhouette, 5 × scale soft.
        const double margin = 12 * s;
        // The margin leaves room for the blur to run out. Its sigma is 2.5 × scale, so three
        // sigmas reach 7.5 × scale, well inside 12; a tight margin would cut the glow off at a
        // visible edge.
        const QRectF bounds = QRectF(QPointF(0, 0), size).adjusted(-margin, -margin, margin, margin);
        PaintLayer face(painter, bounds);
        // The face is painted once into this layer and used twice, first as the shape of the glow
        // and then as the visible face.
        face.paint([&](QPainter& p) { paintFace(p, shadows, options, textCovered); });
        PaintLayer silhouette(painter, bounds);
        silhouette.paint([&](QPainter& p) {
            p.drawImage(bounds, face.image());
            // SourceIn keeps the fill only where the face has already left alpha, which turns the
            // picture into a flat shape in the glow colour.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(bounds, glow);
        });
        // The blur takes its radii in image pixels, while the scale is in painter units. At scale
        // 1 with two device pixels per unit the sigma becomes 5.
        const double pixels = deviceScale(painter);
        const QImage blurred = TimelineEffects::gaussianBlur(silhouette.image(), 2.5 * s * pixels, 2.5 * s * pixels);
        painter.drawImage(bounds, blurred);
        face.composite(painter);
    }
    // Kept outside the glow branch, so a hovered layered block still gets its outline where high
    // contrast or reduced transparency clears the glow.
    if (showsHoverOutline())
        paintHoverOutline(painter);
}

void TimelineEventContent::paintFace(QPainter& painter, TileShadowCache& shadows, const DisplayOptions& options,
    bool textCovered) const
{
    const double s = metrics.scale;
    const bool contrast = highContrast() || options.increaseContrast;
    if (face() == BlockFace::pin) {
        painter.save();
        // Multiplied into the opacity the painter already has, so a fade set by the caller still
        // counts.
        painter.setOpacity(painter.opacity() * (declined() ? 0.45 : 1));
        TimelineReminderPin{.scale = s,
            .past = past,
            .hovered = hovered,
            .highContrast = highContrast(),
            .increasedContrast = options.increaseContrast}
            .paint(painter, size);
        painter.restore();
        // Pins leave before the elapsed greying, which applies to blocks with a duration only.
        return;
    }
    const bool native = face() == BlockFace::nativeTile;
    const ElapsedMeetingPaint elapsed{.size = size,
        .elapsedWidth = elapsedWidth,
        .radius = cornerRadius(),
        .scale = s,
        .traceColor = color,
        .traceWidth = ElapsedMeetingPaint::traceWidthFor(native, contrast, s)};
    // The face must be drawn on the painter handed to the callback, which can belong to a layer
    // used for the greying. Drawing on the outer painter would bypass it.
    elapsed.paint(painter, [&](QPainter& p) {
        if (!native) {
            paintLayered(p);
            return;
        }
        LuminousMeetingTile tile = nativeTile(contrast);
        tile.textCovered = textCovered;
        tile.paint(p, shadows);
    });
}

// Painting, the title test and the covered shadow all build their tile here, so they agree on
// size, colour and style. The contrast is a parameter because paintFace() also counts the display
// option, which this value does not hold.
LuminousMeetingTile TimelineEventContent::nativeTile(bool contrast) const
{
    // An empty context line would only push the title up.
    const QString line = subtitle();
    const OverlapBadgeGeometry badge = badgeGeometry();
    return LuminousMeetingTile{.color = color,
        .title = displayedTitle,
        .subtitle = twoLine() && !line.isEmpty() ? std::optional(line) : std::nullopt,
        .width = size.width(),
        .height = size.height(),
        .scale = metrics.scale,
        .clippedLeft = showsLeftChevron(),
        .clippedRight = clippedRight,
        .declined = declined(),
        .hovered = hovered,
        .highContrast = contrast,
        .style = look.style,
        .accessoryWidth = badgeReserve(),
        .accessoryBelow = stack && badge.stacked,
        .preserveSourceColor = look.google,
        .past = past};
}

// A hovered tile normally fails, as its glow reaches beyond the rectangle. It still passes where
// the glow is suppressed, for example under high contrast.
bool TimelineEventContent::hideable(const DisplayOptions& options) const
{
    return face() == BlockFace::nativeTile && glowColor(options).alpha() == 0;
}

// Stricter than hideable(): a declined tile may itself be hidden but does not count as hiding what
// lies below, and an empty block paints nothing at all.
bool TimelineEventContent::opaque(const DisplayOptions& options) const
{
    return hideable(options) && !declined() && size.width() > 0 && size.height() > 0;
}

// Meant for hideable blocks only, since it builds the native tile without checking the face.
void TimelineEventContent::paintCovered(QPainter& painter, TileShadowCache& shadows, int copies) const
{
    // The elapsed greying draws the face in a layer of the block's size,
    // which leaves its shadow out.
    if (size.width() <= 0 || size.height() <= 0 || elapsedWidth > 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    nativeTile(false).paintShadow(painter, shadows, copies);
    painter.restore();
}

// The inner test mirrors the early return of paintCovered(). A block that casts no shadow is
// therefore like no other, not even one that casts none either.
bool TimelineEventContent::shadowsAlike(const TimelineEventContent& other) const
{
    const auto drawn = [](const TimelineEventContent& block) {
        return block.size.width() > 0 && block.size.height() > 0 && !(block.elapsedWidth > 0);
    };
    return drawn(*this) && drawn(other) && size == other.size && color == other.color
        && look.style == other.look.style && look.google == other.look.google && metrics.scale == other.metrics.scale;
}

void TimelineEventContent::paintLayered(QPainter& painter) const
{
    const double s = metrics.scale;
    const double w = size.width();
    const double h = size.height();
    const QRectF rect(0, 0, w, h);
    const double radius = cornerRadius();
    const QColor colour = eventColor();

    // Surface, stripe, outline and title are gathered in one layer so that the rounded clip below
    // applies to all of them together.
    PaintLayer layer(painter, rect);
    layer.paint([&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(declined() ? 0.45 : 1);
        MeetingBlockSurface{.color = color,
            .eventGradient = look.gradient,
            .meetingBlockStyle = look.style,
            .appearance = look.appearance,
            .current = current,
            .past = past,
            .radius = radius,
            .variant = event->id}
            .paint(p, rect);
        // The fade of a declined block is for the surface alone; the stripe, outline and title go
        // on at their own strength.
        p.setOpacity(1);
        if (look.style == MeetingBlockStyle::grain)
            p.fillRect(QRectF(0, 0, std::min(w, 2 * s), h), TimelineEffects::withOpacity(colour, 0.95));
        // Blocks lower than 10 × scale keep just the surface and stripe. showsTitle() relies on
        // the same limit.
        if (h < 10 * s)
            return;
        // Outline widths of a running or upcoming block are not scaled.
        const double opacity = past ? 1 : hovered ? 1 : current ? 0.98 : 0.92;
        // Past takes precedence over hovered, and hovered over the rest. At scale 2 a past block
        // gets a width of 3, a hovered one still 1.6.
        const double width = past ? 1.5 * s : hovered ? 1.6 : 1.1;
        strokeInside(p, rect, radius,
            borderPen(TimelineEffects::withOpacity(colour, opacity), width, declined(), 3, 2));
        if (showsTitleRow())
            paintTitleRow(p);
    });
    // The face is clipped to its rounded rectangle.
    QPainterPath clip;
    clip.addRoundedRect(rect, radius, radius);
    painter.save();
    // Intersecting keeps any clip the caller has set. The clip also rounds off the stripe, which
    // is painted as a plain rectangle.
    painter.setClipPath(clip, Qt::IntersectClip);
    layer.composite(painter);
    painter.restore();
}

void TimelineEventContent::paintTitleRow(QPainter& painter) const
{
    const double s = metrics.scale;
    const double h = size.height();
    const double fontSize = titleFontSize();
    const double inset = verticalInset();
    const QFont font = titleFont();
    // The second line needs both a setting that asks for it and enough height for the two lines.
    const bool second = twoLine() && EventTypography::fitsTwoLines(fontSize, h, 9 * s, inset, 2 * s);
    const QFont subtitleFont = TimelineTypeface::systemFont(std::max(9 * s, 0.75 * fontSize), FontWeight::regular,
        !look.showContext);
    const QFontMetricsF titleMetrics(font);
    const QFontMetricsF subtitleMetrics(subtitleFont);
    const double titleLine = titleMetrics.height();
    const double subtitleLine = second ? subtitleMetrics.height() : 0;
    const double rowHeight = titleLine + (second ? s + subtitleLine : 0);
    // Centres the row but never lets it rise above the inset. A row of 28 in a height of 40 starts
    // at 6; in a height of 30 with an inset of 3 it starts at 3, not 1.
    const double top = std::max(inset, (h - rowHeight) / 2);
    const double chevron = chevronSize();

    const QColor ink = Color::fromInk(timelineInk(look.appearance));
    // Under high contrast a declined title keeps its full strength and is marked by the
    // strike-through alone.
    const double rowOpacity = declined() && !highContrast() ? 0.78 : 1;

    // Run twice, for the shadow and then the ink. Each run works out its own x from the inset, so
    // both have the same layout and differ only in colour and shift.
    const auto drawRow = [&](QPainter& p, const QColor& colour, QPointF shift) {
        p.setPen(colour);
        double x = horizontalInset() + shift.x();
        const double y = top + shift.y();
        if (showsLeftChevron()) {
            TimelineSymbols::paint(p, QStringLiteral("chevron.left"), QRectF(x, y, chevron, titleLine), colour);
            x += chevron + 1;
        }
        const double width = titleWidth();
        QFont shown = font;
        shown.setStrikeOut(declined());
        TimelineFadingTitle{.text = displayedTitle, .width = width, .font = shown, .scale = s}.paint(p, QPointF(x, y));
        if (second) {
            p.save();
            // Multiplies with the row's opacity: the subtitle of a declined block ends up at 0.78
            // × 0.82, about 0.64.
            p.setOpacity(p.opacity() * 0.82);
            p.setFont(subtitleFont);
            p.drawText(QRectF(x, y + titleLine + s, width, subtitleLine), Qt::AlignLeft | Qt::AlignVCenter,
                subtitleMetrics.elidedText(subtitle(), Qt::ElideRight, width));
            p.restore();
        }
        // Placed by the full title width, not the length of the text, so the chevron stays at the
        // block's right side however short the title is.
        if (clippedRight)
            TimelineSymbols::paint(p, QStringLiteral("chevron.right"), QRectF(x + width + 1, y, chevron, titleLine), colour);
    };

    painter.save();
    painter.setOpacity(painter.opacity() * rowOpacity);
    // A faint shadow a quarter point down keeps the text legible on bright surfaces.
    drawRow(painter, textShadowColor(), QPointF(0, 0.25));
    drawRow(painter, ink, QPointF(0, 0));
    painter.restore();
}

void TimelineEventContent::paintHoverOutline(QPainter& painter) const
{
    const double s = metrics.scale;
    const QRectF rect(QPointF(0, 0), size);
    const double radius = cornerRadius();
    const QColor colour = eventColor();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // No pen for the faint fill, or it would add a stroke of its own centred on the edge, half of
    // it outside the block.
    painter.setPen(Qt::NoPen);
    painter.setBrush(TimelineEffects::withOpacity(colour, 0.06));
    painter.drawRoundedRect(rect, radius, radius);
    // Width and dashes are scaled here, unlike the hovered outline in paintLayered(), so at scale
    // 2 this ring is 3.2 wide, or 4 under high contrast.
    const double width = highContrast() ? 2 * s : 1.6 * s;
    strokeInside(painter, rect, radius,
        borderPen(LuminousPalette::hoverRingColor(colour, highContrast()), width, declined(), 3 * s, 2 * s));
    painter.restore();
}

} // namespace tarnwick
