#include "Diagnostics/PerformanceSamples.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnwick {

PerformanceSamples::PerformanceSamples(double budget, int capacity)
    : budget_(budget)
    , capacity_(std::max(capacity, 1))
{
}

void PerformanceSamples::record(double value)
{
    if (!std::isfinite(value) || value < 0)
        return;
    ++total_;
    if (value > budget_)
        ++slow_;
    if (milliseconds_.size() >= size_t(capacity_))
        milliseconds_.pop_front();
    milliseconds_.push_back(value);
}

double PerformanceSamples::p95() const
{
    if (milliseconds_.empty())
        return 0;
    std::vector<double> sorted(milliseconds_.begin(), milliseconds_.end());
    const auto rank = static_cast<size_t>(std::ceil(double(sorted.size()) * 0.95));
    const size_t index = rank > 0 ? rank - 1 : 0;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(index), sorted.end());
    return sorted[index];
}

} // namespace tarnwick
