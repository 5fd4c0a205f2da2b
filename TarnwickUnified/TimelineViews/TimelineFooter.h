#pragma once

#include "AppModel/StatusTexts.h"
#include "DomainModel/AppearanceOptions.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "TimelinePresentation/TimelineMetrics.h"

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QObject;
class QPainter;

namespace tarnwick {

class EventActivation;
class ModelMessages;
struct Settings;
class TimelineInteractionState;
class TimelineNavigation;
struct WindowHooks;

// The pieces of the footer's status line, leading to trailing.
enum class FooterPiece { freeNow, status, lastKnownWarning, feedback, live, hiddenOccurrences };

// One laid-out piece: where it is drawn, and so where it takes clicks.
struct FooterItem {
    FooterPiece piece = FooterPiece::status;
    // Footer coordinates: the band's top-left corner is the origin.
    QRectF rect;
    QString text;   // shown text; empty for a symbol
    QString symbol; // symbol name; empty for text
    QString tooltip;
    QString accessibilityLabel;
    bool clickable = false;
};

// The single row of small text and controls along the bottom of the
// timeline: what the widget shows, "Free now", the last-known warning, the
// feedback icon, "Live" and the count of hidden occurrences. `items()` is the
// one layout: painting and hit testing both read it, so the warning is drawn
// and clickable on the same flag, and "Live" is hit where it is drawn.
struct TimelineFooter {
    double width = 0;  // the plot width
    double height = 0; // the footer band
    double scale = 1;
    Appearance appearance = Appearance::lightText;
    bool showsNow = true;
    double widgetWidth = 0;
    QString setupStatusText;
    StatusSummary status;
    QString nextMeetingText;
    bool showsLastKnownEvents = false;
    QString readState;
    QString feedbackMessage;
    bool browsing = false;
    bool liveHovered = false;
    QStringList hiddenIDs;

    // What the line reads besides the status inputs.
    struct Sources {
        const Settings& settings;
        const TimelineInteractionState& interaction;
        const ModelMessages& messages;
        bool browsing = false; // a browsed window is shown
    };
    // What the pieces' actions reach, read when one is activated.
    struct Actions {
        EventActivation& activation;
        TimelineNavigation& navigation;
        const WindowHooks& hooks;
        // Keeps an activation running to its end.
        QObject& owner;
        // The selected source's permission now, one of the CalendarPermission texts.
        std::function<QString()> permission;
        // Whether any meeting is eligible now.
        std::function<bool()> anyEligible;
    };

    // The line for the status inputs of this moment.
    static TimelineFooter read(const StatusInputs& inputs, const Sources& sources, const TimelineMetrics& metrics,
        const std::vector<Overflow>& overflow);
    // The ids of all overflow entries, each once, in ascending order.
    static QStringList hiddenOccurrenceIDs(const std::vector<Overflow>& overflow);
    // "checkmark.circle" for a demo or "opened" message, else the warning.
    static QString feedbackSymbol(const QString& message);

    QFont font() const;
    bool showsFreeNow() const;
    std::vector<FooterItem> items() const;
    // The clickable piece under a point in footer coordinates.
    std::optional<FooterItem> itemAt(QPointF point) const;

    void paint(QPainter& painter) const;

    // Runs a piece's action; false for a piece without one.
    bool activate(const Actions& actions, FooterPiece piece) const;
};

// The footer of a previewed day: the hours shown, "Last-known · " before
// them when the schedule is not verified, and a hint while later meetings
// lie beyond the window.
struct TimeRangeFooter {
    double width = 0;  // the plot width
    double height = 0; // the footer band
    double scale = 1;
    Appearance appearance = Appearance::lightText;
    bool lastKnown = false;
    QString start;
    QString end;
    bool laterMeetings = false;

    // The hours of `shown`, written by `timeText`.
    static TimeRangeFooter read(const Viewport& shown, Appearance appearance, bool lastKnown, bool laterMeetings,
        const std::function<QString(Instant, bool dated)>& timeText, const TimelineMetrics& metrics);
    static QString laterHint() { return QStringLiteral("Scroll for later meetings"); }

    // "09:00–17:00", or "Last-known · 09:00–17:00".
    QString text() const;
    QFont font() const;
    void paint(QPainter& painter) const;
};

} // namespace tarnwick
