#pragma once

#include "AdaptivePrep/PromptPlaceholders.h"
#include "MorningBrief/MorningFailure.h"
#include "MorningBrief/MorningJSON.h"
#include "PreparationContract/EvidenceLedger.h"
#include "Support/Instant.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace tarnwick {

struct MorningPromptVersion;

// The whole answer of one morning run: the run header the system issued, the
// evidence records, the revisioned claims drawn from them, the revisions that
// stay active, the visible items and what each source system covered.
//
// Fields carry their JSON keys as names. Times are ISO 8601 texts as the
// assistant wrote them; validation parses them. An optional field is left
// out when written and reads a missing member or null as absent; every other
// member is required, lists and `extensions` included. Value sets, limits
// and cross-references are checked by `validate`, not when reading.
// Equality is field by field, texts equal as Unicode text.
struct MorningCandidate {
    struct Run {
        QString run_id;           // fresh UUID, upper-case text
        QString profile_id;       // the account's namespace UUID text
        QString generation_token; // a second fresh UUID binding the answer to this generation
        QString target_date;      // "yyyy-MM-dd" in `timezone`
        QString timezone;         // time-zone database identifier
        QString mode;             // "current_day"
        QString started_at;
        QString evidence_cutoff; // the latest time evidence may be from
        QString generated_at;
        std::optional<QString> comparison_cutoff; // absent as the system writes it; nothing reads it
        QString prompt_version_id;
        QString prompt_sha256; // the prompt version's hash
        MorningExtensions extensions;

        // A new header: two independent fresh UUIDs, the three times the same
        // UTC whole-second text of `date`, mode "current_day".
        static Run make(const QString& profile, const QString& target, const QString& zone, const MorningPromptVersion& prompt,
                        Instant date);

        bool operator==(const Run& other) const;
    };

    struct Source {
        QString source_id; // what claims cite; unique within the candidate
        QString system;
        QString account_scope;
        QString native_id;
        QString origin_id;
        QString title;
        std::optional<QString> url;               // absent: the record has no link
        std::optional<QString> source_version_at; // absent: when the record last changed is unknown
        QString first_observed_at;
        std::optional<QString> last_verified_at; // absent: never confirmed after first observation
        QString fingerprint;                     // lowercase hex SHA-256 of `evidence_text`
        QString evidence_text;                   // the verbatim excerpt
        QString evidence_text_kind;
        std::optional<QString> locator; // absent: no place within the record given
        QStringList limitations;
        MorningExtensions extensions;

        bool operator==(const Source& other) const;
    };

    struct Claim {
        struct Precision {
            QString kind;
            QString precision;                  // "exact_day", "exact_instant", "approximate", "unknown", "none"
            std::optional<QString> exact_value; // absent: the date is not exact
            std::optional<QString> label;       // absent: the source gave no wording
            std::optional<QString> lower_bound; // absent: no earliest value
            std::optional<QString> upper_bound; // absent: no latest value

            bool operator==(const Precision& other) const;
        };

        QString claim_id;    // the claim across all its revisions
        QString revision_id; // this revision; unique within the candidate
        std::int64_t revision = 0;
        QString lifecycle;                       // "active", "superseded", "retracted"
        std::optional<QString> superseded_by;    // absent: not replaced
        std::optional<QString> lifecycle_reason; // absent: no reason given; a retraction needs one
        QString kind;
        QString statement;
        QStringList source_ids;
        QStringList contradicting_source_ids;
        QString known_as_of;
        QString evidence_status;
        QString work_state;
        Precision date;
        MorningExtensions extensions;

        bool operator==(const Claim& other) const;
    };

    struct Item {
        QString item_id;
        QString section; // "big_picture", "priorities", "meetings", "open_loops"
        QString intent;  // "act", "prepare", "confirm", "awareness"
        QString title;
        QString full_text;
        QStringList claim_revision_ids;
        QStringList full_claim_revision_ids;
        QStringList required_condition_revision_ids;
        bool include_in_compact = false;
        std::optional<QString> compact_text; // absent: not shown compact, or not yet worded
        QStringList compact_claim_revision_ids;
        std::optional<QString> uncertainty;           // absent: none stated
        std::optional<QString> meeting_occurrence_id; // absent: prepares no calendar occurrence
        MorningExtensions extensions;

        bool operator==(const Item& other) const;
    };

    struct Context {
        QStringList active_claim_revision_ids;
        MorningExtensions extensions;

        bool operator==(const Context& other) const;
    };

