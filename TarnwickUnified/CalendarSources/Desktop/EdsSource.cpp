#include "CalendarSources/Desktop/EdsSource.h"

#include "CalendarSources/Desktop/EdsSupport.h"

namespace tarnwick {

namespace {

std::optional<QString> stringIn(GKeyFile* file, const char* group, const char* key)
{
    if (!g_key_file_has_key(file, group, key, nullptr))
        return std::nullopt;
    const eds::CharPtr value(g_key_file_get_string(file, group, key, nullptr));
    return eds::text(value.get());
}

// The addresses of an RFC 5322 list such as `"Doe, Jo" <jo@example.com>,
// jo@example.org`: commas inside quotes or angle brackets do not separate,
// and a display name is dropped.
QStringList addressesIn(const QString& list)
{
    QStringList addresses;
    const auto take = [&addresses](QStringView item) {
        const qsizetype open = item.lastIndexOf(u'<');
        if (open >= 0) {
            const qsizetype close = item.indexOf(u'>', open);
            item = item.mid(open + 1, close < 0 ? -1 : close - open - 1);
        }
        item = item.trimmed();
        if (!item.isEmpty())
            addresses.append(item.toString());
    };
    bool quoted = false;
    bool angled = false;
    qsizetype begin = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QChar c = list.at(i);
        if (c == u'\\' && quoted) {
            ++i;
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && c == u'<') {
            angled = true;
        } else if (!quoted && c == u'>') {
            angled = false;
        } else if (!quoted && !angled && c == u',') {
            take(QStringView(list).mid(begin, i - begin));
            begin = i + 1;
        }
    }
    take(QStringView(list).mid(begin));
    return addresses;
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
            .color = stringIn(file.get(), "Calendar", "Color"),
        };
    }
    if (g_key_file_has_group(file.get(), "Authentication"))
        source.authenticationUser = stringIn(file.get(), "Authentication", "User").value_or(QString());
    if (g_key_file_has_group(file.get(), "Collection"))
        source.collectionIdentity = stringIn(file.get(), "Collection", "Identity").value_or(QString());
    if (g_key_file_has_group(file.get(), "Mail Identity")) {
        source.mailIdentity = MailIdentity{
            .address = stringIn(file.get(), "Mail Identity", "Address").value_or(QString()),
            .aliases = addressesIn(stringIn(file.get(), "Mail Identity", "Aliases").value_or(QString())),
        };
    }
    return source;
}

} // namespace tarnwick
