#include "AdaptivePrep/SyncConflictState.h"

#include "Support/JsonCompactWriter.h"

namespace tarnwick {

namespace {

// The payload of an "activation" envelope.
struct Activation {
    QString scope;
    QUuid revision;
};

} // namespace

namespace json {
template <>
struct Codec<Activation> {
    static Activation decode(const Node& n)
    {
        return Activation{.scope = n.required<QString>("scope"), .revision = n.required<QUuid>("revision")};
    }
};
} // namespace json

SyncConflictState SyncConflictState::make(const QString& accountNamespace, const QUuid& epoch)
{
    return SyncConflictState{.namespace_ = accountNamespace, .epoch = epoch};
}

Result<void, ReceiveError> SyncConflictState::admits(const SyncEnvelope& envelope, const QUuid& partition) const
{
    // 1. A well-formed envelope of this partition.
    if (auto valid = envelope.validate(); !valid)
        return Failure{ReceiveError{valid.error()}};
    if (envelope.workspaceID != partition)
        return Failure{ReceiveError{AdaptiveError::scope}};
    // 2-3. This account and this epoch.
    if (envelope.accountNamespace != namespace_)
        return Failure{ReceiveError{AdaptiveError::accountChanged}};
    if (envelope.epoch != epoch)
        return Failure{ReceiveError{AdaptiveError::stale}};
    // An activation that reaches step 8 must read.
    const auto applied = [&] {
        const auto existing = records.find(envelope.recordID);
        return !deleted.contains(envelope.recordID)
            && (existing == records.end() || existing->second.revisionID == envelope.revisionID);
    };
    if (envelope.operation != QLatin1String("delete") && envelope.kind == QLatin1String("activation") && applied()) {
        if (auto activation = json::decode<Activation>(std::string_view(envelope.payload.constData(), envelope.payload.size()));
            !activation)
            return Failure{ReceiveError{activation.error()}};
    }
    return Success{};
}

Result<void, ReceiveError> SyncConflictState::receive(const SyncEnvelope& envelope, const QUuid& partition)
{
    // 1-3, and an activation's payload, before anything changes.
    if (auto admitted = admits(envelope, partition); !admitted)
        return admitted;

    // 4. A deletion wins over every later upsert of the record.
    if (envelope.operation == QLatin1String("delete")) {
        deleted.insert(envelope.recordID);
        records.erase(envelope.recordID);
        return Success{};
    }
    // 5. Upserts of deleted records are ignored.
    if (deleted.contains(envelope.recordID))
        return Success{};
    // Kept without its payload: only the revision is compared later, and
    // the state is written after every merge, within the store's bound on
    // what it reads back.
    SyncEnvelope kept = envelope;
    kept.payload.clear();
    // 6. Another revision of a known record is a conflict, kept aside.
    const auto existing = records.find(envelope.recordID);
    if (existing != records.end() && existing->second.revisionID != envelope.revisionID) {
        conflicts.insert(envelope.recordID);
        records.insert_or_assign(envelope.revisionID, std::move(kept));
        return Success{};
    }
    // 7. Apply.
    records.insert_or_assign(envelope.recordID, std::move(kept));

    // 8. An activation: the first revision of a scope stays in force.
    if (envelope.kind != QLatin1String("activation"))
        return Success{};
    const auto activation = json::decode<Activation>(std::string_view(envelope.payload.constData(), envelope.payload.size()));
    if (!activation)
        return Failure{ReceiveError{activation.error()}};
    const auto current = active.find(activation->scope);
    if (current != active.end() && current->second != activation->revision) {
        conflicts.insert(envelope.recordID);
        return Success{};
    }
    active.insert_or_assign(activation->scope, activation->revision);
    return Success{};
}

bool SyncConflictState::isNews(const SyncEnvelope& envelope) const
{
    if (const auto last = records.find(envelope.recordID); last != records.end() && last->second.revisionID == envelope.revisionID)
        return false;
    // A conflicting revision is kept under its own id.
    const auto kept = records.find(envelope.revisionID);
    return kept == records.end() || kept->second.recordID != envelope.recordID;
}

Result<std::string, json::EncodeError> SyncConflictState::encoded() const
{
    // About what an envelope without its payload takes.
    constexpr std::size_t envelopeBytes = 420;
    json::CompactWriter writer(json::SlashStyle::Plain, 256 + envelopeBytes * records.size() + 40 * (deleted.size() + conflicts.size()));
    writer.beginObject().key("namespace").value(namespace_).key("epoch").value(epoch).key("records").beginObject();
    // In the order and form of `Codec<SyncEnvelope>`.
    for (const auto& [id, e] : records) {
        char name[36];
        writeUuidText(id, name);
        writer.key(std::string_view(name, sizeof name)).beginObject();
        writer.key("id").value(e.id).key("workspaceID").value(e.workspaceID).key("recordID").value(e.recordID);
        writer.key("revisionID").value(e.revisionID).key("accountNamespace").value(e.accountNamespace);
        writer.key("epoch").value(e.epoch).key("kind").value(e.kind).key("operation").value(e.operation);
        writer.key("payload").value(QString::fromLatin1(e.payload.toBase64())).key("createdAt").value(e.createdAt);
        writer.endObject();
    }
    writer.endObject();
    for (const auto& [name, ids] : {std::pair{"deleted", &deleted}, std::pair{"conflicts", &conflicts}}) {
        writer.key(name).beginArray();
        for (const QUuid& id : *ids)
            writer.value(id);
        writer.endArray();
    }
    writer.key("active").beginObject();
    for (const auto& [scope, revision] : active)
        writer.key(scope.toStdString()).value(revision);
    writer.endObject().endObject();
    if (auto text = std::move(writer).take())
        return std::move(*text);
    // A number that is not finite: the library names where.
    return json::encode(*this);
}

namespace json {

Value Codec<SyncConflictState>::encode(const SyncConflictState& s)
{
    Value records = Value::object();
    for (const auto& [id, envelope] : s.records)
        records[uuidText(id).toStdString()] = Codec<SyncEnvelope>::encode(envelope);
    Value object = Value::object();
    object["namespace"] = Codec<QString>::encode(s.namespace_);
    object["epoch"] = Codec<QUuid>::encode(s.epoch);
    object["records"] = std::move(records);
    object["deleted"] = Codec<std::set<QUuid>>::encode(s.deleted);
    object["conflicts"] = Codec<std::set<QUuid>>::encode(s.conflicts);
    object["active"] = Codec<std::map<QString, QUuid>>::encode(s.active);
    return object;
}

SyncConflictState Codec<SyncConflictState>::decode(const Node& n)
{
    SyncConflictState state{
        .namespace_ = n.required<QString>("namespace"),
        .epoch = n.required<QUuid>("epoch"),
    };
    // Records are an object keyed by the record's UUID text.
    const auto envelopes = n.required<std::map<QString, SyncEnvelope>>("records");
    const auto& recordsValue = n.value().at("records");
    const Node recordsNode(recordsValue, n, "records");
    for (const auto& [key, envelope] : envelopes) {
        const std::string keyText = key.toStdString();
        const Value keyValue = keyText;
        const auto id = Codec<QUuid>::decode(Node(keyValue, recordsNode, keyText));
        state.records.insert_or_assign(id, envelope);
    }
    state.deleted = n.required<std::set<QUuid>>("deleted");
    state.conflicts = n.required<std::set<QUuid>>("conflicts");
    state.active = n.required<std::map<QString, QUuid>>("active");
    return state;
}

} // namespace json

} // namespace tarnwick
