/*
 * Shows what the assistant call guard holds and lets the user pause, resume and, in the full form,
 * change the run limits. The view draws from one snapshot in m_state: refresh takes a new one from
 * the guard and render puts it into the widgets. While the view is visible a timer repeats
 * refresh, and each button acts on the guard first and then refreshes, so the screen shows the
 * guard's answer rather than a guess. With a fixture or no guard, the view keeps its initial
 * snapshot and the buttons are disabled.
 */
#include "SettingsViews/AssistantGuardView.h"

#include "BriefViews/BriefChromeColors.h"
#include "SettingsViews/SettingsStyle.h"
#include "Support/DateTimeText.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <type_traits>
#include <variant>

namespace tarnwick {

namespace {

// Window lengths in seconds for counting runs; each has to match the limit it is printed beside in
// render.
constexpr double guardTenMinutesSeconds = 600;
constexpr double guardHourSeconds = 3600;
constexpr double guardDaySeconds = 86400;

const QString guardResumeText = QStringLiteral("Resume AI");
const QString guardPauseText = QStringLiteral("Pause all AI");

void setGuardButtonText(QPushButton& button, const QString& text)
{
    if (button.text() != text)
        button.setText(text);
    // The accessible name follows the text, so a screen reader hears the action that a click would
    // take now.
    button.setAccessibleName(text);
}

// Steppers show what the guard holds even when another process stored more
// than they offer.
void setGuardStepperQuietly(QSpinBox& stepper, std::int64_t value)
{
    // Without the blocker, valueChanged would set m_editingLimits, and refresh would then stop
    // following the guard as if the user had typed.
    const QSignalBlocker quiet(&stepper);
    // The clamp runs in 64 bits before the narrowing to int. With a maximum of 1000, a held value
    // of 1500 shows as 1000.
    stepper.setValue(int(std::clamp<std::int64_t>(value, stepper.minimum(), stepper.maximum())));
}

} // namespace

// Builds the widgets once; later changes only set text, values, visibility and enabled state. The
// initial snapshot is read from m_options, so m_options must be declared before m_state in the
// class. In the compact form the steppers and the save button are never made, and the other
// methods test for that.
AssistantGuardView::AssistantGuardView(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_state(m_options.initialSnapshot.value_or(LiveAssistantCallGuard::Snapshot{}))
{
    const bool full = m_options.showsLimits;
    // The timer is only set up here; showEvent starts it, so a view that is never shown does not
    // poll.
    m_poll.setInterval(pollInterval);
    m_poll.setTimerType(Qt::PreciseTimer);
    connect(&m_poll, &QTimer::timeout, this, &AssistantGuardView::refresh);

    auto* column = new QVBoxLayout(this); // owned by the view
    column->setContentsMargins(0, 0, 0, 0);
    auto* group = new SettingsGroup(QString(), this);
    group->content().setSpacing(10);
    column->addWidget(group);
    QWidget* box = &group->box();

    // 1. Header: symbol and title, then the active count and the pause button.
    auto* header = new QHBoxLayout; // owned by the group's column
    auto* symbol = new QLabel(box);
    // The symbol is drawn in device pixels and then marked with the scale: at scale 2 it is a 32
    // pixel image that takes up 16 units and stays sharp.
    const qreal scale = devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(
        TimelineSymbols::image(QStringLiteral("shield.lefthalf.filled"), int(16 * scale), SettingsStyle::primaryText()));
    pixmap.setDevicePixelRatio(scale);
    symbol->setPixmap(pixmap);
    m_title = SettingsStyle::label({}, TextStyle::headline, SettingsStyle::primaryText(), box);
    m_title->setWordWrap(false);
    m_title->setText(full ? QStringLiteral("AI safeguards") : QStringLiteral("Preparation activity"));
    m_active = SettingsStyle::label({}, TextStyle::body, SettingsStyle::secondaryText(), box);
    m_active->setWordWrap(false);
    m_pause = new QPushButton(box);
    // In a dialog, an auto-default button can be pressed by Enter, which here could pause all AI
    // by accident.
    m_pause->setAutoDefault(false);
    header->addWidget(symbol, 0, Qt::AlignVCenter);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_active, 0, Qt::AlignVCenter);
    header->addWidget(m_pause, 0, Qt::AlignVCenter);
    group->add(header);

    // 2. Status: the block and its date, or the standing sentence.
    m_block = SettingsStyle::label({}, TextStyle::body, SettingsStyle::primaryText(), box);
    m_nextRun = SettingsStyle::caption(QString(), box);
    m_noBlock = SettingsStyle::label({}, TextStyle::callout, SettingsStyle::secondaryText(), box);
    m_noBlock->setText(full ? QStringLiteral("After repeated failures, Pellmoor pauses and retries later. Limits stay "
                                             "active to prevent excessive runs.")
                            : QStringLiteral("Automatic safeguards are active. Preparation pauses after repeated "
                                             "failures and can recover later."));
    group->add(m_block);
    group->add(m_nextRun);
    group->add(m_noBlock);

    // 3. Counts of the external pool's rolling windows.
    m_counts = SettingsStyle::label({}, TextStyle::callout, full ? SettingsStyle::primaryText() : SettingsStyle::secondaryText(), box);
    group->add(m_counts);

    // 4. The limits editor and what counts, in the full form only.
    if (full) {
        group->content().addSpacing(6);
        auto* limits = new SettingsGroup(QStringLiteral("Run limits"), box);
        limits->content().setSpacing(8);
        m_tenMinutes = limitStepper(QStringLiteral("Per 10 minutes: "), 60, &limits->box());
        m_hour = limitStepper(QStringLiteral("Per hour: "), 300, &limits->box());
        m_day = limitStepper(QStringLiteral("Per 24 hours: "), 1000, &limits->box());
        m_save = new QPushButton(QStringLiteral("Save limits"), &limits->box());
        m_save->setAutoDefault(false);
        m_save->setAccessibleName(m_save->text());
        // The casts give the list a single element type. Left alignment keeps each control at its
        // own width instead of stretching it across the group.
        for (QWidget* control : {static_cast<QWidget*>(m_tenMinutes), static_cast<QWidget*>(m_hour),
                 static_cast<QWidget*>(m_day), static_cast<QWidget*>(m_save)})
            limits->content().addWidget(control, 0, Qt::AlignLeft);
        group->add(limits);
        group->add(SettingsStyle::caption(
            QStringLiteral("Repairs, retries and model-based connection checks count. One manual meeting preparation "
                           "per ten minutes can use up to four calls beyond the short-window limit; hourly and daily "
                           "limits still apply. One external run and two on-device requests can run at once. "
                           "On-device limits: 120 / 10 min, 600 / hour, 2,000 / 24 hours. Pause requests cancellation "
                           "of active work. Resuming keeps rolling counts. A CLI run may contain multiple model "
                           "requests; these are not token or spending limits."),
            box));
        connect(m_save, &QPushButton::clicked, this, &AssistantGuardView::saveLimits);
    }

    // 5. The last failure, in orange.
    m_errorLine = SettingsStyle::label({}, TextStyle::callout, BriefChromeColors::orange(SettingsStyle::windowPalette()), box);
    group->add(m_errorLine);

    connect(m_pause, &QPushButton::clicked, this, &AssistantGuardView::togglePause);

    // The steppers start from the initial snapshot, or from the default policy without one. The
    // guard itself is first asked when the view is shown, and a fixture keeps these values.
    if (full) {
        const AssistantCallLimits& limits = m_state.policy.externalLimits;
        setGuardStepperQuietly(*m_tenMinutes, limits.tenMinutes);
        setGuardStepperQuietly(*m_hour, limits.hour);
        setGuardStepperQuietly(*m_day, limits.day);
    }
    render();
}

// Makes one limit field from 1 to maximum, so a limit of zero cannot be entered.
QSpinBox* AssistantGuardView::limitStepper(const QString& prefix, int maximum, QWidget* parent)
{
    auto* stepper = new QSpinBox(parent); // owned by the limits group
    stepper->setRange(1, maximum);
    stepper->setSingleStep(1);
    stepper->setPrefix(prefix);
    // Typed digits count once the field commits them, not one by one.
    stepper->setKeyboardTracking(false);
    // Drops the colon and space at the end of the prefix: "Per hour: " is announced as "Per hour".
    stepper->setAccessibleName(prefix.chopped(2));
    // Connected last on purpose: setRange has already lifted the spin box from its default 0 to 1,
    // and that change must not count as an edit. From the first real edit, refresh leaves all
    // three steppers alone until a save succeeds.
    connect(stepper, &QSpinBox::valueChanged, this, [this] { m_editingLimits = true; });
    return stepper;
}

// A stop after failures counts like a pause by the user, so the button offers to resume in both
// cases.
bool AssistantGuardView::isStopped() const { return m_state.policy.paused || !m_state.policy.failureStops.empty(); }

// The one gate to the guard: null for a fixture, even if a guard was given, and null when there is
// none. Callers must test the result before they use it.
LiveAssistantCallGuard* AssistantGuardView::readableGuard() const
{
    return m_options.isFixture ? nullptr : m_options.guard.get();
}

// Without a readable guard the old state is simply drawn again. The steppers are made together, so
// testing m_tenMinutes answers for all three.
void AssistantGuardView::refresh()
{
    // 1. The guard's present state.
    LiveAssistantCallGuard* guard = readableGuard();
    if (guard)
        m_state = guard->snapshot();

    // 2. The steppers follow the guard unless the user is editing them.
    if (guard && m_tenMinutes && !m_editingLimits) {
        const AssistantCallLimits& limits = m_state.policy.externalLimits;
        setGuardStepperQuietly(*m_tenMinutes, limits.tenMinutes);
        setGuardStepperQuietly(*m_hour, limits.hour);
        setGuardStepperQuietly(*m_day, limits.day);
    }
    render();
}

// The choice rests on the last snapshot, not a new one, so the click does what the button's label
// said even if the guard has changed since the last poll.
void AssistantGuardView::togglePause()
{
    LiveAssistantCallGuard* guard = readableGuard();
    if (!guard)
        return;
    // 1. Decided from what the view shows now.
    const Result<void, AssistantCallBlock> done = isStopped() ? guard->resume() : guard->pause();
    // 2. The outcome, then what the guard holds now whichever it was.
    if (done)
        m_error.reset();
    else
        m_error = done.error().errorDescription();
    refresh();
}

void AssistantGuardView::saveLimits()
{
    LiveAssistantCallGuard* guard = readableGuard();
    // The compact form has no steppers to read, so there is nothing to save.
    if (!guard || !m_tenMinutes)
        return;
    // 1. The limits as the steppers show them.
    const AssistantCallLimits limits{m_tenMinutes->value(), m_hour->value(), m_day->value()};
    // 2. Only the external pool's limits change.
    const auto saved = guard->updateLimits(limits);
    // 3. A success ends editing; a failure keeps the user's values.
    if (saved) {
        m_error.reset();
        // Has to be cleared before the refresh below, which then loads the steppers from the guard
        // again. After a failure the flag is left as it was, so edited values survive that
        // refresh.
        m_editingLimits = false;
    } else {
        // The error is one of several types. The constexpr branch keeps message() from being
        // compiled for a call block, and both branches must return the same type because
        // std::visit requires it.
        m_error = std::visit([](const auto& error) {
            if constexpr (std::is_same_v<std::decay_t<decltype(error)>, AssistantCallBlock>)
                return error.errorDescription();
            else
                return error.message();
        }, saved.error());
    }
    // 4. What the guard holds now, in every case.
    refresh();
}

// Draws m_state and m_error without taking a new snapshot, so the constructor can call it before
// the guard has been asked anything.
void AssistantGuardView::render()
{
    const AssistantCallPolicy& policy = m_state.policy;
    const bool canAsk = readableGuard() != nullptr;

    SettingsStyle::setText(*m_active, QStringLiteral("%1 active").arg(qlonglong(m_state.activeCount)));
    setGuardButtonText(*m_pause, isStopped() ? guardResumeText : guardPauseText);
    m_pause->setEnabled(canAsk);

    // Only one block is shown, and the external one wins: if both pools are blocked, the local
    // block appears once the external one is gone.
    const std::optional<AssistantCallBlock> shown = m_state.externalBlock ? m_state.externalBlock : m_state.localBlock;
    if (shown) {
        SettingsStyle::setText(*m_block, shown->errorDescription());
        if (shown->until)
            SettingsStyle::setText(*m_nextRun, QStringLiteral("Next eligible run: ")
                    + DateTimeText::mediumDateShortTime(*shown->until, QTimeZone::systemTimeZone(), QLocale()));
    }
    m_block->setVisible(shown.has_value());
    // A block without an end time is shown without a date. The label may still hold the date of an
    // earlier block, so it has to be hidden here.
    m_nextRun->setVisible(shown && shown->until);
    m_noBlock->setVisible(!shown);

    // Counted against the present windows, however old the snapshot is.
    const Instant now = m_options.now();
    const auto count = [&](double seconds) { return qlonglong(policy.count(AssistantCallPool::external, seconds, now)); };
    if (m_options.showsLimits) {
        const AssistantCallLimits& limits = policy.externalLimits;
        // Each arg call fills the lowest marker still left, so counts and limits must alternate in
        // this order: 3 runs against a limit of 60 give "3 / 60 in 10 min".
        SettingsStyle::setText(*m_counts, QStringLiteral("Claude / Codex: %1 / %2 in 10 min \u00b7 %3 / %4 in 1 hour \u00b7 "
                                                         "%5 / %6 in 24 hours")
                                              .arg(count(guardTenMinutesSeconds))
                                              .arg(qlonglong(limits.tenMinutes))
                                              .arg(count(guardHourSeconds))
                                              .arg(qlonglong(limits.hour))
                                              .arg(count(guardDaySeconds))
                                              .arg(qlonglong(limits.day)));
    } else {
        // The compact form gives the day's count without its limit. Only exactly 1 takes the
        // singular, so zero reads "0 assistant runs".
        const qlonglong runs = count(guardDaySeconds);
        SettingsStyle::setText(*m_counts, runs == 1 ? QStringLiteral("1 assistant run in the last 24 hours")
                                                    : QStringLiteral("%1 assistant runs in the last 24 hours").arg(runs));
    }
    // The save button exists only in the full form. It is enabled even with no edits pending, as
    // long as there is a guard to ask.
    if (m_save)
        m_save->setEnabled(canAsk);

    if (m_error)
        SettingsStyle::setText(*m_errorLine, *m_error);
    // Hiding the line is enough to withdraw an error; its old text stays in the label until the
    // next failure replaces it.
    m_errorLine->setVisible(m_error.has_value());
}

void AssistantGuardView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A fixture's state cannot change, so it needs neither a new snapshot nor the timer.
    if (!readableGuard())
        return;
    // The timer first fires after a full interval, so this call replaces whatever went stale while
    // the view was hidden. Starting a timer that already runs only restarts it.
    refresh();
    m_poll.start();
}

// Stops the polling while nobody can see the result. Unsaved limits and the last error are kept
// for the next time the view is shown.
void AssistantGuardView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_poll.stop();
}

} // namespace tarnwick
