#pragma once

#include "Briefs/MemoryMorningBriefFeature.h"

#include "AppModel/AppModel.h"
#include "AppModel/ModelCollaborators.h"
#include "AppModel/SettingsStore.h"
#include "AppModel/TaskScheduler.h"
#include "TestSupport/RecordingBriefFeature.h"
#include "CalendarSources/CalendarProvider.h"

#include <QTimeZone>

#include <memory>
#include <vector>

namespace tarnwick::testing {

// A desktop calendar store that grants access and reads what the test put in.
class FixedCalendarSource final : public CalendarProvider {
public:
    QString permission() override { return permissionState; }
    QCoro::Task<CalendarResult<void>> connect() override { co_return Success{}; }
    // Ignores the range asked for and returns a copy of the whole result, so meetings outside the
    // range are delivered too.
    CalendarResult<CalendarReadResult> read(Instant, Instant) override { return result; }

    CalendarReadResult result;
    QString permissionState = CalendarPermission::fullAccess;
};

// Time stands still unless date is assigned.
class FixedClock final : public Clock {
public:
    explicit FixedClock(Instant date) : date(date) {}
    Instant now() const override { return date; }
    Instant date;
};

// A model over one calendar "work" with the meetings given, read once (or,
// unread, still loading), in UTC, at 2025-03-10 09:00 UTC; timers only run
// when the test says. Agents start only with the services given.
struct TimelineModel {
    static constexpr Instant start = Instant::fromUnixSeconds(1741597200);

    explicit TimelineModel(std::vector<Event> events, Settings settings = {}, bool read = true, AgentServices agents = {})
    {
        // Replaces any roles in the settings passed in. The key has to equal the calendarID that
        // meeting() gives its events.
        settings.roles = {{QStringLiteral("work"), CalendarRole::meeting}};
        auto source = std::make_unique<FixedCalendarSource>();
        source->result = {{CalendarInfo{.id = QStringLiteral("work"), .title = QStringLiteral("Work")}}, std::move(events)};
        // Taken before the move further down, which leaves the local pointer empty.
        this->source = source.get();
        auto scheduler = std::make_unique<ManualTaskScheduler>();
        this->scheduler = scheduler.get();
        model = std::make_unique<AppModel>(std::move(source),
            ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(settings),
                .clock = std::make_unique<FixedClock>(start),
                .scheduler = std::move(scheduler),
                .features = {.briefFeature = [](auto) { return std::make_unique<RecordingBriefFeature>(std::nullopt); },
                    .morningFeature = [] { return std::make_unique<MemoryMorningBriefFeature>(); }},
                .checkRun = false,
                .random = [] { return 0.5; },
                .screenScale = [] { return 1.0; },
                .agents = std::move(agents)});
        // Set ahead of the first read, so that expectations about times and days do not depend on
        // the zone of the machine.
        model->systemTimeZoneChanged(QTimeZone::utc());
        if (read)
            model->calendarConnection().refreshNow();
    }

    // Minutes may be negative or go past the day: -10 gives 08:50, and 1440 gives 09:00 on the
    // next day.
    static Event meeting(QString id, QString title, double fromMinutes, double toMinutes)
    {
        return Event{.id = std::move(id),
            .calendarID = QStringLiteral("work"),
            .title = std::move(title),
            .start = start + fromMinutes * 60,
            .end = start + toMinutes * 60,
            .attachments = std::vector<EventAttachment>{}};
    }

    FixedCalendarSource* source = nullptr; // owned by the model
    // Owned by the model as well, so it is valid only as long as the model is.
    ManualTaskScheduler* scheduler = nullptr;
    std::unique_ptr<AppModel> model;
};

} // namespace tarnwick::testing
