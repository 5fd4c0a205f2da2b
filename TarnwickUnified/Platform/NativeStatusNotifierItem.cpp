/*
 * Puts a tray icon on the session bus and keeps its tray host informed. The item holds the icon,
 * tooltip and menu; an adaptor attached to it answers the host's property reads from that state
 * and turns the host's clicks into `activated`. Setters store the new value and, while the item is
 * shown, signal the change so that the host reads again. `show` exports the object and menu, takes
 * a bus name and then registers with the watcher, and `hide` withdraws all three. A watcher that
 * appears later, or restarts, gets a fresh registration as long as the item is shown.
 */
#include "Platform/NativeStatusNotifierItem.h"

#include "Platform/NativeDBusMenu.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QMenu>
#include <QtEndian>

#include <algorithm>

namespace tarnwick {

namespace {
Q_LOGGING_CATEGORY(statusItemLog, "local.tarnwick.calendar.tray")
} // namespace

// One image of the item: ARGB32 pixels in network byte order.
struct StatusNotifierImage {
    int width = 0;
    int height = 0;
    // Rows follow each other without padding, four bytes a pixel, so the length is width × height
    // × 4: 1936 bytes for 22 × 22.
    QByteArray pixels;
};

// What a host shows when the pointer rests on the item.
struct StatusNotifierToolTip {
    QString iconName;
    QList<StatusNotifierImage> images;
    QString title;
    QString text;
};

} // namespace tarnwick

// The macro specialises a template of Qt's, so it has to stand outside the namespace and name the
// types in full.
Q_DECLARE_METATYPE(tarnwick::StatusNotifierImage)
Q_DECLARE_METATYPE(tarnwick::StatusNotifierToolTip)

namespace tarnwick {

// The order of the fields is the wire format: int, int and byte array make `(iiay)`, as the
// introspection text below declares. Changing a field here means changing that text and the reader
// too.
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierImage& image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.pixels;
    argument.endStructure();
    return argument;
}

// Registering the type with QtDBus takes both operators, so the reader exists beside the writer
// and must take the fields in the same order.
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierImage& image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.pixels;
    argument.endStructure();
    return argument;
}

// Makes `(sa(iiay)ss)`; the list of images goes through the image operator above, one structure
// for each.
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& tip)
{
    argument.beginStructure();
    argument << tip.iconName << tip.images << tip.title << tip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& tip)
{
    argument.beginStructure();
    argument >> tip.iconName >> tip.images >> tip.title >> tip.text;
    argument.endStructure();
    return argument;
}

