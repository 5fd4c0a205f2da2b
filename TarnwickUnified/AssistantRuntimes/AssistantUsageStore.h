#pragma once

#include "AssistantRuntimes/AssistantTokenUsage.h"
#include "AssistantRuntimes/AssistantUsageAttempt.h"
#include "AssistantRuntimes/AssistantUsagePreferences.h"
#include "AssistantRuntimes/AssistantUsageSnapshot.h"
#include "MeetingBriefs/BriefWriter.h"
#include "Support/Instant.h"
#include "Support/ThreadAffinity.h"

#include <QByteArray>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

// Counts the calls of each assistant and the tokens the agents report, for
// the usage views; nothing is limited by these numbers. The snapshot lives
// in the preferences under "assistantUsage.v2"; the first read of a process
// closes the calls an earlier one left running and rewrites it. Every
// operation starts from the stored snapshot (the program and a headless
// brief command may both be counting), changes it whole and writes it back,
// holding the preferences' hold from the read to the write;
// while a write fails, the snapshot kept here is newer and is used instead.
// The app owns one store. Main thread: operations run one at a time.
class AssistantUsageStore {
public:
    // No preferences: a store that keeps nothing and records no calls.
    // `now` dates a new snapshot; `zone` gives the user's current zone, whose
    // local days the daily history counts. `othersRunning` tells whether
    // another process of the user may be counting now (the program beside a
    // headless brief command, `LiveAssistantCallGuard::othersAlive`): its
    // running calls are its own to finish, so the first read closes calls
    // left running only when it says no; none: no other process counts.
    explicit AssistantUsageStore(std::unique_ptr<AssistantUsagePreferences> preferences,
                                 std::function<Instant()> now = Instant::now,
                                 std::function<QTimeZone()> zone = QTimeZone::systemTimeZone,
                                 std::function<bool()> othersRunning = {});

    // The current snapshot, loaded on the first call. A stored value that
    // does not decode is kept aside before anything replaces it.
    AssistantUsageSnapshot snapshot();
    // Records the start of a call at `at` and gives its id; none when the
    // store keeps nothing.
    std::optional<QUuid> begin(BriefWriter writer, Instant at);
    // Records the end of a running call. An unknown call, or one no longer
    // running, changes nothing.
    void finish(const QUuid& id, AssistantUsageOutcome outcome, std::optional<AssistantTokenUsage> usage, Instant at);
    // The end of a tracked run: the counts its attempt kept, dated now.
    void finishUsage(const QUuid& id, const AssistantUsageAttempt& attempt, AssistantUsageOutcome outcome);
    // Makes `snapshot` the current one and writes it. A snapshot that cannot
    // be encoded, or a write that fails, leaves the stored value as it was
    // and the new snapshot in use.
    void save(AssistantUsageSnapshot snapshot);

private:
    // Another process's change cannot come between a read and its write while held.
    std::unique_ptr<AssistantUsagePreferences::Hold> hold();
    // A read for a change always reads the stored value again; one only
    // for showing may skip a file whose stamp has not moved.
    enum class Purpose { show, change };
    AssistantUsageSnapshot current(Purpose purpose);
    AssistantUsageSnapshot load();
    void refresh(Purpose purpose);
    bool keepUnreadableAside();

    std::unique_ptr<AssistantUsagePreferences> m_preferences;
    std::function<Instant()> m_now;
    std::function<QTimeZone()> m_zone;
    std::function<bool()> m_othersRunning;
    std::optional<AssistantUsageSnapshot> m_cached;
    bool m_agreesWithStored = false; // the last save was written
    std::optional<QByteArray> m_readStamp; // the stored values' stamp when last read
    // A stored value that did not decode and could not yet be copied aside:
    // nothing is written over it until the copy succeeds.
    std::optional<QByteArray> m_unkept;
    ThreadAffinity m_thread;
};

} // namespace tarnwick
