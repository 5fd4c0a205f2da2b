/*
 * Chooses the wording and the controls of the morning surface from one set of facts, without
 * keeping state. The placeholder flag picks the header and footer wording and suppresses the
 * notice row. In the state block's title and body a running preparation outranks an earlier
 * failure, so the order of the tests matters. Control lists are built in display order, main
 * action first and details last.
 */
#include "MorningBrief/MorningSurfaceText.h"

#include <array>
#include <utility>

namespace tarnwick {

namespace {

constexpr std::array<std::pair<MorningSurfaceControl, const char*>, 8> controlTitles{{
    {MorningSurfaceControl::progress, ""},
    {MorningSurfaceControl::cancel, "Cancel"},
    {MorningSurfaceControl::retry, "Retry"},
    {MorningSurfaceControl::prepareBrief, "Prepare brief"},
    {MorningSurfaceControl::meetingPrepSettings, "Meeting prep settings"},
    {MorningSurfaceControl::calendarSettings, "Calendar settings"},
    {MorningSurfaceControl::cancelRetry, "Cancel retry"},
    {MorningSurfaceControl::details, "Details"},
}};

} // namespace

QString morningControlTitle(MorningSurfaceControl control)
{
    for (const auto& [key, title] : controlTitles)
        if (key == control)
            return QString::fromUtf8(title);
    // Reached only by a control without a row in the table; its title is then as empty as that of
    // progress.
    return {};
}

namespace MorningSurfaceText {

QString headerStatus(const MorningSurfaceFacts& facts, const QString& generatedLabel)
{
    if (!facts.placeholder)
        return QStringLiteral("Updated ") + generatedLabel;
    return facts.busy ? QStringLiteral("Preparing…") : QStringLiteral("Not prepared");
}

QString footerText(const MorningSurfaceFacts& facts, const QString& cutoffLabel)
{
    return facts.placeholder ? QStringLiteral("Your calendar is available") : QStringLiteral("Evidence as of ") + cutoffLabel;
}

QString stateTitle(const MorningSurfaceFacts& facts)
{
    // Busy is tested first because a failure can still be recorded while a new run is going.
    if (facts.busy)
        return QStringLiteral("Preparing your brief…");
    if (facts.failed())
        return QStringLiteral("Couldn’t prepare your brief.");
    return QStringLiteral("Your morning brief is not ready yet.");
}

QString stateBody(const MorningSurfaceFacts& facts)
{
    if (facts.busy)
        return facts.message;
    // Only the failure text is cut here; the busy message above is returned whole.
    if (facts.failed())
        return shortenedMessage(facts.message);
    return QStringLiteral("Prepare a source-backed brief with your selected assistant.");
}

std::vector<MorningSurfaceControl> stateControls(const MorningSurfaceFacts& facts)
{
    using Control = MorningSurfaceControl;
    std::vector<Control> controls;
    if (facts.busy)
        controls = {Control::progress, Control::cancel};
    else if (facts.ready)
        controls = {facts.failed() ? Control::retry : Control::prepareBrief};
    else
        controls = {Control::meetingPrepSettings};
    // Needs an idle surface, unlike the two additions below. Ready, failed and calendarChoice give
    // retry, calendarSettings, details; busy and failed give progress, cancel, details.
    if (!facts.busy && facts.failed() && facts.calendarChoice)
        controls.push_back(Control::calendarSettings);
    // The state block offers these whether or not a run is going.
    if (facts.recoveryPending)
        controls.push_back(Control::cancelRetry);
    if (facts.failed())
        controls.push_back(Control::details);
    return controls;
}

bool showsNotice(const MorningSurfaceFacts& facts)
{
    // Today's brief with no run and no failure shows no notice.
    return !facts.placeholder && (facts.busy || facts.failed() || !facts.today);
}

QString noticeText(const MorningSurfaceFacts& facts)
{
    if (facts.busy || facts.failed())
        return facts.message;
    // Relies on showsNotice being true: with neither a run nor a failure, that leaves only a brief
    // that is not today's.
    return QStringLiteral("This saved brief is out of date. Refresh to prepare today’s brief.");
}

bool noticeIsFailure(const MorningSurfaceFacts& facts) { return facts.failed(); }

std::vector<MorningSurfaceControl> noticeControls(const MorningSurfaceFacts& facts)
{
    using Control = MorningSurfaceControl;
    // While a run goes the row offers nothing but stopping it.
    if (facts.busy)
        return {Control::cancel};
    // Retry is offered here even without a failure, since an outdated brief also needs a new run.
    std::vector<Control> controls{facts.ready ? Control::retry : Control::meetingPrepSettings};
    if (facts.failed() && facts.calendarChoice)
        controls.push_back(Control::calendarSettings);
    if (facts.recoveryPending)
        controls.push_back(Control::cancelRetry);
    if (facts.failed())
        controls.push_back(Control::details);
    return controls;
}

QString shortenedMessage(const QString& message)
{
    // The limit counts UTF-16 units and excludes the suffix: 420 units pass unchanged, while 421
    // become the first 420 plus 14 for the pointer, 434 in all.
    if (message.size() <= messageLimit)
        return message;
    return message.left(messageLimit) + QStringLiteral("… See Details.");
}

QString greeting(const std::optional<QString>& name)
{
    return name ? QStringLiteral("Good morning, ") + *name + QLatin1Char('.') : QStringLiteral("Good morning.");
}

QString savedBriefLine(const MorningContentSnapshot& snapshot)
{
    // Falls back to the snapshot's notice when it has no target date.
    return QStringLiteral("Saved brief · ") + snapshot.targetDate.value_or(snapshot.notice);
}

// Two digits are a minimum width: 7 gives "07" and 100 stays "100".
QString priorityNumber(int position) { return QString::asprintf("%02d", position); }

} // namespace MorningSurfaceText

} // namespace tarnwick
