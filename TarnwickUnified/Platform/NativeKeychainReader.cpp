/*
 * Reads, stores and deletes keyring items through libsecret's blocking calls, finding an item by
 * its service and account attributes under one schema. Each of these operations makes its own
 * connection, then looks up the item or collection and checks its lock state before going on.
 * Unlocking is tried only when the caller allows it; removal has no such choice and leaves locked
 * items in place. Owning pointers and error slots release what libsecret hands over, so the many
 * early returns need no cleanup.
 */
#include "Platform/NativeKeychainReader.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <libsecret/secret.h>

#include <memory>

namespace tarnwick {

namespace {

constexpr auto secretsBusName = "org.freedesktop.secrets";

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
// The list owns both its nodes and one reference to each item, so an item taken from it is valid
// only while the list lives, unless it is referenced separately.
struct ItemListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

using ServicePtr = std::unique_ptr<SecretService, GObjectDeleter>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectDeleter>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableDeleter>;
using ItemListPtr = std::unique_ptr<GList, ItemListDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;

// Collects a GError written through `out()`.
class ErrorSlot {
public:
    // GLib expects the error pointer to be null when a call begins, so each call gets a fresh slot
    // rather than sharing one.
    GError** out() { return &m_raw; }
    bool failed() const { return m_raw != nullptr; }
    QString message() const { return m_raw && m_raw->message ? QString::fromUtf8(m_raw->message) : QString(); }
    ~ErrorSlot()
    {
        if (m_raw)
            g_error_free(m_raw);
    }

private:
    GError* m_raw = nullptr;
};

// Static, so the address handed to libsecret stays valid. The entry with a null name ends the
// attribute list. With SECRET_SCHEMA_NONE the schema's name is matched too, so an item stored
// under another schema is not found even if its service and account agree.
const SecretSchema& schema()
{
    static const SecretSchema value = {
        NativeKeychainReader::schemaName,
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return value;
}

AttributesPtr attributes(const KeychainItem& item)
{
    const QByteArray service = item.service.toUtf8();
    const QByteArray account = item.account.toUtf8();
    // The table gets copies of both strings, so the local byte arrays need to live only until this
    // call returns. The final null ends the variable argument list.
    return AttributesPtr(secret_attributes_build(&schema(), "service", service.constData(), "account", account.constData(), nullptr));
}

// No transfer session yet: its key exchange loads the cipher library and
// is needed only once a secret is loaded or stored, which opens it then.
ServicePtr connectService(QString* failure = nullptr)
{
    ErrorSlot error;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.out()));
    if (error.failed()) {
        if (failure)
            *failure = error.message();
        return nullptr;
    }
    return service;
}

// Unlocks the objects, which may show the keyring's own prompt; true when all
// of them are unlocked afterwards.
bool unlock(SecretService* service, GList* objects)
{
    ErrorSlot error;
    GList* unlocked = nullptr;
    // The call returns how many objects it unlocked. A count below the list's length means
    // something is still locked, for instance after the user dismissed the prompt, and is treated
    // like an error.
    const gint count = secret_service_unlock_sync(service, objects, nullptr, &unlocked, error.out());
    g_list_free_full(unlocked, g_object_unref);
    return !error.failed() && count == gint(g_list_length(objects));
}

} // namespace

bool NativeKeychainReader::serviceReachable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString name = QLatin1String(secretsBusName);
    if (bus.interface()->isServiceRegistered(name).value())
        return true;
    // A service that is not running still counts as reachable if the bus can start it, since the
    // first call to it does so.
    return bus.interface()->activatableServiceNames().value().contains(name);
}

