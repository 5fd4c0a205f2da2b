#pragma once

#include "MeetingBriefs/BriefReminder.h"
#include "Support/Enum.h"
#include "Support/Result.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tarnwick {

// What the user chose on a posted reminder. `open` is also a plain click.
enum class BriefReminderAction { open, snooze, skip };

// The action identifiers the notification carries, and their button labels.
template <>
struct EnumTraits<BriefReminderAction> {
    using E = BriefReminderAction;
    static constexpr std::array entries{
        EnumEntry<E>{E::open, "OPEN_BRIEF", "Open brief"},
        EnumEntry<E>{E::snooze, "SNOOZE_BRIEF", "Snooze 5 minutes"},
        EnumEntry<E>{E::skip, "SKIP_BRIEF", "Skip this meeting"},
    };
};

// One answer to a posted reminder or snooze: the meeting it was for, the
// choice, and the activation token the server handed over, if any.
struct BriefReminderResponse {
    QString eventID;
    BriefReminderAction action = BriefReminderAction::open;
    std::optional<QString> activationToken;

    bool operator==(const BriefReminderResponse&) const = default;
};

// The desktop's notifications as the meeting-brief reminders use them. The
// desktop keeps no schedule of its own, so a centre holds the pending
// reminders itself and posts each at its fire date. Identifiers of
// reminders start with "meeting-brief:", those of snoozes with
// "meeting-brief-snooze:". Main thread.
class BriefReminderCenter {
public:
    using Responder = std::function<void(const BriefReminderResponse&)>;

    virtual ~BriefReminderCenter() = default;

    // A notification server answers.
    virtual QCoro::Task<bool> authorized() = 0;
    // Asks the server whether it may notify: true or false for an answer,
    // the reason when none came.
    virtual QCoro::Task<Result<bool, QString>> requestAuthorization() = 0;
    // The pending reminders ("meeting-brief:" only) with the signature each
    // was added with.
    virtual QCoro::Task<std::map<QString, std::optional<QString>>> pending() = 0;
    // The identifiers posted since the program started.
    virtual QCoro::Task<std::set<QString>> delivered() = 0;
    // Drops pending reminders; posted ones stay.
    virtual void remove(const std::vector<QString>& identifiers) = 0;
    // Adds or replaces the reminder under its identifier; the reason when it
    // cannot be kept.
    virtual QCoro::Task<Result<void, QString>> add(BriefReminder reminder) = 0;
    // Posts the meeting's brief again 300 s from now, without attachment;
    // a later snooze of the meeting replaces it.
    virtual QCoro::Task<Result<void, QString>> snooze(Event event, BriefDocument document) = 0;
    // Where the user's choices on posted reminders go; none drops them.
    virtual void setResponder(Responder responder) = 0;
};

} // namespace tarnwick
