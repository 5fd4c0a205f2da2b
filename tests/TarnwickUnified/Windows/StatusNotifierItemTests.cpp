// The tray item as a StatusNotifierItem host reads it over D-Bus. The test
// stands in for the host's watcher itself on a bus of its own, so the item
// registers with it, and then reads the item's properties and clicks it as
// the host does.

#include "Windows/StatusItemController.h"

#include "Platform/NativeStatusTray.h"
#include "TarnwickUnified/Platform/PrivateBus.h"
#include "TestSupport/KWinDesktop.h"
#include "TestSupport/PrivateXServer.h"
#include "TestSupport/ProcessRun.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QCursor>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QMutex>
#include <QScopeGuard>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

#include <algorithm>
#include <functional>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using tarnwick::testing::PrivateBus;
using tarnwick::testing::ProcessResult;
using tarnwick::testing::runProcess;
using tarnwick::testing::ScopedEnvironment;

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The smallest watcher Qt's tray accepts: it says a host is registered and
// records the items that register. It answers on a thread of its own, since
// Qt asks it with a blocking call from the main thread.
class Watcher final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override
    {
        return QStringLiteral(R"(<interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface>
)");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QList<QVariant> arguments = message.arguments();
        if (message.interface() == propertiesInterface && message.member() == QLatin1String("Get") && arguments.size() == 2) {
            const QVariant value = property(arguments.at(1).toString());
            if (!value.isValid())
                return false;
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        if (message.interface() == propertiesInterface && message.member() == QLatin1String("GetAll")) {
            QVariantMap all;
            for (const char* name : {"RegisteredStatusNotifierItems", "IsStatusNotifierHostRegistered", "ProtocolVersion"})
                all.insert(QString::fromLatin1(name), property(QString::fromLatin1(name)));
            connection.send(message.createReply(all));
            return true;
        }
        if (message.member() == QLatin1String("RegisterStatusNotifierItem") && !arguments.isEmpty()) {
            // A path alone names an object of the caller.
            QString service = arguments.at(0).toString();
            if (service.startsWith(QLatin1Char('/')))
                service = message.service();
            {
                QMutexLocker lock(&m_mutex);
                m_items << service;
            }
            connection.send(message.createReply());
            return true;
        }
        if (message.member() == QLatin1String("RegisterStatusNotifierHost")) {
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

    QStringList items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }

private:
    QVariant property(const QString& name) const
    {
        if (name == QLatin1String("RegisteredStatusNotifierItems"))
            return items();
        if (name == QLatin1String("IsStatusNotifierHostRegistered"))
            return true;
        if (name == QLatin1String("ProtocolVersion"))
            return 0;
        return {};
    }

    mutable QMutex m_mutex;
    QStringList m_items;
};

bool waitUntil(const std::function<bool()>& done, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The watcher on its own connection and thread, for as long as it lives.
class RunningWatcher {
public:
    RunningWatcher()
    {
        m_watcher->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_watcher, &QObject::deleteLater);
        m_thread.start();
        if (!QDBusConnection::sessionBus().isConnected()
            || QDBusConnection::sessionBus().interface()->isServiceRegistered(watcherService))
            return; // no bus, or another watcher runs on it
        m_up = m_bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), m_watcher)
            && m_bus.registerService(watcherService);
    }
    ~RunningWatcher()
    {
        m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        m_bus.unregisterService(watcherService);
        QDBusConnection::disconnectFromBus(connectionName);
        m_thread.quit();
        m_thread.wait();
    }
    RunningWatcher(const RunningWatcher&) = delete;
    RunningWatcher& operator=(const RunningWatcher&) = delete;

    bool up() const { return m_up; }
    QStringList items() const { return m_watcher->items(); }

private:
    static constexpr auto connectionName = "pellmoor-test-watcher";
    QThread m_thread;
    Watcher* m_watcher = new Watcher; // deleted on its thread when that ends
    QDBusConnection m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QString::fromLatin1(connectionName));
    bool m_up = false;
};

// One property of the item, read while this thread keeps serving the item.
std::optional<QVariant> itemProperty(const QString& service, const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"), propertiesInterface,
        QStringLiteral("Get"));
    get << itemInterface << name;
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(get);
    if (!waitUntil([&] { return call.isFinished(); }, 10000) || call.isError())
        return std::nullopt;
    const QList<QVariant> reply = call.reply().arguments();
    if (reply.isEmpty())
        return std::nullopt;
    return reply.front().value<QDBusVariant>().variant();
}

