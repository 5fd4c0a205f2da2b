/*
 * Sends X requests over the connection Qt's xcb platform holds, to write window properties and
 * shapes and to read back what the server has. Every public function gets that connection afresh
 * from `connection()` and leaves early, or falls back to plain Qt, when there is none. Atoms and
 * the root window are looked up on each use, so nothing is cached here. Writes only queue in xcb's
 * buffer, which is why the functions that change something end with a flush; queries block for a
 * round trip. Selection changes and reparenting are recognised in raw events the caller passes in.
 */
#include "Platform/X11Desktop.h"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xfixes.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::X11Desktop {

namespace {

// Replies of xcb are malloc'd and owned by the caller.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// Null before the application object exists and on any platform other than xcb. The connection
// belongs to Qt, so callers must never disconnect it.
xcb_connection_t* connection()
{
    if (!qGuiApp)
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The 0 asks the server to create the name if it is unknown, so `XCB_ATOM_NONE` comes back only
// when the request itself failed. Each call waits for its own reply.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

int defaultScreenNumber()
{
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    // A null name makes xcb parse the DISPLAY variable: ":0.1" gives screen 1, ":0" gives screen
    // 0. The host string is allocated by xcb even though only the screen is wanted here, hence the
    // free.
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
        return 0;
    std::free(host);
    return screen;
}

// The selection is named per screen: with DISPLAY ":0.1" this is the atom of "_NET_WM_CM_S1".
xcb_atom_t compositingSelection(xcb_connection_t* c)
{
    const std::string name = "_NET_WM_CM_S" + std::to_string(defaultScreenNumber());
    return atom(c, name.c_str());
}

xcb_window_t rootWindow(xcb_connection_t* c)
{
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // `rem` counts the current screen too, so the walk stops on the last one instead of running
    // past it: with two screens and number 5, it ends on the second.
    for (int n = defaultScreenNumber(); n > 0 && it.rem > 1; --n)
        xcb_screen_next(&it);
    return it.data ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

bool mapped(xcb_connection_t* c, xcb_window_t window)
{
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    // A window that is mapped under an unmapped ancestor counts as mapped. A failed query counts
    // as unmapped, which sends `applyWidgetHints` down its direct-write path.
    return reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
}

// Reads at most 1024 atoms, as the length is asked for in 32-bit units. A missing property is
// reported with type none and format 0, so it yields an empty list like a failed request does.
std::vector<xcb_atom_t> atomList(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return {};
    const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The reply's length is in bytes: 12 bytes make 3 atoms.
    return {values, values + xcb_get_property_value_length(reply.get()) / sizeof(xcb_atom_t)};
}

// The event goes to the root, where the window manager listens with the substructure masks;
// `window` inside it only names the window the request is about. The five values fill the 20 data
// bytes exactly. The caller flushes.
void sendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
    const std::array<uint32_t, 5>& data)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::memcpy(event.data.data32, data.data(), sizeof(event.data.data32));
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&event));
}

// A toolbar first; kwin's borderless override and a normal window for a
// window manager that knows neither.
void writeFloatingType(xcb_connection_t* c, xcb_window_t id)
{
    // The toolbar atom has to stay first: `setFlagKeepingType` recognises a floating window by the
    // front of this list. The caller flushes.
    const std::array<xcb_atom_t, 3> types{atom(c, "_NET_WM_WINDOW_TYPE_TOOLBAR"),
        atom(c, "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE"), atom(c, "_NET_WM_WINDOW_TYPE_NORMAL")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
        uint32_t(types.size()), types.data());
}

} // namespace

bool available() { return connection() != nullptr; }

void setFlagKeepingType(QWindow& window, Qt::WindowType flag, bool on)
{
    xcb_connection_t* c = connection();
    if (!c) {
        window.setFlag(flag, on);
        return;
    }
    // The type is read before the flag is set, because setting it makes Qt overwrite the property.
    // Read afterwards, a floating window would no longer be recognisable.
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE");
    const std::vector<xcb_atom_t> types = atomList(c, id, type);
    const bool floating = !types.empty() && types.front() == atom(c, "_NET_WM_WINDOW_TYPE_TOOLBAR");
    window.setFlag(flag, on);
    if (floating) {
        writeFloatingType(c, id);
        xcb_flush(c);
    }
}

