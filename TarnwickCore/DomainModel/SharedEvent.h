#pragma once

#include "DomainModel/Event.h"

#include <QtGlobal>

#include <memory>
#include <utility>
#include <vector>

namespace tarnwick {

// An event held by the lists made from one read: tiles, stacks and blocks
// point at the read's own copy, so a redraw of thousands of meetings copies
// pointers, not attendee lists. Never empty; compares by the event it holds.
class SharedEvent {
public:
    SharedEvent()
        : SharedEvent(Event{})
    {
    }
    // A copy of its own, for an event no shared list holds.
    SharedEvent(Event event)
        : m_event(std::make_shared<const Event>(std::move(event)))
    {
    }

    // One event of a shared list, keeping the whole list alive; `event` must
    // be one of the list's own.
    static SharedEvent in(const std::shared_ptr<const std::vector<Event>>& list, const Event& event)
    {
        Q_ASSERT(list && &event >= list->data() && &event < list->data() + list->size());
        return SharedEvent(std::shared_ptr<const Event>(list, &event));
    }

    const Event& operator*() const { return *m_event; }
    const Event* operator->() const { return m_event.get(); }
    const std::shared_ptr<const Event>& pointer() const { return m_event; }
    // The event to change: a copy of its own first, so no list sharing it
    // sees the change.
    Event& edit()
    {
        auto copy = std::make_shared<Event>(*m_event);
        Event& event = *copy;
        m_event = std::move(copy);
        return event;
    }

    bool operator==(const SharedEvent& other) const { return m_event == other.m_event || *m_event == *other.m_event; }
    bool operator==(const Event& other) const { return *m_event == other; }

private:
    explicit SharedEvent(std::shared_ptr<const Event> event)
        : m_event(std::move(event))
    {
    }

    std::shared_ptr<const Event> m_event;
};

} // namespace tarnwick
