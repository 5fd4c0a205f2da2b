/*
 * Reports left and right button presses anywhere on the X screen, with the pointer's position, by
 * listening for raw events on a private X connection. start() opens the connection and selects the
 * events; a socket notifier then calls drain() whenever the server has sent something, and drain()
 * empties the queue, asks for the pointer and calls the handler. m_press doubles as the running
 * flag, so start() on a running watcher just swaps the handler.
 */
#include "Platform/NativeOutsideClickWatcher.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace tarnwick {

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// Raw events carry no position and reach the root window whatever grab is
// active; the pointer is asked where it is when one arrives.
class XInputOutsideClickWatcher final : public OutsideClickWatcher {
public:
    bool start(Press press) override
    {
        if (m_press) {
            m_press = std::move(press);
            return true;
        }
        if (!open())
            return false;
        m_press = std::move(press);
        return true;
    }

    void stop() override
    {
        // The notifier goes before the connection, whose end closes the descriptor the notifier
        // watches.
        m_press = nullptr;
        m_notifier.reset();
        m_connection.reset();
    }

    bool running() const override { return bool(m_press); }

private:
    bool open()
    {
        int screenNumber = 0;
        Connection c(xcb_connect(nullptr, &screenNumber));
        if (!c || xcb_connection_has_error(c.get()))
            return false;
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c.get(), &xcb_input_id);
        if (!extension || !extension->present)
            return false;
        // 2.2: raw events reach the root during grabs too (a menu's).
        Reply<xcb_input_xi_query_version_reply_t> version(
            xcb_input_xi_query_version_reply(c.get(), xcb_input_xi_query_version(c.get(), 2, 2), nullptr));
        if (!version || version->major_version < 2)
            return false;
        auto roots = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
        // rem counts the current screen too, so the walk stops at the last one: with two screens
        // and screenNumber 1 it steps once, from rem 2 to rem 1.
        for (int n = screenNumber; n > 0 && roots.rem > 1; --n)
            xcb_screen_next(&roots);
        if (!roots.data)
            return false;
        m_root = roots.data->root;
        m_opcode = extension->major_opcode;

        // The request expects the mask words right behind the head; the 1 in the head is their
        // count, so it must grow with the mask.
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
        // Checked, so that a refused selection makes start() return false instead of leaving a
        // watcher that hears nothing.
        const xcb_void_cookie_t selected = xcb_input_xi_select_events_checked(c.get(), m_root, 1, &selection.head);
        if (Reply<xcb_generic_error_t> error(xcb_request_check(c.get(), selected)); error)
            return false;
        xcb_flush(c.get());

        m_connection = std::move(c);
        m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection.get()), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { drain(); });
        return true;
    }

    void drain()
    {
        // However many presses one wake-up brings, the handler is called once, with the position
        // read after them.
        bool pressed = false;
        while (m_connection) {
            Reply<xcb_generic_event_t> event(xcb_poll_for_event(m_connection.get()));
            if (!event)
                break;
            // The top bit only marks events sent by a client, so it is masked off before the type
            // is compared.
            if ((event->response_type & 0x7F) != XCB_GE_GENERIC)
                continue;
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
            if (generic->extension != m_opcode || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS)
                continue;
            const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event.get());
            // Left and right only: the middle button pastes and 4 and up scroll.
            if (raw->detail == 1 || raw->detail == 3)
                pressed = true;
        }
        // A null event means an empty queue or a broken connection alike; this check tells them
        // apart.
        if (m_connection && xcb_connection_has_error(m_connection.get())) {
            // The server went away; nothing more will come.
            m_notifier.reset();
            m_connection.reset();
        }
        if (!pressed || !m_press || !m_connection)
            return;
        Reply<xcb_query_pointer_reply_t> pointer(
            xcb_query_pointer_reply(m_connection.get(), xcb_query_pointer(m_connection.get(), m_root), nullptr));
        if (!pointer)
            return;
        // The server counts device pixels; Qt's global coordinates do not.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double ratio = screen ? screen->devicePixelRatio() : 1.0;
        // At a ratio of 2, root position 301 becomes 150: the division is fractional and the cast
        // cuts toward zero.
        const QPoint point(int(pointer->root_x / ratio), int(pointer->root_y / ratio));
        Press press = m_press; // the handler may stop this watcher
        press(point);
    }

    Connection m_connection;
    std::unique_ptr<QSocketNotifier> m_notifier;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    uint8_t m_opcode = 0;
    Press m_press;
};

} // namespace

std::unique_ptr<OutsideClickWatcher> nativeOutsideClickWatcher()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    return std::make_unique<XInputOutsideClickWatcher>();
}

} // namespace tarnwick
