#pragma once

#include "MorningBrief/MorningFailure.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tarnwick {

// One text file of a run folder left by the earlier brief tool, imported into
// an account's morning history. History only: it never counts as evidence.
// Every field is fixed once made.
struct MorningLegacyFile {
    // Derived from profile, run, path and hash, so importing the same file
    // again gives the same id and a changed file a new one.
    QUuid id;
    QString profile; // the work profile's upper-case UUID text
    QString run;     // the run's own "run_id", not its folder name
    QString path;    // relative to the run folder; one of `paths()`
    QString text;    // the whole file, decoded as UTF-8
    QString hash;    // SHA-256 of the UTF-8 bytes of `text`, lowercase hex

    // The 14 relative paths a run folder may contribute, in ascending order;
    // files with any other name are never read.
    static const QStringList& paths();

    // Computes `hash` and `id`; refuses a record whose canonical JSON is over
    // 131,072 bytes. The path and the run are checked by `validate`.
    static Result<MorningLegacyFile, MorningFailure> make(const QString& profile, const QString& run, const QString& path,
                                                          const QString& text);

    // A record read back from a bundle: it belongs to the profile, has an
    // accepted path and a run of 1 to 200 UTF-8 bytes, and its id and hash are
    // the derived ones.
    std::optional<MorningFailure> validate(const QString& profile) const;

    bool operator==(const MorningLegacyFile&) const = default;
};

} // namespace tarnwick

namespace tarnwick::json {

// "id", "profile", "run", "path", "text", "hash", all required.
template <>
struct Codec<MorningLegacyFile> {
    static Value encode(const MorningLegacyFile& value);
    static MorningLegacyFile decode(const Node& node);
};

} // namespace tarnwick::json
