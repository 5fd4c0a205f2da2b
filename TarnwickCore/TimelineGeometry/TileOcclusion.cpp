#include "TimelineGeometry/TileOcclusion.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace tarnwick::TileOcclusion {

namespace {

// Disjoint closed intervals keyed by their start; touching ones are merged.
class Cover {
public:
    bool contains(double from, double to) const
    {
        auto next = m_spans.upper_bound(from);
        if (next == m_spans.begin())
            return false;
        const auto& [start, end] = *std::prev(next);
        return start <= from && to <= end;
    }

    void add(double from, double to)
    {
        auto first = m_spans.upper_bound(from);
        if (first != m_spans.begin() && std::prev(first)->second >= from)
            --first;
        auto last = first;
        while (last != m_spans.end() && last->first <= to) {
            from = std::min(from, last->first);
            to = std::max(to, last->second);
            ++last;
        }
        m_spans.erase(first, last);
        m_spans.emplace(from, to);
    }

private:
    std::map<double, double> m_spans;
};

struct Band {
    Cover straight;
    // The exact outlines of the opaque tiles: one drawn again in the same
    // place hides all of an earlier one but for its corners' smoothed edge.
    std::set<std::tuple<double, double, double>> outlines;
};

} // namespace

std::vector<Coverage> coverage(const std::vector<Tile>& tiles)
{
    std::vector<Coverage> result(tiles.size(), Coverage::none);
    std::map<std::pair<double, double>, Band> bands;
    for (std::size_t i = tiles.size(); i-- > 0;) {
        const Tile& tile = tiles[i];
        const QRectF& r = tile.rect;
        if (r.isEmpty())
            continue;
        Band& band = bands[{r.top(), r.height()}];
        const std::tuple outline{r.left(), r.right(), tile.cornerRadius};
        if (band.straight.contains(r.left(), r.right()) || band.outlines.contains(outline))
            result[i] = Coverage::whole;
        else if (band.straight.contains(r.left() + tile.innerInset, r.right() - tile.innerInset))
            result[i] = Coverage::inner;
        const double from = r.left() + tile.cornerRadius;
        const double to = r.right() - tile.cornerRadius;
        if (tile.opaque && from < to) {
            band.straight.add(from, to);
            band.outlines.insert(outline);
        }
    }
    return result;
}

} // namespace tarnwick::TileOcclusion
