#pragma once

#include "PreparationContract/AgentPrepFailure.h"
#include "Support/Result.h"

#include <QByteArray>

namespace tarnwick {

// Supplies the 32-byte key that seals the prep caches. A locked or missing
// key store answers `cacheUnavailable`; the caller wipes the bytes it got.
class PrepKeyProviding {
public:
    static constexpr qsizetype keyLength = 32;

    virtual ~PrepKeyProviding() = default;
    virtual Result<QByteArray, AgentPrepFailure> key() = 0;
};

} // namespace tarnwick
