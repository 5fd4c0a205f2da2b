/*
 * Draws small named symbols in a given colour, taking the shape from the desktop's icon theme
 * where it has one and from a built-in vector path otherwise. A constant table ties each name to a
 * theme icon name, a path and a fill style, and every lookup goes through it. Painting squares the
 * target rectangle, then either blits a tinted theme image sized for the device's pixels or
 * renders the path as SVG straight onto the painter. Finished images are kept in Qt's
 * application-wide pixmap cache, so the image calls belong on the GUI thread. An unknown name
 * gives an empty string, a null image or false rather than an error.
 */
#include "TimelineViews/TimelineSymbols.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <array>

namespace tarnwick::TimelineSymbols {

namespace {

// One row of the table below. The rows are written as positional aggregates, so reordering these
// fields means reordering each row with them.
struct Symbol {
    // The key callers pass. It is matched exactly and with case, so renaming one here silently
    // turns its callers' symbols into unknown ones.
    const char* name;
    // Tried before the path. When this is empty, or the current theme lacks the icon, the path is
    // drawn instead, so the path must stand on its own.
    const char* themeIcon;
    // Path data in a 16 x 16 box, stroked in the colour.
    const char* path;
    // True paints the inside of the path with no outline, false strokes the outline and leaves the
    // inside open. It affects the built-in path alone; a theme icon keeps its own shape.
    bool filled;
};

// The array's length is deduced from the rows, so a new symbol needs a row and no count. Full
// circles are single arcs that end 0.001 beside their start, as in "A3 3 0 1 0 8.001 5 Z" begun at
// 8,5: SVG drops an arc whose two ends coincide, so the tiny offset makes it draw, the large-arc
// flag sends it the long way round, and Z closes the gap.
constexpr std::array symbols{
    Symbol{"chevron.left", "go-previous-symbolic", "M10.5 2.5 L5 8 L10.5 13.5", false},
    Symbol{"chevron.right", "go-next-symbolic", "M5.5 2.5 L11 8 L5.5 13.5", false},
    Symbol{"chevron.down", "go-down-symbolic", "M2.5 5.5 L8 11 L13.5 5.5", false},
    Symbol{"pin.fill", "view-pin-symbolic",
           "M5 1.5 H11 L10 3 V6.5 L12.5 9.5 H3.5 L6 6.5 V3 Z M7.3 9.5 H8.7 L8 15 Z", true},
    Symbol{"sun.max", "weather-clear-symbolic",
           "M8 5 A3 3 0 1 0 8.001 5 Z M8 0.5 V2.5 M8 13.5 V15.5 M0.5 8 H2.5 M13.5 8 H15.5 M2.7 2.7 L4.1 4.1 "
           "M11.9 11.9 L13.3 13.3 M2.7 13.3 L4.1 11.9 M11.9 4.1 L13.3 2.7",
           false},
    Symbol{"sunrise", "daytime-sunrise-symbolic",
           "M1 13 H15 M4.5 13 A3.5 3.5 0 0 1 11.5 13 M8 1.5 V6.5 M6 3.5 L8 1.5 L10 3.5 M2.2 8.6 L3.6 9.8 "
           "M13.8 8.6 L12.4 9.8",
           false},
    Symbol{"calendar", "x-office-calendar-symbolic", "M2 3.5 H14 V14 H2 Z M2 6.5 H14 M5 1.5 V4.5 M11 1.5 V4.5",
           false},
    Symbol{"square.stack", "view-paged-symbolic", "M4 5 H13 V14 H4 Z M2 3 V11 M2 3 H11", false},
    Symbol{"cross.case", "emblem-important-symbolic",
           "M1.5 4.5 H14.5 V14 H1.5 Z M5.5 4.5 V2.5 H10.5 V4.5 M8 7 V12 M5.5 9.5 H10.5", false},
    Symbol{"person.3.fill", "system-users-symbolic",
           "M8 3 A2 2 0 1 0 8.001 3 Z M3.5 5 A1.6 1.6 0 1 0 3.501 5 Z M12.5 5 A1.6 1.6 0 1 0 12.501 5 Z "
           "M4.5 13 C4.5 9 11.5 9 11.5 13 Z M0.5 12 C0.5 9 4 8.5 5 9.5 L4 12 Z M15.5 12 C15.5 9 12 8.5 11 9.5 L12 12 Z",
           true},
    Symbol{"book", "accessories-dictionary-symbolic",
           "M8 3.5 C6 2 3.5 2 1.5 2.5 V13 C3.5 12.5 6 12.5 8 14 C10 12.5 12.5 12.5 14.5 13 V2.5 C12.5 2 10 2 8 3.5 Z "
           "M8 3.5 V14",
           false},
    Symbol{"info.circle", "dialog-information-symbolic",
           "M8 1.2 A6.8 6.8 0 1 0 8.001 1.2 Z M8 7 V11.8 M8 4.3 V4.9", false},
    Symbol{"dollarsign.circle", "money-symbolic",
           "M8 1 A7 7 0 1 0 8.001 1 Z M10.5 5.5 C10 4.5 6 4 6 6.2 C6 8.3 10.5 7.5 10.5 9.8 C10.5 12 6.3 11.5 5.5 "
           "10.5 M8 3.2 V12.8",
           false},
    Symbol{"exclamationmark.triangle", "dialog-warning-symbolic",
           "M8 1.8 L14.8 13.8 H1.2 Z M8 6 V9.8 M8 11.6 V12.2", false},
    Symbol{"checkmark.circle", "emblem-ok-symbolic",
           "M8 1.2 A6.8 6.8 0 1 0 8.001 1.2 Z M4.8 8.2 L7 10.4 L11.2 5.8", false},
    // Opens outside the program, in the browser or the service's app.
    Symbol{"arrow.up.right.square", "",
           "M4.5 2.5 H11.5 A2 2 0 0 1 13.5 4.5 V11.5 A2 2 0 0 1 11.5 13.5 H4.5 A2 2 0 0 1 2.5 11.5 V4.5 A2 2 0 0 1 4.5 2.5 Z "
           "M6 10 L10.3 5.7 M7 5.7 H10.3 V9",
           false},
    // The meeting menu's entries.
    Symbol{"doc.text", "text-x-generic-symbolic",
           "M3.5 1.5 H9.5 L12.5 4.5 V14.5 H3.5 Z M6 7.5 H10 M6 10 H10 M6 12.5 H8.5", false},
    Symbol{"video", "camera-video-symbolic", "M1.5 4.5 H10.5 V11.5 H1.5 Z M10.5 7 L14.5 4.5 V11.5 L10.5 9 Z", false},
    Symbol{"link", "insert-link-symbolic",
           "M6.5 9.5 L9.5 6.5 M7 4.5 L8.5 3 A2.8 2.8 0 0 1 13 7.5 L11.5 9 M9 11.5 L7.5 13 A2.8 2.8 0 0 1 3 8.5 L4.5 7",
           false},
    Symbol{"eye.slash", "view-conceal-symbolic",
           "M1 8 C3.5 3.5 12.5 3.5 15 8 C12.5 12.5 3.5 12.5 1 8 Z M8 6 A2 2 0 1 0 8.001 6 Z M2.5 2.5 L13.5 13.5", false},
    // The brief chrome and the attendance footer. The filled triangle's mark
    // runs against its outline, so the non-zero fill leaves it clear.
    Symbol{"exclamationmark.triangle.fill", "dialog-warning-symbolic",
           "M8 1.2 L15.2 14.2 H0.8 Z M7.1 5.6 V10 H8.9 V5.6 Z M7.1 11.2 V12.8 H8.9 V11.2 Z", true},
    Symbol{"xmark.circle", "", "M8 1.2 A6.8 6.8 0 1 0 8.001 1.2 Z M5.6 5.6 L10.4 10.4 M10.4 5.6 L5.6 10.4", false},
    Symbol{"circle", "", "M8 1.4 A6.6 6.6 0 1 0 8.001 1.4 Z", false},
    Symbol{"person.2", "",
           "M6 3.2 A2.2 2.2 0 1 0 6.001 3.2 Z M11.5 4.2 A1.8 1.8 0 1 0 11.501 4.2 Z M1.5 13.5 C1.5 8.5 10.5 8.5 10.5 "
           "13.5 M11.2 9 C13.5 8.8 15 10.5 15 13",
           false},
    Symbol{"arrow.down.right.and.arrow.up.left", "",
           "M2 14 L6.6 9.4 M3 9.4 H6.6 V13 M14 2 L9.4 6.6 M9.4 3 V6.6 H13", false},
    // The prep panel's slim bar: opens the full panel.
    Symbol{"arrow.up.left.and.arrow.down.right", "",
           "M9.4 6.6 L14 2 M10.4 2 H14 V5.6 M6.6 9.4 L2 14 M2 10.4 V14 H5.6", false},
    Symbol{"ellipsis", "view-more-horizontal-symbolic",
           "M3 6.7 A1.3 1.3 0 1 0 3.001 6.7 Z M8 6.7 A1.3 1.3 0 1 0 8.001 6.7 Z M13 6.7 A1.3 1.3 0 1 0 13.001 6.7 Z", true},
    Symbol{"xmark", "window-close-symbolic", "M4 4 L12 12 M12 4 L4 12", false},
    // The one-to-one panel's "Add a note".
    Symbol{"square.and.pencil", "document-edit-symbolic",
           "M7.5 2.5 H2.5 V13.5 H13.5 V8.5 M12 1.8 L14.2 4 L8 10.2 L5.4 10.6 L5.8 8 Z", false},
    Symbol{"arrow.up.right", "", "M4 12 L12 4 M6 4 H12 V10", false},
    Symbol{"arrow.clockwise", "view-refresh-symbolic", "M13.4 8 A5.4 5.4 0 1 1 11.2 3.6 M11.6 1 V4 H8.6", false},
    // The failure sheets' copy buttons and the automation pause.
    Symbol{"doc.on.doc", "edit-copy-symbolic", "M5.5 5.5 H13.5 V14.5 H5.5 Z M3 11 H2.5 V1.5 H10.5 V3", false},
    Symbol{"pause.fill", "media-playback-pause-symbolic", "M3.5 2 H6.5 V14 H3.5 Z M9.5 2 H12.5 V14 H9.5 Z", true},
    Symbol{"play.fill", "media-playback-start-symbolic", "M4 2 L13.5 8 L4 14 Z", true},
    // The waiting views of a brief being prepared.
    Symbol{"clock", "", "M8 1.5 A6.5 6.5 0 1 0 8.001 1.5 Z M8 4.2 V8 L10.6 9.6", false},
    Symbol{"terminal", "", "M2 2.5 H14 V13.5 H2 Z M4.5 6 L7 8 L4.5 10 M8.5 10.5 H11.5", false},
    Symbol{"bubble.left.and.bubble.right", "",
           "M1.5 2.5 H9.5 V8 H4.5 L2.5 10 V8 H1.5 Z M11.5 5.5 H14.5 V11 H13.5 V13 L11.5 11 H6.5 V10", false},
    // The prep panel's header tile and the headings of its local sections.
    Symbol{"gearshape", "preferences-system-symbolic",
           "M8 5.6 A2.4 2.4 0 1 0 8.001 5.6 Z M8 3 A5 5 0 1 0 8.001 3 Z M8 1 V3 M8 13 V15 M1 8 H3 M13 8 H15 "
           "M3 3 L4.5 4.5 M11.5 11.5 L13 13 M3 13 L4.5 11.5 M11.5 4.5 L13 3",
           false},
    Symbol{"display", "video-display-symbolic", "M1.5 2.5 H14.5 V11 H1.5 Z M5.5 14.5 H10.5 M8 11 V14.5", false},
    Symbol{"chart.bar.xaxis", "", "M1.5 14.5 H14.5 M3.5 12 V8.5 M6.5 12 V4 M9.5 12 V6.5 M12.5 12 V2.5", false},
    Symbol{"slider.horizontal.3", "",
           "M1.5 4 H14.5 M1.5 8 H14.5 M1.5 12 H14.5 M5 2.5 V5.5 M10.5 6.5 V9.5 M7 10.5 V13.5", false},
    Symbol{"text.alignleft", "format-justify-left-symbolic", "M1.5 3 H14.5 M1.5 6.5 H10 M1.5 10 H14.5 M1.5 13.5 H9",
           false},
    Symbol{"clock.arrow.circlepath", "document-open-recent-symbolic",
           "M8 4.8 V8 L10.4 9.5 M2.5 8 A5.5 5.5 0 1 0 4.3 3.9 M1.9 1.8 V4.6 H4.7", false},
    Symbol{"sun.horizon", "", "M1 12 H15 M4 12 A4 4 0 0 1 12 12 M8 2 V4.6 M2.6 5.6 L4.2 7.2 M13.4 5.6 L11.8 7.2 "
           "M3.5 14.5 H12.5", false},
    // The morning brief's open loop.
    Symbol{"stopwatch", "", "M8 4.5 A5 5 0 1 0 8.001 4.5 Z M6.5 1.5 H9.5 M8 1.5 V4.5 M8 9.5 V6.8 M12.2 4.2 L13.4 3", false},
    Symbol{"arrow.counterclockwise", "", "M2.6 8 A5.4 5.4 0 1 0 4.8 3.6 M4.4 1 V4 H7.4", false},
    // The morning summary's lunch and focus entries.
    Symbol{"fork.knife", "", "M3 1.5 V5.5 C3 7 4 7.5 4.5 7.5 M6 1.5 V5.5 C6 7 5 7.5 4.5 7.5 M4.5 1.5 V14.5 "
           "M11.5 14.5 V1.5 C9.8 2.5 9.2 5 9.2 7.5 C9.2 8.5 10 9 11.5 9", false},
    Symbol{"leaf", "", "M2.5 13.5 C2.5 6 6.5 2.5 14 2.5 C14 10 10 13.5 2.5 13.5 Z M2.5 13.5 L9.5 6.5", false},
    Symbol{"lock", "changes-prevent-symbolic", "M3.5 7 H12.5 V14.5 H3.5 Z M5.5 7 V4.5 A2.5 2.5 0 0 1 10.5 4.5 V7",
           false},
    // The summary cache's status and the diagnostic log of the assistant settings.
    Symbol{"lock.shield", "security-high-symbolic",
           "M8 1.2 L14 3.4 V8 C14 11.4 11.4 13.8 8 14.8 C4.6 13.8 2 11.4 2 8 V3.4 Z M5.6 7.6 H10.4 V11.2 H5.6 Z "
           "M6.6 7.6 V6.2 A1.4 1.4 0 0 1 9.4 6.2 V7.6",
           false},
    // The header of the assistant safeguards: a ring with its left half filled.
    Symbol{"shield.lefthalf.filled", "security-medium-symbolic",
           "M8 1 L14.5 3.3 V7.8 C14.5 11.6 11.7 14.2 8 15.3 C4.3 14.2 1.5 11.6 1.5 7.8 V3.3 Z "
           "M8 2.8 L3.1 4.5 V7.8 C3.1 10.7 5.2 12.7 8 13.6 C10.8 12.7 12.9 10.7 12.9 7.8 V4.5 Z "
           "M8 2.8 V13.6 C5.2 12.7 3.1 10.7 3.1 7.8 V4.5 Z",
           true},
    Symbol{"doc.text.magnifyingglass", "",
           "M9.5 14.5 H2.5 V1.5 H8.5 L11.5 4.5 V7 M4.5 5.5 H8 M4.5 8 H7 M11 9 A2 2 0 1 0 11.001 9 Z M12.4 12.4 L14.5 14.5",
           false},
    Symbol{"checkmark.circle.fill", "emblem-ok-symbolic",
           "M8 1.2 A6.8 6.8 0 1 0 8.001 1.2 Z M4.8 8.2 L7 10.4 L11.2 5.8", false},
    Symbol{"1.circle.fill", "", "M8 1.2 A6.8 6.8 0 1 0 8.001 1.2 Z M6.6 5.8 L8.4 4.6 V11.4", false},
    Symbol{"2.circle.fill", "",
           "M8 1.2 A6.8 6.8 0 1 0 8.001 1.2 Z M6 6.2 C6 4.2 10 4.2 10 6.2 C10 7.8 6 9.4 6 11.4 H10.2", false},
    Symbol{"calendar.badge.plus", "",
           "M2 3.5 H14 V8.5 M2 3.5 V14 H8.5 M2 6.5 H14 M5 1.5 V4.5 M11 1.5 V4.5 M12.5 10 V15.5 M9.75 12.75 H15.25",
           false},
    Symbol{"sparkles", "",
           "M6.5 2 C7 5.8 8.2 7 12 7.5 C8.2 8 7 9.2 6.5 13 C6 9.2 4.8 8 1 7.5 C4.8 7 6 5.8 6.5 2 Z "
           "M12.5 9.5 C12.7 11.1 13.1 11.5 14.7 11.7 C13.1 11.9 12.7 12.3 12.5 13.9 C12.3 12.3 11.9 11.9 10.3 11.7 "
           "C11.9 11.5 12.3 11.1 12.5 9.5 Z M12.5 1 C12.6 2.2 12.9 2.5 14 2.6 C12.9 2.7 12.6 3 12.5 4.2 "
           "C12.4 3 12.1 2.7 11 2.6 C12.1 2.5 12.4 2.2 12.5 1 Z",
           true},
    Symbol{"list.bullet.rectangle", "",
           "M1.5 2.5 H14.5 V13.5 H1.5 Z M4.5 5.5 V5.6 M7 5.5 H12 M4.5 8 V8.1 M7 8 H12 M4.5 10.5 V10.6 M7 10.5 H12", false},
    Symbol{"square.stack.3d.up", "", "M8 1.5 L14.5 5 L8 8.5 L1.5 5 Z M1.5 8 L8 11.5 L14.5 8 M1.5 11 L8 14.5 L14.5 11",
           false},
    Symbol{"questionmark.circle", "",
           "M8 1.2 A6.8 6.8 0 1 0 8.001 1.2 Z M6 6.2 C6 4 10 4 10 6.2 C10 7.8 8 7.8 8 9.6 M8 11.6 V12.2", false},
    Symbol{"books.vertical", "", "M2 2.5 H5 V14 H2 Z M6 2.5 H9 V14 H6 Z M10 3.5 L12.8 2.7 L15 13.3 L12.2 14.1 Z", false},
    // The fallback order's move buttons and the demo note of the assistant settings.
    Symbol{"arrow.up", "go-up-symbolic", "M8 14 V2.5 M3.5 7 L8 2.5 L12.5 7", false},
    Symbol{"arrow.down", "go-down-symbolic", "M8 2 V13.5 M3.5 9 L8 13.5 L12.5 9", false},
    Symbol{"checkmark.shield", "security-high-symbolic",
           "M8 1.2 L14 3.5 V7.5 C14 11.2 11.4 13.6 8 14.8 C4.6 13.6 2 11.2 2 7.5 V3.5 Z M5.2 8 L7.2 10 L10.8 6", false},
};

// The pointer leads into the constant table, so it stays valid for the whole run and nobody frees
// it.
const Symbol* find(const QString& name)
{
    // A linear scan in table order; if two rows shared a name, the earlier one would win and the
    // later one would never be reached.
    for (const auto& symbol : symbols)
        if (name == QLatin1String(symbol.name))
            return &symbol;
    // Null marks an unknown name, and both callers test for it before reading a field.
    return nullptr;
}

} // namespace

// Gives an empty string both for an unknown symbol and for a row without a theme name. The drawing
// functions need just one emptiness test for the two cases, and the difference shows later, when
// svg() comes back empty for the unknown one.
QString themeIconName(const QString& symbol)
{
    const Symbol* found = find(symbol);
    return found ? QString::fromLatin1(found->themeIcon) : QString();
}

// Builds a complete SVG document around the symbol's path, with the colour written into it, so the
// renderer needs no styling afterwards. An unknown symbol gives an empty array, which the callers
// take as nothing to draw.
QByteArray svg(const QString& symbol, const QColor& color)
{
    const Symbol* found = find(symbol);
    if (!found)
        return {};
    // This form is #rrggbb and carries no alpha, which is why the opacity goes into an attribute
    // of its own. Red with alpha 128 becomes "#ff0000" here and "0.502" below.
    const QByteArray colour = color.name(QColor::HexRgb).toLatin1();
    const QByteArray opacity = QByteArray::number(color.alphaF(), 'f', 3);
    // A filled path falls under SVG's default non-zero rule: a hole appears where an inner contour
    // runs against the outer one, since the windings 1 and -1 add up to 0. An inner contour in the
    // same direction would add up to 2 and be painted over. The stroke width is in units of the
    // 16-unit box, so it grows with the symbol: 1.8 units come out as 3.6 pixels in a 32-pixel
    // square.
    const QByteArray paint = found->filled
        ? "fill=\"" + colour + "\" fill-opacity=\"" + opacity + "\" stroke=\"none\""
        : "fill=\"none\" stroke=\"" + colour + "\" stroke-opacity=\"" + opacity
            + "\" stroke-width=\"1.8\" stroke-linecap=\"round\" stroke-linejoin=\"round\"";
    // The viewBox matches the 16 by 16 box of the table's paths, so rendering into a rectangle
    // scales coordinates and stroke together. Path data drawn for another box size would come out
    // too large or too small.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\" width=\"16\" height=\"16\"><path d=\""
        + QByteArray(found->path) + "\" " + paint + "/></svg>";
}

// The largest square that fits, centred in the rectangle, so a symbol is never stretched. A 40 by
// 20 rectangle at the origin gives a side of 20 placed at 10,0.
QRectF square(const QRectF& rect)
{
    const double side = std::min(rect.width(), rect.height());
    return QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
}

// How many device pixels the symbol's square spans, so that an image made at this size is not
// enlarged when it is drawn back into the square.
int pixelSize(const QPainter& painter, const QRectF& rect)
{
    const QTransform device = painter.deviceTransform();
    // Rounding goes up, so a 15-unit square at scale 1.25 asks for 19 pixels rather than 18. The
    // absolute value covers a mirrored painter, whose horizontal scale is negative. Scales below 1
    // count as 1, which leaves the image larger than needed and lets the painter shrink it. The
    // outer minimum keeps an empty rectangle from asking for an image of no size.
    return std::max(1, int(std::ceil(square(rect).width() * std::max(std::abs(device.m11()), 1.0))));
}

namespace {

// Makes the image afresh, without the cache; image() is the caller that remembers the result. It
// tries the theme first and the built-in path second, and returns a null image when neither gives
// a picture.
QImage drawnImage(const QString& symbol, int pixels, const QColor& color)
{
    // A symbolic theme icon, recoloured to the ink through its alpha.
    const QString themeName = themeIconName(symbol);
    if (!themeName.isEmpty() && QIcon::hasThemeIcon(themeName)) {
        // The conversion guarantees an alpha channel and a format QPainter can draw on, both of
        // which the tinting below depends on.
        QImage icon = QIcon::fromTheme(themeName).pixmap(pixels, pixels).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
        // A theme may list an icon and still yield no pixmap; the code then carries on to the
        // built-in path.
        if (!icon.isNull()) {
            QPainter tint(&icon);
            // SourceIn keeps the fill only where the icon already has coverage and multiplies the
            // two alphas: an edge pixel at 0.5 under an ink of alpha 0.5 ends at 0.25. The default
            // mode would paint the whole square in the ink. It must be set before the fill.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(icon.rect(), color);
            return icon;
        }
    }
    const QByteArray source = svg(symbol, color);
    if (source.isEmpty())
        return {};
    QSvgRenderer renderer(source);
    if (!renderer.isValid())
        return {};
    QImage drawn(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this the pixels the path does not cover
    // would show garbage.
    drawn.fill(Qt::transparent);
    QPainter p(&drawn);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, pixels, pixels));
    return drawn;
}

} // namespace

