#pragma once

#include "DomainModel/Clock.h"
#include "PreparationContract/AssistantCallPolicy.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarnwick {

struct GuardStorageError {
    QString description;
    bool operator==(const GuardStorageError&) const = default;
};

// Where the guard keeps its one document, "assistant-call-guard.json" in the
// private data folder (folder 0700, file 0600, replaced atomically).
class AssistantCallGuardStorage {
public:
    inline static const QString fileName = QStringLiteral("assistant-call-guard.json");

    virtual ~AssistantCallGuardStorage() = default;
    // No value: nothing stored yet.
    virtual Result<std::optional<QByteArray>, GuardStorageError> read() = 0;
    virtual Result<void, GuardStorageError> write(const QByteArray& bytes) = 0;
};

class InMemoryAssistantCallGuardStorage final : public AssistantCallGuardStorage {
public:
    Result<std::optional<QByteArray>, GuardStorageError> read() override;
    Result<void, GuardStorageError> write(const QByteArray& bytes) override;

    std::optional<QByteArray> bytes;
    bool failReads = false;
    bool failWrites = false;
    int writes = 0;
};

// The one admission gate of assistant calls: owns the live policy, stores it
// after every change, and refuses every call with the storage reason when its
// document cannot be trusted. Main thread only.
class AssistantCallGuard {
public:
    // A stored `lastObserved` more than this far ahead of the clock is not
    // trusted: the policy never lets time run backwards, so one clock set
    // forward (or a hand edit) would otherwise refuse every call for as long.
    static constexpr double futureTolerance = 86400;
    // Stored documents above this size are refused unread; a full ledger of
    // 12,000 records takes about 2 MB.
    static constexpr qsizetype maximumDocumentBytes = 8 * 1024 * 1024;

    // What a start does with calls the document still shows running: close
    // them as interrupted when no other process can be running them.
    enum class LeftRunning { close, keep };

    // Reads the document (a missing one is a fresh policy), checks it and
    // stores it, with the calls left running closed unless told to keep them.
    AssistantCallGuard(AssistantCallGuardStorage& storage, const Clock& clock, LeftRunning leftRunning = LeftRunning::close);

    // Reads the document again, for an owner that shares it with other
    // processes and must change what is stored, not what it last saw. Writes
    // nothing and closes no call. False when the document is not trusted.
    bool reload();

    // Whether calls can be judged at all: the stored document was trusted and
    // its observed time is not far ahead of the clock.
    bool trusted() const { return usable(m_clock.now()); }
    // The live policy; absent while the stored document is not trusted.
    const std::optional<AssistantCallPolicy>& policy() const { return m_policy; }

    std::optional<AssistantCallBlock> block(AssistantCallPool pool) const;
    Result<QUuid, AssistantCallBlock> begin(AssistantCallPool pool, const QUuid& id, std::optional<QUuid> morningPermit = {},
                                            std::optional<QUuid> meetingPermit = {});
    Result<void, AssistantCallBlock> finish(const QUuid& id, AssistantCallPolicy::Outcome outcome);
    Result<void, AssistantCallBlock> reportFailure(AssistantCallPool pool);
    Result<void, AssistantCallBlock> pause();
    Result<void, AssistantCallBlock> resume();
    Result<std::optional<QUuid>, AssistantCallBlock> reserveManualMeeting();
    Result<QUuid, AssistantCallBlock> reserveMorningRun();
    Result<std::optional<QUuid>, AssistantCallBlock> reserveEmptyMorning(const QTimeZone& zone, bool manualRecovery);
    // Replaces the agent pool's limits; the caller has checked them.
    Result<void, AssistantCallBlock> setExternalLimits(const AssistantCallLimits& limits);

    // The user's way out of an untrusted ledger: a fresh one, keeping the
    // current limits, or the stored ones when they are readable and valid.
    Result<void, AssistantCallBlock> reset();

private:
    template <class T, class Operation>
    Result<T, AssistantCallBlock> apply(AssistantCallPool pool, Operation&& operation);
    // The stored policy when it can be trusted; the stored limits are kept
    // for `reset` either way.
    std::optional<AssistantCallPolicy> load(Instant now);
    bool save(const AssistantCallPolicy& policy);
    bool usable(Instant now) const;

    AssistantCallGuardStorage& m_storage;
    const Clock& m_clock;
    std::optional<AssistantCallPolicy> m_policy;
    std::optional<std::pair<AssistantCallLimits, AssistantCallLimits>> m_storedLimits;
};

} // namespace tarnwick
