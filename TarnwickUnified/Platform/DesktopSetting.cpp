/*
 * Wraps one GSettings key as a Qt object with a change signal. open() looks the schema and key up
 * before it creates the settings object, and read() is an open() followed by one printed(). The
 * constructor ties GLib's change signal to changed(), and the destructor unties it. Values are not
 * cached: printed() and boolean() ask GSettings at each call.
 */
#include "Platform/DesktopSetting.h"

#include <gio/gio.h>

namespace tarnwick {

namespace {

struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// The installed schema that holds `key`; none otherwise.
SchemaPtr installedSchema(const QByteArray& schema, const QByteArray& key)
{
    // The default source is borrowed, so it is not released here; it is null when no schemas are
    // installed.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return {};
    // TRUE also searches the parent sources, as schemas may be spread over several data
    // directories.
    SchemaPtr found(g_settings_schema_source_lookup(source, schema.constData(), TRUE));
    if (!found || !g_settings_schema_has_key(found.get(), key.constData()))
        return {};
    return found;
}

} // namespace

void DesktopSetting::Unref::operator()(_GSettings* settings) const
{
    g_object_unref(settings);
}

std::unique_ptr<DesktopSetting> DesktopSetting::open(const QString& schema, const QString& key)
{
    const QByteArray keyName = key.toUtf8();
    const SchemaPtr found = installedSchema(schema.toUtf8(), keyName);
    if (!found)
        return {};
    std::unique_ptr<_GSettings, Unref> settings(g_settings_new_full(found.get(), nullptr, nullptr));
    if (!settings)
        return {};
    return std::unique_ptr<DesktopSetting>(new DesktopSetting(std::move(settings), keyName));
}

std::optional<QString> DesktopSetting::read(const QString& schema, const QString& key)
{
    const auto setting = open(schema, key);
    if (!setting)
        return std::nullopt;
    return setting->printed();
}

DesktopSetting::DesktopSetting(std::unique_ptr<_GSettings, Unref> settings, QByteArray key)
    : m_settings(std::move(settings)), m_key(std::move(key))
{
    // The detail limits the signal to this key: "icon-theme" gives "changed::icon-theme".
    // GSettings emits it only after the key has been read with a handler connected, so a caller
    // that follows a key reads it after open().
    const QByteArray detailed = "changed::" + m_key;
    // The swapped form passes `this` as the first argument, so the lambda can leave out the
    // signal's own; the plus sign turns it into the plain function pointer that GLib needs.
    m_handler = g_signal_connect_swapped(m_settings.get(), detailed.constData(),
        G_CALLBACK(+[](DesktopSetting* self) { Q_EMIT self->changed(); }), this);
}

DesktopSetting::~DesktopSetting()
{
    // The handler holds a bare `this`, so it goes before the object does; m_settings is still
    // alive in the destructor's body.
    g_signal_handler_disconnect(m_settings.get(), m_handler);
}

QString DesktopSetting::printed() const
{
    const VariantPtr value(g_settings_get_value(m_settings.get(), m_key.constData()));
    // FALSE leaves type annotations out of the text, which is ours to free with g_free.
    gchar* text = g_variant_print(value.get(), FALSE);
    const QString printed = QString::fromUtf8(text);
    g_free(text);
    return printed;
}

std::optional<bool> DesktopSetting::boolean() const
{
    const VariantPtr value(g_settings_get_value(m_settings.get(), m_key.constData()));
    // g_variant_get_boolean may only be called on a boolean, so the type is tested first.
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN))
        return std::nullopt;
    return g_variant_get_boolean(value.get()) != FALSE;
}

} // namespace tarnwick
