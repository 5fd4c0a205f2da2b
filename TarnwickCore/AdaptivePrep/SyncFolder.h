#pragma once

#include "Support/Result.h"

#include <QString>
#include <QUrl>

namespace tarnwick {

enum class SyncFolderError {
    notAnAddress, // not an absolute web address with a host
    insecure,     // not https, and not http to this machine
    extraParts,   // a user name, password, query or fragment
    noLogin,      // the login is empty or blank
};

// The WebDAV folder a user syncs through, with the login that opens it. Each
// partition is a zone below it: a folder holding "zone.json" and one
// "‹UUID›.prep" file per record.
struct SyncFolder {
    // Scheme and host lower-case, no port where it is the scheme's default,
    // the path ending in exactly one "/", and nothing else: the password
    // lives in the keyring, never in the address.
    QUrl address;
    QString login; // trimmed, never blank

    bool operator==(const SyncFolder&) const = default;

    // Only https travels beyond this machine; plain http is allowed to a
    // loopback host, where nothing crosses a network.
    static Result<SyncFolder, SyncFolderError> make(const QString& addressText, const QString& login);

    // "ana@https://dav.example.org/remote.php/dav/files/ana/Pellmoor/": one
    // account per login and folder, so two folders on one server differ.
    QString accountID() const;
    // "ana@dav.example.org": the password belongs to the login on the host.
    QString keyringAccount() const;

    QUrl zone(const QString& partition) const;                         // address + partition + "/"
    QUrl manifest(const QString& partition) const;                     // the zone's "zone.json"
    QUrl record(const QString& partition, const QString& name) const; // the zone's "‹name›.prep"

    // Scheme, host and port (the default one where none is written) equal:
    // where the login's password may be sent.
    bool sameOrigin(const QUrl& url) const;

    static QString describe(SyncFolderError error);
};

} // namespace tarnwick
