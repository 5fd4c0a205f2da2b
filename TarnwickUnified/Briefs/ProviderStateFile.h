#pragma once

#include "AssistantRuntimes/BriefReadiness.h"
#include "Briefs/BriefStorageError.h"
#include "MeetingBriefs/BriefWriter.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <map>

// "state/providers.json" under the briefs folder: the last published
// readiness of each writer, so that the next start shows the last known
// state. One JSON array that alternates a writer's raw value and its
// readiness object ("claude", {…}, "codex", {…}), as a map whose keys are
// not texts is written; optional keys are left out, dates are seconds since
// 2001. Blocking: call it off the main thread or where a small file may be.
namespace tarnwick::ProviderStateFile {

using Table = std::map<BriefWriter, BriefReadiness>;

// A larger file is not read at all.
inline constexpr qint64 readLimit = 16383;

QString path(const QString& root);

Result<QByteArray, json::EncodeError> encode(const Table& table);
// An odd number of elements, a writer that is not one, a readiness that does
// not decode: the whole table fails. A writer named twice keeps the last.
Result<Table, json::DecodeError> decode(QByteArrayView data);

// The saved table; empty when there is none, when the file is larger than
// the limit, a link or not a file, or when it does not decode.
Table read(const QString& root);
// Replaces the file atomically (mode 0600); one that holds these bytes
// already, as that write leaves them, is kept.
Result<void, BriefStorageError> write(const QString& root, const Table& table);

} // namespace tarnwick::ProviderStateFile
