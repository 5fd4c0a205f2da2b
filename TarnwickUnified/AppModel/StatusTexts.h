#pragma once

#include "AppModel/CalendarConnection.h"
#include "DomainModel/Event.h"
#include "DomainModel/TimelineLayoutRecords.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class AppModel;

// What the status texts read of the model, taken at one moment. The texts
// are recomputed from it on every read; nothing is cached.
struct StatusInputs {
    Instant now;
    // In timeline order; the model's own list, shared rather than copied on
    // every tick. Null reads as none.
    std::shared_ptr<const std::vector<Event>> eligible;
    QString readState;
    std::optional<Instant> lastRead;
    bool hasLoadedEvents = false; // any event loaded, before filtering
    std::optional<QString> focusID;
    bool isStopped = false;
    QString permission; // the selected source's permission text
    std::optional<CalendarSetupState> setupState;
    // Its words, when they are not its title (a store that did not answer).
    std::optional<QString> setupTitle;
    bool hasMeetingCalendar = false;
    Viewport viewport;
    double widgetWidth = 0;
    QTimeZone zone;
    // The model's time text of an instant, with the day when `dated`.
    std::function<QString(Instant, bool dated)> timeText;

    // The model's state now. Its time texts call back into the model, so the
    // snapshot must not outlive it.
    static StatusInputs read(AppModel& model);

    const std::vector<Event>& eligibleEvents() const;
};

// What the widget says about this moment: the headline, the events it is
// about and the detail line under it.
struct StatusSummary {
    QString headline;
    QStringList eventIDs;
    QString detail;

    bool operator==(const StatusSummary&) const = default;
};

// The words of the widget, its footer, the tray menu and the badge for one
// moment. All " · " separators are a space, a middle dot and a space.
namespace StatusTexts {

// The setup step still owed, else why the calendar cannot be read, else the
// timeline's status line.
QString setupStatusText(const StatusInputs& in);
// The next meetings when they start within five minutes or nothing is in
// progress; else what is in progress; else blockers or context.
StatusSummary statusText(const StatusInputs& in);
// "Next: <title> · in 5m · Back-to-back"; empty without a next meeting.
QString nextMeetingDetail(const StatusInputs& in);
// The widget's one-line status.
QString nextMeetingText(const StatusInputs& in);
// True while the loaded schedule may be out of date.
bool showsCalendarFreshness(const StatusInputs& in);
// The accepted timed meetings that have not ended by the end of today (one in
// progress counts); none when no trustworthy count exists.
std::optional<int> acceptedMeetingsLeftToday(const StatusInputs& in);
QString nextMeetingMenuTitle(const StatusInputs& in);
QString nowMenuTitle(const StatusInputs& in);
QString joinMenuTitle(const StatusInputs& in);
QString nextMeetingMenuDetail(const StatusInputs& in);
// "Team is still being fetched from its server", or "Team, Work are still
// being fetched from their servers"; empty for none.
QString fetchingText(const std::vector<QString>& calendarTitles);

} // namespace StatusTexts

} // namespace tarnwick
