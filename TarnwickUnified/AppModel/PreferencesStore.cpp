/*
 * Loads settings from the preference document and saves them back without losing stored settings
 * that could not be read. Loading notes such bytes in m_unreadable; the next save has the domain
 * copy them aside before replacing them, then reports the copy's path once. That protection
 * depends on load running before the first save.
 */
#include "AppModel/PreferencesStore.h"

#include <utility>

namespace tarnwick {

namespace {

// None means the key is absent or its value does not convert to a string list. A saved empty list
// is still a list, so it stays distinct from none.
std::optional<QStringList> confirmedEmails(const json::Value& document)
{
    if (!document.contains(PreferenceKey::confirmedMailingListEmails))
        return std::nullopt;
    auto list = json::fromValue<QStringList>(document[PreferenceKey::confirmedMailingListEmails]);
    if (!list)
        return std::nullopt;
    return std::move(*list);
}

// What a preferences file that cannot be read at all gives: the defaults of
// unreadable settings, with nothing to keep aside.
SettingsReadBack unreadableFile(const QString& failure)
{
    auto result = SettingsStorage::read(QByteArray(), std::nullopt);
    result.unreadableData = QByteArray();
    result.failure = failure;
    return result;
}

} // namespace

QString SettingsSaveError::message() const
{
    switch (kind) {
    case Kind::encoding:
        return QStringLiteral("Settings could not be saved because a value could not be written. Your changes stay in effect until you quit.");
    case Kind::storage:
        return QStringLiteral("Settings could not be saved: %1 Your changes stay in effect until you quit.").arg(detail);
    }
    return {};
}

PreferencesStore::PreferencesStore(PreferenceDomain domain) : m_domain(std::move(domain)) {}

std::unique_ptr<PreferencesStore> PreferencesStore::make()
{
    return std::make_unique<PreferencesStore>(PreferenceDomain::standard());
}

bool PreferencesStore::hasSavedSettings() const
{
    // A file we cannot read still means something was saved before.
    const auto document = m_domain.read();
    return !document || document->contains(PreferenceKey::settings);
}

SettingsReadBack PreferencesStore::load()
{
    // Each load starts afresh, so bytes noted by an earlier load are not kept aside by a later
    // save.
    m_unreadable.reset();
    const auto document = m_domain.read();
    if (!document) {
        const auto& error = document.error();
        if (error.kind == PreferenceDomain::ReadError::Kind::file)
            return unreadableFile(error.description());
        // The domain keeps a malformed file aside itself before replacing it.
        return SettingsStorage::read(error.bytes, std::nullopt);
    }

    std::optional<QByteArray> stored;
    if (document->contains(PreferenceKey::settings)) {
        const auto text = json::serialize((*document)[PreferenceKey::settings]);
        // Empty bytes, not none: a value that is present but cannot be serialized must not look
        // like settings that were never saved.
        stored = text ? QByteArray::fromStdString(*text) : QByteArray();
    }
    auto result = SettingsStorage::read(stored, confirmedEmails(*document));
    if (result.recovered())
        m_unreadable = result.unreadableData;
    return result;
}

Result<SettingsSaved, SettingsSaveError> PreferencesStore::save(const Settings& settings)
{
    const auto encoded = SettingsStorage::encode(settings);
    if (!encoded)
        return Failure{SettingsSaveError{.kind = SettingsSaveError::Kind::encoding, .detail = encoded.error().description()}};
    auto value = json::parse(std::string_view(encoded->constData(), std::size_t(encoded->size())));
    if (!value)
        return Failure{SettingsSaveError{.kind = SettingsSaveError::Kind::encoding, .detail = value.error().description()}};

    const auto storageError = [](const PrivateFiles::FileError& error) {
        return Failure{SettingsSaveError{.kind = SettingsSaveError::Kind::storage, .detail = error.description()}};
    };
    // The copy comes before the rewrite. If it fails, the save ends with the old settings still in
    // the file and m_unreadable still set, so the next save tries again.
    if (m_unreadable) {
        auto kept = m_domain.keepAside(*m_unreadable);
        if (!kept)
            return storageError(kept.error());
        m_keptAside = std::move(*kept);
        // Cleared once the copy exists: if the rewrite below fails, a retry makes no second copy,
        // and m_keptAside holds the path until a save succeeds.
        m_unreadable.reset();
    }
    // Both keys go in one rewrite because load passes the separate list along with the settings;
    // written apart, a failure in between could leave an old list beside new settings.
    auto written = m_domain.set({
        {PreferenceKey::settings, std::move(*value)},
        {PreferenceKey::confirmedMailingListEmails, json::toValue(settings.confirmedMailingListEmails)},
    });
    if (!written)
        return storageError(written.error());
    // A whole file that was not JSON is kept aside by the domain itself.
    if (*written)
        m_keptAside = std::move(**written);
    return SettingsSaved{.keptAside = std::exchange(m_keptAside, std::nullopt)};
}

} // namespace tarnwick
