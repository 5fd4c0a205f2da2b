#pragma once

// The prep panel model with a one-to-one meeting besides its two, and
// adaptive preparation published by hand: a plan
// compiled for "Design review" on the model's own calendar binding, its local
// checklist, and history records made with the store's codec.

#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/AdaptiveFeatures.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/ModelCollaborators.h"
#include "AdaptivePrep/HistoryRecord.h"
#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "AdaptiveStorage/PrepHistoryStore.h"
#include "PreparationContract/LocalDraftRenderer.h"
#include "TarnwickUnified/PrepViews/PrepPanelModel.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/PreparationFixtures.h"

#include <QElapsedTimer>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

namespace tarnwick::testing {

struct AdaptiveViewsModel : PrepPanelModel {
    // Besides the panel's two meetings, "1:1 with Ines", a one-to-one by its
    // title; the calendar names its account, so its meetings have a workspace.
    AdaptiveViewsModel()
    {
        CalendarInfo work{.id = QStringLiteral("work"), .title = QStringLiteral("Work")};
        work.accountID = QStringLiteral("acct-1");
        model->setCalendars({work});
        std::vector<Event> events = model->calendarState().events();
        events.push_back(TimelineModel::meeting(QStringLiteral("ines"), QStringLiteral("1:1 with Ines"), 150, 180));
        model->setEvents(std::move(events));
    }

    AdaptiveLifecycle& adaptive() const { return model->adaptiveLifecycle(); }

    // The plan of the shared fixture, scoped to the model's meeting `id`.
    CompiledPrepPlan planFor(const QString& id) const
    {
        CompiledPrepPlan plan = compiledPlan();
        const Event event = eligible(id);
        plan.scope.occurrenceID = event.id;
        plan.scope.calendarBinding = model->bindings().preparationBinding(event);
        plan.scope.start = event.start;
        return plan;
    }

    // The local checklist of `plan`, kept `retentionDays`.
    static PrepArtifactV2 checklist(const CompiledPrepPlan& plan, int retentionDays = 7)
    {
        return LocalDraftRenderer::render(plan, retentionDays);
    }

    // Targets `id` and publishes `artifact` as its adaptive preparation.
    void show(const QString& id, PrepArtifactV2 artifact) const
    {
        model->preparationState().setPrepEvent(eligible(id));
        adaptive().setAdaptiveArtifact(std::move(artifact));
    }

    // A history record holding `payload` as the store writes it.
    template <class Payload>
    static HistoryRecord record(const Payload& payload, HistoryKind kind, Instant createdAt = planCompiledAt)
    {
        return *HistoryRecord::make(QUuid::createUuid(), workspace, kind, payload, std::nullopt, createdAt);
    }
};

// A saved note of the shared workspace: `kind`, `text`, evidence at
// `evidence`, kept until `expires` (none: no expiry given) or pinned.
inline LocalHistoryItem historyNote(HistoryKind kind, const QString& text, Instant evidence,
    std::optional<Instant> expires = std::nullopt, bool pinned = false, FollowupState state = FollowupState::unknown,
    bool discussed = false)
{
    LocalHistoryItem item = savedNote(text, evidence, expires);
    item.revisionID = QUuid::createUuid();
    item.kind = kind;
    item.createdAt = evidence;
    item.pinned = pinned;
    item.state = state;
    item.discussed = discussed;
    return item;
}

// A model over one calendar in UTC whose adaptive history is a store in
// memory with keys in memory, with the workspace of "work:acct-1" made and
// published: the edits the sheets call are written, and their results
// published, as in the program.
struct AdaptiveEditingModel {
    PrivateHome home; // first: the model's features save their configuration there
    std::unique_ptr<AppModel> model;
    AdaptiveWorkspace workspace;

