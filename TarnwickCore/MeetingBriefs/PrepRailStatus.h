#pragma once

#include "Support/Enum.h"
#include "Support/Instant.h"

#include <QString>

#include <optional>

namespace tarnwick {

// How the prep panel's meeting stands, as its rail and slim bar tell it.
// The three dated kinds carry the date of the preparation shown.
class PrepRailStatus {
public:
    enum class Kind { ready, stale, refreshFailed, notGenerated, generating, failed };

    PrepRailStatus() = default;
    static PrepRailStatus ready(Instant generatedAt) { return {Kind::ready, generatedAt}; }
    static PrepRailStatus stale(Instant generatedAt) { return {Kind::stale, generatedAt}; }
    static PrepRailStatus refreshFailed(Instant shownSince) { return {Kind::refreshFailed, shownSince}; }
    static PrepRailStatus notGenerated() { return {Kind::notGenerated, std::nullopt}; }
    static PrepRailStatus generating() { return {Kind::generating, std::nullopt}; }
    static PrepRailStatus failed() { return {Kind::failed, std::nullopt}; }

    Kind kind() const { return m_kind; }
    // Set exactly for ready, stale and refreshFailed.
    const std::optional<Instant>& date() const { return m_date; }
    // "Prep ready", "Prep needs refresh", ...
    QString text() const;

    bool operator==(const PrepRailStatus&) const = default;

private:
    PrepRailStatus(Kind kind, std::optional<Instant> date) : m_kind(kind), m_date(date) {}

    Kind m_kind = Kind::notGenerated;
    std::optional<Instant> m_date;
};

// Whether the rail's move from `previous` to `current` marks a preparation
// that has just become ready: never on the first status seen, only onto
// ready, and not when the previous status showed the same preparation (a
// dated status with the ready one's date).
bool startsReadyEmphasis(const std::optional<PrepRailStatus>& previous, const PrepRailStatus& current);

template <>
struct EnumTraits<PrepRailStatus::Kind> {
    using E = PrepRailStatus::Kind;
    static constexpr std::array entries{
        EnumEntry<E>{E::ready, "ready", "Prep ready"},
        EnumEntry<E>{E::stale, "stale", "Prep needs refresh"},
        EnumEntry<E>{E::refreshFailed, "refreshFailed", "Saved \u00b7 Update failed"},
        EnumEntry<E>{E::notGenerated, "notGenerated", "Not prepared"},
        EnumEntry<E>{E::generating, "generating", "Preparing\u2026"},
        EnumEntry<E>{E::failed, "failed", "Couldn\u2019t prepare"},
    };
};

} // namespace tarnwick
