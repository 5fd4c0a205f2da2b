#pragma once

#include <QAccessible>
#include <QString>
#include <QWidget>

namespace tarnwick::testing {

// A failure as the agent runs write it: its codes first, its diagnostics last.
inline const QString codedFailure =
    QStringLiteral("[CLI_EXIT \u00b7 process] Claude stopped before it finished.\nDiagnostics: exit=1");
inline const QString codedFailureSentence = QStringLiteral("Claude stopped before it finished.");

// What a screen reader speaks of `widget` first: its name, then its description.
inline QString spokenText(QWidget& widget)
{
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(&widget);
    return spoken->text(QAccessible::Name) + QLatin1Char('\n') + spoken->text(QAccessible::Description);
}

inline bool carriesCodes(const QString& text)
{
    return text.contains(QLatin1String("CLI_EXIT")) || text.contains(QLatin1String("Diagnostics"))
        || text.contains(QLatin1String("exit=1"));
}

} // namespace tarnwick::testing
