#include "AppModel/MeetingContextFeatures.h"

#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "AppModel/ModelCollaborators.h"
#include "ContextStore/NativeContextKeyReader.h"
#include "ContextStore/NativeContextKeys.h"
#include "ContextStore/NativeMeetingContextController.h"
#include "ContextStore/NativeMeetingContextStore.h"
#include "Platform/KeychainReading.h"
#include "Support/AppStorageNamespace.h"

#include <QFileInfo>

namespace tarnwick {

namespace {

// Stands in when the shell hands in no keyring: nothing answers, so no key is
// read or made.
class NoKeyring final : public KeychainReading {
public:
    bool serviceReachable() override { return false; }
    KeychainRead copyMatching(const KeychainItem&, bool) override { return {}; }
    KeychainStatus store(const KeychainItem&, const QByteArray&, bool) override { return KeychainStatus::failure; }
    KeychainStatus remove(const KeychainItem&) override { return KeychainStatus::failure; }
};

QString contextStorePath()
{
    return AppStorageNamespace::applicationSupportPath(QStringLiteral("MeetingContext/context-swiftdata.store"));
}

} // namespace

MeetingContextFeatures::MeetingContextFeatures(const ModelFeatureFactories& factories,
    std::shared_ptr<KeychainReading> keyring, ManualPersistenceBarrier& persistence, bool checkRun)
    : m_factories(factories), m_persistence(persistence), m_checkRun(checkRun),
      m_keyring(keyring ? std::move(keyring) : std::make_shared<NoKeyring>())
{
}

MeetingContextFeatures::~MeetingContextFeatures() = default;

MeetingContextController& MeetingContextFeatures::controller()
{
    m_thread.check();
    if (m_controller)
        return *m_controller;
    // 1. Location: none in a check run, which must not open the real store.
    const std::optional<QString> location = m_checkRun ? std::nullopt : std::optional(contextStorePath());
    if (m_factories.meetingContext) {
        m_controller = m_factories.meetingContext(location, m_persistence);
        return *m_controller;
    }
    // 2. Keys: in memory for a store in memory, else the keyring's.
    std::shared_ptr<AdaptiveKeys> keys;
    if (location) {
        this->keys();
        keys = m_keys;
    } else {
        keys = std::make_shared<EphemeralAdaptiveKeys>(); // the store keeps them
    }
    // 3. The store opens on its first operation; edits go through the barrier.
    auto store = std::make_shared<NativeMeetingContextStore>(location, std::move(keys));
    m_controller = std::make_unique<NativeMeetingContextController>(std::move(store), m_persistence, location);
    return *m_controller;
}

NativeContextKeys& MeetingContextFeatures::keys()
{
    m_thread.check();
    if (!m_keys) {
        // A key is made only under the lock of the store's own folder. A check
        // run reads and writes nothing of the user's keyring.
        const QString folder = QFileInfo(contextStorePath()).path();
        std::shared_ptr<KeychainReading> keyring = m_checkRun ? std::make_shared<NoKeyring>() : m_keyring;
        m_keys = std::make_shared<NativeContextKeys>(NativeContextKeyReader(std::move(keyring), folder));
    }
    return *m_keys;
}

} // namespace tarnwick