// One entry of "IconPixmap": ARGB32 pixels in network byte order.
struct ItemImage {
    int width = 0;
    int height = 0;
    QByteArray pixels;

    // Opaque pixels lighter (or darker) than a panel of the other kind.
    int count(bool light) const
    {
        int n = 0;
        for (qsizetype at = 0; at + 3 < pixels.size(); at += 4) {
            const auto a = quint8(pixels[at]), r = quint8(pixels[at + 1]), g = quint8(pixels[at + 2]), b = quint8(pixels[at + 3]);
            if (a < 200)
                continue;
            if (light ? std::min({r, g, b}) > 200 : std::max({r, g, b}) < 100)
                ++n;
        }
        return n;
    }
};

std::vector<ItemImage> itemImages(const QVariant& value)
{
    std::vector<ItemImage> images;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        ItemImage image;
        argument.beginStructure();
        argument >> image.width >> image.height >> image.pixels;
        argument.endStructure();
        images.push_back(image);
    }
    argument.endArray();
    return images;
}

void expectImagesReadOnAnyPanel(const std::vector<ItemImage>& images)
{
    for (const int size : {16, 22, 24, 32, 48}) {
        SCOPED_TRACE(size);
        const auto found = std::find_if(images.begin(), images.end(), [&](const ItemImage& image) {
            return image.width == size && image.height == size;
        });
        ASSERT_NE(found, images.end()) << "the item offers no image of this size";
        ASSERT_EQ(found->pixels.size(), qsizetype(size) * size * 4);
        // A light glyph for a dark panel, on a dark ground for a light one.
        EXPECT_GE(found->count(true), size * size / 40);
        EXPECT_GE(found->count(false), size * size / 5);
    }
}

// The child's side: the item on the X server's tray backend, read over the bus.
void readTheItemOverTheBus()
{
    // 1. The watcher.
    const RunningWatcher watcher;
    ASSERT_TRUE(watcher.up()) << "the watcher could not take its name";

    // 2. The item, first without a count.
    std::optional<int> count;
    StatusItemController controller({.badgeCount = [&] { return count; }}, {}, StatusMenuSetup{},
        std::make_unique<NativeStatusTray>());
    controller.show();
    ASSERT_TRUE(waitUntil([&] { return !watcher.items().isEmpty(); }, 10000)) << "the item never registered";
    const QString item = watcher.items().front();

    // 3. The plain item names the symbolic icon and offers its images.
    const auto name = itemProperty(item, QStringLiteral("IconName"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->toString(), QStringLiteral("pellmoor-calendar-symbolic")); // the installed hicolor icon
    const auto plain = itemProperty(item, QStringLiteral("IconPixmap"));
    ASSERT_TRUE(plain);
    {
        SCOPED_TRACE("no count");
        expectImagesReadOnAnyPanel(itemImages(*plain));
    }

    // 4. With a count the images carry the badge, and no name hides them.
    count = 3;
    controller.refreshStatusBadge();
    QCoreApplication::processEvents();
    const auto badgedName = itemProperty(item, QStringLiteral("IconName"));
    ASSERT_TRUE(badgedName);
    EXPECT_EQ(badgedName->toString(), QString());
    const auto badged = itemProperty(item, QStringLiteral("IconPixmap"));
    ASSERT_TRUE(badged);
    {
        SCOPED_TRACE("count 3");
        expectImagesReadOnAnyPanel(itemImages(*badged));
    }
}

// One call to the item's exported menu, answered while this thread serves it.
std::optional<QList<QVariant>> callMenu(const QString& service, const QString& path, const QString& method,
    const QList<QVariant>& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, QStringLiteral("com.canonical.dbusmenu"), method);
    message.setArguments(arguments);
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(message);
    if (!waitUntil([&] { return call.isFinished(); }, 10000) || call.isError())
        return std::nullopt;
    return call.reply().arguments();
}

// The ids of the menu's entries by their labels, as a host reads them.
void readLayout(const QDBusArgument& node, QMap<QString, int>& ids)
{
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        readLayout(child.variant().value<QDBusArgument>(), ids);
    }
    node.endArray();
    node.endStructure();
    if (properties.contains(QStringLiteral("label")))
        ids.insert(properties.value(QStringLiteral("label")).toString(), id);
}

