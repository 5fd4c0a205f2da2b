#pragma once

#include "Platform/PrivateFiles.h"
#include "Support/AppStorageNamespace.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace tarnwick {

// Why the login item could not be added or removed.
struct LoginItemError {
    // The program's path holds a control character, which a desktop entry
    // cannot carry; or the entry's file could not be written or removed.
    std::variant<QString, PrivateFiles::FileError> reason;

    QString description() const;
    bool operator==(const LoginItemError&) const = default;
};

// The application as a login item of the desktop: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<app id>.desktop, that starts the program when
// the user logs in. The entry is written privately and atomically; removing
// it is the whole of disabling. Main thread.
class SMAppService {
public:
    // `notFound`: the entry's place could not be read (a link or a folder
    // where the file should be). `requiresApproval`: the entry is there but
    // the user turned it off in the desktop's startup settings.
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    SMAppService(QString entryPath, QString program);

    // The main application's entry, named after the storage namespace
    // ("pellmoor-calendar" without one), starting `program` (by default the
    // pellmoor-calendar beside this executable).
    static SMAppService mainApp(std::optional<QString> program = std::nullopt,
        const BuildIdentity& build = BuildIdentity::compiled());

    Result<void, LoginItemError> enable();
    Result<void, LoginItemError> disable();
    Status status() const;

    // Enables or disables, then says what the desktop now holds, in the
    // words the settings show: the message follows the status read back,
    // not the request.
    QString setLaunchAtLogin(bool launch);
    static QString message(Status status);

    const QString& entryPath() const { return m_entryPath; }

    // The entry's text, or none when the program's path cannot be written.
    static std::optional<QByteArray> entryText(const QString& program);
    // The program as the one argument of an Exec key, quoted and escaped as
    // desktop entries require (quotes, escapes and doubled percent signs).
    static std::optional<QString> execArgument(const QString& program);

private:
    QString m_entryPath;
    QString m_program;
};

} // namespace tarnwick
