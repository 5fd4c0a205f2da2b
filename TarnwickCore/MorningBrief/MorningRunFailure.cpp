/*
 * Maps a failed run to and from JSON under the same keys both ways; the byte limits declared with
 * the record are not applied in either direction.
 */
#include "MorningBrief/MorningRunFailure.h"

namespace tarnwick::json {

Value Codec<MorningRunFailure>::encode(const MorningRunFailure& value, DateForm dates)
{
    return ObjectWriter(dates)
        .field("date", value.date)
        .field("stage", value.stage)
        .optional("provider", value.provider)
        .field("summary", value.summary)
        .field("code", value.code)
        .take();
}

MorningRunFailure Codec<MorningRunFailure>::decode(const Node& node)
{
    // Only provider may be missing, which leaves it empty.
    return MorningRunFailure{
        .date = node.required<Instant>("date"),
        .stage = node.required<QString>("stage"),
        .provider = node.optional<BriefWriter>("provider"),
        .summary = node.required<QString>("summary"),
        .code = node.required<QString>("code"),
    };
}

} // namespace tarnwick::json
