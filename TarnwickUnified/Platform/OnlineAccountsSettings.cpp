/*
 * Looks the program up afresh on each call, so one installed or removed meanwhile is noticed, and
 * launches the very path that the lookup gave.
 */
#include "Platform/OnlineAccountsSettings.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace tarnwick {

OnlineAccountsSettings::OnlineAccountsSettings(std::optional<QString> program)
    : m_program(program.value_or(QStringLiteral("gnome-control-center")))
{
}

std::optional<QString> OnlineAccountsSettings::executable() const
{
    // A slash bypasses the PATH search: "./tool" is checked against the working directory and
    // comes back absolute.
    if (m_program.contains(QLatin1Char('/'))) {
        const QFileInfo file(m_program);
        if (file.isFile() && file.isExecutable())
            return file.absoluteFilePath();
        return std::nullopt;
    }
    const QString found = QStandardPaths::findExecutable(m_program);
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

bool OnlineAccountsSettings::open() const
{
    const auto program = executable();
    if (!program)
        return false;
    return QProcess::startDetached(*program, {QStringLiteral("online-accounts")});
}

} // namespace tarnwick
