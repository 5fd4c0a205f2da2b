#pragma once

#include "Support/ThreadAffinity.h"

#include <memory>

namespace tarnwick {

class KeychainReading;
class ManualPersistenceBarrier;
class MeetingContextController;
class NativeContextKeys;
struct ModelFeatureFactories;

// The saved meeting context: the desktop keyring that holds its account keys,
// the one provider of those keys and the controller over the store, each
// made on first use.
class MeetingContextFeatures final {
public:
    // `factories` and `persistence` outlive this object; `keyring` none: no
    // key is ever read or made.
    MeetingContextFeatures(const ModelFeatureFactories& factories, std::shared_ptr<KeychainReading> keyring,
        ManualPersistenceBarrier& persistence, bool checkRun);
    ~MeetingContextFeatures();
    MeetingContextFeatures(const MeetingContextFeatures&) = delete;
    MeetingContextFeatures& operator=(const MeetingContextFeatures&) = delete;

    // The keyring handed in, or one that answers nothing; shared with the
    // other encrypted stores.
    const std::shared_ptr<KeychainReading>& keyring() const { return m_keyring; }
    // The controller over the meeting-context store: a file under the
    // application support folder with the keyring's keys, or in a check run
    // a store in memory with keys in memory.
    MeetingContextController& controller();
    // The one provider of the saved context's keys from the keyring, for the
    // store and for the morning pipeline's `authorize`.
    NativeContextKeys& keys();

private:
    ThreadAffinity m_thread;
    const ModelFeatureFactories& m_factories;
    ManualPersistenceBarrier& m_persistence;
    bool m_checkRun;
    // Declared before the controller, so the keys outlive the store using them.
    std::shared_ptr<KeychainReading> m_keyring;
    std::shared_ptr<NativeContextKeys> m_keys; // shared with the store's running operations
    std::unique_ptr<MeetingContextController> m_controller;
};

} // namespace tarnwick
