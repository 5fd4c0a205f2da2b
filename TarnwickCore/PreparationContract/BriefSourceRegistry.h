#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/BriefDocument.h"
#include "MeetingBriefs/MeetingContextError.h"
#include "MeetingBriefs/MeetingContextSnapshot.h"
#include "PreparationContract/EvidenceLedger.h"
#include "Support/Instant.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace tarnwick {

// Beside a researched brief: the records it cites, each with the excerpt the
// evidence ledger kept for it, for one occurrence and one saved local-context
// snapshot. Expires 30 days after the meeting (or its snapshot, if later).
class BriefSourceRegistry {
public:
    static constexpr std::size_t maximumRecords = 16;
    static constexpr double lifetime = 2592000; // 30 days

    struct Record {
        QUuid id; // stable within the snapshot
        QString service;
        QString url;
        QString excerpt;
        std::optional<QString> title;     // absent: none, or the evidence disagrees
        std::optional<Instant> updatedAt; // absent: none, ambiguous, or after the observation
        bool operator==(const Record&) const = default;
    };

    // Fails with `scope` when the snapshot belongs to another occurrence.
    static Result<BriefSourceRegistry, MeetingContextError> build(const EvidenceLedger& evidence, const Event& event,
                                                                  const MeetingContextSnapshot& snapshot, Instant observedAt,
                                                                  const std::optional<QString>& body);

    // Whether this registry belongs to the brief and the snapshot: the same
    // occurrence at the same times, observed no later than the brief was
    // written. The body and expiry are not consulted.
    bool matches(const BriefDocument& document, const QUuid& namespaceID, const QUuid& snapshotID) const;

    const QUuid& namespaceID() const { return m_namespace; }
    const QUuid& snapshotID() const { return m_snapshotID; }
    const QString& occurrenceID() const { return m_occurrenceID; }
    Instant start() const { return m_start; }
    Instant end() const { return m_end; }
    Instant observedAt() const { return m_observedAt; }
    const std::vector<Record>& records() const { return m_records; }

    std::optional<QUuid> bodyID;       // absent: no body
    std::optional<Instant> expiresAt;  // absent: never set

    bool operator==(const BriefSourceRegistry&) const = default;

private:
    friend struct json::Codec<BriefSourceRegistry>;
    BriefSourceRegistry() = default;

    QUuid m_namespace;
    QUuid m_snapshotID;
    QString m_occurrenceID;
    Instant m_start;
    Instant m_end;
    Instant m_observedAt;
    std::vector<Record> m_records;
};

namespace json {

template <>
struct Codec<BriefSourceRegistry::Record> {
    static Value encode(const BriefSourceRegistry::Record& value);
    static BriefSourceRegistry::Record decode(const Node& node);
};
template <>
struct Codec<BriefSourceRegistry> {
    static Value encode(const BriefSourceRegistry& value);
    static BriefSourceRegistry decode(const Node& node);
};

} // namespace json

} // namespace tarnwick
