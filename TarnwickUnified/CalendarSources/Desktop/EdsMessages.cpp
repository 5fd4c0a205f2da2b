/*
 * Decodes the GVariants of the store's signals and replies into plain values. Each function checks
 * the full type string first and gives false or nothing on a mismatch, which is what makes the
 * unpacking after it valid. The change tests answer yes or no; the reply readers copy into Qt
 * types, except the two that return views into the reply. Strings are mostly borrowed from the
 * variant, while child values come as new references held in VariantPtr.
 */
#include "CalendarSources/Desktop/EdsMessages.h"

#include "CalendarSources/Desktop/EdsSupport.h"

#include <map>
#include <string>

namespace tarnwick::EdsMessages {

namespace {

bool isOfType(GVariant* value, const char* type)
{
    // Null is tested first, so callers may pass a missing reply straight in.
    return value && g_variant_is_of_type(value, G_VARIANT_TYPE(type));
}

// The backend lists its properties as name, value, name, value…, each value
// in GVariant's text form.
std::map<std::string, eds::VariantPtr, std::less<>> propertiesIn(GVariant* list)
{
    std::map<std::string, eds::VariantPtr, std::less<>> properties;
    const QStringList items = eds::strings(list);
    // A last name without a value is left out: of five items, 0 with 1 and 2 with 3 are read, and
    // item 4 is ignored.
    for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
        // The parsed value is the caller's own reference, not a floating one.
        eds::VariantPtr value(g_variant_parse(nullptr, items[i + 1].toUtf8().constData(), nullptr, nullptr, nullptr));
        // Text that does not parse gives null and drops that one property. When a name comes
        // twice, emplace keeps the first value.
        if (value)
            properties.emplace(items[i].toStdString(), std::move(value));
    }
    return properties;
}

QString stringProperty(const std::map<std::string, eds::VariantPtr, std::less<>>& properties, std::string_view name)
{
    const auto found = properties.find(name);
    // A missing property and one of another type both read as a null string.
    if (found == properties.end() || !g_variant_is_of_type(found->second.get(), G_VARIANT_TYPE_STRING))
        return {};
    return eds::text(g_variant_get_string(found->second.get(), nullptr));
}

} // namespace

bool sourcesChanged(std::string_view signal, GVariant* parameters)
{
    if (signal == "InterfacesAdded")
        return isOfType(parameters, "(oa{sa{sv}})");
    if (signal == "InterfacesRemoved")
        return isOfType(parameters, "(oas)");
    if (signal != "PropertiesChanged" || !isOfType(parameters, "(sa{sv}as)"))
        return false;
    const gchar* interface = nullptr;
    // "&s" borrows the text from `parameters`, so there is nothing to free.
    g_variant_get_child(parameters, 0, "&s", &interface);
    if (g_strcmp0(interface, eds::sourceInterface) != 0)
        return false;
    const eds::VariantPtr changed(g_variant_get_child_value(parameters, 1));
    // No type is asked for, since the presence of "Data" is enough and its new value is not read
    // here.
    if (const eds::VariantPtr data(g_variant_lookup_value(changed.get(), "Data", nullptr)); data)
        return true;
    const eds::VariantPtr invalidated(g_variant_get_child_value(parameters, 2));
    // D-Bus may announce a changed property by name alone, without its value, so the invalidated
    // names count as well.
    return eds::strings(invalidated.get()).contains(QLatin1String("Data"));
}

std::optional<OwnerChange> ownerChange(GVariant* parameters)
{
    if (!isOfType(parameters, "(sss)"))
        return std::nullopt;
    const gchar* name = nullptr;
    const gchar* oldOwner = nullptr;
    const gchar* newOwner = nullptr;
    // The three pointers are borrowed from `parameters`; the QByteArray fields copy them, so the
    // result outlives the signal.
    g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
    return OwnerChange{.name = name, .oldOwner = oldOwner, .newOwner = newOwner};
}

bool eventsChanged(std::string_view signal, GVariant* parameters)
{
    // Each carries the changed objects (their records, or their identifiers).
    if (signal == "ObjectsAdded" || signal == "ObjectsModified" || signal == "ObjectsRemoved")
        return isOfType(parameters, "(as)");
    return false;
}

