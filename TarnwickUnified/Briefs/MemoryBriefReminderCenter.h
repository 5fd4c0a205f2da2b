#pragma once

#include "Platform/BriefReminderCenter.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tarnwick {

// A notification centre in memory, for tests and the start-up check: what it
// answers is a field the caller sets, what it was asked is recorded. Snoozes
// go into the same request table under their own identifiers, as on the
// desktop, so `pending()` leaves them out and a withdrawal keeps them.
class MemoryBriefReminderCenter final : public BriefReminderCenter {
public:
    // ---- What the caller sets ---------------------------------------------------
    bool isAuthorized = true;
    Result<bool, QString> authorizationAnswer{true};
    // Every request by identifier, reminders and snoozes alike, with the
    // signature a reminder was added with.
    std::map<QString, std::optional<QString>> requests;
    std::set<QString> posted;
    bool failAdds = false;
    bool failSnoozes = false;
    // Awaited before each asynchronous answer, given the call's name as in
    // `calls`; lets a test hold a call in flight.
    std::function<QCoro::Task<>(QString call)> beforeAnswer;

    // ---- What it was asked --------------------------------------------------------
    // "authorized", "requestAuthorization", "pending", "delivered", "remove",
    // "add" and "snooze", in the order they were called.
    std::vector<QString> calls;
    std::vector<std::vector<QString>> removes;
    // Every reminder handed to `add`, refused ones too.
    std::vector<BriefReminder> adds;
    std::vector<std::pair<Event, BriefDocument>> snoozes;

    QCoro::Task<bool> authorized() override;
    QCoro::Task<Result<bool, QString>> requestAuthorization() override;
    QCoro::Task<std::map<QString, std::optional<QString>>> pending() override;
    QCoro::Task<std::set<QString>> delivered() override;
    void remove(const std::vector<QString>& identifiers) override;
    QCoro::Task<Result<void, QString>> add(BriefReminder reminder) override;
    QCoro::Task<Result<void, QString>> snooze(Event event, BriefDocument document) override;
    void setResponder(Responder responder) override { m_responder = std::move(responder); }

    // Plays the user's answer to a posted reminder through the responder;
    // nothing without one.
    void respond(const BriefReminderResponse& response) const;

private:
    QCoro::Task<> begin(QString call);

    Responder m_responder;
};

} // namespace tarnwick
