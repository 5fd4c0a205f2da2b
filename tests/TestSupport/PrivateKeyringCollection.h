#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>

typedef struct _GDBusConnection GDBusConnection;

namespace tarnwick::testing {

// A collection of the test's own in the session's gnome-keyring, created and
// unlocked with a password through the daemon's own interface for that, so
// no prompt is needed. A test may lock it without touching the login
// collection that the tests running alongside share. Deleted at the end.
class PrivateKeyringCollection {
public:
    PrivateKeyringCollection();
    ~PrivateKeyringCollection();
    PrivateKeyringCollection(const PrivateKeyringCollection&) = delete;
    PrivateKeyringCollection& operator=(const PrivateKeyringCollection&) = delete;

    // Empty when the keyring could not make one.
    const QString& path() const { return m_path; }
    // Stores a secret with these attributes in the collection.
    bool addItem(const std::map<QString, QString>& attributes, const QByteArray& secret);
    bool lock();
    bool unlock();
    bool isLocked() const;

private:
    struct BusDeleter {
        void operator()(GDBusConnection* bus) const;
    };

    std::unique_ptr<GDBusConnection, BusDeleter> m_bus;
    QByteArray m_session; // a plain-text transfer session: the password is the test's own
    QString m_path;
};

} // namespace tarnwick::testing
