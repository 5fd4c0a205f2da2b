#pragma once

#include "Support/Result.h"

#include <QByteArrayView>
#include <QString>
#include <QUrl>

namespace tarnwick {

enum class SyncFolderError {
    notAnAddress, // not an absolute web address with a host
    insecure,     // not https, and not http to a loopback address or "localhost"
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
    // loopback address written as one, or "localhost", where nothing crosses
    // a network.
    static Result<SyncFolder, SyncFolderError> make(const QString& addressText, const QString& login);

    // The login with the salt its zone was made with: the folder's own
    // identity, so every spelling of its address is one account, and
    // another folder (a zone made elsewhere) is another.
    QString accountID(QByteArrayView zoneSalt) const;
    // "ana@https://dav.example.org/remote.php/dav/files/ana/Pellmoor/": the
    // identity earlier versions gave the folder, as its address was typed.
    QString spelledAccountID() const;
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
