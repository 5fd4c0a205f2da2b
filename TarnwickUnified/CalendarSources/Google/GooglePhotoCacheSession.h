#pragma once

#include <mutex>

namespace tarnwick {

// The token that lets photo work write to disk for one provider session. A
// stop deactivates it for good; a lookup keeps the session it started under,
// so its late write is dropped instead of adding files for an account that
// was signed out or replaced. The lock is held for a whole store, so a stop
// waits for a store that is running and every later store sees it inactive.
class GooglePhotoCacheSession {
public:
    // Runs `store` while holding the lock, only when still active.
    template <class Store>
    void runIfActive(Store&& store)
    {
        std::lock_guard guard(m_lock);
        if (m_active)
            store();
    }

    void deactivate()
    {
        std::lock_guard guard(m_lock);
        m_active = false;
    }

    bool isActive() const
    {
        std::lock_guard guard(m_lock);
        return m_active;
    }

private:
    mutable std::mutex m_lock;
    bool m_active = true;
};

} // namespace tarnwick
