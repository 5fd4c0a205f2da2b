#include "MorningBrief/MorningCandidate.h"

#include "PreparationContract/PrepContract.h"
#include "Support/Iso8601.h"
#include "Support/Text.h"

#include <QHash>
#include <QSet>
#include <QTimeZone>
#include <QUrl>

#include <array>
#include <optional>

namespace tarnwick {

namespace MorningCandidateRules {
namespace {

// Identifiers compare as Unicode text: canonically equivalent spellings are
// one identifier, so sets and the revision index key on the composed form.
QString idKey(const QString& text) { return Text::nfc(text); }

using MorningEquality::same;

template <std::size_t N>
bool oneOf(const QString& value, const std::array<const char16_t*, N>& allowed)
{
    for (const auto* text : allowed)
        if (value == QStringView(text))
            return true;
    return false;
}

constexpr std::array<const char16_t*, 5> evidenceStatuses{u"supported", u"partial", u"unsupported", u"unverified", u"conflict"};
constexpr std::array<const char16_t*, 5> workStates{u"not_applicable", u"open", u"resolved", u"cancelled", u"unknown"};
constexpr std::array<const char16_t*, 5> precisions{u"exact_day", u"exact_instant", u"approximate", u"unknown", u"none"};
constexpr std::array<const char16_t*, 3> lifecycles{u"active", u"superseded", u"retracted"};
constexpr std::array<const char16_t*, 4> sections{u"big_picture", u"priorities", u"meetings", u"open_loops"};
constexpr std::array<const char16_t*, 4> intents{u"act", u"prepare", u"confirm", u"awareness"};
constexpr std::array<const char16_t*, 4> coverageStatuses{u"complete", u"partial", u"unavailable", u"not_used"};

constexpr qsizetype identifierLimit = 200;
constexpr qsizetype evidenceLimit = 8000;
constexpr qsizetype statementLimit = 6000;
constexpr double generationLeeway = 5;

std::optional<MorningFailure> fail(const char* sentence) { return MorningFailure{QString::fromUtf8(sentence)}; }

const char* const badTimestamp = "Invalid evidence timestamp.";

// Non-empty identifiers of at most 200 characters, none twice.
template <class List, class Key>
bool distinctIdentities(const List& list, Key key)
{
    QSet<QString> seen;
    for (const auto& element : list) {
        const QString& id = key(element);
        if (id.isEmpty() || Text::graphemeCount(id) > identifierLimit)
            return false;
        const QString normal = idKey(id);
        if (seen.contains(normal))
            return false;
        seen.insert(normal);
    }
    return true;
}

template <class List>
QSet<QString> keySet(const List& ids)
{
    QSet<QString> set;
    for (const QString& id : ids)
        set.insert(idKey(id));
    return set;
}

// A link the brief may show: exactly the scheme "https" as written (QUrl
// lower-cases what it reads, so the text itself is checked), a host, and no
// user information at all.
bool httpsLinkWithHost(const QString& text)
{
    if (!text.startsWith(QStringLiteral("https:")))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty())
        return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.authority(QUrl::FullyEncoded).contains(u'@'))
        return false;
    return true;
}

// A day as "yyyy-MM-dd" that exists on the Gregorian calendar. No zone takes
// part: a day whose midnight a clock change skips is still a day.
bool realDay(const QString& text) { return Iso8601::day(text).has_value(); }

} // namespace
} // namespace MorningCandidateRules

