#pragma once

#include "Platform/PrivateFiles.h"


namespace tarnwick {

// Why a prep cache operation failed: `cacheUnavailable` for every key, link,
// size or authentication problem; a file-system error unchanged otherwise.
struct PrepCacheError {
    enum class Kind { cacheUnavailable, file };
    Kind kind = Kind::cacheUnavailable;
    PrivateFiles::FileError file; // set for `Kind::file`

    static PrepCacheError unavailable() { return {}; }
    static PrepCacheError fromFile(PrivateFiles::FileError error) { return {Kind::file, std::move(error)}; }
    bool operator==(const PrepCacheError&) const = default;
};

} // namespace tarnwick
