/*
 * Serves a QMenu over D-Bus as a `com.canonical.dbusmenu` object, so a tray host can draw the
 * entries itself and send clicks back. The adaptor takes the bus calls and passes them to the
 * exporter, which looks up the QAction behind a numeric id; ids are handed out while a layout is
 * built, and 0 stands for the root menu. In the other direction, an event filter on the menus
 * marks the layout dirty, and a zero-delay timer raises the revision and announces it once. A
 * host's about-to-show call takes a shortcut: it lets the menu refill itself and announces the
 * change before it answers.
 */
#include "Platform/NativeDBusMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLoggingCategory>
#include <QMenu>
#include <QTimer>

namespace tarnwick {

namespace {
Q_LOGGING_CATEGORY(dbusMenuLog, "local.tarnwick.calendar.tray")
} // namespace

// The properties of one entry for GetGroupProperties and its change signal.
struct DBusMenuItemProperties {
    int id = 0;
    QVariantMap properties;
};

// The names of properties an entry no longer has.
struct DBusMenuItemRemovals {
    int id = 0;
    QStringList names;
};

// One event of EventGroup.
struct DBusMenuEvent {
    // The four fields are read and written in this order, which makes the wire type `(isvu)`;
    // changing the order or a type breaks decoding of EventGroup.
    int id = 0;
    QString eventID;
    QDBusVariant data;
    uint timestamp = 0;
};

} // namespace tarnwick

// Q_DECLARE_METATYPE works only at global scope, which is why the namespace is closed here and
// opened again below.
Q_DECLARE_METATYPE(tarnwick::DBusMenuLayout)
Q_DECLARE_METATYPE(tarnwick::DBusMenuItemProperties)
Q_DECLARE_METATYPE(tarnwick::DBusMenuItemRemovals)
Q_DECLARE_METATYPE(tarnwick::DBusMenuEvent)

