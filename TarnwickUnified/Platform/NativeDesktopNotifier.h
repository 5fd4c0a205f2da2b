#pragma once

#include "Platform/DesktopNotifier.h"
#include "Platform/NativeNotificationService.h"
#include "Support/ThreadAffinity.h"

#include <QDBusConnection>
#include <QObject>

#include <map>

namespace tarnwick {

// The freedesktop notification service on the session bus. Calls never
// block: the server's id for a notice arrives later, and a notice withdrawn
// before then is closed as soon as its id is known. Without a service (or a
// session bus) it says so once in the log and does nothing more. Main thread.
class NativeDesktopNotifier final : public QObject, public DesktopNotifier {
    Q_OBJECT

public:
    explicit NativeDesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    void show(const QString& key, const DesktopNotice& notice) override;
    void withdraw(const QString& key) override;

    // Whether a call failed because no service answered.
    bool saidUnavailable() const { return m_saidUnavailable; }

Q_SIGNALS:
    // A call was answered, well or not; for tests that wait for the server.
    void answered();

private:
    struct Entry {
        quint64 serial = 0;      // the latest show under the key
        quint32 serverID = 0;    // 0: none known yet
        bool withdrawn = false;
    };

    void unavailable(const QString& why);

    ThreadAffinity m_thread;
    NativeNotificationService m_service;
    std::map<QString, Entry> m_entries;
    quint64 m_nextSerial = 1;
    bool m_saidUnavailable = false;
};

} // namespace tarnwick
