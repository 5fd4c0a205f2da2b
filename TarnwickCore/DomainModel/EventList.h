/*
 * Presents a row of pointers as if it were a row of events, with the pointed-to list held through
 * shared ownership. Building from values and appending both go through one routine that creates a
 * fresh immutable list and points at its elements. Picking from an existing list stores the given
 * pointers as they are. Iteration, indexing and comparison follow the pointers, so callers see
 * events and not addresses.
 */
#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/SharedEvent.h"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

namespace tarnwick {

// Events read like a `std::vector<Event>`, held as pointers into an
// immutable list they keep alive: a list picked out of a larger shared one
// copies no event, and copying the list copies only the pointers. Built from
// values, it owns them.
class EventList {
public:
    // Walks the pointer row and dereferences twice, which lets standard algorithms work on events
    // directly. It gives const access only, as other lists may share the same events.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Event;
        using difference_type = std::ptrdiff_t;
        using pointer = const Event*;
        using reference = const Event&;

        const_iterator() = default;
        explicit const_iterator(std::vector<const Event*>::const_iterator at) : m_at(at) {}

        reference operator*() const { return **m_at; }
        pointer operator->() const { return *m_at; }
        reference operator[](difference_type n) const { return *m_at[n]; }
        const_iterator& operator++() { ++m_at; return *this; }
        const_iterator operator++(int) { return const_iterator(m_at++); }
        const_iterator& operator--() { --m_at; return *this; }
        const_iterator operator--(int) { return const_iterator(m_at--); }
        const_iterator& operator+=(difference_type n) { m_at += n; return *this; }
        const_iterator& operator-=(difference_type n) { m_at -= n; return *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.m_at - b.m_at; }
        // Compares positions in the pointer row, not events, so both iterators must come from the
        // same list object.
        friend bool operator==(const const_iterator&, const const_iterator&) = default;
        friend auto operator<=>(const const_iterator&, const const_iterator&) = default;

    private:
        // Points into the list's own pointer row, so it does not keep the events alive and is
        // invalid once that list is changed or destroyed.
        std::vector<const Event*>::const_iterator m_at;
    };
    using iterator = const_iterator;
    using value_type = Event;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = const Event&;
    using const_reference = const Event&;

    EventList() = default;
    // Deliberately usable as an implicit conversion, so a plain vector can be passed where a list
    // is expected.
    EventList(std::vector<Event> events) { own(std::move(events)); }
    // Elements of an initializer list are const, so the events are copied here, not moved.
    EventList(std::initializer_list<Event> events) { own(std::vector<Event>(events)); }
    // Events of `source`, in the order given; each must point into it.
    EventList(std::shared_ptr<const std::vector<Event>> source, std::vector<const Event*> picked)
        : m_source(std::move(source)), m_events(std::move(picked))
    {
    }

    const_iterator begin() const { return const_iterator(m_events.begin()); }
    const_iterator end() const { return const_iterator(m_events.end()); }
    std::size_t size() const { return m_events.size(); }
    bool empty() const { return m_events.empty(); }
    // Unchecked, as are front() and back(), which need a non-empty list; at() throws
    // std::out_of_range instead.
    const Event& operator[](std::size_t i) const { return *m_events[i]; }
    const Event& at(std::size_t i) const { return *m_events.at(i); }
    const Event& front() const { return *m_events.front(); }
    const Event& back() const { return *m_events.back(); }
    // One of its events, shared with the list rather than copied.
    SharedEvent shared(const Event& event) const { return SharedEvent::in(m_source, event); }

    // Takes the events into a list of its own; for the few lists built by hand.
    void push_back(Event event)
    {
        // Copies every event held, so building a list of n events this way costs on the order of n
        // squared copies. Copies of this list made earlier keep the old events.
        std::vector<Event> events = *this;
        events.push_back(std::move(event));
        own(std::move(events));
    }

    operator std::vector<Event>() const { return {begin(), end()}; }

    friend bool operator==(const EventList& a, const EventList& b)
    {
        // Compares the events by value and in order, so lists drawn from different sources can be
        // equal; differing lengths are unequal.
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    // Without this overload the vector would be converted first, copying all its events just to
    // compare them.
    friend bool operator==(const EventList& a, const std::vector<Event>& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    void own(std::vector<Event> events)
    {
        // The pointers must be taken from the vector in its final place; being const from then on,
        // it never reallocates beneath them.
        auto owned = std::make_shared<const std::vector<Event>>(std::move(events));
        std::vector<const Event*> pointers;
        pointers.reserve(owned->size());
        for (const Event& event : *owned)
            pointers.push_back(&event);
        m_source = std::move(owned);
        m_events = std::move(pointers);
    }

    // Keeps the pointers below valid, so the two members must be replaced together.
    std::shared_ptr<const std::vector<Event>> m_source;
    std::vector<const Event*> m_events;
};

} // namespace tarnwick