// The cached way to get a symbol as a square image. Name, pixel size and colour with its alpha all
// enter the key, so the same symbol at 16 and 32 pixels, or in two opacities, takes separate
// entries. Opaque red "pin.fill" at 16 pixels is stored under
// "tarnwick.symbol:pin.fill:16:4294901760".
QImage image(const QString& symbol, int pixels, const QColor& color)
{
    // Views draw the same few symbols at a few sizes; parsing and drawing
    // each again would cost more than the rest of a panel's paint.
    const QString key = QStringLiteral("tarnwick.symbol:%1:%2:%3").arg(symbol).arg(pixels).arg(color.rgba());
    QPixmap cached;
    // The cache is bounded and may drop entries at any time, so a miss is normal and just means
    // drawing again.
    if (QPixmapCache::find(key, &cached))
        return cached.toImage();
    QImage drawn = drawnImage(symbol, pixels, color);
    // A null image is not stored, so a symbol that could not be drawn is tried anew on the next
    // call.
    if (!drawn.isNull())
        QPixmapCache::insert(key, QPixmap::fromImage(drawn));
    return drawn;
}

// Draws the symbol centred in the rectangle and returns true, or returns false with nothing drawn
// when the name is unknown or its SVG does not load, so a caller can put something else there.
bool paint(QPainter& painter, const QString& symbol, const QRectF& rect, const QColor& color)
{
    const QRectF box = square(rect);
    const QString themeName = themeIconName(symbol);
    if (!themeName.isEmpty() && QIcon::hasThemeIcon(themeName)) {
        // Only symbols the theme has take this cached raster route. The size comes from the
        // painter's device scale: a 16-unit square at scale 2 fetches a 32-pixel image, which the
        // draw below fits back into the 16 units.
        const QImage icon = image(symbol, pixelSize(painter, rect), color);
        if (!icon.isNull()) {
            painter.drawImage(box, icon);
            return true;
        }
    }
    // Without a theme icon the path is rendered as vectors directly on the painter, so it follows
    // the painter's transform without resampling. This route bypasses the pixmap cache and parses
    // the SVG on each call.
    const QByteArray source = svg(symbol, color);
    if (source.isEmpty())
        return false;
    QSvgRenderer renderer(source);
    if (!renderer.isValid())
        return false;
    renderer.render(&painter, box);
    return true;
}

} // namespace tarnwick::TimelineSymbols