std::optional<QMap<QString, int>> menuLayout(const QString& service, const QString& path)
{
    const auto reply = callMenu(service, path, QStringLiteral("GetLayout"), {0, -1, QStringList{}});
    if (!reply || reply->size() != 2)
        return std::nullopt;
    QMap<QString, int> ids;
    readLayout(reply->at(1).value<QDBusArgument>(), ids);
    return ids;
}

// The child's side: a host reads the menu, the program changes it before
// the user clicks, and the host sends the click with the id it read.
void driveTheExportedMenu()
{
    const RunningWatcher watcher;
    ASSERT_TRUE(watcher.up()) << "the watcher could not take its name";
    StatusMenuState state{.nowTitle = QStringLiteral("Free"), .nextTitle = QStringLiteral("Nothing next")};
    QStringList chosen;
    const auto record = [&](const char* what) { return [&chosen, what] { chosen << QString::fromLatin1(what); }; };
    StatusItemController controller({.menuState = [&] { return state; }},
        {.settings = record("settings"), .about = record("about"), .quit = record("quit")}, StatusMenuSetup{},
        std::make_unique<NativeStatusTray>());
    controller.show();
    ASSERT_TRUE(waitUntil([&] { return !watcher.items().isEmpty(); }, 10000)) << "the item never registered";
    const QString item = watcher.items().front();
    const auto menuPath = itemProperty(item, QStringLiteral("Menu"));
    ASSERT_TRUE(menuPath);
    const QString path = menuPath->value<QDBusObjectPath>().path();
    ASSERT_FALSE(path.isEmpty());

    // 1. The host reads the layout once.
    const auto first = menuLayout(item, path);
    ASSERT_TRUE(first);
    const QStringList entries{QStringLiteral("Settings…"), QStringLiteral("About Pellmoor Calendar"),
        QStringLiteral("Quit Pellmoor Calendar")};
    for (const QString& entry : entries)
        ASSERT_TRUE(first->contains(entry)) << entry.toStdString();

    // 2. A notice appears, and the host announces that the menu opens, which
    //    refills it; the entries the host knows keep their ids.
    state.notices = QStringList{QStringLiteral("Calendar access was removed")};
    ASSERT_TRUE(callMenu(item, path, QStringLiteral("AboutToShow"), {0}));
    const auto second = menuLayout(item, path);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->contains(QStringLiteral("Calendar access was removed")));
    for (const QString& entry : entries)
        EXPECT_EQ(second->value(entry, -1), first->value(entry)) << entry.toStdString();

    // 3. Clicks with the ids of the first layout, then of the second.
    const auto click = [&](int id) {
        return callMenu(item, path, QStringLiteral("Event"),
            {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u}).has_value();
    };
    ASSERT_TRUE(click(first->value(QStringLiteral("Settings…"))));
    ASSERT_TRUE(waitUntil([&] { return chosen.size() == 1; }, 5000)) << "Settings… did nothing";
    ASSERT_TRUE(callMenu(item, path, QStringLiteral("AboutToShow"), {0}));
    ASSERT_TRUE(click(second->value(QStringLiteral("About Pellmoor Calendar"))));
    ASSERT_TRUE(click(first->value(QStringLiteral("Quit Pellmoor Calendar"))));
    ASSERT_TRUE(waitUntil([&] { return chosen.size() == 3; }, 5000));
    EXPECT_EQ(chosen, (QStringList{"settings", "about", "quit"}));
}

// A call of the host's to the item, from a connection of the host's own.
bool callItem(const QString& service, const QString& method, int x, int y)
{
    QDBusConnection host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("pellmoor-test-host"));
    QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"), itemInterface, method);
    message << x << y;
    QDBusPendingCall call = host.asyncCall(message);
    return waitUntil([&] { return call.isFinished(); }, 10000) && !call.isError();
}

// Where the X server put a window, and its size.
QRect xFrame(const QWidget& window)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const auto id = xcb_window_t(window.winId());
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (!geometry)
        return {};
    const xcb_window_t root = geometry->root;
    const QSize size(geometry->width, geometry->height);
    std::free(geometry);
    xcb_translate_coordinates_reply_t* place =
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr);
    if (!place)
        return {};
    const QPoint origin(place->dst_x, place->dst_y);
    std::free(place);
    return {origin, size};
}

