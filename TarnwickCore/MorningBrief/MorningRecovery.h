#pragma once

#include "MorningBrief/MorningFailure.h"
#include "MorningBrief/MorningLegacyFile.h"
#include "MorningBrief/MorningPromptVersion.h"
#include "MorningBrief/MorningPublication.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QString>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace tarnwick {

// Why a recovery bundle was refused: one of its sentences (or that of a
// record check it runs), or a record the canonical writer could not write.
using MorningRecoveryError = std::variant<MorningFailure, json::EncodeError>;

// One work profile's morning history in portable form: its prompt versions,
// publications and imported historical files, each with the digest of its
// canonical JSON. The export file is exactly the bundle's canonical JSON, and
// a bundle read back from one checks itself before it is restored.
struct MorningRecovery {
    int version = 1;
    QString profile; // upper-case UUID text of the work profile
    std::vector<MorningPromptVersion> prompts;          // at most 100
    std::vector<MorningPublication> publications;       // at most 900
    std::optional<std::vector<MorningLegacyFile>> legacyFiles; // absent rather than empty; at most 240
    // Every record's id as upper-case UUID text -> the lowercase hexadecimal
    // SHA-256 of the record's canonical JSON.
    std::map<QString, QString> hashes;

    // The canonical JSON of the whole bundle may not exceed this.
    static constexpr qsizetype byteLimit = 16'777'216;

    // A bundle of version 1 with its digests; an empty list of historical
    // files is left absent.
    static Result<MorningRecovery, json::EncodeError> make(QString profile, std::vector<MorningPromptVersion> prompts,
        std::vector<MorningPublication> publications, std::vector<MorningLegacyFile> legacyFiles);

    // The digests of the records in order: prompt versions, publications,
    // then historical files; a later record with the same id overwrites.
    static Result<std::map<QString, QString>, json::EncodeError> digests(const std::vector<MorningPromptVersion>& prompts,
        const std::vector<MorningPublication>& publications, const std::optional<std::vector<MorningLegacyFile>>& legacyFiles);

    // Absent when the bundle belongs to `profile`, its digests match its
    // records and every record passes its own check; else the first failure.
    std::optional<MorningRecoveryError> validate(const QString& profile) const;

    bool operator==(const MorningRecovery&) const = default;
};

} // namespace tarnwick

namespace tarnwick::json {

// "legacyFiles" is left out when absent; every other key is required when
// read, and reading checks nothing further.
template <>
struct Codec<MorningRecovery> {
    static Value encode(const MorningRecovery& value);
    static MorningRecovery decode(const Node& node);
};

} // namespace tarnwick::json
