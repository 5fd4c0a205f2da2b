#pragma once

#include <utility>

namespace tarnwick::Observable {

// The write rule of observable state: the value is stored, the owner's
// `changes` signal is sent on every write (consumers coalesce it), and the
// field's own signal only when the value really changed, so a view bound to
// one field is not redrawn by an identical write. A field without a signal
// of its own passes none.
template <class Owner, class T, class U>
bool write(Owner* owner, T& field, U&& value, void (Owner::*changed)())
{
    const bool differs = !(field == value);
    field = std::forward<U>(value);
    Q_EMIT owner->changes();
    if (differs && changed)
        Q_EMIT(owner->*changed)();
    return differs;
}

// For counters and other fields that never send `changes`: stored and
// signalled only when different.
template <class Owner, class T, class U>
bool writeQuietly(Owner* owner, T& field, U&& value, void (Owner::*changed)())
{
    if (field == value)
        return false;
    field = std::forward<U>(value);
    Q_EMIT(owner->*changed)();
    return true;
}

} // namespace tarnwick::Observable
