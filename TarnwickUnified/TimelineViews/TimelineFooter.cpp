/*
 * Builds, lays out, paints and activates the small text row under the timeline, and a simpler one
 * that tells the hours of a previewed day. For the first, read copies the model's state of one
 * moment into plain fields, items turns those fields into positioned pieces, and both painting and
 * hit testing call items afresh, so no layout is stored. A piece that was hit goes by its kind to
 * activate, which reaches the live model through the Actions it is given. The second row has no
 * clickable pieces and draws its text directly.
 */
#include "TimelineViews/TimelineFooter.h"
#include "AppModel/EventActivation.h"
#include "AppModel/TimelineNavigation.h"

#include "TimelineViews/TimelineEffects.h"
#include "AppModel/ModelMessages.h"
#include "AppModel/TimelineInteractionState.h"
#include "AppModel/WindowHooks.h"
#include "DomainModel/Settings.h"
#include "CalendarSources/CalendarProvider.h"
#include "TimelinePresentation/DaySchedule.h"
#include "TimelinePresentation/TimelineInk.h"
#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include <qcoro/qcorotask.h>

namespace tarnwick {

namespace {

const QString freeNowText = QStringLiteral("Free now");
const QString divider = QStringLiteral("\u2502");

// activateEvent may hand back no task, in which case nothing is left to run. A returned task is
// moved into QCoro's connect with the owner as context; the callback is empty because no result is
// needed.
void activateIDs(const TimelineFooter::Actions& actions, const QStringList& ids)
{
    if (auto task = actions.activation.activateEvent(ids))
        QCoro::connect(std::move(*task), &actions.owner, [] {});
}

// The hook is optional: while it is unset the call does nothing, though activate still reports the
// click as handled.
void openSettings(const TimelineFooter::Actions& actions)
{
    if (actions.hooks.openCalendarSettings)
        actions.hooks.openCalendarSettings();
}

} // namespace

TimelineFooter TimelineFooter::read(const StatusInputs& inputs, const Sources& sources, const TimelineMetrics& metrics,
    const std::vector<Overflow>& overflow)
{
    const auto& hovered = sources.interaction.hoveredTimelineControl();
    return TimelineFooter{.width = metrics.width,
        .height = metrics.footerHeight(),
        .scale = metrics.scale,
        .appearance = sources.settings.appearance,
        .showsNow = inputs.viewport.contains(inputs.now),
        .widgetWidth = inputs.widgetWidth,
        .setupStatusText = StatusTexts::setupStatusText(inputs),
        .status = StatusTexts::statusText(inputs),
        .nextMeetingText = StatusTexts::nextMeetingText(inputs),
        // The window mode runs no demo.
        .showsLastKnownEvents = DaySchedule::showsLastKnownSchedule(false, inputs.lastRead, inputs.readState),
        .readState = inputs.readState,
        .feedbackMessage = sources.messages.feedback(),
        .browsing = sources.browsing,
        .liveHovered = hovered && *hovered == QStringLiteral("live"),
        .hiddenIDs = hiddenOccurrenceIDs(overflow)};
}

QStringList TimelineFooter::hiddenOccurrenceIDs(const std::vector<Overflow>& overflow)
{
    QStringList ids;
    for (const Overflow& entry : overflow)
        ids << entry.eventIDs;
    // std::unique drops only neighbouring repeats, so the ids must be sorted first: b, a, b
    // becomes a, b, b and then a, b. The size of this list is the number shown after the plus
    // sign.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// The match is on the message's own wording and is case-sensitive, so rewording a message can
// change its icon: "Demo:" counts only at the start, "opened" anywhere.
QString TimelineFooter::feedbackSymbol(const QString& message)
{
    if (message.startsWith(QStringLiteral("Demo:")) || message.contains(QStringLiteral("opened")))
        return QStringLiteral("checkmark.circle");
    return QStringLiteral("exclamationmark.triangle");
}

QFont TimelineFooter::font() const { return TimelineTypeface::systemFont(11 * scale, FontWeight::regular); }

// Needs the present in view, a widget at least 480 wide, a setup status that starts with "Free
// for", and a status that names at least one event. The prefix ties this to the wording of the
// setup status text: changing that wording alone would hide the piece.
bool TimelineFooter::showsFreeNow() const
{
    return showsNow && widgetWidth >= 480 && setupStatusText.startsWith(QStringLiteral("Free for"))
        && !status.eventIDs.isEmpty();
}

// The pieces come out leading to trailing: free now, status, then the trailing group. The trailing
// group is placed first, because the status text gets only the room between the two ends. The
// status is present even when it has no room, with width zero.
std::vector<FooterItem> TimelineFooter::items() const
{
    const QFontMetricsF measure(font());
    const double spacing = 6 * scale;

    // The trailing pieces, right to left from the trailing edge.
    std::vector<FooterItem> trailing;
    if (showsLastKnownEvents) {
        trailing.push_back({.piece = FooterPiece::lastKnownWarning,
            .rect = QRectF(0, 0, 20 * scale, height),
            .symbol = QStringLiteral("exclamationmark.triangle"),
            .tooltip = readState,
            .accessibilityLabel = QStringLiteral("Showing last-known events. ") + readState
                + QStringLiteral(". Open calendar settings."),
            .clickable = true});
    }
    if (!feedbackMessage.isEmpty()) {
        trailing.push_back({.piece = FooterPiece::feedback,
            .rect = QRectF(0, 0, 20 * scale, height),
            .symbol = feedbackSymbol(feedbackMessage),
            .tooltip = feedbackMessage,
            .accessibilityLabel = feedbackMessage});
    }
    if (browsing) {
        trailing.push_back({.piece = FooterPiece::live,
            .rect = QRectF(0, 0, 28 * scale, height),
            .text = QStringLiteral("Live"),
            .tooltip = QStringLiteral("Return to the current day and time"),
            .accessibilityLabel = QStringLiteral("Return to current day"),
            .clickable = true});
    }
    if (!hiddenIDs.isEmpty()) {
        const QString count = QString::number(hiddenIDs.size());
        trailing.push_back({.piece = FooterPiece::hiddenOccurrences,
            .rect = QRectF(0, 0, 20 * scale, height),
            .text = QStringLiteral("+") + count,
            .tooltip = count + QStringLiteral(" hidden occurrences; choose any meeting"),
            .accessibilityLabel = count + QStringLiteral(" hidden occurrences; open chooser"),
            .clickable = true});
    }
    // Placed from the last piece back: at width 600 and scale 1, with the warning and "Live"
    // showing, "Live" takes 572 to 600 and the warning 546 to 566, so the trailing group starts at
    // 546.
    double right = width;
    for (auto it = trailing.rbegin(); it != trailing.rend(); ++it) {
        it->rect.moveLeft(right - it->rect.width());
        right = it->rect.left() - spacing;
    }
    const double trailingStart = trailing.empty() ? width : trailing.front().rect.left();

    // The leading pieces, then the status text in the room the flexible
    // spacer (at least 4 points) leaves.
    std::vector<FooterItem> items;
    double x = 0;
    if (showsFreeNow()) {
        // Dot, gap, text, gap, divider: the same sum that paint walks through piece by piece, so a
        // change to one needs the other.
        const double w = 7 * scale + spacing + measure.horizontalAdvance(freeNowText) + spacing
            + measure.horizontalAdvance(divider);
        items.push_back({.piece = FooterPiece::freeNow, .rect = QRectF(0, 0, w, height), .text = freeNowText,
            .accessibilityLabel = freeNowText});
        x = w + spacing;
    }
    const QString statusLabel = showsNow && !browsing ? nextMeetingText : QStringLiteral("Browsing");
    // With the trailing group starting at 546, x at 0 and scale 1, the status may take 546 - 4 - 6
    // = 536. The clamp keeps a narrow footer from yielding a negative width.
    const double room = std::max(trailingStart - 4 - (trailing.empty() ? 0 : spacing) - x, 0.0);
    const double statusWidth = std::min(measure.horizontalAdvance(statusLabel), room);
    // The extra half point in the elision width gives a label that exactly fits some tolerance
    // against rounding.
    items.push_back({.piece = FooterPiece::status,
        .rect = QRectF(x, 0, statusWidth, height),
        .text = measure.elidedText(statusLabel, Qt::ElideRight, statusWidth + 0.5),
        .tooltip = status.detail,
        .accessibilityLabel = status.detail,
        .clickable = true});
    items.insert(items.end(), trailing.begin(), trailing.end());
    return items;
}

std::optional<FooterItem> TimelineFooter::itemAt(QPointF point) const
{
    // QRectF counts its edges as inside, but an empty rectangle contains nothing, so a status
    // squeezed to width zero takes no click.
    for (const FooterItem& item : items()) {
        if (item.clickable && item.rect.contains(point))
            return item;
    }
    return std::nullopt;
}

void TimelineFooter::paint(QPainter& painter) const
{
    const InkColor inkColor = timelineInk(appearance);
    const QColor ink = TimelineEffects::withOpacity(Color::fromInk(inkColor), 0.78);
    const QColor halo = appearance == Appearance::darkText ? QColor::fromRgbF(1, 1, 1, 0.35f) : QColor::fromRgbF(0, 0, 0, 0.55f);
    const QFont regular = font();
    const double spacing = 6 * scale;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // Draws each string twice: the halo a quarter point lower first, then the coloured text over
    // it. It changes the painter's font and pen, which the save and restore around the loop undo.
    auto text = [&](const QRectF& rect, const QString& s, const QColor& color, int align, const QFont& f) {
        painter.setFont(f);
        painter.setPen(halo);
        painter.drawText(rect.translated(0, 0.25), align | Qt::AlignVCenter, s);
        painter.setPen(color);
        painter.drawText(rect, align | Qt::AlignVCenter, s);
    };

    for (const FooterItem& item : items()) {
        switch (item.piece) {
        case FooterPiece::freeNow: {
            const QFontMetricsF measure(regular);
            const double d = 7 * scale;
            // NoPen lasts only until the text helper sets a pen, so the dot has no outline while
            // the text still shows.
            painter.setPen(Qt::NoPen);
            painter.setBrush(Color::fromHex(u"87DF89"));
            painter.drawEllipse(QRectF(item.rect.left(), (height - d) / 2, d, d));
            double x = item.rect.left() + d + spacing;
            const double textWidth = measure.horizontalAdvance(freeNowText);
            text(QRectF(x, 0, textWidth + 1, height), freeNowText, ink, Qt::AlignLeft, regular);
            x += textWidth + spacing;
            text(QRectF(x, 0, measure.horizontalAdvance(divider) + 1, height), divider,
                TimelineEffects::withOpacity(Color::fromInk(inkColor), 0.4), Qt::AlignLeft, regular);
            break;
        }
        case FooterPiece::status:
            text(item.rect.adjusted(0, 0, 1, 0), item.text, ink, Qt::AlignLeft, regular);
            break;
        case FooterPiece::live:
            if (liveHovered) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.18f));
                painter.drawRoundedRect(item.rect, 6, 6);
            }
            text(item.rect, item.text, ink, Qt::AlignHCenter, regular);
            break;
        case FooterPiece::hiddenOccurrences: {
            QFont semibold = regular;
            semibold.setWeight(QFont::DemiBold);
            text(item.rect, item.text, ink, Qt::AlignHCenter, semibold);
            break;
        }
        case FooterPiece::lastKnownWarning:
        case FooterPiece::feedback:
            TimelineSymbols::paint(painter, item.symbol, item.rect.adjusted(2, 1, -2, -1), ink);
            break;
        }
    }
    painter.restore();
}

