#include "TestSupport/PrivateKeyringCollection.h"

#include <QUuid>

#include <gio/gio.h>

namespace tarnwick::testing {

namespace {

constexpr auto secretsName = "org.freedesktop.secrets";
constexpr auto servicePath = "/org/freedesktop/secrets";
constexpr auto serviceInterface = "org.freedesktop.Secret.Service";
constexpr auto internalInterface = "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";
constexpr auto password = "collection-pass";

struct VariantDeleter {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// One call on the keyring; none when it failed.
VariantPtr call(GDBusConnection* bus, const char* path, const char* interface, const char* method, GVariant* arguments)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, secretsName, path, interface, method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (error) {
        g_error_free(error);
        return nullptr;
    }
    return VariantPtr(reply);
}

GVariant* plainSecret(const QByteArray& session, const QByteArray& value, const char* contentType)
{
    return g_variant_new("(o@ay@ays)", session.constData(),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.constData(), gsize(value.size()), 1), contentType);
}

GVariant* masterSecret(const QByteArray& session) { return plainSecret(session, password, "text/plain"); }

} // namespace

void PrivateKeyringCollection::BusDeleter::operator()(GDBusConnection* bus) const { g_object_unref(bus); }

PrivateKeyringCollection::PrivateKeyringCollection()
{
    GError* error = nullptr;
    m_bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (error) {
        g_error_free(error);
        return;
    }
    const auto opened = call(m_bus.get(), servicePath, serviceInterface, "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")));
    if (!opened)
        return;
    const gchar* session = nullptr;
    g_variant_get(opened.get(), "(v&o)", nullptr, &session);
    m_session = session;

    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    const QByteArray label = "test-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label", g_variant_new_string(label.constData()));
    const auto created = call(m_bus.get(), servicePath, internalInterface, "CreateWithMasterPassword",
        g_variant_new("(a{sv}@(oayays))", &properties, masterSecret(m_session)));
    if (!created)
        return;
    const gchar* path = nullptr;
    g_variant_get(created.get(), "(&o)", &path);
    m_path = QString::fromUtf8(path);
}

PrivateKeyringCollection::~PrivateKeyringCollection()
{
    if (m_path.isEmpty())
        return;
    unlock();
    const QByteArray path = m_path.toUtf8();
    (void)call(m_bus.get(), path.constData(), "org.freedesktop.Secret.Collection", "Delete", nullptr);
}

bool PrivateKeyringCollection::addItem(const std::map<QString, QString>& attributes, const QByteArray& secret)
{
    GVariantBuilder table;
    g_variant_builder_init(&table, G_VARIANT_TYPE("a{ss}"));
    for (const auto& [name, value] : attributes)
        g_variant_builder_add(&table, "{ss}", name.toUtf8().constData(), value.toUtf8().constData());
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label", g_variant_new_string("test item"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes", g_variant_builder_end(&table));
    const QByteArray path = m_path.toUtf8();
    return call(m_bus.get(), path.constData(), "org.freedesktop.Secret.Collection", "CreateItem",
               g_variant_new("(a{sv}@(oayays)b)", &properties, plainSecret(m_session, secret, "application/json"), TRUE))
        != nullptr;
}

bool PrivateKeyringCollection::lock()
{
    const QByteArray path = m_path.toUtf8();
    const char* objects[] = {path.constData(), nullptr};
    const auto locked = call(m_bus.get(), servicePath, serviceInterface, "Lock", g_variant_new("(^ao)", objects));
    return locked && isLocked();
}

bool PrivateKeyringCollection::unlock()
{
    const QByteArray path = m_path.toUtf8();
    const auto unlocked = call(m_bus.get(), servicePath, internalInterface, "UnlockWithMasterPassword",
        g_variant_new("(o@(oayays))", path.constData(), masterSecret(m_session)));
    return unlocked && !isLocked();
}

bool PrivateKeyringCollection::isLocked() const
{
    const QByteArray path = m_path.toUtf8();
    const auto reply = call(m_bus.get(), path.constData(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"));
    if (!reply)
        return false;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    const bool locked = g_variant_get_boolean(value);
    g_variant_unref(value);
    return locked;
}

} // namespace tarnwick::testing
