/*
 * Turns calendar permission changes into diagnostic records and hands them to the writer from
 * zero-delay tasks. `record` drops repeats, remembers the permission and queues the write; after
 * `stop` it does nothing.
 */
#include "AppModel/CalendarPermissionDiagnostics.h"

#include "CalendarSources/CalendarProvider.h"

#include <algorithm>

namespace tarnwick {

CalendarPermissionDiagnostics::CalendarPermissionDiagnostics(TaskScheduler& scheduler, Writer write)
    : m_scheduler(scheduler), m_write(std::move(write))
{
}

std::optional<std::optional<DiagnosticFailure>> CalendarPermissionDiagnostics::recordFor(const QString& permission)
{
    const auto failure = [](const char* code) {
        return std::optional(DiagnosticFailure{.code = QString::fromLatin1(code), .stage = QStringLiteral("connections")});
    };
    if (permission == CalendarPermission::notDetermined)
        return std::nullopt;
    // An engaged outer optional around an empty inner one; returning `std::nullopt` here would
    // suppress the record.
    if (permission == CalendarPermission::fullAccess)
        return std::optional<DiagnosticFailure>();
    if (permission == CalendarPermission::denied)
        return failure("CALENDAR_ACCESS_DENIED");
    if (permission == CalendarPermission::restricted)
        return failure("CALENDAR_ACCESS_RESTRICTED");
    if (permission == CalendarPermission::writeOnly)
        return failure("CALENDAR_WRITE_ONLY");
    return failure("CALENDAR_ACCESS_UNKNOWN");
}

void CalendarPermissionDiagnostics::record(const QString& permission)
{
    m_thread.check();
    if (m_stopped || m_last == permission)
        return;
    // Remembered even when no record follows, so denied, notDetermined, denied writes two records,
    // but denied twice in a row writes one.
    m_last = permission;
    const auto entry = recordFor(permission);
    if (!entry)
        return;
    std::erase_if(m_pending, [](const auto& task) { return !task->isPending(); });
    // The task captures `this`, so its handle stays in `m_pending`, where destruction or `stop`
    // cancels it.
    m_pending.push_back(m_scheduler.schedule(0, [this, failure = *entry] { m_write(failure); }));
}

void CalendarPermissionDiagnostics::stop()
{
    m_stopped = true;
    m_pending.clear(); // dropping a handle cancels its task
}

} // namespace tarnwick