// Takes the ids from the fields read earlier, but asks permission and anyEligible at the time of
// the call, so the outcome follows the calendar as it is then. The steps for the status stop at
// the first that applies: missing full access outranks meetings that are still listed, and an
// unset permission function counts as missing access.
bool TimelineFooter::activate(const Actions& actions, FooterPiece piece) const
{
    switch (piece) {
    case FooterPiece::status:
        // 1. Without full access the settings are the way on.
        if (!actions.permission || actions.permission() != CalendarPermission::fullAccess) {
            openSettings(actions);
            return true;
        }
        // 2. The status's own meetings.
        if (!status.eventIDs.isEmpty()) {
            activateIDs(actions, status.eventIDs);
            return true;
        }
        // 3. Meetings exist: an empty activation only clears the camera notice.
        if (actions.anyEligible && actions.anyEligible()) {
            activateIDs(actions, {});
            return true;
        }
        // 4. Nothing to show: the settings.
        openSettings(actions);
        return true;
    case FooterPiece::lastKnownWarning:
        openSettings(actions);
        return true;
    case FooterPiece::live:
        actions.navigation.returnToToday();
        return true;
    case FooterPiece::hiddenOccurrences:
        actions.activation.select(hiddenIDs);
        return true;
    case FooterPiece::freeNow:
    case FooterPiece::feedback:
        return false;
    }
    return false;
}

