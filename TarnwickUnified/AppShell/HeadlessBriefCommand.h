#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include "AssistantRuntimes/BriefReadiness.h"
#include "DomainModel/Event.h"
#include "MeetingBriefs/BriefWriter.h"

#include <chrono>
#include <functional>
#include <optional>

namespace tarnwick {

class AgentProcessGroups;
class AppModel;

// "--brief-next", "--brief-probe" and "--brief-write": meeting briefs from the
// command line, over an app model that is never started and never writes the
// user's settings, so a command can run beside the open program.
namespace HeadlessBriefCommand {

enum class Command { next, probe, write };

inline constexpr auto preparationDisabledMessage =
    "Enable Meeting prep in Settings → AI Assistant to use meeting preparation.";
inline constexpr auto calendarUnavailableMessage = "Calendar access unavailable. Connect in the app first.";
// Access is there; the store took the calls and answered none in time.
inline constexpr auto storeNotAnsweringMessage = "Calendar store not answering. Try again in a minute.";
// Access is there; the store answered in a shape the program cannot read.
inline constexpr auto storeUnreadableMessage = "The calendar store gave an answer Pellmoor Calendar could not read.";
inline constexpr auto unknownOccurrenceMessage = "Choose an exact occurrence ID returned by --brief-next.";

// The command asked for: "--brief-next" wins over "--brief-probe", which wins
// over "--brief-write".
std::optional<Command> selected(const QStringList& arguments);

// How long a command waits for a calendar's first fetch from its server, as
// long as a read waits for the store, before it says the calendar is still
// being fetched.
inline constexpr std::chrono::seconds firstFetchLimit{10};

// How long a command waits for its one calendar read. The store answers in
// a second or two; one that never answers would otherwise hold the command
// for the store's own timeouts, close to a minute for each calendar.
inline constexpr std::chrono::seconds calendarReadLimit{60};

// What every command checks before it touches the calendar: meeting
// preparation is on, and the selected source allows reading. Never asks for
// access; a desktop store that was not reached within `reachLimit`, or whose
// registry left the call unanswered, is not answering.
// The refusal sentence, or none when the command may go on.
QCoro::Task<std::optional<QString>> preflight(AppModel& model, std::chrono::milliseconds reachLimit = calendarReadLimit);

// One line of standard output, without its line break; false when it could
// not be written (output closed, a pipe whose reader left, a full disk).
using Output = std::function<bool(const QString& line)>;

// The next occurrences as the listing prints them: a pretty JSON array of
// objects with "id", "start" (UTC, whole seconds) and "title", keys sorted.
QString candidatesText(const std::vector<Event>& candidates);

// A reason as a command prints it: trimmed, its line breaks (and the blanks
// around them) joined by " · ", so that a script reads one line per answer.
QString oneLine(const QString& reason);

// One line of "--brief-probe": the writer's title, ": ", the check's reason
// as one line.
QString probeLine(BriefWriter writer, const BriefReadiness& readiness);

// What a command does once the checks passed, over `model`'s brief
// feature: reads the calendars once, then lists, checks the three writers'
// connections, or prepares one occurrence and prints its Markdown. A read
// that did not end within `readLimit`, or that the store left unanswered, is
// refused as a store not answering; any other failed read as unavailable
// calendar access. An answer that could not be printed ends with 1. Gives
// the exit status; none without a command.
// A calendar still in its first fetch from a server is read again until
// its fetch ended or `fetchLimit` passed; then the command says which
// calendar is still being fetched and ends with 1.
QCoro::Task<std::optional<int>> answer(AppModel& model, QStringList arguments, Output print,
    std::chrono::milliseconds readLimit = calendarReadLimit, std::chrono::milliseconds fetchLimit = firstFetchLimit);

// The mode over the desktop calendar store and the user's settings, read-only.
// Gives the exit status once the command has answered: 1 with the refusal on
// standard output. None without a command. The agents run in `groups`, which
// must outlive the event loop: a run the answer did not wait for still ends
// after it.
QCoro::Task<std::optional<int>> run(QStringList arguments, AgentProcessGroups& groups);

} // namespace HeadlessBriefCommand

} // namespace tarnwick
