#pragma once

#include "DomainModel/Event.h"
#include "MeetingDetailViews/MeetingChooserView.h"
#include "Support/WebLink.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <span>

namespace tarnwick {

class AppModel;

// What each control of the meeting details does. Each call asks the model
// for one thing, or opens a link after the safe-https check; in demo mode
// launches become a status message. Main thread.
namespace MeetingDetailActions {

// Closes the detail panel through the model; nothing when no panel listens.
void close(AppModel& model);
// Joins through `link`, or through the event's own link when none is given;
// never held up by the camera.
void join(AppModel& model, const Event& event, std::optional<WebLink> link = std::nullopt);
// The model's preparation entry: the brief or the local preparation.
void openPrep(AppModel& model, const Event& event);
void openCalendar(AppModel& model, const Event& event);
void hide(AppModel& model, const Event& event);
// The first conference link.
void copyMeetingLink(AppModel& model, const Event& event);
void useAsFocus(AppModel& model, const Event& event);
// Leaves exactly this event selected.
void chooseMeeting(AppModel& model, const QString& eventID);
// The chooser's close and choose, each run after the click; dropped when the
// model is gone by then.
MeetingChooserView::Actions chooserActions(AppModel& model);

enum class LinkSource { description, attachment, resource };

// Opens a link in the browser. A description link that fails the safe-https
// check is dropped without a word, in demo mode too; attachments and
// resources say their demo text whatever the link. True when the browser
// was asked.
bool openLink(AppModel& model, const QUrl& url, LinkSource source);

// "Treat as mailing list" appends the key once; "Treat as individual"
// (`confirmed`) removes every copy. Then the frozen timeline is released and
// the calendars are read again.
void treatAs(AppModel& model, const QString& key, bool confirmed);

// One "name · email" line per guest (the name alone without an address).
QString guestDetails(std::span<const Attendee> guests);
// Replaces the clipboard's text with `guestDetails`.
void copyGuestDetails(std::span<const Attendee> guests);

} // namespace MeetingDetailActions

} // namespace tarnwick
