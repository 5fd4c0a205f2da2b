#pragma once

#include "DomainModel/CalendarInfo.h"
#include "DomainModel/Event.h"
#include "DomainModel/Settings.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// How the user's calendar configuration rewrites an event before anything
// shows it. Pure functions of their arguments.
namespace tarnwick::EventPresentation {

// Whether title colours come from refinement (Google with event colours on),
// in which case the user's colour overrides give way.
bool titleColorsRefined(const Settings& settings);

// The event as shown, in this order:
// - guests whose address is a confirmed mailing list (trimmed, any case) are groups;
// - an event of a context calendar is context;
// - without event colours, it takes its calendar's colour;
// - unless title colours are refined, a non-empty colour override of its calendar wins;
// - with keyword rules on, a title containing a rule's keyword (any case; each
//   line one keyword, blanks and tabs around it ignored) makes it context.
Event apply(Event event, const Settings& settings, const std::vector<CalendarInfo>& calendars);
// The same, rewriting the event where it is.
void applyTo(Event& event, const Settings& settings, const std::vector<CalendarInfo>& calendars);

// `applyTo` for a whole list: the settings and calendars are read once, each
// calendar's role and colour found once, instead of again for every event.
class Presenter {
public:
    // What the settings make of one calendar's events.
    struct Calendar {
        std::optional<CalendarRole> role; // absent: the settings give it none
        std::optional<QString> color;     // absent: the event keeps its own
    };

    Presenter(const Settings& settings, const std::vector<CalendarInfo>& calendars);

    // Found once per event, then handed to `applyTo`.
    const Calendar& calendar(const QString& calendarID) const;
    void applyTo(Event& event, const Calendar& calendar) const;
    void applyTo(Event& event) const { applyTo(event, calendar(event.calendarID)); }

private:
    QSet<QString> m_mailingLists; // trimmed, lower-cased
    QStringList m_keywords;       // empty without keyword rules
    // Found for every event: a binary search over the profile's few ids
    // costs less than hashing each event's calendar id.
    Calendar& entry(const QString& calendarID);
    std::vector<std::pair<QString, Calendar>> m_calendars; // ordered for the search, each id once
    Calendar m_unnamed;
};

} // namespace tarnwick::EventPresentation
