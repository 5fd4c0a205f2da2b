/*
 * Stores byte values as nested JSON objects in the preference document and turns them back into
 * bytes. A read serializes the object again, so it returns equivalent JSON, not necessarily the
 * exact bytes once written.
 */
#include "AppModel/PreferenceDomainStore.h"

namespace tarnwick {

StoredRecord PreferenceDomainStore::read(const QString& key) const
{
    const auto document = m_domain.read();
    // A failed document read is reported as unreadable, not missing, so callers can tell it from a
    // key that was never saved.
    if (!document)
        return StoredRecord::unreadable();
    const auto found = document->find(key.toStdString());
    if (found == document->end())
        return StoredRecord::missing();
    if (!found->is_object())
        return StoredRecord::unreadable();
    const auto bytes = json::serialize(*found);
    if (!bytes)
        return StoredRecord::unreadable();
    return StoredRecord::stored(QByteArray::fromStdString(*bytes));
}

bool PreferenceDomainStore::write(const QString& key, const QByteArray& bytes)
{
    auto value = json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!value || !value->is_object())
        return false;
    return bool(m_domain.set({{key.toStdString(), std::move(*value)}}));
}

} // namespace tarnwick
