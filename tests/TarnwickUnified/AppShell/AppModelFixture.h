#pragma once

#include "AppShell/AppModel.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarnwick::testing {

// A calendar source whose permission the test sets.
class FakeCalendarSource final : public CalendarProvider {
public:
    QString permission() override { return permissionState; }
    QCoro::Task<CalendarResult<void>> connect() override { co_return Success{}; }
    CalendarResult<CalendarReadResult> read(Instant, Instant) override { return CalendarReadResult{}; }

    QString permissionState = CalendarPermission::notDetermined;
};

class MutableClock final : public Clock {
public:
    explicit MutableClock(Instant date) : date(date) {}
    Instant now() const override { return date; }
    Instant date;
};

// A model over in-memory collaborators whose handles the test keeps.
struct ModelParts {
    Settings stored;
    bool hasSaved = true;
    QStringList arguments;
    bool checkRun = false;
    std::optional<QString> fullName;
    AppModel::ContextClassifier classifier;
};

class AppModelTest : public ::testing::Test {
protected:
    // 2025-03-10 09:00 UTC
    static constexpr Instant start = Instant::fromUnixSeconds(1741597200);

    AppModel& make(ModelParts parts = {})
    {
        auto store = std::make_unique<MemorySettingsStore>(parts.stored, parts.hasSaved);
        auto source = std::make_unique<FakeCalendarSource>();
        auto clock = std::make_unique<MutableClock>(start);
        auto scheduler = std::make_unique<ManualTaskScheduler>();
        m_store = store.get();
        m_source = source.get();
        m_clock = clock.get();
        m_scheduler = scheduler.get();
        m_model = std::make_unique<AppModel>(std::move(source),
            AppModel::Collaborators{.arguments = parts.arguments, .store = std::move(store), .clock = std::move(clock),
                .fullName = parts.fullName, .scheduler = std::move(scheduler),
                // The real Google source would ask the keyring; tests name their own.
                .features = {.google = [] { return std::make_unique<FakeCalendarSource>(); }},
                .classifyCalendar = parts.classifier,
                .checkRun = parts.checkRun});
        return *m_model;
    }

    std::unique_ptr<AppModel> m_model;
    MemorySettingsStore* m_store = nullptr;
    FakeCalendarSource* m_source = nullptr;
    MutableClock* m_clock = nullptr;
    ManualTaskScheduler* m_scheduler = nullptr;
};

// Counts the emissions of one signal.
template <class Sender, class Signal>
std::shared_ptr<int> countSignal(Sender* sender, Signal signal)
{
    auto count = std::make_shared<int>(0);
    QObject::connect(sender, signal, sender, [count] { ++*count; });
    return count;
}

} // namespace tarnwick::testing
