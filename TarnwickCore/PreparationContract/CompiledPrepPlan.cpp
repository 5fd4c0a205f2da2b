/*
 * Carries a compiled plan through JSON field by field, nested scope, recipe and context included.
 * Both directions spell the keys out by hand, so a new member has to be added to encode and decode
 * alike or it falls back to its default after a round trip. Hashes and version strings pass
 * through as stored; nothing here recomputes or compares them.
 */
#include "PreparationContract/CompiledPrepPlan.h"

namespace tarnwick::json {

Value Codec<CompiledPrepPlan>::encode(const CompiledPrepPlan& p)
{
    return ObjectWriter()
        .field("schemaVersion", p.schemaVersion)
        .field("id", p.id)
        .field("scope", p.scope)
        .field("selection", p.selection)
        .field("recipe", p.recipe)
        .optional("preferenceRevisionID", p.preferenceRevisionID)
        .field("compilerVersion", p.compilerVersion)
        .field("policyVersion", p.policyVersion)
        .field("outputSchemaVersion", p.outputSchemaVersion)
        .optional("participation", p.participation)
        .optional("profileBinding", p.profileBinding)
        .field("allowedPolicyFingerprint", p.allowedPolicyFingerprint)
        .field("context", p.context)
        .field("instructions", p.instructions)
        .field("effectivePrompt", p.effectivePrompt)
        .field("promptHash", p.promptHash)
        .field("contextHash", p.contextHash)
        .field("createdAt", p.createdAt)
        .field("missingVariables", p.missingVariables)
        .field("wordLimit", p.wordLimit)
        .take();
}

CompiledPrepPlan Codec<CompiledPrepPlan>::decode(const Node& n)
{
    // Designated initializers must follow the declaration order of the struct. A key read as
    // required gets no help from the member defaults: a plan without wordLimit does not quietly
    // become 650.
    return CompiledPrepPlan{
        .schemaVersion = n.required<QString>("schemaVersion"),
        .id = n.required<QUuid>("id"),
        .scope = n.required<AdaptiveScope>("scope"),
        .selection = n.required<RecipeSelection>("selection"),
        .recipe = n.required<MeetingRecipe>("recipe"),
        .preferenceRevisionID = n.optional<QUuid>("preferenceRevisionID"),
        .compilerVersion = n.required<QString>("compilerVersion"),
        .policyVersion = n.required<QString>("policyVersion"),
        .outputSchemaVersion = n.required<QString>("outputSchemaVersion"),
        .participation = n.optional<Participation>("participation"),
        .profileBinding = n.optional<QString>("profileBinding"),
        .allowedPolicyFingerprint = n.required<QString>("allowedPolicyFingerprint"),
        .context = n.required<LocalContextPacket>("context"),
        .instructions = n.required<QStringList>("instructions"),
        .effectivePrompt = n.required<QString>("effectivePrompt"),
        .promptHash = n.required<QString>("promptHash"),
        .contextHash = n.required<QString>("contextHash"),
        .createdAt = n.required<Instant>("createdAt"),
        .missingVariables = n.required<QStringList>("missingVariables"),
        .wordLimit = n.required<int>("wordLimit"),
    };
}

} // namespace tarnwick::json
