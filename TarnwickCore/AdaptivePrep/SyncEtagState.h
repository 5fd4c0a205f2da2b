#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <map>

namespace tarnwick {

// What the sync engine last merged from a folder: each file it merged, by
// name, to the ETag the file had then. Opaque to everything but the engine.
using SyncEtagState = std::map<QString, QString>;

namespace SyncEtagStates {

// A canonical JSON object of names to ETags.
QByteArray encode(const SyncEtagState& state);
// Unreadable bytes read as an empty state: the engine then fetches every file
// again, which costs time but loses nothing.
SyncEtagState decode(QByteArrayView bytes);

} // namespace SyncEtagStates

} // namespace tarnwick
