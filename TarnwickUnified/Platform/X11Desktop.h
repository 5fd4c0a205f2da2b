#pragma once

#include <QWindow>

#include <optional>

namespace tarnwick::X11Desktop {

// The few EWMH requests Qt has no API for, made on the X connection of Qt's
// xcb platform. On any other platform (Wayland, offscreen) every call is a
// no-op and the queries answer none.

// Whether the program runs on X11 (or XWayland) through Qt's xcb platform.
bool available();

// Sticky on every desktop, left out of the taskbar and the pager, and kept
// above other windows when `above`. Call it before the window is mapped:
// the properties are written directly then, merged with the states Qt wrote,
// and the window is typed a toolbar (`_NET_WM_WINDOW_TYPE_TOOLBAR`), which
// kwin, mutter and openbox keep shown whichever application is active and
// never focus when it maps; kwin marks a utility window that maps while
// another application is active as demanding attention, a toolbar not. Once
// mapped, the window manager owns the states and is asked through client
// messages instead.
void applyWidgetHints(const QWindow& window, bool above);

// Sets one of the window's flags as `QWindow::setFlag` does. Qt writes the
// window's type again from its flags on every change, which would leave a
// floating window a plain normal one; a window typed as floating stays so.
void setFlagKeepingType(QWindow& window, Qt::WindowType flag, bool on);

// Names the desktop entry of the program (`id`, its file name without
// ".desktop") on every window it makes from now on, as
// `_KDE_NET_WM_DESKTOP_FILE`, from which kwin and Plasma's task manager take
// the program's name and icon. Qt 6.4 writes none. No-op off X11.
void nameDesktopEntryOnEveryWindow(const QString& id);

// Whether a compositing manager owns the `_NET_WM_CM_Sn` selection of the
// default screen: only then are translucent windows blended with what lies
// below them. None off X11.
std::optional<bool> compositingManagerRunning();

// Asks the X server to report every change of the compositing manager's
// selection owner on Qt's connection, where `isCompositingManagerChange`
// recognises the reports among native events. False where the XFixes
// extension is missing or off X11.
bool watchCompositingManager();
bool isCompositingManagerChange(const void* xcbEvent);

// Lets pointer input fall through the window to what lies beneath it (an
// empty input shape), or takes it back over the whole window. The window
// keeps its id: Qt's own flag for this re-creates the window. False where
// the shape extension is missing or off X11.
bool setInputPassThrough(const QWindow& window, bool passThrough);

// Whether the window's visible (bounding) shape is cut to less than the
// window, as `QWidget::setMask` cuts it; none off X11.
std::optional<bool> boundingShapeCut(const QWindow& window);

// Whether the window's input shape is empty; none off X11.
std::optional<bool> inputPassesThrough(const QWindow& window);

// Asks the compositing manager to leave the window without a shadow of its
// own (`_COMPTON_SHADOW` = 0, which picom and compton honour): it casts one
// around the window's whole rectangle, a square box about a rounded body
// drawn with its own soft edge. picom reads it on the outermost window, so
// it goes on the window manager's frame as well: call it before the window
// is mapped and again when `isReparentOf` sees it moved into a frame.
void suppressCompositorShadow(const QWindow& window);
bool isReparentOf(const QWindow& window, const void* xcbEvent);
// Puts the window's opacity (`_NET_WM_WINDOW_OPACITY`, none at 1) on the
// window manager's frame as well, where the compositing manager reads it:
// the window manager copies the window's own only once it has seen it
// change, after whatever the program asks next has already shown.
void copyOpacityToFrame(const QWindow& window, double opacity);
// Gives a window of 32-bit depth a fully transparent background, which the
// X server fills in wherever Qt has not painted yet: on its first map and in
// what a resize adds. Without one that is undefined, and a compositing
// manager shows it as a black box for a frame. Other windows stay as they are.
void clearUnpaintedToTransparent(const QWindow& window);
// Whether the window's outermost window asks for no compositor shadow;
// none off X11.
std::optional<bool> compositorShadowSuppressed(const QWindow& window);

} // namespace tarnwick::X11Desktop
