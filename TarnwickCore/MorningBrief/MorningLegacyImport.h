#pragma once

#include "MorningBrief/MorningFailure.h"
#include "MorningBrief/MorningLegacyFile.h"
#include "Support/Enum.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <variant>
#include <vector>

// Reads a folder of run folders left by the earlier brief tool into
// historical files of one work account. The only part of the morning brief
// model that touches the file system, and it only reads.
//
// Every folder and file is opened relative to the descriptor of the folder
// above it, never by path, and never through a symbolic link: what was
// checked is what is read, even when an entry is swapped in between.
namespace tarnwick::MorningLegacyImport {

// The file-system calls of the import.
enum class FileOperation { open, status, list, read };

// A file-system call that failed, with the system's error number.
struct FileError {
    FileOperation operation = FileOperation::open;
    // Relative to the chosen folder ("." inside it), or the chosen folder as
    // given when opening it failed.
    QString path;
    int code = 0;      // errno

    QString description() const;
    bool operator==(const FileError&) const = default;
};

// Why an import failed: a refused folder (one of the import's sentences), a
// file-system failure, or a ".json" file that is not JSON.
struct Error {
    std::variant<MorningFailure, FileError, json::DecodeError> error;

    QString description() const;
    bool operator==(const Error&) const = default;
};

// Runs once the run folders are listed, before any of them is opened; it
// gets their names in reading order. Tests change the folder there.
using AfterListing = std::function<void(const QStringList& runFolders)>;

// The records of every run folder under `directory` (or of `directory`
// itself when it holds "run.json"), run folders by name and files by path.
// `account` must match each run's "identity"."work_email", ignoring case.
// The first failure ends the import and nothing is returned.
Result<std::vector<MorningLegacyFile>, Error> read(const QString& directory, const QString& profile, const QString& account,
                                                   const AfterListing& afterListing = {});

} // namespace tarnwick::MorningLegacyImport

namespace tarnwick {

template <>
struct EnumTraits<MorningLegacyImport::FileOperation> {
    using E = MorningLegacyImport::FileOperation;
    // The title is the verb of the failure's description.
    static constexpr std::array entries{
        EnumEntry<E>{E::open, "open", "open"},
        EnumEntry<E>{E::status, "status", "inspect"},
        EnumEntry<E>{E::list, "list", "list"},
        EnumEntry<E>{E::read, "read", "read"},
    };
};

} // namespace tarnwick
