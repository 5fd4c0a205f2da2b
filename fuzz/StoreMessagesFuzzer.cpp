// Drives the decoders of the desktop calendar store's D-Bus signals and
// replies with values of any shape, as a process that took one of the
// store's names, or signalled on a view's path, could send them.
//
// An input is a signal name and a type on two lines, then the value: its
// serialised bytes in that type, or its text form when the type line is
// empty. Besides crashes and sanitizer reports it stops on any GLib critical
// while decoding (a value read as a type it is not) and when a decoded answer breaks what
// the decoders promise.

#include "CalendarSources/Desktop/EdsMessages.h"

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace tarnwick;

namespace {

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

std::string_view line(std::string_view& rest)
{
    const std::size_t end = rest.find('\n');
    const std::string_view first = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return first;
}

Variant valueOf(const std::string& type, std::string_view data)
{
    if (type.empty()) {
        const std::string text(data);
        // Not floating: the reference it returns is the one to drop.
        return Variant(g_variant_parse(nullptr, text.c_str(), nullptr, nullptr, nullptr));
    }
    if (!g_variant_type_string_is_valid(type.c_str()) || !g_variant_type_is_definite(G_VARIANT_TYPE(type.c_str())))
        return nullptr;
    GBytes* bytes = g_bytes_new(data.data(), data.size());
    GVariant* value = g_variant_new_from_bytes(G_VARIANT_TYPE(type.c_str()), bytes, FALSE);
    g_bytes_unref(bytes);
    // Floating: sunk into the one reference the holder drops.
    return Variant(g_variant_ref_sink(value));
}

void decodeAll(const std::string& signal, GVariant* value)
{
    EdsMessages::sourcesChanged(signal, value);
    EdsMessages::eventsChanged(signal, value);
    EdsMessages::ownerChange(value);
    EdsMessages::registryEntries(value);
    EdsMessages::backendProperties(value);
    if (const auto opened = EdsMessages::openedCalendar(value)) {
        if (!g_variant_is_object_path(opened->path.constData()) || !g_dbus_is_name(opened->service.constData()))
            std::abort();
    }
    if (const auto texts = EdsMessages::stringList(value)) {
        // Each text ends in its NUL: libical reads it as a C string.
        for (const std::string_view text : *texts) {
            if (text.data()[text.size()] != '\0')
                std::abort();
        }
    }
    if (const auto text = EdsMessages::soleString(value); text && text->data()[text->size()] != '\0')
        std::abort();
    if (const auto path = EdsMessages::soleObjectPath(value); path && !g_variant_is_object_path(path->constData()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Far beyond any signal; the store's largest replies are many small items.
    if (size > 64 * 1024)
        return 0;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string signal(line(rest));
    const std::string type(line(rest));
    const Variant value = valueOf(type, rest);
    // A critical while decoding is GLib refusing a read of the wrong type: a
    // fault of the decoders (the parser's own are not theirs).
    const GLogLevelFlags before = g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_FATAL_MASK));
    decodeAll(signal, value.get());
    g_log_set_always_fatal(before);
    return 0;
}
