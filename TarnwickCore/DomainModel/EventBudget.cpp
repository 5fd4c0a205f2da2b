/*
 * Trims a list of events to a budget by sharing that budget out twice with the same routine, first
 * over calendars and then over the groups inside each calendar. Events are sorted into groups by
 * index, so none is moved until its group's share is known. Since the list is larger than the
 * budget whenever trimming starts, the shares add up to exactly the number to keep.
 */
#include "DomainModel/EventBudget.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <numeric>

namespace tarnwick {

namespace {

// Water-filling: the smallest wants are met in full, the rest split what is
// left evenly. Returns each want's share, in the order given.
std::vector<std::size_t> shares(const std::vector<std::size_t>& wants, std::size_t budget)
{
    // Sorts indices rather than the wants, so that each share can be written back at its caller's
    // position.
    std::vector<std::size_t> order(wants.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return wants[a] < wants[b]; });
    std::vector<std::size_t> result(wants.size());
    std::size_t left = budget;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // The divisor counts the wants still open, so what a small want leaves over raises the
        // share of later ones. Wants 2, 10 and 10 with a budget of 11 get 2 (of 3), then 4 (9 /
        // 2), then 5.
        const std::size_t fair = left / (order.size() - i);
        result[order[i]] = std::min(wants[order[i]], fair);
        left -= result[order[i]];
    }
    // What an even split could not divide goes to the largest, one each.
    for (auto it = order.rbegin(); it != order.rend() && left > 0; ++it) {
        if (result[*it] < wants[*it]) {
            ++result[*it];
            --left;
        }
    }
    return result;
}

// The events of one series, or the single events of a calendar.
struct Group {
    std::vector<std::size_t> members;
};

struct CalendarGroups {
    QHash<QString, std::size_t> index; // series id, or empty for single events
    std::vector<Group> groups;
    std::size_t count = 0;
};

} // namespace

bool keepFairShare(std::vector<Event>& events, std::size_t keep)
{
    if (events.size() <= keep)
        return false;

    QHash<QString, std::size_t> calendarIndex;
    std::vector<CalendarGroups> calendars;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& event = events[i];
        const auto found = calendarIndex.constFind(event.calendarID);
        const std::size_t c = found != calendarIndex.cend() ? *found : calendars.size();
        if (c == calendars.size()) {
            calendarIndex.insert(event.calendarID, c);
            calendars.emplace_back();
        }
        // Taken only after a possible emplace_back, which may reallocate the vector and would
        // leave an earlier reference dangling.
        CalendarGroups& calendar = calendars[c];
        // Events without a series id all get the empty key and so compete as one group, however
        // many they are.
        const QString key = event.seriesID.value_or(QString());
        const auto group = calendar.index.constFind(key);
        const std::size_t g = group != calendar.index.cend() ? *group : calendar.groups.size();
        if (g == calendar.groups.size()) {
            calendar.index.insert(key, g);
            calendar.groups.emplace_back();
        }
        calendar.groups[g].members.push_back(i);
        ++calendar.count;
    }

    std::vector<std::size_t> calendarWants;
    calendarWants.reserve(calendars.size());
    for (const CalendarGroups& calendar : calendars)
        calendarWants.push_back(calendar.count);
    const std::vector<std::size_t> calendarShares = shares(calendarWants, keep);

    std::vector<Event> kept;
    kept.reserve(keep);
    const auto byStart = [&](std::size_t a, std::size_t b) { return events[a].start < events[b].start; };
    for (std::size_t c = 0; c < calendars.size(); ++c) {
        std::vector<Group>& groups = calendars[c].groups;
        std::vector<std::size_t> groupWants;
        groupWants.reserve(groups.size());
        for (const Group& group : groups)
            groupWants.push_back(group.members.size());
        // A calendar's share never exceeds its event count, so its groups use up all of it.
        const std::vector<std::size_t> groupShares = shares(groupWants, calendarShares[c]);
        for (std::size_t g = 0; g < groups.size(); ++g) {
            std::vector<std::size_t>& members = groups[g].members;
            const auto share = std::ptrdiff_t(groupShares[g]);
            // Puts the earliest events of the group in the first places without sorting them
            // fully. The share is at most the group's size; when equal, the position is the end
            // and the call changes nothing.
            std::nth_element(members.begin(), members.begin() + share, members.end(), byStart);
            // Moving out empties the originals, yet later comparisons stay valid: an index belongs
            // to one group, and a group is compared only before its own events move.
            for (auto it = members.begin(); it != members.begin() + share; ++it)
                kept.push_back(std::move(events[*it]));
        }
    }
    events = std::move(kept);
    return true;
}

} // namespace tarnwick
