#include "CalendarSources/Desktop/EdsSource.h"

#include "CalendarSources/Desktop/EdsSupport.h"
#include "Support/MailAddressList.h"

#include <QSet>

namespace tarnwick {

namespace {

std::optional<QString> stringIn(GKeyFile* file, const char* group, const char* key)
{
    if (!g_key_file_has_key(file, group, key, nullptr))
        return std::nullopt;
    const eds::CharPtr value(g_key_file_get_string(file, group, key, nullptr));
    return eds::text(value.get());
}

// The addresses of an RFC 5322 address list, names, comments and groups
// dropped: the identity's own address may be written with a name, and its
// aliases are such a list.
QStringList addressesIn(const QString& list)
{
    QStringList addresses;
    for (const MailAddressList::Mailbox& mailbox : MailAddressList::parse(list))
        addresses.append(mailbox.address);
    return addresses;
}

// What the store's client reports for a calendar whose key file sets no
// colour (ESourceCalendar's default); an empty one it reports as none.
std::optional<QString> calendarColor(GKeyFile* file)
{
    if (!g_key_file_has_key(file, "Calendar", "Color", nullptr))
        return QStringLiteral("#becedd");
    const QString color = stringIn(file, "Calendar", "Color").value_or(QString()).trimmed();
    return color.isEmpty() ? std::nullopt : std::optional(color);
}

} // namespace

std::optional<EdsSource> EdsSource::parse(QString uid, const QByteArray& keyFile)
{
    const eds::KeyFilePtr file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), keyFile.constData(), gsize(keyFile.size()), G_KEY_FILE_NONE, nullptr))
        return std::nullopt;
    constexpr const char* dataSource = "Data Source";
    EdsSource source{.uid = std::move(uid)};
    // The registry's own sources carry their names in every language.
    const eds::CharPtr name(g_key_file_get_locale_string(file.get(), dataSource, "DisplayName", nullptr, nullptr));
    source.displayName = eds::text(name.get());
    source.parent = stringIn(file.get(), dataSource, "Parent").value_or(QString());
    if (g_key_file_has_key(file.get(), dataSource, "Enabled", nullptr))
        source.enabled = g_key_file_get_boolean(file.get(), dataSource, "Enabled", nullptr);
    if (g_key_file_has_group(file.get(), "Calendar")) {
        source.calendar = Calendar{
            .backendName = stringIn(file.get(), "Calendar", "BackendName").value_or(QString()),
            .color = calendarColor(file.get()),
        };
    }
    if (g_key_file_has_group(file.get(), "Authentication"))
        source.authenticationUser = stringIn(file.get(), "Authentication", "User").value_or(QString());
    if (g_key_file_has_group(file.get(), "Collection"))
        source.collectionIdentity = stringIn(file.get(), "Collection", "Identity").value_or(QString());
    if (g_key_file_has_group(file.get(), "Mail Identity")) {
        source.mailIdentity = MailIdentity{
            .address = addressesIn(stringIn(file.get(), "Mail Identity", "Address").value_or(QString())).value(0),
            .aliases = addressesIn(stringIn(file.get(), "Mail Identity", "Aliases").value_or(QString())),
        };
    }
    return source;
}

std::vector<EdsSource> EdsSource::listed(const std::vector<EdsMessages::RegistryEntry>& entries)
{
    std::vector<EdsSource> sources;
    QSet<QString> seen;
    for (const EdsMessages::RegistryEntry& entry : entries) {
        if (seen.contains(entry.uid))
            continue;
        if (auto source = parse(entry.uid, entry.keyFile)) {
            seen.insert(entry.uid);
            sources.push_back(std::move(*source));
        }
    }
    return sources;
}

} // namespace tarnwick
