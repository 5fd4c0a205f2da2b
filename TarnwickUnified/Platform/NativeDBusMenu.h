#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <optional>

class QAction;
class QMenu;

namespace tarnwick {

class DBusMenuAdaptor;

// One entry of the exported menu and the entries under it, as GetLayout
// sends it.
struct DBusMenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayout> children;
};

// A `QMenu` exported as a com.canonical.dbusmenu object, which a tray host
// reads and draws as its own menu. Each entry keeps one id for as long as
// its action lives, so a host that read an older layout still reaches it;
// the host's "clicked" triggers the action, its AboutToShow and "closed"
// reach the menu as `aboutToShow` and `aboutToHide`. Main thread.
class NativeDBusMenu final : public QObject {
    Q_OBJECT

public:
    NativeDBusMenu(QMenu& menu, QDBusConnection bus, QString path);
    ~NativeDBusMenu() override;
    NativeDBusMenu(const NativeDBusMenu&) = delete;
    NativeDBusMenu& operator=(const NativeDBusMenu&) = delete;

    // Whether the object is on the bus.
    bool exported() const { return m_exported; }
    const QString& path() const { return m_path; }

    // The protocol's calls, answered by the adaptor. An unknown id gives none.
    uint revision() const { return m_revision; }
    std::optional<DBusMenuLayout> layout(int parentID, int depth, const QStringList& names);
    std::optional<QVariantMap> properties(int id, const QStringList& names);
    // Whether the host should read the layout again.
    std::optional<bool> aboutToShow(int id);
    bool event(int id, const QString& eventID);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int idOf(QAction* action);
    QAction* actionOf(int id) const;
    QMenu* menuOf(int id) const;
    void watch(QMenu* menu);
    DBusMenuLayout layoutOf(int id, QAction* action, QMenu* menu, int depth, const QStringList& names);
    void scheduleLayoutUpdate();
    void publishLayoutUpdate();

    QPointer<QMenu> m_menu;
    QDBusConnection m_bus;
    QString m_path;
    DBusMenuAdaptor* m_adaptor = nullptr; // owned by this object
    QHash<QAction*, int> m_ids;
    QHash<int, QPointer<QAction>> m_actions;
    int m_nextID = 1;
    uint m_revision = 1;
    bool m_dirty = false;
    bool m_updateQueued = false;
    bool m_exported = false;
};

} // namespace tarnwick
