#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include "AssistantRuntimes/BriefReadiness.h"
#include "DomainModel/Event.h"
#include "MeetingBriefs/BriefWriter.h"

#include <functional>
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
inline constexpr auto unknownOccurrenceMessage = "Choose an exact occurrence ID returned by --brief-next.";

// The command asked for: "--brief-next" wins over "--brief-probe", which wins
// over "--brief-write".
std::optional<Command> selected(const QStringList& arguments);

// What every command checks before it touches the calendar: meeting
// preparation is on, and the selected source allows reading. Never asks for
// access; the refusal sentence, or none when the command may go on.
QCoro::Task<std::optional<QString>> preflight(AppModel& model);

// One line of standard output, without its line break.
using Output = std::function<void(const QString& line)>;

// The next occurrences as the listing prints them: a pretty JSON array of
// objects with "id", "start" (UTC, whole seconds) and "title", keys sorted.
QString candidatesText(const std::vector<Event>& candidates);

// One line of "--brief-probe": the writer's title, ": ", the check's reason.
QString probeLine(BriefWriter writer, const BriefReadiness& readiness);

// What a command does once the checks passed, over `model`'s brief
// feature: reads the calendars once, then lists, checks the three writers'
// connections, or prepares one occurrence and prints its Markdown. Gives the
// exit status; none without a command.
QCoro::Task<std::optional<int>> answer(AppModel& model, QStringList arguments, Output print);

// The mode over the desktop calendar store and the user's settings, read-only.
// Gives the exit status once the command has answered: 1 with the refusal on
// standard output. None without a command.
QCoro::Task<std::optional<int>> run(QStringList arguments);

} // namespace HeadlessBriefCommand

} // namespace tarnwick
