#pragma once

#include "Support/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUuid>

namespace tarnwick {

// The scrypt parameters that turn the sync passphrase into the zone's key.
// Only these bounds are accepted from a folder: a smaller cost would weaken
// the key, a larger one would let whoever writes the folder stall this
// machine.
struct SyncKdfParameters {
    quint64 n = quint64(1) << 17; // a power of two in 2^15..2^20
    int r = 8;                    // exactly 8
    int p = 1;                    // exactly 1
    QByteArray salt;              // raw bytes, 16..64 of them

    bool operator==(const SyncKdfParameters&) const = default;

    bool acceptable() const;
};

// What a file of the sync folder fails on when it is read.
enum class SyncFileError {
    malformed,   // not the shape this program writes
    unsupported, // another schema version
    outOfRange,  // key derivation parameters outside the accepted bounds
};

// A zone's "zone.json": the epoch its records belong to and how its key is
// derived. `check` seals `checkText` under that key, so a wrong passphrase is
// told apart from damaged records before any of them is opened.
struct SyncZoneManifest {
    QByteArray check; // raw bytes of a sealed box, never empty
    QUuid epoch;      // never null
    SyncKdfParameters kdf;

    bool operator==(const SyncZoneManifest&) const = default;

    static constexpr int schemaVersion = 2;
    static constexpr auto checkText = "pellmoor-sync-check";
    static constexpr auto fileName = "zone.json";
    // Far above any manifest; a larger file is refused unread.
    static constexpr qsizetype maximumBytes = 65536;

    // Canonical JSON: {"check": Base64, "epoch": upper-case UUID text,
    // "kdf": {"N": n, "p": p, "r": r, "salt": Base64}, "schemaVersion": 2}.
    QByteArray encoded() const;

    // Exactly that shape, no key more. A schema version other than 2 is
    // `unsupported` whatever else the file holds. N, r and p are read as
    // written integers: a fraction or exponent is `malformed`, a negative
    // or too large one `outOfRange`, never wrapped into range.
    static Result<SyncZoneManifest, SyncFileError> decode(QByteArrayView bytes);

    // "‹partition›:‹EPOCH›:check:2": binds the check to its zone and epoch.
    static QByteArray checkAdditionalData(const QString& partition, const QUuid& epoch);
};

} // namespace tarnwick
