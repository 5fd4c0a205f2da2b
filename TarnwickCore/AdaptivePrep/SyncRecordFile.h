#pragma once

#include "AdaptivePrep/SyncRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// One record as a file of a sync zone: "‹UUID›.prep", holding a sealed box
// whose plaintext is the record in canonical JSON.
namespace tarnwick::SyncRecordFile {

// A record's payload of 1 MiB as Base64, sealed, with room to spare; a larger
// file is refused unread.
inline constexpr qsizetype maximumFileBytes = 1572864;

// {"payload": Base64, "recordType": type, "schemaVersion": the record's, 2
// for every record this program makes}, keys sorted; none for a record
// without a payload, which has nothing to sync.
std::optional<QByteArray> plaintext(const SyncRecord& record);

// The record an opened file holds, named by its file. A plaintext of any
// other shape reads as a record with no type, schema version 0 and no
// payload, which `SyncRecord::envelope()` reports corrupt: a damaged file is
// reported with the record it stands for, not dropped.
SyncRecord read(const QString& name, QByteArrayView plaintext);

// "‹partition›:‹name›:2": binds a sealed file to its zone and name, so a file
// copied or renamed within the folder does not open.
QByteArray additionalData(const QString& partition, const QString& name);

// The record name of a file: its UUID in upper-case 8-4-4-4-12 form, the
// only form this program writes. None for any other file of the zone.
std::optional<QString> recordName(QStringView fileName);

QString fileName(const QString& name); // "‹name›.prep"

} // namespace tarnwick::SyncRecordFile
