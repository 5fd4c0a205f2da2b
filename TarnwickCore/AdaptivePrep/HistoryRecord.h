#pragma once

#include "AdaptivePrep/AdaptiveError.h"
#include "AdaptivePrep/LocalHistoryItem.h"
#include "AdaptivePrep/PromptPlaceholders.h"
#include "Support/Instant.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QUuid>

#include <optional>
#include <variant>
#include <vector>

namespace tarnwick {

// Why a history record was not built: its JSON was over the bound
// (`AdaptiveError::budget`), or the value had no JSON form.
using HistoryRecordError = std::variant<AdaptiveError, json::EncodeError>;

// One entry of a workspace's adaptive history as the store keeps it: the
// canonical JSON of a value, sealed under the workspace's key when stored.
struct HistoryRecord {
    static constexpr qsizetype maximumDataBytes = 1048576;

    QUuid id; // unique across every workspace
    QUuid workspaceID;
    QUuid revisionID; // the writer's; a stored row cannot move to another
    HistoryKind kind = HistoryKind::outcome;
    QByteArray data; // canonical JSON, at most `maximumDataBytes`
    std::optional<Instant> expiresAt; // absent: kept until deleted
    Instant createdAt;
    // The records of the same workspace this one depends on; deleting one of
    // them deletes this one too. Records read back from the store carry none.
    std::vector<QUuid> dependencies;

    bool operator==(const HistoryRecord&) const = default;

    // Encodes `payload` as canonical JSON; more than `maximumDataBytes` is `budget`.
    template <class Payload>
    static Result<HistoryRecord, HistoryRecordError> make(QUuid id, QUuid workspaceID, HistoryKind kind, const Payload& payload,
        std::optional<Instant> expiresAt, Instant createdAt, std::vector<QUuid> dependencies = {},
        QUuid revisionID = QUuid::createUuid())
    {
        auto encoded = PromptCompiler::canonical(payload);
        if (!encoded)
            return Failure<HistoryRecordError>{encoded.error()};
        if (encoded->size() > std::size_t(maximumDataBytes))
            return Failure<HistoryRecordError>{AdaptiveError::budget};
        return HistoryRecord{id, workspaceID, revisionID, kind, QByteArray::fromStdString(*encoded), expiresAt, createdAt,
            std::move(dependencies)};
    }
};

namespace json {
// Under the field names; "expiresAt" left out when absent, "data" as Base64.
template <>
struct Codec<HistoryRecord> {
    static Value encode(const HistoryRecord& record);
    static HistoryRecord decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
