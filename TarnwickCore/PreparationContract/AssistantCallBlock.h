#pragma once

#include "Support/Enum.h"
#include "Support/Instant.h"
#include "Support/Json.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>

namespace tarnwick {

// The budget a call is charged to. Persisted by raw value and never used as
// a JSON object key.
enum class AssistantCallPool { external, onDevice };

template <>
struct EnumTraits<AssistantCallPool> {
    static constexpr std::array entries{
        EnumEntry<AssistantCallPool>{AssistantCallPool::external, "external", "Claude / Codex"},
        EnumEntry<AssistantCallPool>{AssistantCallPool::onDevice, "onDevice", "On-device AI"},
    };
};

// This platform has no on-device model: the pool keeps its raw value so
// stored ledgers stay readable, and reports itself unavailable.
constexpr bool isAvailable(AssistantCallPool pool) { return pool != AssistantCallPool::onDevice; }

// Call starts allowed in the rolling windows that end now.
struct AssistantCallLimits {
    std::int64_t tenMinutes = 0; // the last 600 seconds
    std::int64_t hour = 0;       // the last 3600 seconds
    std::int64_t day = 0;        // the last 86400 seconds

    // What new limits must pass before they are stored. The three need not be
    // ordered against each other.
    bool valid() const;

    bool operator==(const AssistantCallLimits&) const = default;
};

// Why a call is refused, for which pool and until when. Never persisted.
struct AssistantCallBlock {
    enum class Reason { manual, failures, rate, busy, storage };

    Reason reason = Reason::storage;
    AssistantCallPool pool = AssistantCallPool::external;
    std::optional<Instant> until; // absent: no known time; ignored for manual, busy and storage

    // The one sentence shown to the user, with the fixed advice at its end.
    QString errorDescription(const QLocale& locale = QLocale::system(),
                             const QTimeZone& zone = QTimeZone::systemTimeZone()) const;

    bool operator==(const AssistantCallBlock&) const = default;
};

template <>
struct EnumTraits<AssistantCallBlock::Reason> {
    using R = AssistantCallBlock::Reason;
    static constexpr std::array entries{
        EnumEntry<R>{R::manual, "manual"},
        EnumEntry<R>{R::failures, "failures"},
        EnumEntry<R>{R::rate, "rate"},
        EnumEntry<R>{R::busy, "busy"},
        EnumEntry<R>{R::storage, "storage"},
    };
};

namespace json {

template <>
struct Codec<AssistantCallLimits> {
    static Value encode(const AssistantCallLimits& limits)
    {
        return ObjectWriter().field("tenMinutes", limits.tenMinutes).field("hour", limits.hour).field("day", limits.day).take();
    }
    static AssistantCallLimits decode(const Node& node)
    {
        return {node.required<std::int64_t>("tenMinutes"), node.required<std::int64_t>("hour"), node.required<std::int64_t>("day")};
    }
};

} // namespace json

} // namespace tarnwick
