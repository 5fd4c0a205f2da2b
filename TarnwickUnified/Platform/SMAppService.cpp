/*
 * Starts the program at login through a desktop entry in the autostart folder; that file is the
 * only record of the setting. `enable` replaces it with text built by `entryText` and
 * `execArgument`, `disable` removes it, and `status` reads it back each time, so a change made by
 * a desktop's own settings shows up. `setLaunchAtLogin` ties them together and reports what the
 * file says afterwards, not what was asked for.
 */
#include "Platform/SMAppService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace tarnwick {

namespace {

// In bytes, 65536; `status` reports a larger entry as `notFound`.
constexpr qint64 entryLimit = 64 * 1024;

QString configHome()
{
    // A relative value is passed over, as the XDG base directory rules ask; it would change
    // meaning with the working directory.
    const QString value = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.config"));
}

bool hasControlCharacter(const QString& text)
{
    // A newline in the path would end the Exec line and let the rest be read as further keys.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// Characters that make an Exec argument need quotes.
bool isReserved(QChar c)
{
    return QStringLiteral(" \t\n\"'\\><~|&;$*?#()`").contains(c);
}

// The [Desktop Entry] keys that turn an entry off.
bool turnedOff(const QByteArray& text)
{
    bool inEntry = false;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            // Keys count only inside this group; any other header, such as one for a desktop
            // action, switches the search off again.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return true;
    }
    return false;
}

} // namespace

QString LoginItemError::description() const
{
    if (const auto* file = std::get_if<PrivateFiles::FileError>(&reason))
        return file->description();
    return QStringLiteral("The program's path %1 cannot be written in a desktop entry.").arg(std::get<QString>(reason));
}

SMAppService::SMAppService(QString entryPath, QString program)
    : m_entryPath(std::move(entryPath))
    , m_program(std::move(program))
{
}

SMAppService SMAppService::mainApp(std::optional<QString> program, const BuildIdentity& build)
{
    const QString id = AppStorageNamespace::current(build).value_or(QStringLiteral("pellmoor-calendar"));
    // The argument of `value_or` is computed even when `program` is given, so the QCoreApplication
    // should exist before this call.
    return SMAppService(configHome() + QStringLiteral("/autostart/") + id + QStringLiteral(".desktop"),
        program.value_or(QCoreApplication::applicationDirPath() + QStringLiteral("/pellmoor-calendar")));
}

std::optional<QString> SMAppService::execArgument(const QString& program)
{
    if (program.isEmpty() || hasControlCharacter(program))
        return std::nullopt;
    QString argument;
    if (std::any_of(program.begin(), program.end(), isReserved)) {
        // Inside quotes, these four need a backslash.
        argument += QLatin1Char('"');
        for (const QChar c : program) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                argument += QLatin1Char('\\');
            argument += c;
        }
        argument += QLatin1Char('"');
    } else {
        argument = program;
    }
    // A literal percent sign would start a field code.
    argument.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // The value is a string, whose own escaping is undone before the quoting
    // is read: every backslash is written twice.
    argument.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // Traced: /opt/a$b is quoted as "/opt/a\$b" and leaves as "/opt/a\\$b"; a backslash in the
    // path itself ends up as four. The doubling has to come last, or the backslashes added by the
    // quoting would be missed.
    return argument;
}

std::optional<QByteArray> SMAppService::entryText(const QString& program)
{
    const auto exec = execArgument(program);
    if (!exec)
        return std::nullopt;
    // The argument goes in with a single `arg`; a second one chained after it would also scan the
    // inserted path for place markers.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Pellmoor Calendar\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(*exec)
        .toUtf8();
}

Result<void, LoginItemError> SMAppService::enable()
{
    const auto text = entryText(m_program);
    // Checked before any write, so an unusable path leaves an existing entry as it was.
    if (!text)
        return Failure{LoginItemError{m_program}};
    if (auto written = PrivateFiles::writeAtomically(m_entryPath, *text); !written)
        return Failure{LoginItemError{written.error()}};
    return Success{};
}

Result<void, LoginItemError> SMAppService::disable()
{
    // A link in the entry's place is removed, never followed.
    if (::unlink(QFile::encodeName(m_entryPath).constData()) != 0 && errno != ENOENT) {
        // Saved first, because building the error may change errno. ENOENT never gets here: an
        // entry already gone counts as disabled.
        const int code = errno;
        return Failure{LoginItemError{PrivateFiles::FileError{
            .kind = PrivateFiles::FileError::Kind::system, .path = m_entryPath, .code = code}}};
    }
    return Success{};
}

SMAppService::Status SMAppService::status() const
{
    // A failed read, as for a link or an oversized file, is kept apart from a missing file, which
    // succeeds with no bytes. The Exec line is not compared with `m_program`; the switch keys
    // alone decide.
    const auto read = PrivateFiles::read(m_entryPath, entryLimit);
    if (!read)
        return Status::notFound;
    if (!read.value())
        return Status::notRegistered;
    return turnedOff(*read.value()) ? Status::requiresApproval : Status::enabled;
}

QString SMAppService::message(Status status)
{
    switch (status) {
    case Status::enabled:
        return QStringLiteral("Launch at login enabled");
    case Status::requiresApproval:
        return QStringLiteral("Approval required in your desktop's Startup Applications settings");
    case Status::notRegistered:
    case Status::notFound:
        break;
    }
    return QStringLiteral("Launch at login disabled");
}

QString SMAppService::setLaunchAtLogin(bool launch)
{
    // Enabling rewrites the whole entry, so a Hidden=true left in it is gone afterwards.
    const auto done = launch ? enable() : disable();
    if (!done)
        return QStringLiteral("Login registration failed: ") + done.error().description();
    return message(status());
}

} // namespace tarnwick