namespace {

// The registration call sends only a bus name, so hosts look for the item at this path, which the
// protocol fixes.
const QString statusItemPath = QStringLiteral("/StatusNotifierItem");
// Used both for exporting the menu and in the `Menu` property, which must agree for a host to find
// it.
const QString statusItemMenuPath = QStringLiteral("/MenuBar");
const QString statusWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString statusWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
// A name of its own gives the item a connection apart from the shared session one, and lets the
// destructor close it without touching other users of the bus.
const QString statusItemConnection = QStringLiteral("pellmoor-status-item");

void registerStatusItemTypes()
{
    // The static runs the registration once, however many items are built. The list is registered
    // besides its element because `IconPixmap` and the tooltip carry lists.
    static const bool registered = [] {
        qDBusRegisterMetaType<StatusNotifierImage>();
        qDBusRegisterMetaType<QList<StatusNotifierImage>>();
        qDBusRegisterMetaType<StatusNotifierToolTip>();
        return true;
    }();
    (void)registered;
}

// The icon's images at the sizes it carries, none above 64 pixels (the bus
// carries every one each time the host asks), with the 16 and 22 pixels some
// hosts insist on.
QList<StatusNotifierImage> statusItemImages(const QIcon& icon)
{
    // Sizes are gathered first, then each is rendered, squared and packed. An icon with 16, 32 and
    // 128 pixels gives 16, 22 and 32: 128 is over the limit and 22 is added.
    QList<StatusNotifierImage> images;
    if (icon.isNull())
        return images;
    QList<QSize> sizes;
    for (const QSize& size : icon.availableSizes()) {
        if (size.width() <= 64 && size.height() <= 64)
            sizes << size;
    }
    for (const int side : {16, 22}) {
        if (!sizes.contains(QSize(side, side)))
            sizes << QSize(side, side);
    }
    // The two added sizes were appended at the end, so the list is put back in ascending order of
    // width.
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    for (const QSize& size : sizes) {
        // A ratio of 1.0 asks for exactly this many pixels, whatever the display's scaling. ARGB32
        // gives one 32-bit word a pixel, which the copying below relies on.
        QImage image = icon.pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        // `QIcon` may return less than was asked for, since it does not enlarge its pixmaps.
        // Scaling can change the pixel format, hence the second conversion.
        if (image.size() != size)
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32);
        if (image.width() != image.height()) {
            // Hosts draw a square; the image goes in the middle of one.
            const int side = std::max(image.width(), image.height());
            QImage square(side, side, QImage::Format_ARGB32);
            // A new `QImage` has uninitialised pixels, so the margins would show garbage without
            // this.
            square.fill(Qt::transparent);
            // Both offsets are half of the spare room. A 22 × 14 image gets a side of 22, starts
            // at row 4 and column 0, and leaves four clear rows above and below.
            for (int y = 0; y < image.height(); ++y) {
                std::copy_n(reinterpret_cast<const quint32*>(image.constScanLine(y)), image.width(),
                    reinterpret_cast<quint32*>(square.scanLine(y + (side - image.height()) / 2)) + (side - image.width()) / 2);
            }
            image = square;
        }
        // Taken from the finished image and not from `size`, because the squaring may have changed
        // the dimensions.
        StatusNotifierImage entry{.width = image.width(), .height = image.height()};
        entry.pixels.resize(qsizetype(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<quint32*>(entry.pixels.data());
        for (int y = 0; y < image.height(); ++y) {
            // The count is in pixels, not bytes. A pixel 0xFF102030 becomes the bytes FF 10 20 30,
            // alpha first, on a machine of either byte order.
            qToBigEndian<quint32>(image.constScanLine(y), image.width(), out);
            out += image.width();
        }
        images << entry;
    }
    return images;
}

} // namespace

// The org.kde.StatusNotifierItem interface over the item.
class StatusNotifierItemAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_CLASSINFO("D-Bus Introspection",
        "  <interface name=\"org.kde.StatusNotifierItem\">\n"
        "    <property name=\"Category\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"Id\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"Title\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"WindowId\" type=\"i\" access=\"read\"/>\n"
        "    <property name=\"IconThemePath\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"IconName\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
        "    <property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
        "    <property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
        "    <property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>\n"
        "    <property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"Menu\" type=\"o\" access=\"read\"/>\n"
        "    <method name=\"ContextMenu\">\n"
        "      <arg name=\"x\" type=\"i\" direction=\"in\"/>\n"
        "      <arg name=\"y\" type=\"i\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"Activate\">\n"
        "      <arg name=\"x\" type=\"i\" direction=\"in\"/>\n"
        "      <arg name=\"y\" type=\"i\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"SecondaryActivate\">\n"
        "      <arg name=\"x\" type=\"i\" direction=\"in\"/>\n"
        "      <arg name=\"y\" type=\"i\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"Scroll\">\n"
        "      <arg name=\"delta\" type=\"i\" direction=\"in\"/>\n"
        "      <arg name=\"orientation\" type=\"s\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <signal name=\"NewTitle\"/>\n"
        "    <signal name=\"NewIcon\"/>\n"
        "    <signal name=\"NewAttentionIcon\"/>\n"
        "    <signal name=\"NewOverlayIcon\"/>\n"
        "    <signal name=\"NewMenu\"/>\n"
        "    <signal name=\"NewToolTip\"/>\n"
        "    <signal name=\"NewStatus\">\n"
        "      <arg name=\"status\" type=\"s\"/>\n"
        "    </signal>\n"
        "  </interface>\n")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ empty)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(QList<tarnwick::StatusNotifierImage> IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(QList<tarnwick::StatusNotifierImage> OverlayIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(QList<tarnwick::StatusNotifierImage> AttentionIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(tarnwick::StatusNotifierToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    // The item is the parent and so owns the adaptor, which keeps the plain reference valid for as
    // long as the adaptor answers calls.
    explicit StatusNotifierItemAdaptor(NativeStatusNotifierItem& item) : QDBusAbstractAdaptor(&item), m_item(item) {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    // The desktop file's name lets a host match the item to the installed application; the
    // application name stands in when none is set.
    QString id() const
    {
        const QString desktop = QGuiApplication::desktopFileName();
        return desktop.isEmpty() ? QCoreApplication::applicationName() : desktop;
    }
    QString title() const { return QGuiApplication::applicationDisplayName(); }
    // Constant, because the item is made to appear and disappear by `show` and `hide` and not by
    // its status.
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    // Answers the string properties that the interface declares but this item has no value for.
    QString empty() const { return {}; }
    // Empty for an icon that was not made from a theme name; the host then has the pixels of
    // `IconPixmap` to draw.
    QString iconName() const { return m_item.icon().name(); }
    // Rendered anew on each read, so a read after `NewIcon` sees the current icon.
    QList<StatusNotifierImage> iconPixmap() const { return statusItemImages(m_item.icon()); }
    QList<StatusNotifierImage> noImages() const { return {}; }
    StatusNotifierToolTip toolTip() const { return {.title = m_item.toolTip()}; }
    // A left click is the item's own (Activate), so the host calls it.
    bool itemIsMenu() const { return false; }
    // A D-Bus object path cannot be empty, so the absence of a menu needs a valid path of its own.
    QDBusObjectPath menu() const { return QDBusObjectPath(m_item.hasMenu() ? statusItemMenuPath : QStringLiteral("/NO_DBUSMENU")); }

public Q_SLOTS:
    void ContextMenu(int x, int y) { m_item.activate(StatusTrayActivation::context, QPoint(x, y)); }
    void Activate(int x, int y) { m_item.activate(StatusTrayActivation::primary, QPoint(x, y)); }
    // This and `Scroll` accept the host's call and do nothing, so it gets a normal reply and no
    // unknown-method error.
    void SecondaryActivate(int, int) {}
    void Scroll(int, const QString&) {}

Q_SIGNALS:
    // QtDBus relays an adaptor's signals to the bus. Apart from `NewStatus` they carry no value:
    // the host reads the property again.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewMenu();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    NativeStatusNotifierItem& m_item;
};

const QString NativeStatusNotifierItem::watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// Nothing is visible to a host until `show`. Process 4321 gets the name
// org.kde.StatusNotifierItem-4321-0.
NativeStatusNotifierItem::NativeStatusNotifierItem()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, statusItemConnection)),
      // One item a process, named as the protocol asks. Qt's and KDE's trays
      // count their items from 1.
      m_service(QStringLiteral("org.kde.StatusNotifierItem-%1-0").arg(QCoreApplication::applicationPid())),
      m_watcher(watcherService, m_bus, QDBusServiceWatcher::WatchForRegistration)
{
    registerStatusItemTypes();
    m_adaptor = new StatusNotifierItemAdaptor(*this); // a child, as the bus requires
    // A tray host that restarts has lost its list of items, so the item registers again each time
    // the watcher's name is taken.
    connect(&m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        if (m_shown)
            registerWithWatcher();
    });
}

NativeStatusNotifierItem::~NativeStatusNotifierItem()
{
    // Must come before the disconnect, as withdrawing the name and the objects needs the
    // connection.
    hide();
    QDBusConnection::disconnectFromBus(statusItemConnection);
}

void NativeStatusNotifierItem::setIcon(const QIcon& icon)
{
    // `QIcon` has no equality test, so each call while shown is announced, unlike an unchanged
    // tooltip.
    m_icon = icon;
    if (m_shown)
        Q_EMIT m_adaptor->NewIcon();
}

void NativeStatusNotifierItem::setToolTip(const QString& text)
{
    if (text == m_toolTip)
        return;
    m_toolTip = text;
    if (m_shown)
        Q_EMIT m_adaptor->NewToolTip();
}

void NativeStatusNotifierItem::setMenu(QMenu* menu)
{
    if (menu == m_menu)
        return;
    m_menu = menu;
    // Both menus would use the same path, and a path holds one object, so the old export ends
    // before the new one begins.
    m_exportedMenu.reset();
    if (m_shown) {
        // Exported before the signal, so that a host reacting to it already finds the new menu.
        exportMenu();
        Q_EMIT m_adaptor->NewMenu();
    }
}

void NativeStatusNotifierItem::exportMenu()
{
    // Does nothing without a menu or when one is exported already, so `show` and `setMenu` can
    // both call it.
    if (m_menu && !m_exportedMenu)
        m_exportedMenu = std::make_unique<NativeDBusMenu>(*m_menu, m_bus, statusItemMenuPath);
}

bool NativeStatusNotifierItem::show()
{
    if (m_shown)
        return true;
    if (!m_bus.isConnected())
        return false;
    // Fails when the path is already taken on this connection. `ExportAdaptors` exposes the
    // adaptor's interface and not the item's own signals and slots.
    if (!m_bus.registerObject(statusItemPath, this, QDBusConnection::ExportAdaptors)) {
        qCWarning(statusItemLog, "The tray item could not be put on the session bus.");
        return false;
    }
    // Object and menu are in place before the item registers, because a host may read them as soon
    // as it hears the name.
    exportMenu();
    if (!m_bus.registerService(m_service))
        qCWarning(statusItemLog, "The tray item could not take its name on the session bus.");
    // Set before looking for the watcher; one that arrives afterwards is then handled by the
    // constructor's connection.
    m_shown = true;
    // Without a watcher the item waits for one to take the name.
    if (watcherPresent())
        registerWithWatcher();
    return true;
}

void NativeStatusNotifierItem::hide()
{
    // Makes a second call harmless, including the destructor's after an explicit `hide`.
    if (!m_shown)
        return;
    m_shown = false;
    // Giving up the name is what tells the watcher the item is gone.
    m_bus.unregisterService(m_service);
    m_exportedMenu.reset();
    m_bus.unregisterObject(statusItemPath);
}

bool NativeStatusNotifierItem::watcherPresent() const
{
    // Asks the bus daemon and waits for its answer; a failed query reads as false.
    return m_bus.isConnected() && m_bus.interface() && m_bus.interface()->isServiceRegistered(watcherService);
}

void NativeStatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, statusWatcherPath, statusWatcherInterface,
        QStringLiteral("RegisterStatusNotifierItem"));
    call << m_service;
    // Not waited for: the watcher may be slow or gone, and the program goes on.
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        // The watcher is still emitting its signal here, so it is deleted on a later turn of the
        // event loop.
        finished->deleteLater();
        if (finished->isError()) {
            // The item stays shown after a refusal, and the next watcher to take the name is asked
            // again.
            qCInfo(statusItemLog, "The tray host did not take the tray item: %s", qPrintable(finished->error().message()));
            return;
        }
        Q_EMIT registeredWithWatcher();
    });
}

// Queued on the item itself, so a pending activation is dropped if the item is destroyed first.
// The host's call returns at once, even if a receiver then runs a menu's own event loop.
void NativeStatusNotifierItem::activate(StatusTrayActivation how, QPoint at)
{
    // After the reply: the menu opens on the next turn of the event loop.
    QMetaObject::invokeMethod(this, [this, how, at] { Q_EMIT activated(how, at); }, Qt::QueuedConnection);
}

} // namespace tarnwick

#include "NativeStatusNotifierItem.moc"
