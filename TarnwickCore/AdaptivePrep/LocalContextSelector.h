#pragma once

#include "AdaptivePrep/LocalHistoryItem.h"

#include <QSet>

#include <optional>
#include <vector>

namespace tarnwick {

// The saved history handed to one preparation prompt, bounded in count and size.
struct LocalContextPacket {
    std::vector<LocalHistoryItem> items; // in selection order
    int omitted = 0;                     // eligible but not chosen
    Instant evidenceCutoff;

    bool operator==(const LocalContextPacket&) const = default;
};

namespace json {
template <>
struct Codec<LocalContextPacket> {
    static Value encode(const LocalContextPacket& packet);
    static LocalContextPacket decode(const Node& node);
};
} // namespace json

namespace LocalContextSelector {

inline constexpr int maximumItems = 20;
inline constexpr int maximumFollowups = 10;
inline constexpr int maximumOtherOccurrences = 3;
inline constexpr qsizetype maximumBytes = 24576;

// The compact JSON size of one item, "/" written as "\/"; one byte over the
// limit when it cannot be encoded, so it never fits.
qsizetype encodedSize(const LocalHistoryItem& item);

// Deterministic: the same inputs always give the same packet. Without a
// profile binding only items open to every profile (no `eligibleProfiles`)
// qualify: an item restricted to particular profiles never reaches a prompt
// whose receiver is unknown.
LocalContextPacket select(const std::vector<LocalHistoryItem>& items, const AdaptiveScope& scope, Instant date,
                          const std::optional<QString>& profileBinding, std::optional<Instant> historicalCutoff);

// The removed ids and every entry derived from them through `sourceIDs`.
QSet<QUuid> invalidatedIDs(const std::vector<LocalHistoryItem>& items, const QSet<QUuid>& removed);

} // namespace LocalContextSelector

} // namespace tarnwick
