#pragma once

#include "PreparationContract/ReviewedAgentSources.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>

namespace tarnwick::ReviewedInventoryFile {

// The most a reviewed inventory file may hold.
inline constexpr qint64 sizeLimit = 131072;

// Why a chosen file was not read as an inventory.
enum class Refusal {
    invalid,  // not a regular file, unreadable, or not an inventory
    overflow, // larger than `sizeLimit`
};

// The stage sentence the settings show for a refusal.
QString message(Refusal refusal);

// The bytes of the file at `path`, links followed. Only a regular file is
// read, and never more than one byte past the limit: a FIFO or a device is
// refused at once instead of blocking the main thread or reading forever.
Result<QByteArray, Refusal> read(const QString& path);

// `read`, then decoded; a document that does not decode is `invalid`.
Result<ReviewedAgentSources, Refusal> load(const QString& path);

} // namespace tarnwick::ReviewedInventoryFile
