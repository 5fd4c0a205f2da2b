#pragma once

#include "MorningBrief/MorningContentSnapshot.h"

#include <QString>

#include <optional>
#include <vector>

namespace tarnwick {

// The controls the morning surface offers beside its state and notice texts.
enum class MorningSurfaceControl { progress, cancel, retry, prepareBrief, meetingPrepSettings, calendarSettings, cancelRetry, details };

// The visible title of a control; empty for the progress indicator.
QString morningControlTitle(MorningSurfaceControl control);

// What decides the surface's texts: the snapshot's kind, the feature's
// published state and whether an assistant may prepare a brief.
struct MorningSurfaceFacts {
    bool placeholder = false;
    bool today = true; // the snapshot is the brief of today's delivery
    bool busy = false;
    QString message;
    std::optional<QString> failureDetails;
    bool ready = false; // briefs are on and the command-line assistants allowed
    bool recoveryPending = false;
    // The failure is about which calendars are chosen, which only the
    // calendar settings can change.
    bool calendarChoice = false;

    bool failed() const { return failureDetails.has_value(); }
};

// The header, footer, state block and notice row texts as functions of the
// facts. Times come in already formatted, so this stays free of clocks.
namespace MorningSurfaceText {

// The failure message the state block shows before "See Details" takes over.
inline constexpr qsizetype messageLimit = 420;

QString headerStatus(const MorningSurfaceFacts& facts, const QString& generatedLabel);
QString footerText(const MorningSurfaceFacts& facts, const QString& cutoffLabel);

QString stateTitle(const MorningSurfaceFacts& facts);
QString stateBody(const MorningSurfaceFacts& facts);
std::vector<MorningSurfaceControl> stateControls(const MorningSurfaceFacts& facts);

// Only above a real brief: while busy, after a failure, or when it is not
// today's.
bool showsNotice(const MorningSurfaceFacts& facts);
QString noticeText(const MorningSurfaceFacts& facts);
// The notice is drawn in the failure colour.
bool noticeIsFailure(const MorningSurfaceFacts& facts);
std::vector<MorningSurfaceControl> noticeControls(const MorningSurfaceFacts& facts);

// At most `messageLimit` characters, with a pointer to the details when cut.
QString shortenedMessage(const QString& message);

QString greeting(const std::optional<QString>& name);
// The date line of a brief that is not today's.
QString savedBriefLine(const MorningContentSnapshot& snapshot);
// "01", "02", ... for the position counted from 1.
QString priorityNumber(int position);

} // namespace MorningSurfaceText

} // namespace tarnwick