KeychainRead NativeKeychainReader::copyMatching(const KeychainItem& item, bool allowUnlock)
{
    QString connectFailure;
    const ServicePtr service = connectService(&connectFailure);
    if (!service)
        return {.status = KeychainStatus::failure, .message = connectFailure};
    // No unlocking and no secrets in the search itself: a locked keyring must
    // not prompt from a background read.
    ErrorSlot searchError;
    // Without SECRET_SEARCH_ALL the search returns at most one item, so the code below looks only
    // at the head of the list.
    const ItemListPtr found(secret_service_search_sync(
        service.get(), &schema(), attributes(item).get(), SECRET_SEARCH_NONE, nullptr, searchError.out()));
    if (searchError.failed())
        return {.status = KeychainStatus::failure, .message = searchError.message()};
    if (!found)
        return {.status = KeychainStatus::itemNotFound};

    // Borrowed from `found`, which holds the reference until the method returns.
    auto* secretItem = static_cast<SecretItem*>(found->data);
    // The lock state is checked before the secret is loaded, so a caller that forbids unlocking
    // gets a failure here and the item is left as it is.
    if (secret_item_get_locked(secretItem)) {
        if (!allowUnlock)
            return {.status = KeychainStatus::failure};
        // A one-element list on the stack, because unlock() takes a list. It owns nothing and must
        // not be passed to a GLib function that frees lists.
        GList only{secretItem, nullptr, nullptr};
        if (!unlock(service.get(), &only))
            return {.status = KeychainStatus::failure};
    }
    ErrorSlot loadError;
    // The search left the secret out, so it has to be fetched before secret_item_get_secret can
    // return it.
    if (!secret_item_load_secret_sync(secretItem, nullptr, loadError.out()))
        return {.status = KeychainStatus::failure, .message = loadError.message()};
    const ValuePtr value(secret_item_get_secret(secretItem));
    if (!value)
        return {.status = KeychainStatus::success};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // The explicit length keeps null bytes inside the secret, and QByteArray makes its own copy
    // before `value` is released.
    return {.status = KeychainStatus::success, .bytes = QByteArray(bytes, qsizetype(length))};
}

KeychainStatus NativeKeychainReader::store(const KeychainItem& item, const QByteArray& bytes, bool allowUnlock)
{
    const ServicePtr service = connectService();
    if (!service)
        return KeychainStatus::failure;
    // Storing into a locked collection would prompt: only a call that may
    // unlock goes on.
    ErrorSlot aliasError;
    const CollectionPtr collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, aliasError.out()));
    // A null collection without an error means no default keyring is set. Storing may then have to
    // create one, which can prompt, so a call that may not unlock stops here.
    if (aliasError.failed() || (!collection && !allowUnlock))
        return KeychainStatus::failure;
    if (collection && secret_collection_get_locked(collection.get())) {
        if (!allowUnlock)
            return KeychainStatus::failure;
        // As in copyMatching(), a temporary list that only borrows the collection.
        GList only{collection.get(), nullptr, nullptr};
        if (!unlock(service.get(), &only))
            return KeychainStatus::failure;
    }
    // The length is passed explicitly, so the bytes may contain nulls; libsecret keeps its own
    // copy.
    const ValuePtr value(secret_value_new(bytes.constData(), gssize(bytes.size()), "application/json"));
    // The label is only what keyring programs display; searches go by the attributes, so an item
    // without a label can use its service name.
    const QByteArray label = item.label.value_or(item.service).toUtf8();
    ErrorSlot storeError;
    // An item in the collection with the same attributes is updated, so storing twice under one
    // service and account leaves one item.
    const gboolean stored = secret_service_store_sync(service.get(), &schema(), attributes(item).get(),
        SECRET_COLLECTION_DEFAULT, label.constData(), value.get(), nullptr, storeError.out());
    return stored && !storeError.failed() ? KeychainStatus::success : KeychainStatus::failure;
}

KeychainStatus NativeKeychainReader::remove(const KeychainItem& item)
{
    const ServicePtr service = connectService();
    if (!service)
        return KeychainStatus::failure;
    // Locked items are found too (a search without unlocking never prompts):
    // one that stays in the keyring must not pass for removed.
    ErrorSlot searchError;
    // SECRET_SEARCH_ALL is needed here because duplicates may exist, and one left behind would
    // still be found by a later read.
    const ItemListPtr found(secret_service_search_sync(
        service.get(), &schema(), attributes(item).get(), SECRET_SEARCH_ALL, nullptr, searchError.out()));
    if (searchError.failed())
        return KeychainStatus::failure;
    if (!found)
        return KeychainStatus::itemNotFound;
    bool allRemoved = true;
    for (GList* entry = found.get(); entry; entry = entry->next) {
        auto* secretItem = static_cast<SecretItem*>(entry->data);
        // A locked or undeletable item does not stop the loop: with three matches and one locked,
        // the other two are still tried, and the result is a failure because one remains.
        if (secret_item_get_locked(secretItem)) {
            allRemoved = false;
            continue;
        }
        ErrorSlot deleteError;
        if (!secret_item_delete_sync(secretItem, nullptr, deleteError.out()) || deleteError.failed())
            allRemoved = false;
    }
    return allRemoved ? KeychainStatus::success : KeychainStatus::failure;
}

} // namespace tarnwick
