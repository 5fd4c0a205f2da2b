/*
 * Declares the adapter that lets the timeline context summaries work against an interface instead
 * of AppModel. It stores only the model reference, so the events, settings and cache it hands out
 * by reference belong to others.
 */
#pragma once

#include "AppModel/TimelineContextHost.h"

namespace tarnwick {

class AppModel;

// The timeline context summaries' view of the app model.
class ModelTimelineContextHost final : public TimelineContextHost {
public:
    explicit ModelTimelineContextHost(AppModel& model) : m_model(model) {}
    ModelTimelineContextHost(const ModelTimelineContextHost&) = delete;
    ModelTimelineContextHost& operator=(const ModelTimelineContextHost&) = delete;

    const std::vector<Event>& eligibleEvents() override;
    Viewport viewport() const override;
    Instant currentDate() const override;

    const Settings& settings() const override;
    // The only method here meant to change the model's data; the flags and dates are plain reads.
    void writeSettings(Settings settings) override;

    bool calendarFullAccess() override;
    bool showingLastKnownEvents() const override;
    bool preparingForUpdate() const override;
    bool demo() const override;
    bool backgroundStarted() const override;
    bool stopped() const override;

    MeetingIntelligence& intelligence() override;
    TimelineContextCaching& cache() override;

private:
    // Borrowed: the model must still exist whenever a method is called.
    AppModel& m_model;
};

} // namespace tarnwick
