#pragma once

#include "AdaptivePrep/SyncEnvelope.h"

#include <map>
#include <set>
#include <variant>

namespace tarnwick {

using ReceiveError = std::variant<AdaptiveError, json::DecodeError>;

// The receiving side's merge state for one account namespace and epoch. It
// records conflicts and never resolves them.
struct SyncConflictState {
    QString namespace_; // JSON "namespace"
    QUuid epoch;
    // The envelope last applied per record; a conflicting revision is kept
    // under its own revision id instead.
    std::map<QUuid, SyncEnvelope> records;
    std::set<QUuid> deleted;   // only grows
    std::set<QUuid> conflicts; // only grows
    std::map<QString, QUuid> active; // the first activation of each scope wins

    bool operator==(const SyncConflictState&) const = default;

    static SyncConflictState make(const QString& accountNamespace, const QUuid& epoch);

    // Folds one envelope received for `partition` into the state. An envelope
    // of another partition is refused as `scope` before anything is read:
    // the service hands over only its partition's envelopes, and one that
    // slipped through would otherwise be merged into the wrong workspace.
    // Nothing changes when it is refused.
    Result<void, ReceiveError> receive(const SyncEnvelope& envelope, const QUuid& partition);
    // Whether `receive` would take the envelope, without taking it.
    Result<void, ReceiveError> admits(const SyncEnvelope& envelope, const QUuid& partition) const;

    // Whether an upsert carries a revision of its record not merged before: a
    // record file written back as it was (replayed, or restored by the
    // server) brings back nothing the user removed since.
    bool isNews(const SyncEnvelope& envelope) const;

    // The text `json::encode` gives the state, written straight: it is
    // stored after every merge and holds an envelope per record.
    Result<std::string, json::EncodeError> encoded() const;
};

namespace json {
template <>
struct Codec<SyncConflictState> {
    static Value encode(const SyncConflictState& state);
    static SyncConflictState decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
