#pragma once

#include "AppModel/PreferenceDomain.h"
#include "MeetingBriefs/PreferenceStore.h"

namespace tarnwick {

// Byte values in the preference domain, each kept as the JSON object its bytes
// hold. Reading a value that is not an object (text, a number) gives
// `unreadable`, so a value of the wrong kind is never taken for a setting.
class PreferenceDomainStore final : public PreferenceStore {
public:
    explicit PreferenceDomainStore(PreferenceDomain domain) : m_domain(std::move(domain)) {}

    StoredRecord read(const QString& key) const override;
    // False unless `bytes` is one JSON object and the domain took it.
    bool write(const QString& key, const QByteArray& bytes) override;

private:
    PreferenceDomain m_domain;
};

} // namespace tarnwick