namespace tarnwick {

// Writes one entry as `(ia{sv}av)`. D-Bus has no recursive types, so each child travels inside a
// variant, and marshalling that variant runs this operator again for the next level.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayout& item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    // The element type is given up front because an entry without children still has to write a
    // typed, empty array.
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayout& child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

// The mirror of the writer: fields must be read in the order they were written, and the begin and
// end calls must pair up.
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayout& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    // A layout that is reused for reading would otherwise keep its earlier children in front of
    // the new ones.
    item.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        DBusMenuLayout layout;
        // A structure inside a variant arrives still encoded, as a QDBusArgument, so it is decoded
        // by calling this operator on it, one level deeper.
        child.variant().value<QDBusArgument>() >> layout;
        item.children.push_back(layout);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemProperties& item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemProperties& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

// The wire type is `(ias)`: the id, then the bare names, since a removed property has no value to
// send.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemRemovals& item)
{
    argument.beginStructure();
    argument << item.id << item.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemRemovals& item)
{
    argument.beginStructure();
    argument >> item.id >> item.names;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event)
{
    argument.beginStructure();
    argument << event.id << event.eventID << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventID >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

namespace {

void registerDBusMenuTypes()
{
    // The static makes the registration run once per process, however many menus are exported. It
    // has to happen before a value of these types is marshalled, or QtDBus does not know how to
    // write it.
    static const bool registered = [] {
        qDBusRegisterMetaType<DBusMenuLayout>();
        qDBusRegisterMetaType<DBusMenuItemProperties>();
        qDBusRegisterMetaType<QList<DBusMenuItemProperties>>();
        qDBusRegisterMetaType<DBusMenuItemRemovals>();
        qDBusRegisterMetaType<QList<DBusMenuItemRemovals>>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<QList<DBusMenuEvent>>();
        // The type of the "shortcut" property, which travels inside a variant and so needs its own
        // registration.
        qDBusRegisterMetaType<QList<QStringList>>();
        return true;
    }();
    (void)registered;
}

// Qt marks a mnemonic with "&" ("&&" for the sign itself), the protocol with
// "_" ("__").
QString dbusMenuLabel(const QString& text)
{
    // Example: "&Save_as && quit" becomes "_Save__as & quit". The single "&" turns into the
    // mnemonic mark, the underscore is doubled so that it is not taken for one, and "&&" shrinks
    // to a plain sign.
    QString label;
    label.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (c == QLatin1Char('&')) {
            // The length is checked first, so a lone "&" at the end of the text reads nothing past
            // it and becomes "_".
            if (at + 1 < text.size() && text.at(at + 1) == QLatin1Char('&')) {
                label += QLatin1Char('&');
                // Steps over the second "&" of the pair, which would otherwise be taken for a
                // mnemonic mark.
                ++at;
            } else {
                label += QLatin1Char('_');
            }
        } else if (c == QLatin1Char('_')) {
            label += QStringLiteral("__");
        } else {
            label += c;
        }
    }
    return label;
}

// A key sequence as the protocol spells it: [["Control", "q"]].
QList<QStringList> dbusMenuShortcut(const QKeySequence& sequence)
{
    // One inner list per key press: Ctrl+K followed by Ctrl+S gives two lists, each with "Control"
    // ahead of its key. An empty sequence gives an empty list.
    QList<QStringList> shortcut;
    for (int at = 0; at < sequence.count(); ++at) {
        const QKeyCombination combination = sequence[at];
        QStringList keys;
        const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
        if (modifiers & Qt::MetaModifier)
            keys << QStringLiteral("Super");
        if (modifiers & Qt::ControlModifier)
            keys << QStringLiteral("Control");
        if (modifiers & Qt::AltModifier)
            keys << QStringLiteral("Alt");
        if (modifiers & Qt::ShiftModifier)
            keys << QStringLiteral("Shift");
        // Only the bare key is turned into text here; the whole combination would repeat the
        // modifiers already listed.
        keys << QKeySequence(combination.key()).toString(QKeySequence::PortableText);
        shortcut << keys;
    }
    return shortcut;
}

QVariantMap dbusMenuEntryProperties(const QAction& action, const QStringList& names)
{
    // Collects what the host should know about an entry. "enabled" and "visible" are written only
    // when false, so a missing one means true; an ordinary entry sends little more than its label.
    QVariantMap all;
    if (action.isSeparator()) {
        all.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        all.insert(QStringLiteral("label"), dbusMenuLabel(action.text()));
        if (!action.isEnabled())
            all.insert(QStringLiteral("enabled"), false);
        if (action.isCheckable()) {
            // Checkable actions in an exclusive group are shown as radio buttons, those in no
            // group or in a non-exclusive one as check marks.
            const bool radio = action.actionGroup() && action.actionGroup()->isExclusive();
            all.insert(QStringLiteral("toggle-type"), radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
            all.insert(QStringLiteral("toggle-state"), action.isChecked() ? 1 : 0);
        }
        if (action.menu())
            all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        if (!action.shortcut().isEmpty())
            all.insert(QStringLiteral("shortcut"), QVariant::fromValue(dbusMenuShortcut(action.shortcut())));
    }
    // Outside the branch above, so that a hidden separator is reported as hidden too.
    if (!action.isVisible())
        all.insert(QStringLiteral("visible"), false);
    if (names.isEmpty())
        return all;
    // An empty list of names asks for everything; otherwise the result is cut down to the names
    // asked for. A name the entry does not carry is left out without an error: asking an enabled
    // entry for "label" and "enabled" gives the label alone.
    QVariantMap chosen;
    for (const QString& name : names) {
        if (all.contains(name))
            chosen.insert(name, all.value(name));
    }
    return chosen;
}

const QString dbusMenuUnknownID = QStringLiteral("com.canonical.dbusmenu.Error.UnknownId");

} // namespace

// The com.canonical.dbusmenu interface over the exporter.
class DBusMenuAdaptor final : public QDBusAbstractAdaptor, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_CLASSINFO("D-Bus Introspection",
        "  <interface name=\"com.canonical.dbusmenu\">\n"
        "    <property name=\"Version\" type=\"u\" access=\"read\"/>\n"
        "    <property name=\"TextDirection\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"IconThemePath\" type=\"as\" access=\"read\"/>\n"
        "    <method name=\"GetLayout\">\n"
        "      <arg type=\"i\" name=\"parentId\" direction=\"in\"/>\n"
        "      <arg type=\"i\" name=\"recursionDepth\" direction=\"in\"/>\n"
        "      <arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>\n"
        "      <arg type=\"u\" name=\"revision\" direction=\"out\"/>\n"
        "      <arg type=\"(ia{sv}av)\" name=\"layout\" direction=\"out\"/>\n"
        "    </method>\n"
        "    <method name=\"GetGroupProperties\">\n"
        "      <arg type=\"ai\" name=\"ids\" direction=\"in\"/>\n"
        "      <arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>\n"
        "      <arg type=\"a(ia{sv})\" name=\"properties\" direction=\"out\"/>\n"
        "    </method>\n"
        "    <method name=\"GetProperty\">\n"
        "      <arg type=\"i\" name=\"id\" direction=\"in\"/>\n"
        "      <arg type=\"s\" name=\"name\" direction=\"in\"/>\n"
        "      <arg type=\"v\" name=\"value\" direction=\"out\"/>\n"
        "    </method>\n"
        "    <method name=\"Event\">\n"
        "      <arg type=\"i\" name=\"id\" direction=\"in\"/>\n"
        "      <arg type=\"s\" name=\"eventId\" direction=\"in\"/>\n"
        "      <arg type=\"v\" name=\"data\" direction=\"in\"/>\n"
        "      <arg type=\"u\" name=\"timestamp\" direction=\"in\"/>\n"
        "    </method>\n"
        "    <method name=\"EventGroup\">\n"
        "      <arg type=\"a(isvu)\" name=\"events\" direction=\"in\"/>\n"
        "      <arg type=\"ai\" name=\"idErrors\" direction=\"out\"/>\n"
        "    </method>\n"
        "    <method name=\"AboutToShow\">\n"
        "      <arg type=\"i\" name=\"id\" direction=\"in\"/>\n"
        "      <arg type=\"b\" name=\"needUpdate\" direction=\"out\"/>\n"
        "    </method>\n"
        "    <method name=\"AboutToShowGroup\">\n"
        "      <arg type=\"ai\" name=\"ids\" direction=\"in\"/>\n"
        "      <arg type=\"ai\" name=\"updatesNeeded\" direction=\"out\"/>\n"
        "      <arg type=\"ai\" name=\"idErrors\" direction=\"out\"/>\n"
        "    </method>\n"
        "    <signal name=\"ItemsPropertiesUpdated\">\n"
        "      <arg type=\"a(ia{sv})\" name=\"updatedProps\" direction=\"out\"/>\n"
        "      <arg type=\"a(ias)\" name=\"removedProps\" direction=\"out\"/>\n"
        "    </signal>\n"
        "    <signal name=\"LayoutUpdated\">\n"
        "      <arg type=\"u\" name=\"revision\" direction=\"out\"/>\n"
        "      <arg type=\"i\" name=\"parent\" direction=\"out\"/>\n"
        "    </signal>\n"
        "    <signal name=\"ItemActivationRequested\">\n"
        "      <arg type=\"i\" name=\"id\" direction=\"out\"/>\n"
        "      <arg type=\"u\" name=\"timestamp\" direction=\"out\"/>\n"
        "    </signal>\n"
        "  </interface>\n")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit DBusMenuAdaptor(NativeDBusMenu& menu) : QDBusAbstractAdaptor(&menu), m_menu(menu) {}

    uint version() const { return 3; }
    QString textDirection() const
    {
        return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
    }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    // QtDBus sends the return value as the first out argument and the reference parameter as the
    // second, which matches "revision" and "layout" in the introspection data. Keep the two in
    // step.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, tarnwick::DBusMenuLayout& layout)
    {
        const auto found = m_menu.layout(parentId, recursionDepth, propertyNames);
        if (!found)
            unknown(parentId);
        else
            layout = *found;
        return m_menu.revision();
    }

    QList<tarnwick::DBusMenuItemProperties> GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames)
    {
        // Ids that are no longer known are left out of the answer, so one stale id does not cost
        // the host the properties of the others.
        QList<DBusMenuItemProperties> all;
        for (const int id : ids) {
            if (const auto properties = m_menu.properties(id, propertyNames))
                all.push_back({id, *properties});
        }
        return all;
    }

