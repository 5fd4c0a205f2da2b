/*
 * Builds fresh run headers, compares candidates and their nested records, and maps them to and
 * from JSON. Equality ties both sides' members into tuples for one shared comparison helper, while
 * the codecs name the same members a second and third time for writing and reading. A candidate's
 * codec hands its run, sources, claims, context, items and coverage to the codecs of those types,
 * and a claim hands on its date in the same way. A member added to a record therefore has to be
 * entered in its equality, its encode and its decode together.
 */
#include "MorningBrief/MorningCandidate.h"

#include "MorningBrief/MorningPromptVersion.h"
#include "Support/Iso8601.h"
#include "Support/JsonUuid.h"

#include <QUuid>

namespace tarnwick {

using MorningEquality::fields;

// Profile, target day and zone are copied in as given, with no check here that the day is well
// formed or belongs to the zone. Two calls with identical arguments still give headers that
// compare unequal, because both UUIDs are drawn anew on each call.
MorningCandidate::Run MorningCandidate::Run::make(const QString& profile, const QString& target, const QString& zone,
                                                  const MorningPromptVersion& prompt, Instant date)
{
    // The instant is turned into text once and shared by the three time members, so start,
    // evidence cut-off and generation time cannot drift apart within a new header.
    const QString time = Iso8601::text(date);
    // Designated initialisers must follow the declaration order of the struct, so moving a member
    // in the header means moving it here and in the decoder too. The prompt's id and hash come
    // from the same object and so describe one prompt version.
    return Run{
        .run_id = uuidText(QUuid::createUuid()),
        .profile_id = profile,
        .generation_token = uuidText(QUuid::createUuid()),
        .target_date = target,
        .timezone = zone,
        .mode = QStringLiteral("current_day"),
        .started_at = time,
        .evidence_cutoff = time,
        .generated_at = time,
        .comparison_cutoff = std::nullopt,
        .prompt_version_id = uuidText(prompt.id),
        .prompt_sha256 = prompt.hash(),
        .extensions = {},
    };
}

// The identifiers and times take part as well as the content, so this asks whether two headers are
// the same issued run, not whether they cover the same day for the same profile.
bool MorningCandidate::Run::operator==(const Run& o) const
{
    // std::tie builds tuples of references, so nothing is copied for the comparison. Both lists
    // must name the members in the same order: two swapped QString members would still compile,
    // yet compare unrelated values. A member missing from both lists would let differing headers
    // count as equal.
    return fields(std::tie(run_id, profile_id, generation_token, target_date, timezone, mode, started_at, evidence_cutoff,
                           generated_at, comparison_cutoff, prompt_version_id, prompt_sha256, extensions),
                  std::tie(o.run_id, o.profile_id, o.generation_token, o.target_date, o.timezone, o.mode, o.started_at,
                           o.evidence_cutoff, o.generated_at, o.comparison_cutoff, o.prompt_version_id, o.prompt_sha256,
                           o.extensions));
}

// The observation and verification times count too, so two records with the same excerpt and
// fingerprint are still unequal if one was verified later.
bool MorningCandidate::Source::operator==(const Source& o) const
{
    return fields(std::tie(source_id, system, account_scope, native_id, origin_id, title, url, source_version_at,
                           first_observed_at, last_verified_at, fingerprint, evidence_text, evidence_text_kind, locator,
                           limitations, extensions),
                  std::tie(o.source_id, o.system, o.account_scope, o.native_id, o.origin_id, o.title, o.url,
                           o.source_version_at, o.first_observed_at, o.last_verified_at, o.fingerprint, o.evidence_text,
                           o.evidence_text_kind, o.locator, o.limitations, o.extensions));
}

// Written out rather than defaulted so that the members pass through the shared helper; a
// defaulted operator would use each member's own comparison and bypass the helper's rule for
// texts.
bool MorningCandidate::Claim::Precision::operator==(const Precision& o) const
{
    return fields(std::tie(kind, precision, exact_value, label, lower_bound, upper_bound),
                  std::tie(o.kind, o.precision, o.exact_value, o.label, o.lower_bound, o.upper_bound));
}

// Compares one revision with another, not the claim across its revisions: two records sharing a
// claim_id differ as soon as revision_id, revision or lifecycle does.
bool MorningCandidate::Claim::operator==(const Claim& o) const
{
    return fields(std::tie(claim_id, revision_id, revision, lifecycle, superseded_by, lifecycle_reason, kind, statement,
                           source_ids, contradicting_source_ids, known_as_of, evidence_status, work_state, date, extensions),
                  std::tie(o.claim_id, o.revision_id, o.revision, o.lifecycle, o.superseded_by, o.lifecycle_reason, o.kind,
                           o.statement, o.source_ids, o.contradicting_source_ids, o.known_as_of, o.evidence_status,
                           o.work_state, o.date, o.extensions));
}

// The full and the compact wording both count, along with the separate lists of claim revisions
// behind them, so changing the compact text alone makes two items unequal.
bool MorningCandidate::Item::operator==(const Item& o) const
{
    return fields(std::tie(item_id, section, intent, title, full_text, claim_revision_ids, full_claim_revision_ids,
                           required_condition_revision_ids, include_in_compact, compact_text, compact_claim_revision_ids,
                           uncertainty, meeting_occurrence_id, extensions),
                  std::tie(o.item_id, o.section, o.intent, o.title, o.full_text, o.claim_revision_ids,
                           o.full_claim_revision_ids, o.required_condition_revision_ids, o.include_in_compact,
                           o.compact_text, o.compact_claim_revision_ids, o.uncertainty, o.meeting_occurrence_id,
                           o.extensions));
}

bool MorningCandidate::Context::operator==(const Context& o) const
{
    return fields(std::tie(active_claim_revision_ids, extensions), std::tie(o.active_claim_revision_ids, o.extensions));
}

bool MorningCandidate::Coverage::operator==(const Coverage& o) const
{
    return fields(std::tie(system, account_scope, scope, status, checked_at, checkpoint_before, checkpoint_after,
                           limitations, extensions),
                  std::tie(o.system, o.account_scope, o.scope, o.status, o.checked_at, o.checkpoint_before,
                           o.checkpoint_after, o.limitations, o.extensions));
}

// The top level compares the whole tree, run header included. Two answers with identical claims
// and items but different generation tokens are therefore unequal.
bool MorningCandidate::operator==(const MorningCandidate& o) const
{
    return fields(std::tie(schema_version, kind, run, sources, claims, context, items, coverage, extensions),
                  std::tie(o.schema_version, o.kind, o.run, o.sources, o.claims, o.context, o.items, o.coverage,
                           o.extensions));
}

// Whichever alternative the variant holds supplies the text itself. The generic lambda is
// instantiated for every alternative, so a new error type needs a const description() with the
// same return type, or this stops compiling.
QString MorningCandidate::DecodeError::description() const
{
    return std::visit([](const auto& e) { return e.description(); }, error);
}

// Works like the decode error's description, but covers a failed write as well as a failed read
// back, so the caller gets one text without asking which step failed.
QString MorningCandidate::ContractDataError::description() const
{
    return std::visit([](const auto& e) { return e.description(); }, error);
}

} // namespace tarnwick