std::optional<MorningFailure> MorningCandidate::validate(const Run& expected, Instant now,
    const QSet<QString>& occurrenceIDs, const std::vector<Claim>& previous) const
{
    using namespace MorningCandidateRules;

    // 1. Version of the answer format.
    if (schema_version != 1 || kind != QStringLiteral("candidate"))
        return fail("Unsupported morning candidate version.");

    // 2. Run identity: the header the pipeline issued, copied exactly.
    if (!same(run.run_id, expected.run_id) || !same(run.profile_id, expected.profile_id)
        || !same(run.generation_token, expected.generation_token) || !same(run.target_date, expected.target_date)
        || !same(run.timezone, expected.timezone) || !same(run.mode, expected.mode)
        || !same(run.started_at, expected.started_at) || !same(run.prompt_version_id, expected.prompt_version_id)
        || !same(run.prompt_sha256, expected.prompt_sha256))
        return fail("The candidate belongs to a different run, profile or prompt.");

    // 3. Time zone known to the zone database.
    // Qt's list of available ids leaves out zones such as "Etc/UTC", which
    // many Linux machines run in; opening the zone asks the database itself.
    if (run.timezone.isEmpty() || !QTimeZone(run.timezone.toUtf8()).isValid())
        return fail("Unknown timezone.");

    // 4. Run times, all parsed before any is compared.
    const auto cutoff = Iso8601::dateTime(run.evidence_cutoff);
    if (!cutoff)
        return fail(badTimestamp);
    const auto generated = Iso8601::dateTime(run.generated_at);
    if (!generated)
        return fail(badTimestamp);
    const auto started = Iso8601::dateTime(run.started_at);
    if (!started)
        return fail(badTimestamp);
    if (!(*started <= *cutoff && *cutoff <= *generated && *generated <= now + generationLeeway))
        return fail("Invalid evidence cutoff or generation time.");

    // 5. Budget, before any list is walked.
    if (sources.size() > 100 || claims.size() > 200 || items.size() > 30 || coverage.size() > 30)
        return fail("Morning candidate exceeds its bounded budget.");

    // 6. Identities within each list.
    if (!distinctIdentities(sources, [](const Source& s) -> const QString& { return s.source_id; })
        || !distinctIdentities(claims, [](const Claim& c) -> const QString& { return c.revision_id; })
        || !distinctIdentities(items, [](const Item& i) -> const QString& { return i.item_id; }))
        return fail("Duplicate or invalid identities.");

    // 7. Sources, each supported by its own verbatim excerpt.
    QSet<QString> sourceIDs;
    for (const Source& source : sources) {
        if (source.title.isEmpty() || source.native_id.isEmpty() || source.origin_id.isEmpty()
            || source.account_scope.isEmpty() || source.evidence_text.isEmpty()
            || Text::graphemeCount(source.evidence_text) > evidenceLimit)
            return fail("Source support is missing or too large.");
        const auto firstObserved = Iso8601::dateTime(source.first_observed_at);
        if (!firstObserved)
            return fail(badTimestamp);
        if (*firstObserved > *cutoff)
            return fail("Source was first observed after the cutoff.");
        if (source.source_version_at) {
            const auto version = Iso8601::dateTime(*source.source_version_at);
            if (!version)
                return fail(badTimestamp);
            if (*version > *cutoff)
                return fail("Source version is newer than the evidence cutoff.");
        }
        if (source.url && !httpsLinkWithHost(*source.url))
            return fail("Unsafe source link.");
        if (source.fingerprint != PrepContract::digest(source.evidence_text.toUtf8()))
            return fail("Source excerpt fingerprint does not match.");
        sourceIDs.insert(idKey(source.source_id));
    }

    // Revision identifiers are unique from here on.
    QHash<QString, const Claim*> revisionIndex;
    QSet<QString> activeRevisions;
    for (const Claim& claim : claims) {
        revisionIndex.insert(idKey(claim.revision_id), &claim);
        if (claim.lifecycle == QStringLiteral("active"))
            activeRevisions.insert(idKey(claim.revision_id));
    }
    const auto revision = [&](const QString& id) -> const Claim* { return revisionIndex.value(idKey(id), nullptr); };

    // 8. Claims, each in list order.
    QSet<QString> activeClaimIDs;
    for (const Claim& claim : claims) {
        // 8.1 Evidence and work state from their value sets.
        if (!oneOf(claim.evidence_status, evidenceStatuses) || !oneOf(claim.work_state, workStates))
            return fail("Unknown evidence or work state.");
        // 8.2 Date precision from its value set.
        if (!oneOf(claim.date.precision, precisions))
            return fail("Unknown date precision.");
        const bool active = claim.lifecycle == QStringLiteral("active");
        // 8.3 A retraction says why.
        if (claim.lifecycle == QStringLiteral("retracted") && (!claim.lifecycle_reason || claim.lifecycle_reason->isEmpty()))
            return fail("Retraction requires a reason.");
        // 8.4 An active revision has no replacement.
        if (active && claim.superseded_by)
            return fail("Active claim cannot have a replacement.");
        // 8.5 Revision number, statement and lifecycle.
        if (claim.revision < 1 || claim.statement.isEmpty() || Text::graphemeCount(claim.statement) > statementLimit
            || !oneOf(claim.lifecycle, lifecycles))
            return fail("Invalid claim revision.");
        // 8.6 Every cited source is in the candidate.
        bool cited = !claim.source_ids.empty();
        for (const QString& id : claim.source_ids)
            cited = cited && sourceIDs.contains(idKey(id));
        for (const QString& id : claim.contradicting_source_ids)
            cited = cited && sourceIDs.contains(idKey(id));
        if (!cited)
            return fail("Claim references missing source support.");
        // 8.7 Known by the cutoff.
        const auto knownAsOf = Iso8601::dateTime(claim.known_as_of);
        if (!knownAsOf)
            return fail(badTimestamp);
        if (*knownAsOf > *cutoff)
            return fail("Claim was not known by the cutoff.");
        // 8.8 At most one active revision per claim, and never an unsupported one.
        if (active) {
            const QString identity = idKey(claim.claim_id);
            if (activeClaimIDs.contains(identity) || claim.evidence_status == QStringLiteral("unsupported"))
                return fail("Conflicting or unsupported active claim.");
            activeClaimIDs.insert(identity);
        }
        // 8.9 A superseded revision names a later revision of the same claim.
        if (claim.lifecycle == QStringLiteral("superseded")) {
            const Claim* target = claim.superseded_by ? revision(*claim.superseded_by) : nullptr;
            if (!target)
                return fail("Supersession target is absent.");
            if (!same(target->claim_id, claim.claim_id) || target->revision <= claim.revision)
                return fail("Supersession must advance the same claim identity.");
        }
        // 8.10 An inexact date has no exact value.
        const QString& precision = claim.date.precision;
        if ((precision == QStringLiteral("approximate") || precision == QStringLiteral("unknown")
                || precision == QStringLiteral("none"))
            && claim.date.exact_value)
            return fail("An approximate date cannot become an exact deadline.");
        // 8.11 An exact day is a real calendar day.
        if (precision == QStringLiteral("exact_day")) {
            if (!claim.date.exact_value)
                return fail("Exact day is missing.");
            if (!realDay(*claim.date.exact_value))
                return fail("Invalid exact date.");
        }
    }

    // 9. Active context: exactly the active revisions, each once.
    if (!distinctIdentities(context.active_claim_revision_ids, [](const QString& id) -> const QString& { return id; })
        || keySet(context.active_claim_revision_ids) != activeRevisions)
        return fail("Active context must include only accepted active revisions.");

    // 10. Continuity with the claims active before this run.
    for (const Claim& prior : previous) {
        // 10.1 A past revision may change only its lifecycle, replacement and reason.
        const Claim* stored = revision(prior.revision_id);
        if (stored) {
            Claim unchanged = *stored;
            unchanged.lifecycle = prior.lifecycle;
            unchanged.superseded_by = prior.superseded_by;
            unchanged.lifecycle_reason = prior.lifecycle_reason;
            if (!(unchanged == prior))
                return fail("An immutable historical claim was rewritten.");
        }
        // 10.2 The first active revision of the same claim.
        const Claim* current = nullptr;
        for (const Claim& claim : claims)
            if (claim.lifecycle == QStringLiteral("active") && same(claim.claim_id, prior.claim_id)) {
                current = &claim;
                break;
            }
        // 10.3 Without one, the old revision is carried as retracted.
        if (!current) {
            if (!stored || stored->lifecycle != QStringLiteral("retracted"))
                return fail("Previously active context must be explicitly retained, replaced or retracted.");
            continue;
        }
        // 10.4 Kept as it was, or replaced by a later revision that the old one names.
        if (current->revision < prior.revision)
            return fail("A stale claim cannot replace newer context.");
        if (current->revision == prior.revision) {
            if (!(*current == prior))
                return fail("An immutable revision was rewritten.");
            continue;
        }
        if (!stored || !stored->superseded_by || !same(*stored->superseded_by, current->revision_id))
            return fail("Replacement must explicitly supersede the previous revision.");
    }

    // 11. Items, each resting on active evidence it may cite.
    QSet<QString> occurrences;
    for (const QString& id : occurrenceIDs)
        occurrences.insert(idKey(id));
    for (const Item& item : items) {
        const QSet<QString> full = keySet(item.full_claim_revision_ids);
        const QSet<QString> compact = keySet(item.compact_claim_revision_ids);
        const QSet<QString> required = keySet(item.required_condition_revision_ids);
        const QSet<QString> support = keySet(item.claim_revision_ids) | required;
        const QSet<QString> references = keySet(item.claim_revision_ids) | full | compact;
        // 11.1 Section from its value set.
        if (!oneOf(item.section, sections))
            return fail("Unsupported visible section.");
        // 11.2 The wording cites only what the item rests on.
        if (!support.contains(full) || !support.contains(compact))
            return fail("Rendered references exceed item support.");
        // 11.3 Wording present and every reference active.
        if (item.title.isEmpty() || item.full_text.isEmpty() || references.isEmpty() || !activeRevisions.contains(references))
            return fail("Visible item lacks active evidence.");
        // 11.4 Intent from its value set.
        if (!oneOf(item.intent, intents))
            return fail("Unknown item intent.");
        // 11.5 Required conditions kept in every wording shown.
        if (!full.contains(required)
            || (item.include_in_compact
                && (!item.compact_text || item.compact_text->isEmpty() || !compact.contains(required))))
            return fail("Required conditions were dropped from full or compact wording.");
        // 11.6 An unconditional action rests on supported, open work.
        if (item.intent == QStringLiteral("act")) {
            for (const QString& id : references)
                if (revisionIndex.value(id)->evidence_status != QStringLiteral("supported"))
                    return fail("An unconditional action requires supported evidence.");
            for (const QString& id : references) {
                const QString& state = revisionIndex.value(id)->work_state;
                if (state != QStringLiteral("open") && state != QStringLiteral("not_applicable"))
                    return fail("Uncertain or completed work cannot become an unconditional action.");
            }
        }
        // 11.7 Meeting preparation names an occurrence the brief may prepare.
        if (item.meeting_occurrence_id) {
            if (!occurrences.contains(idKey(*item.meeting_occurrence_id)))
                return fail("Preparation references an unavailable occurrence.");
        } else if (item.section == QStringLiteral("meetings")) {
            return fail("Meeting preparation requires an exact occurrence.");
        }
    }

    // 12. Editorial slots.
    int bigPicture = 0, priorities = 0, meetings = 0, openLoops = 0;
    for (const Item& item : items) {
        bigPicture += item.section == QStringLiteral("big_picture");
        priorities += item.section == QStringLiteral("priorities");
        meetings += item.section == QStringLiteral("meetings");
        openLoops += item.section == QStringLiteral("open_loops");
    }
    if (bigPicture != 1 || priorities > 3 || meetings > 4 || openLoops > 1)
        return fail("Candidate does not fit the approved editorial slots.");

    // 13. Coverage, each entry in list order.
    for (const Coverage& entry : coverage) {
        // 13.1 Checked by the cutoff.
        if (entry.checked_at) {
            const auto checked = Iso8601::dateTime(*entry.checked_at);
            if (!checked)
                return fail(badTimestamp);
            if (*checked > *cutoff)
                return fail("Coverage is newer than the evidence cutoff.");
        }
        // 13.2 Status from its value set.
        if (!oneOf(entry.status, coverageStatuses))
            return fail("Unknown coverage status.");
        // 13.3 Only a complete pass moves the checkpoint.
        if (entry.status != QStringLiteral("complete") && entry.checkpoint_after != entry.checkpoint_before)
            return fail("An incomplete source cannot advance its checkpoint.");
    }
    return std::nullopt;
}

} // namespace tarnwick
