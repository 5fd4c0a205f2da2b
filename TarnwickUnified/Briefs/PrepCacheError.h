#pragma once

#include "Platform/PrivateFiles.h"

namespace tarnwick {

// Why a prep cache operation failed: `cacheUnavailable` for every key, link,
// size or authentication problem; a file-system error unchanged; an entry
// that opened but does not decode as what the cache keeps; or a stop asked
// for by the caller before the value was sealed.
struct PrepCacheError {
    enum class Kind { cacheUnavailable, file, undecodable, cancelled };
    Kind kind = Kind::cacheUnavailable;
    PrivateFiles::FileError file; // set for `Kind::file`

    static PrepCacheError unavailable() { return {}; }
    static PrepCacheError undecodable() { return {Kind::undecodable, {}}; }
    static PrepCacheError cancelled() { return {Kind::cancelled, {}}; }
    static PrepCacheError fromFile(PrivateFiles::FileError error) { return {Kind::file, std::move(error)}; }
    bool operator==(const PrepCacheError&) const = default;
};

} // namespace tarnwick
