#pragma once

#include <QDateTime>

#include <compare>

namespace tarnwick {

// An absolute point in time as seconds since 2001-01-01 00:00:00 UTC, the
// reference date of every stored and exchanged instant. A double keeps
// fractions of a second exactly as they were read, so values round-trip.
struct Instant {
    double secondsSinceReferenceDate = 0;

    static constexpr double unixOffset = 978307200.0;

    static constexpr Instant fromUnixSeconds(double seconds) { return {seconds - unixOffset}; }
    static Instant fromDateTime(const QDateTime& dateTime);
    static Instant now();

    constexpr double unixSeconds() const { return secondsSinceReferenceDate + unixOffset; }
    QDateTime toDateTime() const; // UTC, millisecond precision

    constexpr Instant operator+(double seconds) const { return {secondsSinceReferenceDate + seconds}; }
    constexpr Instant operator-(double seconds) const { return {secondsSinceReferenceDate - seconds}; }
    constexpr Instant& operator+=(double seconds)
    {
        secondsSinceReferenceDate += seconds;
        return *this;
    }
    // The signed span from `other` to this instant, in seconds.
    constexpr double operator-(Instant other) const { return secondsSinceReferenceDate - other.secondsSinceReferenceDate; }

    constexpr auto operator<=>(const Instant&) const = default;
    constexpr bool operator==(const Instant&) const = default;
};

constexpr Instant min(Instant a, Instant b) { return b < a ? b : a; }
constexpr Instant max(Instant a, Instant b) { return a < b ? b : a; }

} // namespace tarnwick
