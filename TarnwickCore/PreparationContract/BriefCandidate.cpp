/*
 * Converts a writer's answer between JSON and BriefCandidate, one codec for each nested type and
 * one for the whole. The whole-answer codec hands its summary, lists and sources to the nested
 * codecs, so a change to a nested shape is made in one place. Reading and writing use the same key
 * names, and a key changed on one side must change on the other. Nothing is compared with
 * permitted values on the way.
 */
#include "PreparationContract/BriefCandidate.h"

namespace tarnwick::json {

namespace {

// An empty string that is present is encoded as a string, so it stays distinct from an absent one.
Value orNull(const std::optional<QString>& value)
{
    return value ? Codec<QString>::encode(*value) : Value(nullptr);
}

} // namespace

Value Codec<BriefCandidate::Cited>::encode(const BriefCandidate::Cited& v)
{
    return ObjectWriter().field("text", v.text).field("kind", v.kind).field("source_ids", v.source_ids).take();
}

BriefCandidate::Cited Codec<BriefCandidate::Cited>::decode(const Node& node)
{
    // The braces fill the members by position, so the order here must follow the struct's
    // declaration. Swapping text and kind would still compile.
    return {node.required<QString>("text"), node.required<QString>("kind"), node.required<QStringList>("source_ids")};
}

Value Codec<BriefCandidate::Action>::encode(const BriefCandidate::Action& v)
{
    // Built key by key so that owner and recorded_at can pass through orNull: an action without an
    // owner is written with "owner": null.
    Value value = Value::object();
    value["text"] = Codec<QString>::encode(v.text);
    value["owner"] = orNull(v.owner);
    value["status"] = Codec<QString>::encode(v.status);
    value["recorded_at"] = orNull(v.recorded_at);
    value["source_ids"] = Codec<QStringList>::encode(v.source_ids);
    return value;
}

BriefCandidate::Action Codec<BriefCandidate::Action>::decode(const Node& node)
{
    return {node.required<QString>("text"), node.optional<QString>("owner"), node.required<QString>("status"),
            node.optional<QString>("recorded_at"), node.required<QStringList>("source_ids")};
}

Value Codec<BriefCandidate::Source>::encode(const BriefCandidate::Source& v)
{
    Value value = Value::object();
    value["id"] = Codec<QString>::encode(v.id);
    value["source_id"] = Codec<QString>::encode(v.source_id);
    value["title"] = Codec<QString>::encode(v.title);
    value["url"] = orNull(v.url);
    value["record_date"] = orNull(v.record_date);
    return value;
}

BriefCandidate::Source Codec<BriefCandidate::Source>::decode(const Node& node)
{
    // Three neighbouring strings are filled by position; exchanging id and source_id would compile
    // but break the link from the source_ids of the cited items.
    return {node.required<QString>("id"), node.required<QString>("source_id"), node.required<QString>("title"), node.optional<QString>("url"),
            node.optional<QString>("record_date")};
}

Value Codec<BriefCandidate>::encode(const BriefCandidate& v)
{
    return ObjectWriter()
        .field("schema_version", v.schema_version)
        .field("coverage", v.coverage)
        .field("summary", v.summary)
        .field("context", v.context)
        .field("actions", v.actions)
        .field("talking_points", v.talking_points)
        .field("questions", v.questions)
        .field("limitations", v.limitations)
        .field("sources", v.sources)
        .take();
}

BriefCandidate Codec<BriefCandidate>::decode(const Node& node)
{
    // The version is stored as found and not compared with BriefCandidate::schemaVersion, so a
    // successful decode does not show that the version matches.
    BriefCandidate c;
    c.schema_version = node.required<QString>("schema_version");
    c.coverage = node.required<QString>("coverage");
    c.summary = node.required<BriefCandidate::Cited>("summary");
    c.context = node.required<std::vector<BriefCandidate::Cited>>("context");
    c.actions = node.required<std::vector<BriefCandidate::Action>>("actions");
    c.talking_points = node.required<std::vector<BriefCandidate::Cited>>("talking_points");
    c.questions = node.required<std::vector<BriefCandidate::Cited>>("questions");
    c.limitations = node.required<QStringList>("limitations");
    c.sources = node.required<std::vector<BriefCandidate::Source>>("sources");
    return c;
}

} // namespace tarnwick::json
