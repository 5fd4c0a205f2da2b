/*
 * Shows how far the preparation of the brief has come, as a full block or as a slim notice, with
 * buttons for the next steps. Both widgets turn a MorningSurfaceFacts value into text and a set of
 * controls through MorningSurfaceText, and hand the set to a MorningControlRow. That row builds
 * its buttons once and then just shows or hides them. A click comes back out as the row's pressed
 * signal, so an owner connects to controls() and carries out the step itself.
 */
#include "PrepViews/MorningStateBlock.h"

#include "PrepViews/MorningSurfaceStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick {

namespace {

// Sets the buttons' order from left to right, whatever order showControls is given. The progress
// control is absent because a bar stands for it; a control added to the enum needs a place here to
// get a button.
constexpr MorningSurfaceControl buttonOrder[] = {MorningSurfaceControl::cancel, MorningSurfaceControl::retry,
    MorningSurfaceControl::prepareBrief, MorningSurfaceControl::meetingPrepSettings, MorningSurfaceControl::calendarSettings,
    MorningSurfaceControl::cancelRetry,
    MorningSurfaceControl::details};

bool isMain(MorningSurfaceControl control)
{
    return control == MorningSurfaceControl::retry || control == MorningSurfaceControl::prepareBrief
        || control == MorningSurfaceControl::meetingPrepSettings;
}

} // namespace

// Creates the buttons for both uses of the row. A border needs borderedMain as well as isMain: the
// state block passes true, the notice row false, so retry is bordered in the block and plain in
// the notice.
MorningControlRow::MorningControlRow(bool borderedMain, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this); // owned by this
    row->setContentsMargins(0, 0, 0, 0);
    m_progress = new QProgressBar(this); // owned by this
    // An empty range turns the bar into Qt's busy indicator, which moves without claiming a
    // percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 6);
    m_progress->setAccessibleName(QStringLiteral("Preparing"));
    row->addWidget(m_progress, 0, Qt::AlignVCenter);
    for (const MorningSurfaceControl control : buttonOrder) {
        auto* button = new MorningTextButton(morningControlTitle(control), borderedMain && isMain(control), this); // owned by this
        row->addWidget(button, 0, Qt::AlignVCenter);
        connect(button, &QAbstractButton::clicked, this, [this, control] { Q_EMIT pressed(control); });
        m_buttons.emplace_back(control, button);
    }
    row->addStretch(1);
    // Hides the bar and the buttons until facts arrive; it has to follow the loop, as it works
    // through m_buttons.
    showControls({});
}

// The list replaces the previous set rather than adding to it: after retry and details, a list of
// just progress hides both buttons and shows the bar. Duplicates make no difference.
void MorningControlRow::showControls(const std::vector<MorningSurfaceControl>& controls)
{
    const auto shown = [&](MorningSurfaceControl control) { return std::ranges::find(controls, control) != controls.end(); };
    m_progress->setVisible(shown(MorningSurfaceControl::progress));
    for (const auto& [control, button] : m_buttons)
        button->setVisible(shown(control));
}

// Hidden buttons get the font too, so one shown later already matches.
void MorningControlRow::applyFont(const QFont& font)
{
    for (const auto& [control, button] : m_buttons)
        button->setFont(font);
}

void MorningControlRow::applyColor(const QColor& color)
{
    for (const auto& [control, button] : m_buttons)
        button->setTextColor(color);
}

// Searches the pairs by their control and returns null when no button was made for it, so callers
// must check unless they know the control is in buttonOrder.
MorningTextButton* MorningControlRow::button(MorningSurfaceControl control) const
{
    const auto found = std::ranges::find(m_buttons, control, &std::pair<MorningSurfaceControl, MorningTextButton*>::first);
    return found == m_buttons.end() ? nullptr : found->second;
}

// Asks isHidden and not isVisible, because isVisible is false for a button whose window is not on
// screen yet, while isHidden reflects what showControls last chose.
QStringList MorningControlRow::shownTitles() const
{
    QStringList titles;
    for (const auto& [control, button] : m_buttons)
        if (!button->isHidden())
            titles << button->text();
    return titles;
}

MorningStateBlock::MorningStateBlock(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this); // owned by this
    column->setSpacing(10);
    m_title = MorningSurfaceStyle::label({}, MorningSurfaceStyle::foreground(), this, true);
    column->addWidget(m_title);
    // Wraps to as many lines as it needs.
    m_body = MorningSurfaceStyle::label({}, MorningSurfaceStyle::ink(), this, true);
    // The height hint counts as a minimum, so the layout doesn't squeeze lines away, and the body
    // takes spare height before the title does.
    m_body->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    column->addWidget(m_body);
    m_controls = new MorningControlRow(true, this); // owned by this
    column->addWidget(m_controls);
}

void MorningStateBlock::applyMetrics(const MorningBriefLayoutMetrics& metrics)
{
    const int padding = qRound(metrics.mainColumnVerticalPadding());
    layout()->setContentsMargins(0, padding, 0, padding);
    m_title->setFont(TimelineTypeface::systemFont(metrics.headingSize(), FontWeight::medium));
    const QFont body = TimelineTypeface::systemFont(metrics.bodySize());
    m_body->setFont(body);
    m_controls->applyFont(body);
}

// Title, body and controls are derived from the same facts in one call, so they cannot describe
// different states.
void MorningStateBlock::present(const MorningSurfaceFacts& facts)
{
    MorningSurfaceStyle::setText(*m_title, MorningSurfaceText::stateTitle(facts));
    MorningSurfaceStyle::setText(*m_body, MorningSurfaceText::stateBody(facts));
    m_controls->showControls(MorningSurfaceText::stateControls(facts));
}

MorningNoticeRow::MorningNoticeRow(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this); // owned by this
    row->setContentsMargins(0, 8, 0, 8);
    m_text = MorningSurfaceStyle::label({}, MorningSurfaceStyle::ink(), this, true);
    row->addWidget(m_text, 1, Qt::AlignTop);
    m_controls = new MorningControlRow(false, this); // owned by this
    // Set once for the buttons; a failure later recolours the text alone.
    m_controls->applyColor(MorningSurfaceStyle::ink());
    m_controls->layout()->setAlignment(Qt::AlignTop);
    row->addWidget(m_controls, 0, Qt::AlignTop);
}

void MorningNoticeRow::applyMetrics(const MorningBriefLayoutMetrics& metrics)
{
    const QFont small = TimelineTypeface::systemFont(metrics.smallTextSize());
    m_text->setFont(small);
    m_controls->applyFont(small);
}

// Shows the same kind of facts as the state block but through the notice functions, with the text
// turning to the failure colour when they report one and back to ink when they no longer do.
void MorningNoticeRow::present(const MorningSurfaceFacts& facts)
{
    MorningSurfaceStyle::setText(*m_text, MorningSurfaceText::noticeText(facts));
    const QColor color = MorningSurfaceText::noticeIsFailure(facts) ? MorningSurfaceStyle::failure() : MorningSurfaceStyle::ink();
    // Skips the palette change when the label already has the colour, as repeated updates with the
    // same outcome would otherwise redo it.
    if (m_text->palette().color(QPalette::WindowText) != color)
        MorningSurfaceStyle::setColor(*m_text, color);
    m_controls->showControls(MorningSurfaceText::noticeControls(facts));
}

} // namespace tarnwick
