#pragma once

#include "Briefs/BriefDiagnosticRecord.h"
#include "AppModel/TaskScheduler.h"
#include "Support/ThreadAffinity.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

// Writes one diagnostic record per change of the calendar permission, in the
// order of the changes and after the caller's work (a read) is done; records
// still waiting when the model stops are dropped.
class CalendarPermissionDiagnostics final {
public:
    using Writer = std::function<void(const std::optional<DiagnosticFailure>&)>;

    CalendarPermissionDiagnostics(TaskScheduler& scheduler, Writer write);

    // The record of a permission: none for "notDetermined" (nothing is logged
    // before the user was asked), a record without failure for full access.
    static std::optional<std::optional<DiagnosticFailure>> recordFor(const QString& permission);

    // On the thread that made it.
    void record(const QString& permission);
    void stop();
    const std::optional<QString>& lastPermission() const { return m_last; }

private:
    ThreadAffinity m_thread;
    TaskScheduler& m_scheduler;
    Writer m_write;
    std::optional<QString> m_last;
    std::vector<std::unique_ptr<ScheduledTask>> m_pending;
    bool m_stopped = false;
};

} // namespace tarnwick
