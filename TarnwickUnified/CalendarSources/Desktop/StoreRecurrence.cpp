#include "CalendarSources/Desktop/StoreRecurrence.h"

// Declarations only: every function is looked up in the loaded library.
// The glib headers that libecal pulls in declare the deprecated GTimeVal
// API; the warning is silenced here, for these headers only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <libecal/libecal.h>
#pragma GCC diagnostic pop

#include <QLoggingCategory>

#include <dlfcn.h>

#include <memory>
#include <optional>

namespace tarnwick {
Q_DECLARE_LOGGING_CATEGORY(calendarStoreLog)
}

namespace tarnwick::StoreRecurrence {

namespace {

// The library's soname, as the store's package installs it beside its services.
constexpr const char* libraryName = "libecal-2.0.so.2";

struct Library {
    decltype(&i_cal_component_new_from_string) componentFromString = nullptr;
    decltype(&i_cal_timezone_get_utc_timezone) utc = nullptr;
    decltype(&i_cal_time_new_from_timet_with_zone) timeFromSeconds = nullptr;
    decltype(&i_cal_object_get_native) native = nullptr;
    decltype(&e_cal_recur_generate_instances_sync) generate = nullptr;
};

template <class Function>
bool find(void* handle, const char* name, Function& into)
{
    into = reinterpret_cast<Function>(dlsym(handle, name));
    return into != nullptr;
}

std::optional<Library> load()
{
    // Kept for the process's life: a library that registers GObject types
    // cannot be unloaded.
    void* handle = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        qCWarning(calendarStoreLog, "The store's recurrence library could not be loaded: %s", dlerror());
        return std::nullopt;
    }
    Library library;
    if (!find(handle, "i_cal_component_new_from_string", library.componentFromString)
        || !find(handle, "i_cal_timezone_get_utc_timezone", library.utc)
        || !find(handle, "i_cal_time_new_from_timet_with_zone", library.timeFromSeconds)
        || !find(handle, "i_cal_object_get_native", library.native)
        || !find(handle, "e_cal_recur_generate_instances_sync", library.generate)) {
        qCWarning(calendarStoreLog, "The store's recurrence library lacks a function it should have");
        return std::nullopt;
    }
    return library;
}

const Library* library()
{
    // Loaded once, then only read.
    static const std::optional<Library> loaded = load();
    return loaded ? &*loaded : nullptr;
}

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

} // namespace

Outcome expand(icalcomponent* vevent, std::time_t from, std::time_t to, const Start& each)
{
    const Library* lib = library();
    if (!lib)
        return Outcome::unavailable;
    const Ref<ICalComponent> component(lib->componentFromString(icalcomponent_as_ical_string(vevent)));
    if (!component)
        return Outcome::expanded;
    ICalTimezone* utc = lib->utc();
    const Ref<ICalTime> rangeStart(lib->timeFromSeconds(from, 0, utc));
    const Ref<ICalTime> rangeEnd(lib->timeFromSeconds(to, 0, utc));
    struct Context {
        const Library* lib;
        const Start& each;
    } context{lib, each};
    const ECalRecurInstanceCb instance = [](ICalComponent*, ICalTime* start, ICalTime*, gpointer data, GCancellable*,
                                             GError**) -> gboolean {
        const auto& c = *static_cast<Context*>(data);
        return c.each(*static_cast<icaltimetype*>(c.lib->native(reinterpret_cast<ICalObject*>(start))));
    };
    lib->generate(component.get(), rangeStart.get(), rangeEnd.get(), instance, &context, nullptr, nullptr, utc, nullptr,
        nullptr);
    return Outcome::expanded;
}

} // namespace tarnwick::StoreRecurrence