    QDBusVariant GetProperty(int id, const QString& name)
    {
        const auto properties = m_menu.properties(id, {name});
        if (!properties)
            unknown(id);
        return QDBusVariant(properties ? properties->value(name) : QVariant(QString()));
    }

    // The last two parameters go unnamed because handling does not depend on them, but they must
    // stay: they are part of the method's D-Bus signature.
    void Event(int id, const QString& eventId, const QDBusVariant&, uint)
    {
        if (!m_menu.event(id, eventId))
            unknown(id);
    }

    QList<int> EventGroup(const QList<tarnwick::DBusMenuEvent>& events)
    {
        // Events are handled in the order given, and an unknown id does not stop those after it;
        // it is only collected for the answer.
        QList<int> errors;
        for (const DBusMenuEvent& event : events) {
            if (!m_menu.event(event.id, event.eventID))
                errors << event.id;
        }
        return errors;
    }

    bool AboutToShow(int id)
    {
        const auto needUpdate = m_menu.aboutToShow(id);
        if (!needUpdate)
            unknown(id);
        return needUpdate.value_or(false);
    }

    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
    {
        // Each id ends in one of three ways: unknown ids go to `idErrors`, menus that changed go
        // to `updates`, and known entries with nothing new appear in neither.
        QList<int> updates;
        for (const int id : ids) {
            const auto needUpdate = m_menu.aboutToShow(id);
            if (!needUpdate)
                idErrors << id;
            else if (*needUpdate)
                updates << id;
        }
        return updates;
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const QList<tarnwick::DBusMenuItemProperties>& updatedProps,
        const QList<tarnwick::DBusMenuItemRemovals>& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // The error takes the place of the ordinary reply, so what a slot returns after calling this
    // is not sent. Outside a bus call there is nobody to answer, and nothing happens.
    void unknown(int id)
    {
        if (calledFromDBus())
            sendErrorReply(dbusMenuUnknownID, QStringLiteral("No menu entry has the id %1").arg(id));
    }

    NativeDBusMenu& m_menu;
};

NativeDBusMenu::NativeDBusMenu(QMenu& menu, QDBusConnection bus, QString path)
    : m_menu(&menu), m_bus(std::move(bus)), m_path(std::move(path))
{
    // Types first, then the adaptor, then the export: from the moment the object is registered a
    // host may call it, and by then everything must be in place.
    registerDBusMenuTypes();
    m_adaptor = new DBusMenuAdaptor(*this); // a child, as the bus requires
    watch(&menu);
    m_exported = m_bus.isConnected() && m_bus.registerObject(m_path, this, QDBusConnection::ExportAdaptors);
    if (!m_exported)
        qCInfo(dbusMenuLog, "The tray menu could not be put on the session bus.");
}

NativeDBusMenu::~NativeDBusMenu()
{
    // Registration can fail because the path is already taken; unregistering regardless would then
    // remove the other object.
    if (m_exported)
        m_bus.unregisterObject(m_path);
}

// Gives an action its id the first time it is seen and the same id from then on, so ids a host
// keeps from an earlier layout stay good for as long as the action lives.
int NativeDBusMenu::idOf(QAction* action)
{
    if (const auto found = m_ids.constFind(action); found != m_ids.constEnd())
        return *found;
    const int id = m_nextID++;
    m_ids.insert(action, id);
    m_actions.insert(id, action);
    // A destroyed action's id is never handed out again.
    connect(action, &QObject::destroyed, this, [this, action, id] {
        // The table is keyed by address, and a later action may be allocated at the same one;
        // without this removal it would inherit the old id. The pointer serves only as a key here,
        // as the action is already being destroyed.
        m_ids.remove(action);
        m_actions.remove(id);
    });
    return id;
}

QAction* NativeDBusMenu::actionOf(int id) const
{
    const auto found = m_actions.constFind(id);
    return found == m_actions.constEnd() ? nullptr : found->data();
}

// Null can mean an unknown id or an entry without a submenu; callers that must tell the two apart
// also ask `actionOf`.
QMenu* NativeDBusMenu::menuOf(int id) const
{
    if (id == 0)
        return m_menu.data();
    QAction* action = actionOf(id);
    return action ? action->menu() : nullptr;
}

void NativeDBusMenu::watch(QMenu* menu)
{
    // Each layout request comes through here again for the same menus; the mark on the menu makes
    // the repeats return early.
    if (!menu || menu->property("pellmoorDBusMenuWatched").toBool())
        return;
    menu->setProperty("pellmoorDBusMenuWatched", true);
    menu->installEventFilter(this);
}

bool NativeDBusMenu::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends these events to the menu for its own actions, so a new text, tick or enabled state
    // counts as a layout change just as an added entry does. The filter only looks on; the menu
    // still handles the event.
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged:
        scheduleLayoutUpdate();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void NativeDBusMenu::scheduleLayoutUpdate()
{
    // Two flags, because they can part: `m_dirty` is a change not yet announced, `m_updateQueued`
    // a timer under way. When `aboutToShow` announces early, the timer still fires, finds nothing
    // dirty and sends nothing. Filling a menu with 20 entries therefore causes 20 events but one
    // signal.
    m_dirty = true;
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_updateQueued = false;
        publishLayoutUpdate();
    });
}

