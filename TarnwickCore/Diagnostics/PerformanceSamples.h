#pragma once

#include <cstdint>
#include <deque>

namespace tarnwick {

// A bounded window of recent timings of one operation, in milliseconds, with
// running counts of every timing and of those over budget. The owner measures
// and records; this keeps no clock.
class PerformanceSamples {
public:
    // A capacity below 1 keeps one timing.
    PerformanceSamples(double budget, int capacity);

    // Negative, infinite and NaN timings are ignored entirely.
    void record(double milliseconds);

    // Nearest-rank 95th percentile of the kept timings; 0 with none.
    double p95() const;

    const std::deque<double>& milliseconds() const { return milliseconds_; }
    std::int64_t total() const { return total_; }
    std::int64_t slow() const { return slow_; }
    double budget() const { return budget_; }
    int capacity() const { return capacity_; }

    bool operator==(const PerformanceSamples&) const = default;

private:
    std::deque<double> milliseconds_; // oldest first
    std::int64_t total_ = 0;
    std::int64_t slow_ = 0;
    double budget_;
    int capacity_;
};

} // namespace tarnwick
