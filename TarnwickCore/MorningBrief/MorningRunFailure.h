#pragma once

#include "MeetingBriefs/BriefWriter.h"
#include "Support/Instant.h"
#include "Support/Json.h"

#include <QString>

#include <optional>

namespace tarnwick {

// The last failed morning run, as the controller words it. The record only
// keeps the values; their byte limits are held when the ledger records it.
struct MorningRunFailure {
    static constexpr qsizetype maximumStage = 64; // UTF-8 bytes, as `code`
    static constexpr qsizetype maximumCode = 64;
    static constexpr qsizetype maximumSummary = 2000;

    Instant date;
    QString stage; // the pipeline stage that failed
    std::optional<BriefWriter> provider; // absent: no assistant was involved
    QString summary; // the user's sentence
    QString code; // UPPER_SNAKE, for machines

    bool operator==(const MorningRunFailure&) const = default;
};

namespace json {
template <>
struct Codec<MorningRunFailure> {
    static Value encode(const MorningRunFailure& value, DateForm dates = DateForm::ReferenceSeconds);
    static MorningRunFailure decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