void NativeDBusMenu::publishLayoutUpdate()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    // Raised before the signal goes out, so a host that answers it with GetLayout gets a revision
    // no older than the one announced. Parent 0 tells it to read the whole tree again.
    ++m_revision;
    Q_EMIT m_adaptor->LayoutUpdated(m_revision, 0);
}

DBusMenuLayout NativeDBusMenu::layoutOf(int id, QAction* action, QMenu* menu, int depth, const QStringList& names)
{
    DBusMenuLayout layout{.id = id};
    if (action)
        layout.properties = dbusMenuEntryProperties(*action, names);
    if (menu) {
        // Done before the depth is looked at, so a submenu whose entries are not sent yet is
        // watched as well.
        watch(menu);
        // The root has no action to take properties from, so its submenu mark is added by hand.
        if (id == 0)
            layout.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        // Depth counts the levels of children still to send. From the root, 1 sends the top
        // entries without their children, 0 sends the root alone, and a negative depth stays at -1
        // all the way down and sends everything.
        if (depth != 0) {
            for (QAction* child : menu->actions())
                layout.children.push_back(layoutOf(idOf(child), child, child->menu(), depth < 0 ? -1 : depth - 1, names));
        }
    }
    return layout;
}

std::optional<DBusMenuLayout> NativeDBusMenu::layout(int parentID, int depth, const QStringList& names)
{
    QMenu* menu = menuOf(parentID);
    QAction* action = parentID == 0 ? nullptr : actionOf(parentID);
    // An unknown id is an error, but a known entry without a submenu is not: it gives a layout
    // with no children.
    if (parentID != 0 && !action)
        return std::nullopt;
    return layoutOf(parentID, action, menu, depth, names);
}

