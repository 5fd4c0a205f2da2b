#pragma once

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <QByteArray>

#include <cstring>

namespace tarnwick::testing {

// Whether this process keeps the desktop's settings in memory, as the test
// session does (GSETTINGS_BACKEND=memory): only then may a test write them.
inline bool settingsInMemory()
{
    return std::strcmp(G_OBJECT_TYPE_NAME(g_settings_backend_get_default()), "GMemorySettingsBackend") == 0;
}

// One installed key of the desktop's settings, written as the desktop's own
// settings panel would and reset when the test ends. Use only where
// `settingsInMemory()`.
class MemorySettingKey {
public:
    MemorySettingKey(const char* schema, const char* key) : m_settings(g_settings_new(schema)), m_key(key) {}
    ~MemorySettingKey()
    {
        g_settings_reset(m_settings, m_key.constData());
        g_object_unref(m_settings);
    }
    MemorySettingKey(const MemorySettingKey&) = delete;
    MemorySettingKey& operator=(const MemorySettingKey&) = delete;

    void set(bool value) { g_settings_set_boolean(m_settings, m_key.constData(), value); }
    void set(const char* text) { g_settings_set_string(m_settings, m_key.constData(), text); }

private:
    GSettings* m_settings;
    QByteArray m_key;
};

} // namespace tarnwick::testing
