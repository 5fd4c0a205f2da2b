#include "Briefs/MemoryBriefReminderCenter.h"

#include "MeetingBriefs/BriefRules.h"

namespace tarnwick {

namespace {

const QString memoryReminderPrefix = QStringLiteral("meeting-brief:");
const QString memorySnoozePrefix = QStringLiteral("meeting-brief-snooze:");

} // namespace

QCoro::Task<> MemoryBriefReminderCenter::begin(QString call)
{
    calls.push_back(call);
    if (beforeAnswer)
        co_await beforeAnswer(std::move(call));
}

QCoro::Task<bool> MemoryBriefReminderCenter::authorized()
{
    co_await begin(QStringLiteral("authorized"));
    co_return isAuthorized;
}

QCoro::Task<Result<bool, QString>> MemoryBriefReminderCenter::requestAuthorization()
{
    co_await begin(QStringLiteral("requestAuthorization"));
    co_return authorizationAnswer;
}

QCoro::Task<std::map<QString, std::optional<QString>>> MemoryBriefReminderCenter::pending()
{
    co_await begin(QStringLiteral("pending"));
    std::map<QString, std::optional<QString>> reminders;
    for (const auto& [identifier, signature] : requests) {
        if (identifier.startsWith(memoryReminderPrefix))
            reminders.emplace(identifier, signature);
    }
    co_return reminders;
}

QCoro::Task<std::set<QString>> MemoryBriefReminderCenter::delivered()
{
    co_await begin(QStringLiteral("delivered"));
    co_return posted;
}

void MemoryBriefReminderCenter::remove(const std::vector<QString>& identifiers)
{
    calls.push_back(QStringLiteral("remove"));
    removes.push_back(identifiers);
    for (const QString& identifier : identifiers)
        requests.erase(identifier);
}

QCoro::Task<Result<void, QString>> MemoryBriefReminderCenter::add(BriefReminder reminder)
{
    co_await begin(QStringLiteral("add"));
    adds.push_back(reminder);
    if (failAdds)
        co_return Failure{QStringLiteral("The reminder was refused.")};
    requests[reminder.identifier()] = reminder.signature();
    co_return Success{};
}

QCoro::Task<Result<void, QString>> MemoryBriefReminderCenter::snooze(Event event, BriefDocument document)
{
    co_await begin(QStringLiteral("snooze"));
    snoozes.emplace_back(event, document);
    if (failSnoozes)
        co_return Failure{QStringLiteral("The snooze was refused.")};
    requests[memorySnoozePrefix + BriefRules::fileKey(event.id)] = std::nullopt;
    co_return Success{};
}

void MemoryBriefReminderCenter::respond(const BriefReminderResponse& response) const
{
    if (m_responder)
        m_responder(response);
}

} // namespace tarnwick
