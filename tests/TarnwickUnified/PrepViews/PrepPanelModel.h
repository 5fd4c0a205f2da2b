#pragma once

// A prep panel model over two read meetings in UTC: "Design review" with a
// conference link and "Standup" without. Links open in a recording browser.

#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "AdaptiveStorage/PrepHistoryStore.h"
#include "AppModel/AppModel.h"
#include "AppModel/ModelCollaborators.h"
#include "MeetingBriefs/MeetingPrep.h"
#include "TarnwickUnified/BriefViews/BriefLinkTesting.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"
#include "TestSupport/PrivateHome.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>

namespace tarnwick::testing {

struct PrepPanelModel {
    PrivateHome home; // first: the model's features save their configuration there
    std::unique_ptr<AppModel> model;
    LinkRecordingBrowser* browser = nullptr; // owned by the model

    PrepPanelModel()
    {
        Event review = TimelineModel::meeting(QStringLiteral("review"), QStringLiteral("Design review"), 30, 90);
        review.links = {*WebLink::parse(QStringLiteral("https://meet.example.com/abc-defg-hij"))};
        const Event standup = TimelineModel::meeting(QStringLiteral("standup"), QStringLiteral("Standup"), 120, 135);
        Settings settings;
        settings.roles = {{QStringLiteral("work"), CalendarRole::meeting}};
        auto source = std::make_unique<FixedCalendarSource>();
        source->result = {{CalendarInfo{.id = QStringLiteral("work"), .title = QStringLiteral("Work")}}, {review, standup}};
        auto workspace = std::make_unique<LinkRecordingBrowser>();
        browser = workspace.get();
        model = std::make_unique<AppModel>(std::move(source),
            ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(settings),
                .clock = std::make_unique<FixedClock>(TimelineModel::start),
                .scheduler = std::make_unique<ManualTaskScheduler>(),
                // The adaptive history in memory, with keys in memory: no keyring here.
                .features = {.adaptiveStore =
                        [] { return std::make_unique<PrepHistoryStore>(std::nullopt, std::make_shared<EphemeralAdaptiveKeys>()); }},
                .checkRun = false,
                .random = [] { return 0.5; },
                .screenScale = [] { return 1.0; },
                .workspace = std::move(workspace)});
        model->systemTimeZoneChanged(QTimeZone::utc());
        model->calendarConnection().refreshNow();
    }

    // The meeting as the timeline holds it.
    Event eligible(const QString& id) const
    {
        const auto& events = model->eligibleEvents();
        const auto found = std::ranges::find(events, id, &Event::id);
        return found == events.end() ? Event{} : *found;
    }

    // Targets `id` with a topic-library preparation holding `sources`.
    void prepare(const QString& id, std::vector<PrepSource> sources = {}) const
    {
        model->preparationState().setPrepEvent(eligible(id));
        model->preparationState().setPrep(MeetingPrep{.eventID = id,
            .templateID = QStringLiteral("general"),
            .summary = QStringLiteral("Agree the next milestone."),
            .topics = {QStringLiteral("Open risks")},
            .questions = {QStringLiteral("What blocks the release?")},
            .sources = std::move(sources),
            .generatedAt = TimelineModel::start - 600,
            .origin = QStringLiteral("Topic library")});
    }

    static PrepSource reference(const QString& title, const QString& url)
    {
        return PrepSource{.title = title, .url = *WebLink::parse(url)};
    }
};

inline void prepPanelTurns()
{
    for (int round = 0; round < 4; ++round)
        QCoreApplication::processEvents();
}

} // namespace tarnwick::testing
