/*
 * Stores work profiles and their source policies as JSON and reads them back. The profile codec
 * hands its list of sources to the policy codec, so both formats change together for a saved
 * profile. Values are copied without any check of paths, hosts or fingerprints, and the writing
 * and reading key names must stay identical.
 */
#include "PreparationContract/ContextProfile.h"

#include "Support/JsonBytes.h"
#include "Support/JsonUuid.h"

namespace tarnwick::json {

Value Codec<SourcePolicy>::encode(const SourcePolicy& v)
{
    return ObjectWriter()
        .field("sourceID", v.sourceID)
        .field("serverID", v.serverID)
        .field("exactTools", v.exactTools)
        .field("schemaFingerprint", v.schemaFingerprint)
        .field("reviewedReadSemantics", v.reviewedReadSemantics)
        .field("upstreamReadOnly", v.upstreamReadOnly)
        .field("required", v.required)
        .field("approvedHosts", v.approvedHosts)
        .take();
}

SourcePolicy Codec<SourcePolicy>::decode(const Node& node)
{
    // Filled by position, so the order here must match the declaration of SourcePolicy. Swapping
    // two neighbours of one type, such as upstreamReadOnly and required, would still compile and
    // silently exchange their meanings.
    return {node.required<QString>("sourceID"),       node.required<QString>("serverID"),
            node.required<QStringList>("exactTools"), node.required<QString>("schemaFingerprint"),
            node.required<bool>("reviewedReadSemantics"), node.required<bool>("upstreamReadOnly"),
            node.required<bool>("required"),          node.required<QStringList>("approvedHosts")};
}

Value Codec<ContextProfile>::encode(const ContextProfile& v)
{
    return ObjectWriter()
        .field("id", v.id)
        .field("provider", v.provider)
        .field("label", v.label)
        .field("executable", v.executable)
        .optional("executableBookmark", v.executableBookmark)
        .field("workDirectory", v.workDirectory)
        .optional("workBookmark", v.workBookmark)
        .optional("runtimeHome", v.runtimeHome)
        .optional("runtimeHomeBookmark", v.runtimeHomeBookmark)
        .optional("nativeProfile", v.nativeProfile)
        .field("accountBinding", v.accountBinding)
        .field("authMode", v.authMode)
        .field("sources", v.sources)
        .field("localContext", v.localContext)
        .field("localBookmarks", v.localBookmarks)
        .optional("trustAcknowledgedAt", v.trustAcknowledgedAt)
        .field("fingerprint", v.fingerprint)
        .field("runtimeVersion", v.runtimeVersion)
        .field("compatibilityRevision", v.compatibilityRevision)
        .optional("checkedAt", v.checkedAt)
        .field("readiness", v.readiness)
        .field("model", v.model)
        .field("reviewInventory", v.reviewInventory)
        .field("configurationScopesReviewed", v.configurationScopesReviewed)
        .take();
}

// Starts from a default profile and overwrites it member by member. A member forgotten here would
// still compile and keep its default, whatever the JSON says.
ContextProfile Codec<ContextProfile>::decode(const Node& node)
{
    ContextProfile p;
    // Replaces the random id that the default constructor has just made, so a stored profile keeps
    // its identity across loads.
    p.id = node.required<QUuid>("id");
    p.provider = node.required<PrepAssistant>("provider");
    p.label = node.required<QString>("label");
    p.executable = node.required<QString>("executable");
    p.executableBookmark = node.optional<QByteArray>("executableBookmark");
    p.workDirectory = node.required<QString>("workDirectory");
    p.workBookmark = node.optional<QByteArray>("workBookmark");
    p.runtimeHome = node.optional<QString>("runtimeHome");
    p.runtimeHomeBookmark = node.optional<QByteArray>("runtimeHomeBookmark");
    p.nativeProfile = node.optional<QString>("nativeProfile");
    p.accountBinding = node.required<QString>("accountBinding");
    p.authMode = node.required<QString>("authMode");
    // Order matters to BriefValidator, which takes the first policy whose sourceID matches a cited
    // link. With two entries for one source, only the hosts of the first count.
    p.sources = node.required<std::vector<SourcePolicy>>("sources");
    p.localContext = node.required<QStringList>("localContext");
    p.localBookmarks = node.required<std::vector<QByteArray>>("localBookmarks");
    // Left empty when absent, which means the work folder is not trusted yet; no time is filled
    // in.
    p.trustAcknowledgedAt = node.optional<Instant>("trustAcknowledgedAt");
    p.fingerprint = node.required<QString>("fingerprint");
    p.runtimeVersion = node.required<QString>("runtimeVersion");
    p.compatibilityRevision = node.required<QString>("compatibilityRevision");
    p.checkedAt = node.optional<Instant>("checkedAt");
    p.readiness = node.required<ContextReadiness>("readiness");
    // The key is needed even when the user picked no model: an empty string stands for the
    // runtime's default, and the validated brief then shows "Runtime default".
    p.model = node.required<QString>("model");
    p.reviewInventory = node.required<std::map<QString, QStringList>>("reviewInventory");
    p.configurationScopesReviewed = node.required<bool>("configurationScopesReviewed");
    return p;
}

} // namespace tarnwick::json
