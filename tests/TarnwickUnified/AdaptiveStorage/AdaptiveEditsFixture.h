/*
 * Gives the tests of AdaptiveEdits a real history store and a fake host, with helpers to seed and
 * read that store. Edits are queued behind the host's barrier, so a test starts an edit, calls
 * drainEdits, and then looks at the outcomes, the host and the store. The fixture's workspace, the
 * host's copy and the stored copy are separate values, which tests let drift apart on purpose.
 */
#pragma once

#include "AdaptiveStorage/AdaptiveEdits.h"

#include "AdaptivePrepHostFake.h"
#include "HistoryStoreFixture.h"

#include "TestSupport/Coroutines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick::testing {

// Runs the event loop until every save behind the barrier has ended.
inline void drainEdits(ManualPersistenceBarrier& barrier)
{
    QElapsedTimer clock;
    clock.start();
    // The cap of ten seconds keeps a save that never ends from hanging the whole test program.
    while (barrier.pendingCount() > 0 && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
}

struct AdaptiveEditsTest : ::testing::Test {
    HistoryStoreFixture files;
    Event event = adaptiveMeeting();
    std::shared_ptr<PrepHostFake> host = hostListing(event);
    // Takes the store as a plain pointer, so files and host stand above it: they are built before
    // it and destroyed after it.
    AdaptiveEdits edits{host, files.store.get()};
    AdaptiveWorkspace workspace;
    std::vector<bool> outcomes;

    AdaptiveEditsTest()
    {
        workspace = files.workspace(adaptiveBinding);
        host->workspace = workspace;
        host->panelEvent = event;
    }

    AdaptiveEdits::Completion record()
    {
        return [this](bool saved) { outcomes.push_back(saved); };
    }

    // Stores notes of the meeting beside the workspace as it is stored,
    // created `age` seconds before now; none of them pinned unless asked.
    std::vector<LocalHistoryItem> seedNotes(int count, double age, bool pinned = false)
    {
        std::vector<LocalHistoryItem> items;
        std::vector<HistoryRecord> records;
        const AdaptiveScope scope = AdaptiveScope::make(workspace.id, workspace.calendarBinding, event);
        for (int i = 0; i < count; ++i) {
            LocalHistoryItem item = LocalHistoryItem::make(scope, HistoryKind::followup, QStringLiteral("Note %1").arg(i),
                host->date - age, 90, pinned, {}, {});
            auto made = HistoryRecord::make(item.id, workspace.id, item.kind, item, item.expiresAt, item.createdAt, {}, item.revisionID);
            EXPECT_TRUE(made);
            records.push_back(std::move(*made));
            items.push_back(std::move(item));
        }
        // The store's own copy is saved back, not the fixture's. After a test has moved the stored
        // retention from 7 to 30 days, the fixture still says 7 and would undo that edit.
        const AdaptiveWorkspace current = storedWorkspace();
        EXPECT_TRUE(runTask(files.store->save(current, current, std::move(records))));
        return items;
    }

    AdaptiveWorkspace storedWorkspace()
    {
        auto read = runTask(files.store->workspace(workspace.id));
        EXPECT_TRUE(read);
        return read ? *read : AdaptiveWorkspace();
    }

    std::vector<HistoryRecord> stored()
    {
        auto listed = runTask(files.store->records(workspace.id, host->date));
        EXPECT_TRUE(listed);
        return listed ? *listed : std::vector<HistoryRecord>();
    }
};

} // namespace tarnwick::testing
