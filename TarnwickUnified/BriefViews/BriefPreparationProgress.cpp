/*
 * Shows where one meeting stands in brief preparation by switching between two rows built once in
 * the constructor. The connected feature signals all lead to refresh(), which reads the feature's
 * state again, reduces it to one State and fills only the row that state shows. The static helpers
 * turn feature values into text without touching the widget, and the text getters read the labels
 * back, guarded by the last State. Both cancel buttons only call the feature; the rows change when
 * it signals back.
 */
#include "BriefViews/BriefPreparationProgress.h"

#include "BriefViews/BriefChromeButton.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefLoadingIndicator.h"
#include "BriefViews/BriefLoadingText.h"
#include "BriefViews/BriefRemainingTime.h"
#include "DomainModel/Clock.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

constexpr int progressRowPadding = 10;

QLabel* progressSecondaryLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The queued header's clock, at the caption's size.
class QueuedClockSymbol final : public QWidget {
public:
    explicit QueuedClockSymbol(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(12, 12);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        TimelineSymbols::paint(painter, QStringLiteral("clock"), QRectF(rect()), BriefChromeColors::primary(palette()));
    }
};

} // namespace

BriefPreparationProgress::BriefPreparationProgress(BriefFeature& feature, const Clock& clock, QString eventID,
    QWidget* parent)
    : QWidget(parent)
    , m_feature(feature)
    , m_clock(clock)
    , m_eventID(std::move(eventID))
{
    // The step and reason labels set no font of their own and inherit this one.
    setFont(TimelineTypeface::systemFont(TextStyle::caption));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_runningRow = buildRunningRow();
    m_queuedRow = buildQueuedRow();
    column->addWidget(m_runningRow);
    column->addWidget(m_queuedRow);

    // One loop can connect these signals because they share a signature. refresh() rereads
    // everything, so it does not matter which signal comes first or whether several arrive for one
    // change.
    for (auto changed : {&BriefFeature::runningChanged, &BriefFeature::queueChanged, &BriefFeature::diskPausedChanged,
             &BriefFeature::progressChanged, &BriefFeature::progressStepsChanged,
             &BriefFeature::generationStartedAtChanged, &BriefFeature::generationWriterChanged,
             &BriefFeature::activityChanged})
        connect(&m_feature, changed, this, &BriefPreparationProgress::refresh);
    // Must follow the two builders: it dereferences labels that they create.
    applySecondaryInk();
    refresh();
}

QWidget* BriefPreparationProgress::buildRunningRow()
{
    auto* row = new QWidget(this);
    row->setObjectName(preparingRowName);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, progressRowPadding, 0, progressRowPadding);
    column->setSpacing(4);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    m_indicator = new BriefLoadingIndicator(m_feature.generationWriter(), false, row);
    header->addWidget(m_indicator);
    m_title = new BriefLoadingText(preparingTitle, row);
    m_title->setFont(TimelineTypeface::systemFont(TextStyle::caption, FontWeight::medium));
    header->addWidget(m_title);
    header->addStretch(1);
    header->addSpacing(4);
    m_remaining = new BriefRemainingTime(row);
    // The capture refers to the Clock object itself, not to this widget's member, so the clock has
    // to live as long as the label may call it.
    m_remaining->setClock([&clock = m_clock] { return clock.now(); });
    header->addWidget(m_remaining);
    auto* cancel = new BriefChromeButton(QStringLiteral("Cancel"), {.emphasized = false, .compact = true}, row);
    // The ID is read at the click, and nothing is hidden here: the row stays until the feature
    // reports the change.
    connect(cancel, &QAbstractButton::clicked, this, [this] { m_feature.cancelPreparation(m_eventID); });
    header->addWidget(cancel);
    column->addLayout(header);

    m_step = progressSecondaryLabel(row);
    column->addWidget(m_step);
    m_steps = progressSecondaryLabel(row);
    column->addWidget(m_steps);
    return row;
}

QWidget* BriefPreparationProgress::buildQueuedRow()
{
    auto* row = new QWidget(this);
    row->setObjectName(queuedRowName);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, progressRowPadding, 0, progressRowPadding);
    column->setSpacing(4);

    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    header->addWidget(new QueuedClockSymbol(row));
    auto* title = new QLabel(QStringLiteral("Preparation queued"), row);
    title->setFont(TimelineTypeface::systemFont(TextStyle::caption, FontWeight::medium));
    header->addWidget(title);
    header->addStretch(1);
    header->addSpacing(4);
    auto* cancel = new BriefChromeButton(QStringLiteral("Cancel queued"), {.emphasized = false, .compact = true}, row);
    connect(cancel, &QAbstractButton::clicked, this, [this] { m_feature.cancelPreparation(m_eventID); });
    header->addWidget(cancel);
    column->addLayout(header);

    m_queuedReason = progressSecondaryLabel(row);
    column->addWidget(m_queuedReason);
    return row;
}