void applyWidgetHints(const QWindow& window, bool above)
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_window_t root = rootWindow(c);
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    const xcb_atom_t aboveAtom = atom(c, "_NET_WM_STATE_ABOVE");
    // The mapped branch picks these by index, so a change of order or count has to be carried
    // through to the messages there.
    const std::vector<xcb_atom_t> wanted{atom(c, "_NET_WM_STATE_STICKY"), atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
        atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    // Every desktop at once.
    const uint32_t allDesktops = 0xFFFFFFFF;

    if (!mapped(c, id)) {
        // The property is replaced as a whole, so the states already there are read first and
        // kept. "Above" is taken out and put back only if asked for: {ABOVE, STICKY} with `above`
        // false becomes {STICKY, SKIP_TASKBAR, SKIP_PAGER}, without a second STICKY.
        std::vector<xcb_atom_t> states = atomList(c, id, state);
        std::erase(states, aboveAtom);
        for (xcb_atom_t a : wanted) {
            if (std::find(states.begin(), states.end(), a) == states.end())
                states.push_back(a);
        }
        if (above)
            states.push_back(aboveAtom);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
            static_cast<uint32_t>(states.size()), states.data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
        writeFloatingType(c, id);
        xcb_flush(c);
        return;
    }

    // Action values of _NET_WM_STATE client messages; source 1 is an application.
    constexpr uint32_t remove = 0, add = 1, sourceApplication = 1;
    // One state message carries two atoms at most, so the three wanted states take two messages; a
    // 0 in the second place means no second atom.
    sendToRoot(c, root, id, state, {add, wanted[0], 0, sourceApplication, 0});
    sendToRoot(c, root, id, state, {add, wanted[1], wanted[2], sourceApplication, 0});
    sendToRoot(c, root, id, state, {above ? add : remove, aboveAtom, 0, sourceApplication, 0});
    // The desktop message is laid out differently: the desktop comes first and the source second,
    // with no action value.
    sendToRoot(c, root, id, desktop, {allDesktops, sourceApplication, 0, 0, 0});
    xcb_flush(c);
}

namespace {

// Writes the entry's name on each window as its native window comes to be.
class DesktopEntryNaming final : public QObject {
public:
    DesktopEntryNaming(QByteArray id, QObject* parent) : QObject(parent), m_id(std::move(id)) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Installed on the application, this filter sees the events of every object in its thread,
        // so the cheap type test comes first. The window test guards the cast to `QWindow` below.
        if (event->type() != QEvent::PlatformSurface || !watched->isWindowType())
            return false;
        // The same event type also announces that a surface is about to be destroyed. A window
        // whose native window is made again passes here again and gets its name anew.
        if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() != QPlatformSurfaceEvent::SurfaceCreated)
            return false;
        xcb_connection_t* c = connection();
        if (!c)
            return false;
        const auto id = static_cast<xcb_window_t>(static_cast<QWindow*>(watched)->winId());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_KDE_NET_WM_DESKTOP_FILE"), atom(c, "UTF8_STRING"), 8,
            uint32_t(m_id.size()), m_id.constData());
        xcb_flush(c);
        // False in every case: the event is only observed and must still reach the window.
        return false;
    }

private:
    QByteArray m_id;
};

} // namespace

void nameDesktopEntryOnEveryWindow(const QString& id)
{
    if (!connection())
        return;
    // Windows whose native window already exists get no name, since the filter acts on creation
    // alone; install it before the first window is shown.
    qGuiApp->installEventFilter(new DesktopEntryNaming(id.toUtf8(), qGuiApp)); // owned by the application
}

std::optional<bool> compositingManagerRunning()
{
    xcb_connection_t* c = connection();
    if (!c)
        return std::nullopt;
    const xcb_atom_t selection = compositingSelection(c);
    if (selection == XCB_ATOM_NONE)
        return false;
    Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    // A selection without an owner means no manager is running. A failed query gives the same
    // false; none is kept for running off X11.
    return reply && reply->owner != XCB_WINDOW_NONE;
}

bool watchCompositingManager()
{
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    // This reply is cached and owned by xcb, so unlike the others it must not go into a `Reply`,
    // which would free it.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!extension || !extension->present)
        return false;
    // Qt has agreed a version on its connection already; asking again is harmless.
    Reply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
        c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
    if (!version)
        return false;
    const xcb_atom_t selection = compositingSelection(c);
    if (selection == XCB_ATOM_NONE)
        return false;
    // The destroy and close events matter as much as the owner change: they report a manager that
    // exits or crashes without handing the selection over.
    xcb_xfixes_select_selection_input(c, rootWindow(c), selection,
        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c);
    return true;
}

bool isCompositingManagerChange(const void* xcbEvent)
{
    xcb_connection_t* c = connection();
    if (!c || !xcbEvent)
        return false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!extension || !extension->present)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
    // The server assigns `first_event` at run time, so it can't be a constant. The top bit only
    // marks events sent by another client: with a base of 87, such a notice arrives as 215, and
    // 215 & 0x7F is 87 again.
    if ((event->response_type & 0x7F) != extension->first_event + XCB_XFIXES_SELECTION_NOTIFY)
        return false;
    const auto* notify = static_cast<const xcb_xfixes_selection_notify_event_t*>(xcbEvent);
    // Other selections, such as the clipboard, can be watched on the same connection, so the event
    // type alone isn't enough.
    return notify->selection == compositingSelection(c);
}

namespace {

bool shapeExtension(xcb_connection_t* c)
{
    Reply<xcb_shape_query_version_reply_t> reply(
        xcb_shape_query_version_reply(c, xcb_shape_query_version(c), nullptr));
    // Input shapes came with version 1.1.
    return reply && (reply->major_version > 1 || (reply->major_version == 1 && reply->minor_version >= 1));
}

} // namespace

