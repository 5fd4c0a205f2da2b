/*
 * Loads the desktop store's client library at run time and fills a table with its functions, so
 * that callers reach them through pointers. The first get() runs load(), which opens the library
 * and lets find() resolve one symbol after another. What comes out, a complete table or none,
 * stays in a static that later calls share.
 */
#include "CalendarSources/Desktop/StoreClientLibrary_p.h"

#include <QLoggingCategory>

#include <dlfcn.h>

#include <optional>

namespace tarnwick {

Q_DECLARE_LOGGING_CATEGORY(calendarStoreLog)

namespace {

// The library's soname, as the store's package installs it beside its
// services; it brings libedataserver, whose functions are found through it.
constexpr const char* libraryName = "libecal-2.0.so.2";

// `Function` is deduced from the field, whose type the header takes from the library's own
// declaration. The cast checks nothing: a name paired with the wrong field may still compile, and
// would then be called with the wrong signature.
template <class Function>
bool find(void* handle, const char* name, Function& into)
{
    into = reinterpret_cast<Function>(dlsym(handle, name));
    if (!into)
        qCWarning(calendarStoreLog, "The store's client library lacks %s", name);
    return into != nullptr;
}

std::optional<StoreClientLibrary> load()
{
    // Never closed: see StoreClientLibrary.
    void* handle = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        qCWarning(calendarStoreLog, "The store's client library could not be loaded: %s", dlerror());
        return std::nullopt;
    }
    StoreClientLibrary l;
    // The chain stops at the first symbol that is not found, so the log names one missing function
    // at most. A function added to the struct needs its line here too, or its pointer stays null
    // in a table that counts as complete.
    const bool complete = find(handle, "e_source_registry_new_sync", l.registryNew)
        && find(handle, "e_source_registry_ref_builtin_calendar", l.builtinCalendar)
        && find(handle, "e_source_registry_list_enabled", l.listEnabled)
        && find(handle, "e_source_registry_ref_source", l.refSource)
        && find(handle, "e_source_get_uid", l.uid)
        && find(handle, "e_source_dup_parent", l.parent)
        && find(handle, "e_source_dup_display_name", l.displayName)
        && find(handle, "e_source_has_extension", l.hasExtension)
        && find(handle, "e_source_get_extension", l.extension)
        && find(handle, "e_source_selectable_dup_color", l.color)
        && find(handle, "e_source_backend_dup_backend_name", l.backendName)
        && find(handle, "e_source_authentication_dup_user", l.authenticationUser)
        && find(handle, "e_source_collection_dup_identity", l.collectionIdentity)
        && find(handle, "e_source_mail_identity_dup_address", l.mailAddress)
        && find(handle, "e_source_mail_identity_get_aliases_as_hash_table", l.mailAliases)
        && find(handle, "e_cal_client_connect_sync", l.connect)
        && find(handle, "e_client_retrieve_properties_sync", l.retrieveProperties)
        && find(handle, "e_client_get_backend_property_sync", l.backendProperty)
        && find(handle, "e_client_get_capabilities", l.capabilities)
        && find(handle, "e_client_refresh", l.refresh)
        && find(handle, "e_cal_client_get_object_list_sync", l.objectList)
        && find(handle, "e_cal_client_get_timezone_sync", l.timezone)
        && find(handle, "i_cal_object_get_native", l.native)
        && find(handle, "i_cal_object_steal_native", l.stealNative)
        && find(handle, "e_cal_client_get_view_sync", l.view)
        && find(handle, "e_cal_client_view_set_flags", l.viewFlags)
        && find(handle, "e_cal_client_view_set_fields_of_interest", l.viewFields)
        && find(handle, "e_cal_client_view_start", l.viewStart)
        && find(handle, "e_cal_client_view_stop", l.viewStop);
    // A partly filled table never leaves here, so callers that get a table need not test single
    // pointers.
    if (!complete)
        return std::nullopt;
    return l;
}

} // namespace

// C++ initialises the static once, and threads that arrive meanwhile wait for it. A failure is
// kept as well: a library installed later is not noticed until the program starts again.
const StoreClientLibrary* StoreClientLibrary::get()
{
    // Loaded once, then only read.
    static const std::optional<StoreClientLibrary> loaded = load();
    // Points into the static, so it stays valid between calls and the caller must not free it.
    return loaded ? &*loaded : nullptr;
}

} // namespace tarnwick