// The child's side, on a 1280x800 X server whose work area ends 100 px above
// the bottom: the host clicks the item at the places a panel's icon has, and
// the menu opens there, inside the work area. The X pointer stays at the
// screen's middle, where the menu must not follow it.
void openTheMenuWhereTheHostSaysTheClickWas()
{
    const RunningWatcher watcher;
    ASSERT_TRUE(watcher.up()) << "the watcher could not take its name";
    StatusMenuState state{.nowTitle = QStringLiteral("Free"), .nextTitle = QStringLiteral("Nothing next")};
    StatusItemController controller({.menuState = [&] { return state; }}, {}, StatusMenuSetup{},
        std::make_unique<NativeStatusTray>());
    controller.show();
    ASSERT_TRUE(waitUntil([&] { return !watcher.items().isEmpty(); }, 10000)) << "the item never registered";
    const QString item = watcher.items().front();
    QMenu& menu = *controller.menu();
    const QRect workArea(0, 0, 1280, 700);

    struct Click {
        const char* what;
        const char* method;
        QPoint at;
        std::function<QPoint(QSize)> origin; // where the menu of a size opens
    };
    const Click clicks[] = {
        {"a left click with room below and right", "Activate", {200, 100}, [](QSize) { return QPoint(200, 100); }},
        {"a left click on the panel at the bottom right, below the work area", "Activate", {1250, 760},
            [](QSize size) { return QPoint(1250 - size.width(), 700 - size.height()); }},
        {"a right click near the work area's bottom", "ContextMenu", {300, 650},
            [](QSize size) { return QPoint(300, 650 - size.height()); }},
        {"a left click at the screen's top right corner", "Activate", {1279, 0},
            [](QSize size) { return QPoint(1279 - size.width(), 0); }},
    };
    int turn = 0;
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.what);
        state.nowTitle = QStringLiteral("Click %1").arg(++turn);
        ASSERT_TRUE(callItem(item, QString::fromLatin1(click.method), click.at.x(), click.at.y()));
        ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }, 5000)) << "the menu did not open";
        QCoreApplication::processEvents();
        const QRect frame = xFrame(menu);
        ASSERT_FALSE(frame.isEmpty());
        EXPECT_EQ(frame.topLeft(), click.origin(frame.size())) << "opened at " << frame.x() << "," << frame.y();
        EXPECT_TRUE(workArea.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        // It opens filled from the state of the click.
        EXPECT_EQ(menu.actions().front()->text(), state.nowTitle);
        menu.hide();
        ASSERT_TRUE(waitUntil([&] { return !menu.isVisible(); }, 5000));
    }
}

// The child's side: the item shows before any watcher runs, registers with
// the one that starts later, and again with one that starts after that one
// ended, each time as its own item only (no second item of Qt's).
void registerWithEachWatcherThatStarts()
{
    StatusItemController controller({}, {}, StatusMenuSetup{}, std::make_unique<NativeStatusTray>());
    controller.show();
    QCoreApplication::processEvents();
    for (const char* which : {"a watcher that starts later", "a watcher that starts again"}) {
        SCOPED_TRACE(which);
        const RunningWatcher watcher;
        ASSERT_TRUE(watcher.up()) << "the watcher could not take its name";
        ASSERT_TRUE(waitUntil([&] { return !watcher.items().isEmpty(); }, 10000)) << "the item never registered";
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        const QStringList items = watcher.items();
        EXPECT_EQ(QSet<QString>(items.begin(), items.end()).size(), 1) << items.join(QLatin1Char(' ')).toStdString();
        const auto title = itemProperty(items.front(), QStringLiteral("Title"));
        ASSERT_TRUE(title);
        EXPECT_EQ(title->toString(), QGuiApplication::applicationDisplayName());
        const auto tip = itemProperty(items.front(), QStringLiteral("ToolTip"));
        ASSERT_TRUE(tip);
        QString iconName, tipTitle, tipText;
        const QDBusArgument tipArgument = tip->value<QDBusArgument>();
        tipArgument.beginStructure();
        tipArgument >> iconName;
        tipArgument.beginArray();
        while (!tipArgument.atEnd()) {
            ItemImage skipped;
            tipArgument.beginStructure();
            tipArgument >> skipped.width >> skipped.height >> skipped.pixels;
            tipArgument.endStructure();
        }
        tipArgument.endArray();
        tipArgument >> tipTitle >> tipText;
        tipArgument.endStructure();
        EXPECT_EQ(tipTitle, QStringLiteral("Pellmoor Calendar · open menu"));
    }
}

