/*
 * Reads an assistant's answer into a MorningCandidate and ties the sources it cites to captured
 * evidence. decode admits the bytes in stages, from size to JSON to member names to the typed
 * read, while the two hashes and contractData each start from a fresh encoding of the record.
 * observedSources builds source records from an EvidenceLedger, and groundObservedSources compares
 * the candidate's sources with such records, replacing or adding entries in place. A hash taken
 * before grounding may therefore no longer describe the candidate afterwards.
 */
#include "MorningBrief/MorningCandidate.h"

#include "PreparationContract/PrepContract.h"
#include "Support/Iso8601.h"
#include "Support/Text.h"

#include <map>
#include <set>

namespace tarnwick {

namespace {

// Measured in bytes of the raw answer, not characters. An answer of exactly this size still
// passes, because decode refuses only larger ones.
constexpr qsizetype answerBudget = 98'304;

MorningFailure unsupportedCandidate()
{
    return MorningFailure{QStringLiteral("The assistant returned an unsupported or oversized candidate.")};
}

// The explicit size keeps embedded zero bytes, and the constructor copies the data, so the result
// outlives the string.
QByteArray canonicalBytes(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

// The members of every record that are optional; the contract data spells
// each out as null where it is absent.
const std::array runOptionals{"comparison_cutoff"};
// A name left off one of these lists stays absent in contractData instead of becoming null, which
// changes the bytes written.
const std::array sourceOptionals{"url", "source_version_at", "last_verified_at", "locator"};
const std::array claimOptionals{"superseded_by", "lifecycle_reason"};
const std::array dateOptionals{"exact_value", "label", "lower_bound", "upper_bound"};
const std::array itemOptionals{"compact_text", "uncertainty", "meeting_occurrence_id"};
const std::array coverageOptionals{"checked_at", "checkpoint_before", "checkpoint_after"};

// Adds only missing keys: a value that is present, even null, stays as it is. Anything but an
// object is left alone.
template <std::size_t N>
void spellOutNulls(json::Value& object, const std::array<const char*, N>& keys)
{
    if (!object.is_object())
        return;
    for (const char* key : keys) {
        if (!object.contains(key))
            object[key] = nullptr;
    }
}

template <std::size_t N>
void spellOutNullsInEach(json::Value& list, const std::array<const char*, N>& keys)
{
    if (!list.is_array())
        return;
    for (auto& element : list)
        spellOutNulls(element, keys);
}

// Each list indexed by `source_id`; where a list repeats one, its first
// record counts.
std::map<QString, const MorningCandidate::Source*> sourcesByID(const std::vector<MorningCandidate::Source>& sources)
{
    // The index borrows: its pointers hold only while the vector passed in is neither resized nor
    // destroyed. emplace ignores a key already there, which is what lets the first record win.
    std::map<QString, const MorningCandidate::Source*> index;
    for (const auto& source : sources)
        index.emplace(source.source_id, &source);
    return index;
}

} // namespace

QString MorningCandidate::hash(const QByteArray& bytes)
{
    return PrepContract::digest(bytes);
}

Result<MorningCandidate, MorningCandidate::DecodeError> MorningCandidate::decode(const QByteArray& bytes)
{
    // 1. Budget, before anything is parsed.
    if (bytes.size() > answerBudget)
        return Failure{DecodeError{unsupportedCandidate()}};
    // 2. JSON whose top level is an object or an array.
    auto parsed = json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!parsed)
        return Failure{DecodeError{parsed.error()}};
    // A bare value such as 7 is reported as a syntax error here. An array gets past this test and
    // is refused by the next one as unsupported.
    if (!parsed->is_object() && !parsed->is_array())
        return Failure{DecodeError{json::DecodeError{json::DecodeError::Kind::Syntax, {}, "the top level is neither an object nor an array"}}};
    // 3. Exactly the nine members.
    static const std::set<std::string> members{"schema_version", "kind", "run", "sources", "claims", "context", "items", "coverage", "extensions"};
    // Equal size plus the loop's membership test proves the sets are identical. With "items"
    // misspelled as "item" there are still nine members, but the loop refuses the unknown name.
    if (!parsed->is_object() || parsed->size() != members.size())
        return Failure{DecodeError{unsupportedCandidate()}};
    for (const auto& [key, value] : parsed->items()) {
        if (!members.count(key))
            return Failure{DecodeError{unsupportedCandidate()}};
    }
    // 4. The record itself.
    auto candidate = json::fromValue<MorningCandidate>(*parsed);
    if (!candidate)
        return Failure{DecodeError{candidate.error()}};
    return std::move(candidate).value();
}

// Hashes the record as encoded again, not the bytes decode received, so the result can differ from
// the static hash of the original answer.
Result<QString, json::EncodeError> MorningCandidate::hash() const
{
    const auto bytes = encode(*this);
    if (!bytes)
        return Failure{bytes.error()};
    return hash(canonicalBytes(*bytes));
}

// Covers the source list alone, in its current order. Editing claims or items leaves it unchanged,
// but replacing or appending a source does not.
Result<QString, json::EncodeError> MorningCandidate::evidenceHash() const
{
    const auto bytes = encode(sources);
    if (!bytes)
        return Failure{bytes.error()};
    return hash(canonicalBytes(*bytes));
}

// Absent optionals become null and slashes are escaped, so a digest of these bytes need not equal
// hash().
Result<QByteArray, MorningCandidate::ContractDataError> MorningCandidate::contractData() const
{
    // 1. The canonical form, read back as a tree.
    const auto canonical = encode(*this);
    if (!canonical)
        return Failure{ContractDataError{canonical.error()}};
    auto parsed = json::parse(*canonical);
    if (!parsed)
        return Failure{ContractDataError{parsed.error()}};
    json::Value& tree = *parsed;
    // 2. Every absent optional member as null.
    spellOutNulls(tree["run"], runOptionals);
    spellOutNullsInEach(tree["sources"], sourceOptionals);
    // Claims need their own loop because each holds a nested date with optional members of its
    // own.
    if (tree["claims"].is_array()) {
        for (auto& claim : tree["claims"]) {
            spellOutNulls(claim, claimOptionals);
            spellOutNulls(claim["date"], dateOptionals);
        }
    }
    spellOutNullsInEach(tree["items"], itemOptionals);
    spellOutNullsInEach(tree["coverage"], coverageOptionals);
    // 3. Sorted keys, and slashes escaped as the platform writer does.
    const auto written = json::serialize(tree, json::EncodeOptions{.keyOrder = json::KeyOrder::Sorted, .slashes = json::SlashStyle::Escaped});
    if (!written)
        return Failure{ContractDataError{written.error()}};
    return canonicalBytes(*written);
}

std::vector<MorningCandidate::Source> MorningCandidate::observedSources(const EvidenceLedger& ledger, const QString& scope, Instant date)
{
    std::vector<Source> observed;
    if (!ledger.recordExcerpts)
        return observed;
    const auto& records = *ledger.recordExcerpts;
    const QString observedAt = Iso8601::text(date);
    std::set<QString> usedKeys;
    // Each record that passes the first two checks scans the whole list again to collect its
    // group, so the work can grow with the square of the record count.
    for (const auto& record : records) {
        // 1. Only the ledger's single original excerpt of its source and link.
        const auto original = ledger.originalExcerpt(record.sourceID, record.url);
        if (!original || *original != record.text)
            continue;
        // 2. One source per record key.
        const QString key = hash((record.sourceID + u'\n' + record.url + u'\n' + record.text).toUtf8());
        if (!usedKeys.insert(key).second)
            continue;
        // 3. The group: every record of the same source, link and text.
        std::set<QString> titles;
        std::set<double> updates;
        // A missing title is ignored, but a missing update time counts against the group. Titles
        // "A", "A" and none keep "A", while update times 5, 5 and none leave source_version_at
        // empty.
        bool everyUpdateKnown = true;
        for (const auto& other : records) {
            if (other.sourceID != record.sourceID || other.url != record.url || other.text != record.text)
                continue;
            if (other.title)
                titles.insert(*other.title);
            if (other.updatedAt)
                updates.insert(other.updatedAt->secondsSinceReferenceDate);
            else
                everyUpdateKnown = false;
        }
        // Excerpts from the same link share native_id and origin_id and differ in source_id.
        const QString link = hash(record.url.toUtf8());
        // The fingerprint must digest the same UTF-8 bytes of evidence_text that validate digests
        // again. Both observation times come from `date`, so a date after the run's evidence
        // cutoff makes validate refuse the source.
        observed.push_back(Source{
            .source_id = QStringLiteral("observed-") + key,
            .system = record.sourceID,
            .account_scope = scope,
            .native_id = link,
            .origin_id = link,
            .title = titles.size() == 1 ? Text::graphemePrefix(*titles.begin(), 200) : QStringLiteral("Source excerpt"),
            .url = record.url,
            .source_version_at = everyUpdateKnown && updates.size() == 1 ? std::optional(Iso8601::text(Instant{*updates.begin()})) : std::nullopt,
            .first_observed_at = observedAt,
            .last_verified_at = observedAt,
            .fingerprint = hash(record.text.toUtf8()),
            .evidence_text = record.text,
            .evidence_text_kind = QStringLiteral("excerpt"),
            .locator = std::nullopt,
            .limitations = {QStringLiteral("Bounded observed excerpt; full source coverage is not established.")},
            .extensions = {},
        });
    }
    return observed;
}

// Changes `sources` while it walks, so a failure can leave earlier entries already replaced.
std::optional<MorningFailure> MorningCandidate::groundObservedSources(const std::vector<Source>& observed, const std::vector<Source>& historical)
{
    // 1. Both lists by identifier.
    const auto observedIndex = sourcesByID(observed);
    // Both indexes point into the caller's lists. Neither list may be this candidate's own
    // `sources`, because the push_back below can reallocate it.
    const auto historicalIndex = sourcesByID(historical);
    const auto find = [](const auto& index, const QString& id) -> const Source* {
        const auto found = index.find(id);
        return found == index.end() ? nullptr : found->second;
    };
    // 2. Every cited source outside the calendar is one that was captured.
    for (auto& source : sources) {
        if (source.system == u"calendar")
            continue;
        // Observed evidence is looked up first and must match what the candidate wrote. For a
        // source known only from history, the stored record overwrites the candidate's version
        // without a comparison.
        if (const Source* seen = find(observedIndex, source.source_id)) {
            if (!(source == *seen))
                return MorningFailure{QStringLiteral("An immutable source snapshot changed.")};
        } else if (const Source* kept = find(historicalIndex, source.source_id)) {
            source = *kept;
        } else {
            return MorningFailure{QStringLiteral("A cited source was not present in the captured evidence.")};
        }
    }
    // 3. Sources that claims cite but the candidate left out, where known.
    std::set<QString> present;
    for (const auto& source : sources)
        present.insert(source.source_id);
    for (const auto& claim : claims) {
        for (const QStringList* ids : {&claim.source_ids, &claim.contradicting_source_ids}) {
            for (const auto& id : *ids) {
                if (present.count(id))
                    continue;
                const Source* known = find(observedIndex, id);
                if (!known)
                    known = find(historicalIndex, id);
                if (!known)
                    continue; // validation refuses the claim
                sources.push_back(*known);
                // Recording the identifier at once keeps a source cited by several claims from
                // being appended twice, which validate would refuse as a duplicate identity.
                present.insert(id);
            }
        }
    }
    return std::nullopt;
}

void MorningCandidate::preserveFullWordingInCompactItems()
{
    for (auto& item : items) {
        if (!item.include_in_compact)
            continue;
        // Text and references move together so the compact wording cites exactly what it says.
        // Required conditions cited by the full wording are then cited by the compact one too, as
        // validate demands.
        item.compact_text = item.full_text;
        item.compact_claim_revision_ids = item.full_claim_revision_ids;
    }
}

} // namespace tarnwick
