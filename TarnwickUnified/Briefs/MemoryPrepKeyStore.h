#pragma once

#include "Briefs/PrepKeyProviding.h"

namespace tarnwick {

// A key held in memory, locked until `unlock`: the stand-in for the keyring.
class MemoryPrepKeyStore final : public PrepKeyProviding {
public:
    explicit MemoryPrepKeyStore(QByteArray key, bool unlocked = true);
    MemoryPrepKeyStore(const MemoryPrepKeyStore&) = delete;
    MemoryPrepKeyStore& operator=(const MemoryPrepKeyStore&) = delete;
    ~MemoryPrepKeyStore() override;

    void unlock() { m_unlocked = true; }
    void lock() { m_unlocked = false; }

    Result<QByteArray, AgentPrepFailure> key() override;

private:
    QByteArray m_key;
    bool m_unlocked = true;
};

} // namespace tarnwick