// Both ends are formatted once here, undated, so painting and the accessibility text need no time
// formatter later.
TimeRangeFooter TimeRangeFooter::read(const Viewport& shown, Appearance appearance, bool lastKnown, bool laterMeetings,
    const std::function<QString(Instant, bool dated)>& timeText, const TimelineMetrics& metrics)
{
    return TimeRangeFooter{.width = metrics.width,
        .height = metrics.footerHeight(),
        .scale = metrics.scale,
        .appearance = appearance,
        .lastKnown = lastKnown,
        .start = timeText(shown.start, false),
        .end = timeText(shown.end, false),
        .laterMeetings = laterMeetings};
}

QString TimeRangeFooter::text() const
{
    return (lastKnown ? QStringLiteral("Last-known · ") : QString()) + start + QStringLiteral("\u2013") + end;
}

QFont TimeRangeFooter::font() const { return TimelineTypeface::systemFont(10 * scale, FontWeight::regular); }

// Draws in footer coordinates from (0, 0), so the caller has to move the painter to the footer's
// place first.
void TimeRangeFooter::paint(QPainter& painter) const
{
    const QColor ink = TimelineEffects::withOpacity(Color::fromInk(timelineInk(appearance)), 0.8);
    const QRectF band(0, 0, width, height);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(band, Qt::AlignLeft | Qt::AlignVCenter, text());
    if (laterMeetings) {
        painter.setPen(TimelineEffects::withOpacity(ink, 0.7));
        painter.drawText(band, Qt::AlignRight | Qt::AlignVCenter, laterHint());
    }
    painter.restore();
}

} // namespace tarnwick
