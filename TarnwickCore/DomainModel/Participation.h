#pragma once

#include "Support/Enum.h"

namespace tarnwick {

// The user's role in one meeting. It chooses a brief's headings and travels,
// as its raw text, in requests, plans, facts and keys; the preparation
// purposes below the brief model read it too, so it lives with the records.
enum class Participation { unknown, listener, contributor, owner };

template <>
struct EnumTraits<Participation> {
    using P = Participation;
    static constexpr std::array entries{
        EnumEntry<P>{P::unknown, "unknown", "Not specified"},
        EnumEntry<P>{P::listener, "listener", "Listening"},
        EnumEntry<P>{P::contributor, "contributor", "Contributing"},
        EnumEntry<P>{P::owner, "owner", "Leading"},
    };
};

} // namespace tarnwick
