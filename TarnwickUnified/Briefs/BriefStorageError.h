#pragma once

#include "MeetingBriefs/BriefDocument.h"
#include "MeetingBriefs/BriefError.h"
#include "Platform/PrivateFiles.h"
#include "Support/Json.h"

#include <QString>

#include <variant>

namespace tarnwick {

// Why a briefs folder operation failed: the brief error it is (`badOutput`,
// `storage`, `contextChanged`, `cancelled`), a file-system error passed on as
// it came, or a brief or run record that would not read or encode.
using BriefStorageError = std::variant<BriefError, PrivateFiles::FileError, json::DecodeError, json::EncodeError>;

// The one sentence shown for the error.
QString describe(const BriefStorageError& error);

// The brief error a run records for it: its own case, else `storage`.
BriefError briefError(const BriefStorageError& error);

// A brief document's read or write error as the storage reports it.
BriefStorageError storageError(const BriefDocument::ReadError& error);
BriefStorageError storageError(const BriefDocument::WriteError& error);

} // namespace tarnwick