    AdaptiveEditingModel()
    {
        Settings settings;
        settings.roles = {{QStringLiteral("work"), CalendarRole::meeting}};
        auto source = std::make_unique<FixedCalendarSource>();
        source->result = {{CalendarInfo{.id = QStringLiteral("work"), .title = QStringLiteral("Work")}}, {}};
        model = std::make_unique<AppModel>(std::move(source),
            ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(settings),
                .clock = std::make_unique<FixedClock>(TimelineModel::start),
                .scheduler = std::make_unique<ManualTaskScheduler>(),
                .features = {.briefFeature = [](auto) { return std::make_unique<RecordingBriefFeature>(std::nullopt); },
                    .morningFeature = [] { return std::make_unique<MemoryMorningBriefFeature>(); },
                    .adaptiveStore =
                        [] { return std::make_unique<PrepHistoryStore>(std::nullopt, std::make_shared<EphemeralAdaptiveKeys>()); }},
                .checkRun = false,
                .random = [] { return 0.5; },
                .screenScale = [] { return 1.0; }});
        model->systemTimeZoneChanged(QTimeZone::utc());
        auto made = runTask(model->adaptiveFeatures().store().workspace(QStringLiteral("work:acct-1")));
        EXPECT_TRUE(made.hasValue());
        if (made)
            workspace = *made;
        model->adaptiveLifecycle().setAdaptiveWorkspace(workspace);
    }

    AdaptiveLifecycle& adaptive() const { return model->adaptiveLifecycle(); }
    Instant now() const { return model->currentDate(); }

    // A note of the published workspace, evidence `age` seconds before now,
    // kept a week unless pinned.
    LocalHistoryItem note(HistoryKind kind, const QString& text, double age = 3600, bool pinned = false,
        FollowupState state = FollowupState::unknown, bool discussed = false) const
    {
        const Instant evidence = now() - age;
        LocalHistoryItem item = historyNote(kind, text, evidence,
            pinned ? std::nullopt : std::optional<Instant>(evidence + 7 * 86400.0), pinned, state, discussed);
        item.workspaceID = workspace.id;
        return item;
    }

    // Stores `items` beside the workspace and publishes the history as the store lists it.
    std::vector<HistoryRecord> seed(const std::vector<LocalHistoryItem>& items) const
    {
        std::vector<HistoryRecord> records;
        for (const LocalHistoryItem& item : items) {
            auto made = HistoryRecord::make(item.id, workspace.id, item.kind, item, item.expiresAt, item.createdAt, {},
                item.revisionID);
            EXPECT_TRUE(made.hasValue());
            if (made)
                records.push_back(std::move(*made));
        }
        auto stored = runTask(model->adaptiveFeatures().store().workspace(workspace.id));
        EXPECT_TRUE(stored.hasValue());
        if (stored) {
            EXPECT_TRUE(runTask(model->adaptiveFeatures().store().save(*stored, *stored, std::move(records))).hasValue());
        }
        return publishStored();
    }

    // The history as the store lists it now, published.
    std::vector<HistoryRecord> publishStored() const
    {
        auto listed = runTask(model->adaptiveFeatures().store().records(workspace.id, now()));
        EXPECT_TRUE(listed.hasValue());
        std::vector<HistoryRecord> records = listed ? *listed : std::vector<HistoryRecord>();
        adaptive().setAdaptiveHistory(records);
        return records;
    }

    // Runs the event loop until every edit behind the barrier has ended.
    void settle() const
    {
        QElapsedTimer clock;
        clock.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        } while (model->manualPersistence().pendingCount() > 0 && clock.elapsed() < 10000);
        QCoreApplication::processEvents();
    }

    // The published history decoded as notes, in list order.
    std::vector<LocalHistoryItem> publishedNotes() const
    {
        std::vector<LocalHistoryItem> items;
        for (const HistoryRecord& record : adaptive().adaptiveHistory()) {
            auto item = json::decode<LocalHistoryItem>(
                std::string_view(record.data.constData(), std::size_t(record.data.size())));
            if (item)
                items.push_back(std::move(*item));
        }
        return items;
    }
};

} // namespace tarnwick::testing
