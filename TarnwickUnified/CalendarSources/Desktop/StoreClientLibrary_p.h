#pragma once

// Declarations only: every function is looked up in the loaded library, and
// none of the headers' type macros (E_SOURCE(), E_CLIENT(), …) may be used,
// since each calls a function of the library. The glib headers that libecal
// pulls in declare the deprecated GTimeVal API; the warning is silenced
// here, for these headers only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <libecal/libecal.h>
#pragma GCC diagnostic pop

namespace tarnwick {

// The desktop store's public client library (libecal-2.0 with the
// libedataserver-1.2 it brings), loaded the first time a reader needs it and
// kept for the process's life: a library that registers GObject types cannot
// be unloaded. The program does not link it, so that a store read over its
// D-Bus services never maps it.
struct StoreClientLibrary {
    // The registry and its sources.
    decltype(&e_source_registry_new_sync) registryNew = nullptr;
    decltype(&e_source_registry_ref_builtin_calendar) builtinCalendar = nullptr;
    decltype(&e_source_registry_list_enabled) listEnabled = nullptr;
    decltype(&e_source_registry_ref_source) refSource = nullptr;
    decltype(&e_source_get_uid) uid = nullptr;
    decltype(&e_source_dup_parent) parent = nullptr;
    decltype(&e_source_dup_display_name) displayName = nullptr;
    decltype(&e_source_has_extension) hasExtension = nullptr;
    decltype(&e_source_get_extension) extension = nullptr;
    decltype(&e_source_selectable_dup_color) color = nullptr;
    decltype(&e_source_backend_dup_backend_name) backendName = nullptr;
    decltype(&e_source_authentication_dup_user) authenticationUser = nullptr;
    decltype(&e_source_collection_dup_identity) collectionIdentity = nullptr;
    decltype(&e_source_mail_identity_dup_address) mailAddress = nullptr;
    decltype(&e_source_mail_identity_get_aliases_as_hash_table) mailAliases = nullptr;
    // A calendar's client and what its backend reports.
    decltype(&e_cal_client_connect_sync) connect = nullptr;
    decltype(&e_client_retrieve_properties_sync) retrieveProperties = nullptr;
    decltype(&e_client_get_backend_property_sync) backendProperty = nullptr;
    decltype(&e_client_get_capabilities) capabilities = nullptr;
    decltype(&e_client_refresh) refresh = nullptr;
    decltype(&e_cal_client_get_object_list_sync) objectList = nullptr;
    decltype(&e_cal_client_get_timezone_sync) timezone = nullptr;
    decltype(&i_cal_object_get_native) native = nullptr;
    decltype(&i_cal_object_steal_native) stealNative = nullptr;
    // A calendar's live view.
    decltype(&e_cal_client_get_view_sync) view = nullptr;
    decltype(&e_cal_client_view_set_flags) viewFlags = nullptr;
    decltype(&e_cal_client_view_set_fields_of_interest) viewFields = nullptr;
    decltype(&e_cal_client_view_start) viewStart = nullptr;
    decltype(&e_cal_client_view_stop) viewStop = nullptr;

    // The loaded library; null when it is not installed or lacks a function.
    // Loads it on the first call, from any thread.
    static const StoreClientLibrary* get();
};

} // namespace tarnwick