    struct Coverage {
        QString system;
        QString account_scope;
        QString scope;
        QString status;                           // "complete", "partial", "unavailable", "not_used"
        std::optional<QString> checked_at;        // absent: not checked in this run
        std::optional<QString> checkpoint_before; // absent: the first run
        std::optional<QString> checkpoint_after;  // absent: no checkpoint reached
        QStringList limitations;
        MorningExtensions extensions;

        bool operator==(const Coverage& other) const;
    };

    // A refused answer: the morning sentence, or the JSON reader's own error
    // passed on unchanged.
    struct DecodeError {
        std::variant<MorningFailure, json::DecodeError> error;

        QString description() const;
        bool operator==(const DecodeError&) const = default;
    };

    // The contract data could not be written, or what was written could not
    // be read back.
    struct ContractDataError {
        std::variant<json::EncodeError, json::DecodeError> error;

        QString description() const;
        bool operator==(const ContractDataError&) const = default;
    };

    std::int64_t schema_version = 0;
    QString kind;
    Run run;
    std::vector<Source> sources;
    std::vector<Claim> claims;
    Context context;
    std::vector<Item> items;
    std::vector<Coverage> coverage;
    MorningExtensions extensions;

    bool operator==(const MorningCandidate& other) const;

    // The canonical JSON of any value with a JSON form: compact, keys sorted,
    // "/" plain, absent optionals left out. The morning hashes and size
    // limits are taken over these bytes.
    template <class T>
    static Result<std::string, json::EncodeError> encode(const T& value)
    {
        return PromptCompiler::canonical(value);
    }

    // Lowercase hexadecimal SHA-256 of bytes: every morning fingerprint.
    static QString hash(const QByteArray& bytes);

    // Reads an answer that passed the contract: at most 98,304 bytes, a JSON
    // object with exactly the nine top-level members.
    static Result<MorningCandidate, DecodeError> decode(const QByteArray& bytes);

    // The fingerprint of the whole candidate in its present state.
    Result<QString, json::EncodeError> hash() const;
    // The fingerprint of `sources` alone, as a JSON array.
    Result<QString, json::EncodeError> evidenceHash() const;

    // The canonical form with every absent optional member spelled out as
    // null, written with sorted keys and escaped slashes: what the answer
    // contract checks a second time.
    Result<QByteArray, ContractDataError> contractData() const;

    // Sources built from what the agent was observed to read: one per record
    // that is the ledger's single original excerpt for its source and link.
    static std::vector<Source> observedSources(const EvidenceLedger& ledger, const QString& scope, Instant date);

    // Holds every cited non-calendar source to what was captured: an
    // observed source must be unchanged, a historical one replaces the
    // candidate's; sources that claims cite but the candidate left out are
    // appended from either list.
    std::optional<MorningFailure> groundObservedSources(const std::vector<Source>& observed, const std::vector<Source>& historical);

    // The compact wording of a compact item becomes its full wording.
    void preserveFullWordingInCompactItems();

    // The semantic rules, in order; the first that fails gives its sentence.
    std::optional<MorningFailure> validate(const Run& expected, Instant now, const QSet<QString>& occurrenceIDs,
                                           const std::vector<Claim>& previous) const;
};

} // namespace tarnwick

namespace tarnwick::json {

template <>
struct Codec<MorningCandidate::Run> {
    static Value encode(const MorningCandidate::Run& run);
    static MorningCandidate::Run decode(const Node& node);
};

template <>
struct Codec<MorningCandidate::Source> {
    static Value encode(const MorningCandidate::Source& source);
    static MorningCandidate::Source decode(const Node& node);
};

template <>
struct Codec<MorningCandidate::Claim::Precision> {
    static Value encode(const MorningCandidate::Claim::Precision& date);
    static MorningCandidate::Claim::Precision decode(const Node& node);
};

template <>
struct Codec<MorningCandidate::Claim> {
    static Value encode(const MorningCandidate::Claim& claim);
    static MorningCandidate::Claim decode(const Node& node);
};

template <>
struct Codec<MorningCandidate::Item> {
    static Value encode(const MorningCandidate::Item& item);
    static MorningCandidate::Item decode(const Node& node);
};

template <>
struct Codec<MorningCandidate::Context> {
    static Value encode(const MorningCandidate::Context& context);
    static MorningCandidate::Context decode(const Node& node);
};

template <>
struct Codec<MorningCandidate::Coverage> {
    static Value encode(const MorningCandidate::Coverage& coverage);
    static MorningCandidate::Coverage decode(const Node& node);
};

template <>
struct Codec<MorningCandidate> {
    static Value encode(const MorningCandidate& candidate);
    static MorningCandidate decode(const Node& node);
};

} // namespace tarnwick::json
