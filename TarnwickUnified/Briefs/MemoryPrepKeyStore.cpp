#include "Briefs/MemoryPrepKeyStore.h"

#include "Platform/CryptoLibrary.h"

namespace tarnwick {

MemoryPrepKeyStore::MemoryPrepKeyStore(QByteArray key, bool unlocked) : m_key(std::move(key)), m_unlocked(unlocked) {}

MemoryPrepKeyStore::~MemoryPrepKeyStore()
{
    if (!m_key.isEmpty())
        CryptoLibrary::cleanse(m_key.data(), size_t(m_key.size()));
}

Result<QByteArray, AgentPrepFailure> MemoryPrepKeyStore::key()
{
    if (!m_unlocked || m_key.size() != keyLength)
        return Failure{AgentPrepFailure::cacheUnavailable};
    // A deep copy, so the caller's wipe leaves our bytes alone.
    return QByteArray(m_key.constData(), m_key.size());
}

} // namespace tarnwick
