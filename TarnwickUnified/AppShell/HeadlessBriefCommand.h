#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

class AppModel;

// "--brief-next", "--brief-probe" and "--brief-write": meeting briefs from the
// command line, over an app model that is never started and never writes the
// user's settings, so a command can run beside the open program.
namespace HeadlessBriefCommand {

enum class Command { next, probe, write };

inline constexpr auto preparationDisabledMessage =
    "Enable Meeting prep in Settings → AI Assistant to use meeting preparation.";
inline constexpr auto calendarUnavailableMessage = "Calendar access unavailable. Connect in the app first.";

// The command asked for: "--brief-next" wins over "--brief-probe", which wins
// over "--brief-write".
std::optional<Command> selected(const QStringList& arguments);

// What every command checks before it touches the calendar: meeting
// preparation is on, and the selected source allows reading. Never asks for
// access; the refusal sentence, or none when the command may go on.
QCoro::Task<std::optional<QString>> preflight(AppModel& model);

// The mode over the desktop calendar store and the user's settings, read-only.
// Gives the exit status once the command has answered: 1 with the refusal on
// standard output. None when the checks passed and the rest of the command
// (which needs the brief feature) has nothing to run yet.
QCoro::Task<std::optional<int>> run(QStringList arguments);

} // namespace HeadlessBriefCommand

} // namespace tarnwick
