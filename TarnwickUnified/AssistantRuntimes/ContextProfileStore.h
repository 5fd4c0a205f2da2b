#pragma once

#include "AssistantRuntimes/ProfilePreferences.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/ContextProfile.h"
#include "Support/Json.h"
#include "Support/Result.h"
#include "Support/ThreadAffinity.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tarnwick {

// What a bookmark of a chosen program or folder holds: its absolute path
// and its identity when it was chosen. The bytes stored in a profile's
// bookmark fields are this record as compact UTF-8 JSON:
// {"version":1,"path":"/home/u/.local/bin/claude","device":2049,"inode":1312,
//  "size":2310144,"modifiedSeconds":1765700000,"modifiedNanoseconds":120000000}
// (a folder has no size or modification time: both change whenever an
// entry is added). The identity is read through symbolic links, so a link
// pointed elsewhere, or a program replaced or rewritten in place, no longer
// matches.
struct FileBookmark {
    static constexpr int currentVersion = 1;

    int version = currentVersion;
    QString path; // absolute and cleaned: no "." or ".." parts, no trailing "/"
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::optional<std::int64_t> size;                // regular files only
    std::optional<std::int64_t> modifiedSeconds;     // regular files only: st_mtim
    std::optional<std::int64_t> modifiedNanoseconds; // regular files only

    bool operator==(const FileBookmark&) const = default;
};

// Why a bookmark could not be made or read back.
struct FileBookmarkError {
    enum class Kind {
        relativePath, // a bookmark names an absolute path
        unreachable,  // the file could not be examined; `code` is the errno
        notFileOrFolder,
        malformed, // bytes that are no bookmark of this version
    };
    Kind kind = Kind::unreachable;
    QString path;
    int code = 0;

    QString description() const;
    bool operator==(const FileBookmarkError&) const = default;
};

// A failure of `resolve`: `noContext` or `bindingChanged`, or the bookmark
// could not be read.
using BookmarkResolveError = std::variant<AgentPrepFailure, FileBookmarkError>;

// A stored list that did not decode. It loads as no profiles, and a copy is
// kept aside before anything can replace it.
struct UnreadableProfiles {
    QString detail;                   // why it did not decode
    std::optional<QString> keptAside; // the copy; absent when copying failed, and saves then write nothing

    bool operator==(const UnreadableProfiles&) const = default;
};

struct ContextProfilesLoad {
    std::vector<ContextProfile> profiles; // in the order saved
    std::optional<UnreadableProfiles> unreadable;

    bool operator==(const ContextProfilesLoad&) const = default;
};

struct ContextProfilesSave {
    bool written = false;
    // Where a stored value that did not decode, or a whole preferences file
    // that could not be read, was copied before this save replaced it.
    std::optional<QString> keptAside;

    bool operator==(const ContextProfilesSave&) const = default;
};

// The reviewed agent profiles, kept as one JSON array under
// "agentContextProfiles" in the order saved: keys in declared order, dates
// as seconds since 2001, bookmarks as Base64. Holds no copy: every load
// reads the preferences again and every save replaces the list whole.
// Without preferences (the demo) nothing is read or written. Main thread.
class ContextProfileStore {
public:
    // No preferences: the demo's store, which keeps nothing.
    explicit ContextProfileStore(std::unique_ptr<ProfilePreferences> preferences);

    // Never fails: nothing stored, or a list that does not decode, loads as
    // no profiles. The undecodable list is copied aside first, so the next
    // save cannot destroy the only copy of the reviewed profiles.
    ContextProfilesLoad load();
    // Replaces the stored list. Writes nothing when the list cannot be
    // encoded, in the demo, or when an undecodable stored list could not be
    // copied aside.
    ContextProfilesSave save(const std::vector<ContextProfile>& profiles);

    // The bookmark bytes of a program or folder, identified as it is now.
    static Result<QByteArray, FileBookmarkError> bookmark(const QString& path);
    // The path a profile recorded beside its bookmark, once proven the same:
    // no bookmark is `noContext`; a file whose identity changed, or a
    // recorded `path` not exactly the bookmark's (no normalisation, so a
    // trailing "/" differs), is `bindingChanged`.
    static Result<QString, BookmarkResolveError> resolve(const std::optional<QByteArray>& bookmark, const QString& path);

private:
    // An undecodable stored value already copied aside, and where, so the
    // same bytes are not copied again on every load.
    struct KeptCopy {
        QByteArray bytes;
        QString path;
    };
    UnreadableProfiles keepUnreadable(const json::Value& stored, const QString& detail);

    std::unique_ptr<ProfilePreferences> m_preferences;
    std::optional<KeptCopy> m_kept;
    ThreadAffinity m_thread;
};

namespace json {

template <>
struct Codec<FileBookmark> {
    static Value encode(const FileBookmark& value);
    static FileBookmark decode(const Node& node);
};

} // namespace json

} // namespace tarnwick
