#pragma once

#include "AssistantRuntimes/AgentEnvironment.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/ContextProfile.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace tarnwick {

// A file-system call of the audit that failed for a reason other than the
// file being absent, with the system's error number.
struct SettingsFileError {
    enum class Operation { status, open, read, resolve };
    Operation operation = Operation::status;
    QString path;
    int code = 0; // errno

    QString description() const;
    bool operator==(const SettingsFileError&) const = default;
};

// Why an audit refused a profile: one of the preparation failures, or a file
// that could not be examined or a Claude settings file that is not JSON,
// passed on with its own description.
struct NativeProfileAuditFailure {
    std::variant<AgentPrepFailure, SettingsFileError, json::DecodeError> error;

    // The preparation failure, when the audit refused with one.
    std::optional<AgentPrepFailure> prepFailure() const;
    // The user's sentence: the failure's message or the passed-on error's.
    QString description() const;
    bool operator==(const NativeProfileAuditFailure&) const = default;
};

// Inspects every settings file the profile's agent would read (its
// configuration folder, the user's, the administrator's and those of the
// work folder and every folder above it) and refuses content it cannot vouch
// for. Files are examined without following links and read at most once, from
// the descriptor that was checked. Reads only; blocks for the reads, so
// callers run it off the main thread.
namespace NativeProfileAudit {

// At most this many bytes of one settings file are read.
inline constexpr qint64 settingsFileLimit = 524288;

// The fingerprint: 64 lowercase hexadecimal digits of SHA-256 over the
// profile's binding, the identity (path, size, modification time) of every
// audited file, the sources, the reviewed inventory and the executable's
// modification time. A profile stores it when reviewed; a different value
// later means the configuration changed. `environment` is the one the agent
// will run with; `managedPaths` replaces the administrator's files (tests).
Result<QString, NativeProfileAuditFailure> audit(const ContextProfile& profile, const AgentEnvironmentMap& environment,
                                                 const std::optional<QStringList>& managedPaths = std::nullopt);

} // namespace NativeProfileAudit

} // namespace tarnwick