bool setInputPassThrough(const QWindow& window, bool passThrough)
{
    xcb_connection_t* c = connection();
    if (!c || !shapeExtension(c))
        return false;
    const auto id = static_cast<xcb_window_t>(window.winId());
    // Zero rectangles set an empty region, which no pointer position hits. That differs from
    // having no shape, which the other branch restores. True means the request was sent, not that
    // the server confirmed it.
    if (passThrough)
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, 0, nullptr);
    else // No mask: the input shape is the whole window again.
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_PIXMAP_NONE);
    xcb_flush(c);
    return true;
}

std::optional<bool> boundingShapeCut(const QWindow& window)
{
    xcb_connection_t* c = connection();
    if (!c || !shapeExtension(c))
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window.winId());
    Reply<xcb_shape_query_extents_reply_t> reply(
        xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, id), nullptr));
    if (!reply)
        return std::nullopt;
    return reply->bounding_shaped != 0;
}

namespace {

// The window's ancestor just below the root: the window manager's frame
// once it reparented the window, else the window itself.
xcb_window_t outermost(xcb_connection_t* c, xcb_window_t window)
{
    const xcb_window_t root = rootWindow(c);
    // Each turn climbs one level: for a window in a frame, the first moves to the frame and the
    // second finds the root above it and returns the frame. The limit bounds the round trips; a
    // failed query returns the window reached so far.
    for (int depth = 0; depth < 16; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree || tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
    return window;
}

} // namespace

void suppressCompositorShadow(const QWindow& window)
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const uint32_t none = 0;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t shadow = atom(c, "_COMPTON_SHADOW");
    // The compositor reads it on the outermost window only, which is the
    // frame under a reparenting window manager; the window keeps it for the
    // next frame.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, shadow, XCB_ATOM_CARDINAL, 32, 1, &none);
    // Without a frame the two ids are equal and the write above already covers the outermost
    // window.
    if (const xcb_window_t frame = outermost(c, id); frame != id)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, frame, shadow, XCB_ATOM_CARDINAL, 32, 1, &none);
    xcb_flush(c);
}

void copyOpacityToFrame(const QWindow& window, double opacity)
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_window_t frame = outermost(c, id);
    // With no frame there is nothing to copy to, and the window's own property is left to Qt.
    if (frame == id)
        return;
    const xcb_atom_t property = atom(c, "_NET_WM_WINDOW_OPACITY");
    // As Qt writes it on the window: opaque is no property at all.
    if (!(opacity < 1)) {
        xcb_delete_property(c, frame, property);
    } else {
        // Opacity is scaled to the full 32-bit range: 0.5 gives 2147483647.5, rounded to
        // 0x80000000. The clamp turns negative values into 0, which keeps the conversion to
        // unsigned in range.
        const auto value = uint32_t(std::llround(std::clamp(opacity, 0.0, 1.0) * 0xffffffffu));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, frame, property, XCB_ATOM_CARDINAL, 32, 1, &value);
    }
    xcb_flush(c);
}

bool isReparentOf(const QWindow& window, const void* xcbEvent)
{
    if (!xcbEvent || !connection())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
    if ((event->response_type & 0x7F) != XCB_REPARENT_NOTIFY)
        return false;
    // The event type is checked before this cast, since other events lay out their fields
    // differently. Any change of parent matches, including a move back to the root.
    return static_cast<const xcb_reparent_notify_event_t*>(xcbEvent)->window == static_cast<xcb_window_t>(window.winId());
}

void clearUnpaintedToTransparent(const QWindow& window)
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    // Only at depth 32 does pixel 0 carry an alpha of zero; at depth 24 the same value would be
    // opaque black.
    if (!geometry || geometry->depth != 32)
        return;
    const uint32_t transparent = 0;
    // Setting the background repaints nothing: it applies where the server next clears or exposes
    // the window.
    xcb_change_window_attributes(c, id, XCB_CW_BACK_PIXEL, &transparent);
    xcb_flush(c);
}

std::optional<bool> compositorShadowSuppressed(const QWindow& window)
{
    xcb_connection_t* c = connection();
    if (!c)
        return std::nullopt;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c,
        xcb_get_property(c, 0, outermost(c, static_cast<xcb_window_t>(window.winId())), atom(c, "_COMPTON_SHADOW"),
            XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    // No property, or one of another type or size, means nobody asked for the shadow to be left
    // out, so the answer is false rather than none. The 4 is in bytes, one 32-bit value.
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return false;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get())) == 0;
}

std::optional<bool> inputPassesThrough(const QWindow& window)
{
    xcb_connection_t* c = connection();
    if (!c || !shapeExtension(c))
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window.winId());
    Reply<xcb_shape_get_rectangles_reply_t> reply(
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, id, XCB_SHAPE_SK_INPUT), nullptr));
    if (!reply)
        return std::nullopt;
    // A window with no input shape set reports one rectangle covering it, so zero rectangles arise
    // only from an empty shape. A failed query has already returned none and isn't mistaken for
    // that.
    return xcb_shape_get_rectangles_rectangles_length(reply.get()) == 0;
}

} // namespace tarnwick::X11Desktop