// The child's side on kwin's XWayland with no plasmashell, a stand-in host
// in its place: the host's clicks land where a Plasma panel's tray has its
// icons, at the bottom right of the 1920x1080 output, while XWayland's
// pointer is far away; kwin leaves the menu where the program puts it.
void openTheMenuAtTheIconOnKWin()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->geometry(), QRect(0, 0, 1920, 1080));
    const RunningWatcher watcher;
    ASSERT_TRUE(watcher.up()) << "the watcher could not take its name";
    StatusItemController controller({}, {}, StatusMenuSetup{}, std::make_unique<NativeStatusTray>());
    controller.show();
    ASSERT_TRUE(waitUntil([&] { return !watcher.items().isEmpty(); }, 10000)) << "the item never registered";
    const QString item = watcher.items().front();
    QMenu& menu = *controller.menu();
    QCursor::setPos(200, 150);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    // Without a panel, kwin's work area is the whole output.
    const QRect workArea = screen->availableGeometry();
    for (const auto& [method, at] : {std::pair{"Activate", QPoint(1703, 1057)}, std::pair{"ContextMenu", QPoint(1900, 1070)}}) {
        SCOPED_TRACE(method);
        ASSERT_TRUE(callItem(item, QString::fromLatin1(method), at.x(), at.y()));
        ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }, 5000)) << "the menu did not open";
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        const QRect frame = xFrame(menu);
        ASSERT_FALSE(frame.isEmpty());
        // Too near the right and bottom edges for the menu to fit after the
        // click: it opens with its bottom right corner at the click.
        EXPECT_EQ(frame.bottomRight() + QPoint(1, 1), at) << "opened at " << frame.x() << "," << frame.y();
        EXPECT_TRUE(workArea.contains(frame));
        menu.hide();
        ASSERT_TRUE(waitUntil([&] { return !menu.isVisible(); }, 5000));
    }
}

// Runs one test of this file again in a child on the X server: Qt offers its
// tray backends only on a desktop platform.
// `display`: another X server than the session's.
void runOnTheXServer(const char* test, const QString& display = {})
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && display.isEmpty())
        PELLMOOR_SKIP() << "no X server (run under scripts/with-session.sh)";
    // The child's watcher owns the watcher's name on a bus no other test shares.
    PrivateBus bus;
    ASSERT_TRUE(bus.started()) << "no D-Bus daemon could be started";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!display.isEmpty())
        environment.insert("DISPLAY", display);
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    environment.insert("PELLMOOR_TEST_PLATFORM", "xcb");
    environment.insert("PELLMOOR_SNI_CHILD", "1");
    environment.remove("WAYLAND_DISPLAY");
    // libxkbcommon-x11 hands strndup a length past the string's end, which
    // strict string checks take for an overflow.
    if (environment.contains("ASAN_OPTIONS")) {
        environment.insert("ASAN_OPTIONS",
            environment.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    }
    const ProcessResult child = runProcess(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=StatusNotifierItem.") + QString::fromLatin1(test)}, {}, environment, 60000);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 0) << child.standardOutput.toStdString() << child.standardError.toStdString();
    EXPECT_TRUE(child.standardOutput.contains("[  PASSED  ] 1 test")) << child.standardOutput.toStdString();
}

// The child's side: an XEmbed tray (no StatusNotifierItem watcher on the
// bus) is a window owning the tray selection; Qt then makes the icon a
// window of its own, which the item names for screen readers, until a
// watcher takes the item.
void nameTheXEmbedIconsWindow()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* connection = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    const xcb_window_t tray = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, tray, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    const QByteArray selection = "_NET_SYSTEM_TRAY_S0";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(selection.size()), selection.constData()), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_set_selection_owner(connection, tray, atom->atom, XCB_CURRENT_TIME);
    std::free(atom);
    xcb_flush(connection);
    const auto cleanup = qScopeGuard([&] {
        xcb_destroy_window(connection, tray);
        xcb_flush(connection);
    });

    std::optional<int> count;
    StatusItemController controller({.badgeCount = [&] { return count; }}, {}, StatusMenuSetup{},
        std::make_unique<NativeStatusTray>());
    controller.show();
    const auto iconWindow = [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->inherits("QSystemTrayIconSys"))
                return window;
        }
        return static_cast<QWidget*>(nullptr);
    };
    ASSERT_TRUE(waitUntil([&] { return iconWindow() != nullptr; }, 10000)) << "Qt made no XEmbed icon";
    EXPECT_EQ(iconWindow()->accessibleName(), QStringLiteral("Pellmoor Calendar P monogram: open menu"));
    count = 2;
    controller.refreshStatusBadge();
    EXPECT_EQ(iconWindow()->accessibleName(),
        QStringLiteral("Pellmoor Calendar · 2 accepted meetings left today, including any in progress. Open menu"));
    EXPECT_EQ(iconWindow()->windowTitle(), iconWindow()->accessibleName());

    // A watcher that starts later takes the item, and the XEmbed icon goes:
    // a desktop with both kinds of tray shows one icon.
    const RunningWatcher watcher;
    ASSERT_TRUE(watcher.up()) << "the watcher could not take its name";
    ASSERT_TRUE(waitUntil([&] { return !watcher.items().isEmpty(); }, 10000)) << "the item never registered";
    EXPECT_TRUE(waitUntil([&] { return iconWindow() == nullptr; }, 5000)) << "the XEmbed icon stayed beside the item";
}

} // namespace