std::optional<QVariantMap> NativeDBusMenu::properties(int id, const QStringList& names)
{
    if (id == 0)
        return QVariantMap{{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    QAction* action = actionOf(id);
    if (!action)
        return std::nullopt;
    return dbusMenuEntryProperties(*action, names);
}

std::optional<bool> NativeDBusMenu::aboutToShow(int id)
{
    QMenu* menu = menuOf(id);
    // Nothing to refill: a plain entry, or a root menu that is gone, answers that no update is
    // needed, and only an unknown id gives no answer.
    if (!menu)
        return id == 0 || actionOf(id) ? std::optional<bool>(false) : std::nullopt;
    // The menu refills itself now; what changed is published at once, so
    // the host reads the new layout before it draws.
    Q_EMIT menu->aboutToShow();
    // Handlers of the signal above run before it returns, and their changes reach the event filter
    // at once, so the flag is already up to date. It covers the whole tree: a change still waiting
    // from another submenu also makes this answer true.
    if (!m_dirty)
        return false;
    publishLayoutUpdate();
    return true;
}

bool NativeDBusMenu::event(int id, const QString& eventID)
{
    // Handled first because it also applies to the root, which has no action. The menu never pops
    // up as a widget here, so its own hide signal has to be sent by hand.
    if (eventID == QLatin1String("closed")) {
        if (QMenu* menu = menuOf(id))
            Q_EMIT menu->aboutToHide();
        return id == 0 || actionOf(id);
    }
    QAction* action = id == 0 ? nullptr : actionOf(id);
    if (id != 0 && !action)
        return false;
    // The host may be drawing an older layout, so the entry's state is checked again now. A click
    // on an entry that has since been disabled or hidden does nothing, yet still returns true,
    // because the id is known. The action is also the timer's context: if it is destroyed before
    // the timer fires, the click is dropped.
    if (eventID == QLatin1String("clicked") && action && !action->menu() && !action->isSeparator()
        && action->isEnabled() && action->isVisible()) {
        // After the reply: an action may end the program or open a dialog.
        QTimer::singleShot(0, action, [action] { action->trigger(); });
    } else if (eventID == QLatin1String("hovered") && action) {
        action->hover();
    }
    return true;
}

} // namespace tarnwick

#include "NativeDBusMenu.moc"
