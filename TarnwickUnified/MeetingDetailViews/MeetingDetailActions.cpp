/*
 * Turns clicks in the meeting details into requests to the model and its parts, to the clipboard
 * or, for links, to the desktop's browser. The functions hold no state of their own, so what one
 * call changes reaches the next through the model. The chooser's callbacks come back to close and
 * chooseMeeting here, one turn of the event loop later.
 */
#include "MeetingDetailViews/MeetingDetailActions.h"
#include "AppModel/MeetingJoining.h"
#include "AppModel/EventActivation.h"

#include "AppModel/AppModel.h"
#include "AppModel/ModelMessages.h"
#include "MeetingDetailViews/MeetingDetailStyle.h"
#include "MeetingDetails/MeetingGuestRow.h"
#include "MeetingJoin/LinkResolver.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QTimer>

#include <qcoro/qcorotask.h>

namespace tarnwick::MeetingDetailActions {

void close(AppModel& model)
{
    if (model.windowHooks().dismissDetails)
        model.windowHooks().dismissDetails();
}

void join(AppModel& model, const Event& event, std::optional<WebLink> link)
{
    // The join runs on as a task of its own; the model reports its outcome.
    if (auto task = model.joining().join(event.id, std::move(link), event, false))
        QCoro::connect(std::move(*task), &model, [] {});
}

void openPrep(AppModel& model, const Event& event)
{
    model.openPrep(event);
}

void openCalendar(AppModel& model, const Event& event)
{
    model.openCalendarLink(event);
}

void hide(AppModel& model, const Event& event)
{
    model.activation().hide(event.id);
}

void copyMeetingLink(AppModel& model, const Event& event)
{
    // Taking the front of an empty list is undefined, so an event without links leaves the
    // clipboard as it was.
    if (!event.links.empty())
        model.copyMeetingLink(event.links.front().url());
}

void useAsFocus(AppModel& model, const Event& event)
{
    model.setFocusID(event.id);
}

void chooseMeeting(AppModel& model, const QString& eventID)
{
    model.activation().select({eventID});
}

MeetingChooserView::Actions chooserActions(AppModel& model)
{
    // After the click: choosing rebuilds whatever hosts the chooser.
    const auto later = [&model](std::function<void(AppModel&)> action) {
        QTimer::singleShot(0, &model, [&model, action = std::move(action)] { action(model); });
    };
    // Both callbacks outlive this call, so they hold `later` by value, and the ID is copied into
    // the closure because the reference may be dead when the timer fires.
    return {.close = [later] { later([](AppModel& model) { close(model); }); },
        .choose = [later](const QString& eventID) { later([eventID](AppModel& model) { chooseMeeting(model, eventID); }); }};
}

bool openLink(AppModel& model, const QUrl& url, LinkSource source)
{
    // The check comes first here, so an unsafe description link sets no demo message; the other
    // sources meet the demo test before the check.
    if (source == LinkSource::description) {
        if (!LinkResolver::safeHTTPS(url))
            return false;
        if (model.demo()) {
            model.messages().setAction(QStringLiteral("Demo: description link launch simulated"));
            return false;
        }
        return QDesktopServices::openUrl(url);
    }
    if (model.demo()) {
        model.messages().setAction(source == LinkSource::attachment ? QStringLiteral("Demo: attachment launch simulated")
                                                                : QStringLiteral("Demo: website launch simulated"));
        return false;
    }
    if (!LinkResolver::safeHTTPS(url))
        return false;
    return QDesktopServices::openUrl(url);
}

void treatAs(AppModel& model, const QString& key, bool confirmed)
{
    Settings settings = model.settings();
    if (confirmed)
        settings.confirmedMailingListEmails.removeAll(key);
    else
        settings.confirmedMailingListEmails.append(key);
    // Stored before the refresh starts, so that a refresh reading the settings finds the changed
    // list.
    model.setSettings(std::move(settings));
    model.setInteractionEvents(nullptr);
    model.refreshPipeline().refresh();
}

QString guestDetails(std::span<const Attendee> guests)
{
    QStringList lines;
    for (const Attendee& guest : guests) {
        const QString name = MeetingGuestRow::readableName(guest);
        lines << (guest.email ? name + MeetingDetailPalette::separator + *guest.email : name);
    }
    // Line breaks stand between guests, with none after the last; no guests give an empty string.
    return lines.join(QLatin1Char('\n'));
}

void copyGuestDetails(std::span<const Attendee> guests)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(guestDetails(guests));
}

} // namespace tarnwick::MeetingDetailActions