std::optional<std::vector<RegistryEntry>> registryEntries(GVariant* reply)
{
    if (!isOfType(reply, "(a{oa{sa{sv}}})"))
        return std::nullopt;
    std::vector<RegistryEntry> entries;
    GVariantIter* objects = nullptr;
    // Unpacking an array this way allocates an iterator, which has to be freed after the loop.
    g_variant_get(reply, "(a{oa{sa{sv}}})", &objects);
    const gchar* path = nullptr;
    GVariant* interfaces = nullptr;
    // g_variant_iter_loop releases the previous `interfaces` on each round and at the end.
    // `continue` is therefore fine, but leaving the loop early would leak the current one.
    while (g_variant_iter_loop(objects, "{&o@a{sa{sv}}}", &path, &interfaces)) {
        const eds::VariantPtr properties(
            g_variant_lookup_value(interfaces, eds::sourceInterface, G_VARIANT_TYPE("a{sv}")));
        // An object that does not carry the Source interface is no source and is passed over.
        if (!properties)
            continue;
        // Looked up in an a{sv}, a value of another type is not found.
        const gchar* uid = nullptr;
        const gchar* data = nullptr;
        // Both pointers borrow from `properties`, which is released at the end of this round, so
        // the entry copies them here.
        if (g_variant_lookup(properties.get(), "UID", "&s", &uid) && g_variant_lookup(properties.get(), "Data", "&s", &data))
            entries.push_back(RegistryEntry{.uid = eds::text(uid), .keyFile = QByteArray(data)});
    }
    g_variant_iter_free(objects);
    return entries;
}

std::optional<OpenedCalendar> openedCalendar(GVariant* reply)
{
    if (!isOfType(reply, "(ss)"))
        return std::nullopt;
    const gchar* path = nullptr;
    const gchar* service = nullptr;
    g_variant_get(reply, "(&s&s)", &path, &service);
    // The type "(ss)" admits any text, and GDBus requires a valid path and bus name for later
    // calls, so both are checked by their syntax.
    if (!g_variant_is_object_path(path) || !g_dbus_is_name(service))
        return std::nullopt;
    return OpenedCalendar{.path = path, .service = service};
}

std::optional<BackendProperties> backendProperties(GVariant* reply)
{
    if (!isOfType(reply, "(as)"))
        return std::nullopt;
    const eds::VariantPtr list(g_variant_get_child_value(reply, 0));
    const auto properties = propertiesIn(list.get());
    BackendProperties found{
        .revision = stringProperty(properties, "revision").toUtf8(),
        .calendarAddress = stringProperty(properties, "cal-email-address"),
    };
    // The map's transparent comparison lets a string_view be looked up without building a
    // std::string. Capabilities of another type leave the list empty without failing the whole
    // reply.
    if (const auto capabilities = properties.find(std::string_view("capabilities"));
        capabilities != properties.end() && g_variant_is_of_type(capabilities->second.get(), G_VARIANT_TYPE_STRING_ARRAY))
        found.capabilities = eds::strings(capabilities->second.get());
    return found;
}

std::optional<std::vector<std::string_view>> stringList(GVariant* reply)
{
    if (!isOfType(reply, "(as)"))
        return std::nullopt;
    const eds::VariantPtr list(g_variant_get_child_value(reply, 0));
    std::vector<std::string_view> texts;
    texts.reserve(g_variant_n_children(list.get()));
    GVariantIter iterator;
    g_variant_iter_init(&iterator, list.get());
    const gchar* item = nullptr;
    // The strings live in the reply's own data, which the list only refers to.
    while (g_variant_iter_next(&iterator, "&s", &item))
        texts.emplace_back(item);
    return texts;
}

std::optional<std::string_view> soleString(GVariant* reply)
{
    if (!isOfType(reply, "(s)"))
        return std::nullopt;
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    return std::string_view(text);
}

std::optional<QByteArray> soleObjectPath(GVariant* reply)
{
    if (!isOfType(reply, "(o)"))
        return std::nullopt;
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    // Copied, unlike the views above, so the path may be kept after the reply is released.
    return QByteArray(path);
}

} // namespace tarnwick::EdsMessages