namespace tarnwick::json {

// A header fresh from make has no comparison_cutoff and so writes twelve of the thirteen members.
// The key strings are the contract with the reader below: a key changed on one side alone breaks
// the round trip.
Value Codec<MorningCandidate::Run>::encode(const MorningCandidate::Run& run)
{
    return ObjectWriter()
        .field("run_id", run.run_id)
        .field("profile_id", run.profile_id)
        .field("generation_token", run.generation_token)
        .field("target_date", run.target_date)
        .field("timezone", run.timezone)
        .field("mode", run.mode)
        .field("started_at", run.started_at)
        .field("evidence_cutoff", run.evidence_cutoff)
        .field("generated_at", run.generated_at)
        .optional("comparison_cutoff", run.comparison_cutoff)
        .field("prompt_version_id", run.prompt_version_id)
        .field("prompt_sha256", run.prompt_sha256)
        .field("extensions", run.extensions)
        .take();
}

// Braced initialisers are evaluated from left to right, so the members are read in the order
// listed. The times stay plain text here, which keeps the wording that was received instead of
// reformatting it.
MorningCandidate::Run Codec<MorningCandidate::Run>::decode(const Node& node)
{
    return MorningCandidate::Run{
        .run_id = node.required<QString>("run_id"),
        .profile_id = node.required<QString>("profile_id"),
        .generation_token = node.required<QString>("generation_token"),
        .target_date = node.required<QString>("target_date"),
        .timezone = node.required<QString>("timezone"),
        .mode = node.required<QString>("mode"),
        .started_at = node.required<QString>("started_at"),
        .evidence_cutoff = node.required<QString>("evidence_cutoff"),
        .generated_at = node.required<QString>("generated_at"),
        .comparison_cutoff = node.optional<QString>("comparison_cutoff"),
        .prompt_version_id = node.required<QString>("prompt_version_id"),
        .prompt_sha256 = node.required<QString>("prompt_sha256"),
        .extensions = node.required<MorningExtensions>("extensions"),
    };
}

// A record without link, version time, verification time or locator writes twelve of its sixteen
// members. The evidence fingerprint is taken over the sources' JSON, so a renamed or added key
// here changes that fingerprint even when the evidence itself is the same.
Value Codec<MorningCandidate::Source>::encode(const MorningCandidate::Source& source)
{
    return ObjectWriter()
        .field("source_id", source.source_id)
        .field("system", source.system)
        .field("account_scope", source.account_scope)
        .field("native_id", source.native_id)
        .field("origin_id", source.origin_id)
        .field("title", source.title)
        .optional("url", source.url)
        .optional("source_version_at", source.source_version_at)
        .field("first_observed_at", source.first_observed_at)
        .optional("last_verified_at", source.last_verified_at)
        .field("fingerprint", source.fingerprint)
        .field("evidence_text", source.evidence_text)
        .field("evidence_text_kind", source.evidence_text_kind)
        .optional("locator", source.locator)
        .field("limitations", source.limitations)
        .field("extensions", source.extensions)
        .take();
}

// The fingerprint is taken over as text and is not recomputed from evidence_text at this point, so
// a successful read does not show that the two agree.
MorningCandidate::Source Codec<MorningCandidate::Source>::decode(const Node& node)
{
    return MorningCandidate::Source{
        .source_id = node.required<QString>("source_id"),
        .system = node.required<QString>("system"),
        .account_scope = node.required<QString>("account_scope"),
        .native_id = node.required<QString>("native_id"),
        .origin_id = node.required<QString>("origin_id"),
        .title = node.required<QString>("title"),
        .url = node.optional<QString>("url"),
        .source_version_at = node.optional<QString>("source_version_at"),
        .first_observed_at = node.required<QString>("first_observed_at"),
        .last_verified_at = node.optional<QString>("last_verified_at"),
        .fingerprint = node.required<QString>("fingerprint"),
        .evidence_text = node.required<QString>("evidence_text"),
        .evidence_text_kind = node.required<QString>("evidence_text_kind"),
        .locator = node.optional<QString>("locator"),
        .limitations = node.required<QStringList>("limitations"),
        .extensions = node.required<MorningExtensions>("extensions"),
    };
}

// Unlike the other records of a candidate, this one has no extensions member. Its smallest form
// has two members, kind and precision, as for a date whose precision is "unknown" and which has no
// label or bounds.
Value Codec<MorningCandidate::Claim::Precision>::encode(const MorningCandidate::Claim::Precision& date)
{
    return ObjectWriter()
        .field("kind", date.kind)
        .field("precision", date.precision)
        .optional("exact_value", date.exact_value)
        .optional("label", date.label)
        .optional("lower_bound", date.lower_bound)
        .optional("upper_bound", date.upper_bound)
        .take();
}

// The reader does not tie the optional members to the precision: a date marked "exact_day" without
// an exact_value is still built here, with that member absent.
MorningCandidate::Claim::Precision Codec<MorningCandidate::Claim::Precision>::decode(const Node& node)
{
    return MorningCandidate::Claim::Precision{
        .kind = node.required<QString>("kind"),
        .precision = node.required<QString>("precision"),
        .exact_value = node.optional<QString>("exact_value"),
        .label = node.optional<QString>("label"),
        .lower_bound = node.optional<QString>("lower_bound"),
        .upper_bound = node.optional<QString>("upper_bound"),
    };
}

// The date goes out as a nested object through its own codec. The header declares all these
// specialisations up front, so the order of the definitions in this namespace is free.
Value Codec<MorningCandidate::Claim>::encode(const MorningCandidate::Claim& claim)
{
    return ObjectWriter()
        .field("claim_id", claim.claim_id)
        .field("revision_id", claim.revision_id)
        .field("revision", claim.revision)
        .field("lifecycle", claim.lifecycle)
        .optional("superseded_by", claim.superseded_by)
        .optional("lifecycle_reason", claim.lifecycle_reason)
        .field("kind", claim.kind)
        .field("statement", claim.statement)
        .field("source_ids", claim.source_ids)
        .field("contradicting_source_ids", claim.contradicting_source_ids)
        .field("known_as_of", claim.known_as_of)
        .field("evidence_status", claim.evidence_status)
        .field("work_state", claim.work_state)
        .field("date", claim.date)
        .field("extensions", claim.extensions)
        .take();
}

// An active claim may leave out superseded_by and lifecycle_reason. The two are read independently
// of lifecycle, so a "retracted" claim without a reason gets through this step and is left to
// validation.
MorningCandidate::Claim Codec<MorningCandidate::Claim>::decode(const Node& node)
{
    return MorningCandidate::Claim{
        .claim_id = node.required<QString>("claim_id"),
        .revision_id = node.required<QString>("revision_id"),
        .revision = node.required<std::int64_t>("revision"),
        .lifecycle = node.required<QString>("lifecycle"),
        .superseded_by = node.optional<QString>("superseded_by"),
        .lifecycle_reason = node.optional<QString>("lifecycle_reason"),
        .kind = node.required<QString>("kind"),
        .statement = node.required<QString>("statement"),
        .source_ids = node.required<QStringList>("source_ids"),
        .contradicting_source_ids = node.required<QStringList>("contradicting_source_ids"),
        .known_as_of = node.required<QString>("known_as_of"),
        .evidence_status = node.required<QString>("evidence_status"),
        .work_state = node.required<QString>("work_state"),
        .date = node.required<MorningCandidate::Claim::Precision>("date"),
        .extensions = node.required<MorningExtensions>("extensions"),
    };
}

// The compact claim list is written even when there is no compact text. An item not shown compact,
// with no uncertainty or meeting, thus has eleven of its fourteen members, among them
// include_in_compact as false.
Value Codec<MorningCandidate::Item>::encode(const MorningCandidate::Item& item)
{
    return ObjectWriter()
        .field("item_id", item.item_id)
        .field("section", item.section)
        .field("intent", item.intent)
        .field("title", item.title)
        .field("full_text", item.full_text)
        .field("claim_revision_ids", item.claim_revision_ids)
        .field("full_claim_revision_ids", item.full_claim_revision_ids)
        .field("required_condition_revision_ids", item.required_condition_revision_ids)
        .field("include_in_compact", item.include_in_compact)
        .optional("compact_text", item.compact_text)
        .field("compact_claim_revision_ids", item.compact_claim_revision_ids)
        .optional("uncertainty", item.uncertainty)
        .optional("meeting_occurrence_id", item.meeting_occurrence_id)
        .field("extensions", item.extensions)
        .take();
}

// The struct's default of false for include_in_compact does not stand in for a missing member,
// because the flag is read as required. Likewise an item without compact wording must still bring
// compact_claim_revision_ids, if only as an empty list.
MorningCandidate::Item Codec<MorningCandidate::Item>::decode(const Node& node)
{
    return MorningCandidate::Item{
        .item_id = node.required<QString>("item_id"),
        .section = node.required<QString>("section"),
        .intent = node.required<QString>("intent"),
        .title = node.required<QString>("title"),
        .full_text = node.required<QString>("full_text"),
        .claim_revision_ids = node.required<QStringList>("claim_revision_ids"),
        .full_claim_revision_ids = node.required<QStringList>("full_claim_revision_ids"),
        .required_condition_revision_ids = node.required<QStringList>("required_condition_revision_ids"),
        .include_in_compact = node.required<bool>("include_in_compact"),
        .compact_text = node.optional<QString>("compact_text"),
        .compact_claim_revision_ids = node.required<QStringList>("compact_claim_revision_ids"),
        .uncertainty = node.optional<QString>("uncertainty"),
        .meeting_occurrence_id = node.optional<QString>("meeting_occurrence_id"),
        .extensions = node.required<MorningExtensions>("extensions"),
    };
}

// Both members are written unconditionally, so a context with no active revisions still produces
// an object holding an empty list rather than disappearing from the candidate.
Value Codec<MorningCandidate::Context>::encode(const MorningCandidate::Context& context)
{
    return ObjectWriter()
        .field("active_claim_revision_ids", context.active_claim_revision_ids)
        .field("extensions", context.extensions)
        .take();
}

MorningCandidate::Context Codec<MorningCandidate::Context>::decode(const Node& node)
{
    return MorningCandidate::Context{
        .active_claim_revision_ids = node.required<QStringList>("active_claim_revision_ids"),
        .extensions = node.required<MorningExtensions>("extensions"),
    };
}

// The three optional members describe checking progress. A system with status "not_used" and no
// times or checkpoints writes the remaining six, so its row still records that the system was
// considered.
Value Codec<MorningCandidate::Coverage>::encode(const MorningCandidate::Coverage& coverage)
{
    return ObjectWriter()
        .field("system", coverage.system)
        .field("account_scope", coverage.account_scope)
        .field("scope", coverage.scope)
        .field("status", coverage.status)
        .optional("checked_at", coverage.checked_at)
        .optional("checkpoint_before", coverage.checkpoint_before)
        .optional("checkpoint_after", coverage.checkpoint_after)
        .field("limitations", coverage.limitations)
        .field("extensions", coverage.extensions)
        .take();
}

// Status is not weighed against the optional members here: a "complete" row without checked_at is
// read as it stands, and the absence stays visible to later checks.
MorningCandidate::Coverage Codec<MorningCandidate::Coverage>::decode(const Node& node)
{
    return MorningCandidate::Coverage{
        .system = node.required<QString>("system"),
        .account_scope = node.required<QString>("account_scope"),
        .scope = node.required<QString>("scope"),
        .status = node.required<QString>("status"),
        .checked_at = node.optional<QString>("checked_at"),
        .checkpoint_before = node.optional<QString>("checkpoint_before"),
        .checkpoint_after = node.optional<QString>("checkpoint_after"),
        .limitations = node.required<QStringList>("limitations"),
        .extensions = node.required<MorningExtensions>("extensions"),
    };
}

// All nine members go out unconditionally, matching the exact set of top-level members that
// decoding from bytes demands. A tenth field here would make written candidates fail that check
// until it is extended too.
Value Codec<MorningCandidate>::encode(const MorningCandidate& candidate)
{
    return ObjectWriter()
        .field("schema_version", candidate.schema_version)
        .field("kind", candidate.kind)
        .field("run", candidate.run)
        .field("sources", candidate.sources)
        .field("claims", candidate.claims)
        .field("context", candidate.context)
        .field("items", candidate.items)
        .field("coverage", candidate.coverage)
        .field("extensions", candidate.extensions)
        .take();
}

// The template argument picks the codec for each nested record and must fit the field's type,
// since braces reject narrowing: reading schema_version as a double, for instance, would not
// compile. An empty list is accepted for sources, claims, items or coverage, but the member itself
// has to be there.
MorningCandidate Codec<MorningCandidate>::decode(const Node& node)
{
    return MorningCandidate{
        .schema_version = node.required<std::int64_t>("schema_version"),
        .kind = node.required<QString>("kind"),
        .run = node.required<MorningCandidate::Run>("run"),
        .sources = node.required<std::vector<MorningCandidate::Source>>("sources"),
        .claims = node.required<std::vector<MorningCandidate::Claim>>("claims"),
        .context = node.required<MorningCandidate::Context>("context"),
        .items = node.required<std::vector<MorningCandidate::Item>>("items"),
        .coverage = node.required<std::vector<MorningCandidate::Coverage>>("coverage"),
        .extensions = node.required<MorningExtensions>("extensions"),
    };
}

} // namespace tarnwick::json