// Each label gets its own palette entry, which cuts it off from inheriting the window text colour.
// That is why changeEvent() has to apply the ink again when this widget's palette changes.
void BriefPreparationProgress::applySecondaryInk()
{
    for (QLabel* label : {m_step, m_steps, m_queuedReason}) {
        QPalette ink = label->palette();
        ink.setColor(QPalette::WindowText, BriefChromeColors::secondary(palette()));
        label->setPalette(ink);
    }
}

void BriefPreparationProgress::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Setting the labels' palettes sends the event to the labels and not to this widget, so this
    // does not call itself again.
    if (event->type() == QEvent::PaletteChange)
        applySecondaryInk();
}

void BriefPreparationProgress::setDisplayOptions(const DisplayOptions& options)
{
    m_display = options;
    m_indicator->setDisplayOptions(options);
    m_title->setDisplayOptions(options);
}

// Running wins over queued: a meeting that is running and also has a queue position counts as
// running. An empty `running` equals no ID, not even an empty one.
BriefPreparationProgress::State BriefPreparationProgress::state(const std::optional<QString>& running,
    const QString& eventID, std::optional<int> queuePosition)
{
    if (running == eventID)
        return State::running;
    if (queuePosition)
        return State::queued;
    return State::none;
}

QString BriefPreparationProgress::currentStep(const QString& progress)
{
    return progress.isEmpty() ? QStringLiteral("Checking providers…") : progress;
}

// Lines keep the order of `steps`; nothing here sorts them. The clamp works on each step alone, so
// a step dated 2 before the start shows a duration of 0 and the later ones are unaffected.
QStringList BriefPreparationProgress::stepLines(const std::optional<Instant>& startedAt,
    const std::vector<BriefProgressStep>& steps)
{
    if (!startedAt)
        return {};
    QStringList lines;
    for (const BriefProgressStep& step : steps)
        lines << BriefRunEstimate::durationText(std::max(step.date - *startedAt, 0.0)) + QStringLiteral(" · ")
                + step.label;
    return lines;
}

// Positions count from 1. Position 1 reads as next only while another brief runs; position 1 with
// nothing running, or position 2, gets the general line.
QString BriefPreparationProgress::queuedLine(bool diskPaused, int position, bool anotherRunning)
{
    if (diskPaused)
        return QStringLiteral("Waiting for storage recovery.");
    if (position == 1 && anotherRunning)
        return QStringLiteral("Yours is next.");
    return QStringLiteral("Waiting to prepare your brief.");
}

// A hidden row keeps its last text, so the state decides whether that text still counts.
QString BriefPreparationProgress::currentStepText() const { return m_state == State::running ? m_step->text() : QString(); }

QStringList BriefPreparationProgress::stepLinesShown() const
{
    // Splitting an empty text would give one empty line, hence the check for the hidden label.
    // isHidden() tells an explicit hide from a window that is merely not on screen yet, which
    // isVisible() would not.
    if (m_state != State::running || m_steps->isHidden())
        return {};
    return m_steps->text().split(QLatin1Char('\n'));
}

QString BriefPreparationProgress::queuedText() const
{
    return m_state == State::queued ? m_queuedReason->text() : QString();
}

// Stores the new state first, then switches the rows, then fills the one shown. At most one row is
// visible, since both tests read the same m_state.
void BriefPreparationProgress::refresh()
{
    const std::optional<int> position = m_feature.queuePosition(m_eventID);
    m_state = state(m_feature.runningEvent(), m_eventID, position);
    m_runningRow->setVisible(m_state == State::running);
    m_queuedRow->setVisible(m_state == State::queued);
    // Hiding a widget without a parent would make it a window of its own.
    if (parentWidget())
        setVisible(m_state != State::none);

    if (m_state == State::running) {
        m_indicator->setWriter(m_feature.generationWriter());
        m_remaining->setRun(m_feature.generationStartedAt(), m_feature.runEstimate());
        m_step->setText(currentStep(m_feature.progress()));
        const QStringList lines = stepLines(m_feature.generationStartedAt(), m_feature.progressSteps());
        m_steps->setText(lines.join(QLatin1Char('\n')));
        // A hidden label drops out of the column, so no blank line or spacing is left before the
        // first step ends.
        m_steps->setHidden(lines.isEmpty());
    } else {
        // Replaces the start and estimate of an earlier run once this meeting no longer runs.
        m_remaining->setRun(std::nullopt, {});
    }
    // `position` holds a value here, because state() returns queued only when it was given one.
    if (m_state == State::queued)
        m_queuedReason->setText(queuedLine(m_feature.diskPaused(), *position, m_feature.runningEvent().has_value()));
}

} // namespace tarnwick