TEST(StatusNotifierItem, ThePanelReadsLightOnDarkImagesAndTheSymbolicIconsName)
{
    if (qEnvironmentVariableIsSet("PELLMOOR_SNI_CHILD")) {
        readTheItemOverTheBus();
        return;
    }
    runOnTheXServer("ThePanelReadsLightOnDarkImagesAndTheSymbolicIconsName");
}

TEST(StatusNotifierItem, AnXEmbedTrayReadsTheAccessibilityLabelOffTheIconsWindowUntilAWatcherTakesTheItem)
{
    if (qEnvironmentVariableIsSet("PELLMOOR_SNI_CHILD")) {
        nameTheXEmbedIconsWindow();
        return;
    }
    runOnTheXServer("AnXEmbedTrayReadsTheAccessibilityLabelOffTheIconsWindowUntilAWatcherTakesTheItem");
}

TEST(StatusNotifierItem, EveryEntryOfTheExportedMenuDoesWhatItSaysWhateverLayoutTheHostRead)
{
    if (qEnvironmentVariableIsSet("PELLMOOR_SNI_CHILD")) {
        driveTheExportedMenu();
        return;
    }
    runOnTheXServer("EveryEntryOfTheExportedMenuDoesWhatItSaysWhateverLayoutTheHostRead");
}

TEST(StatusNotifierItem, TheMenuOpensWhereTheHostsClickWasInsideTheWorkArea)
{
    if (tarnwick::testing::onPrivateXServer()) {
        openTheMenuWhereTheHostSaysTheClickWas();
        return;
    }
    PrivateBus bus;
    ASSERT_TRUE(bus.started()) << "no D-Bus daemon could be started";
    ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    tarnwick::testing::runOnPrivateXServer(QStringLiteral("StatusNotifierItem.TheMenuOpensWhereTheHostsClickWasInsideTheWorkArea"));
}

TEST(StatusNotifierItem, TheItemRegistersWithAWatcherThatStartsLaterOrStartsAgain)
{
    if (qEnvironmentVariableIsSet("PELLMOOR_SNI_CHILD")) {
        registerWithEachWatcherThatStarts();
        return;
    }
    runOnTheXServer("TheItemRegistersWithAWatcherThatStartsLaterOrStartsAgain");
}

TEST(StatusNotifierItem, OnKWinWithAStandInHostTheMenuOpensAtTheIconAndNotAtXWaylandsPointer)
{
    if (qEnvironmentVariableIsSet("PELLMOOR_SNI_CHILD")) {
        openTheMenuAtTheIconOnKWin();
        return;
    }
    const tarnwick::testing::KWinDesktop kwin;
    if (kwin.missing())
        PELLMOOR_SKIP() << *kwin.missing();
    runOnTheXServer("OnKWinWithAStandInHostTheMenuOpensAtTheIconAndNotAtXWaylandsPointer", kwin.display());
}
