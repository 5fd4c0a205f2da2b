/*
 * Draws a card for one meeting's failed preparation and keeps its buttons and notes in step with
 * the feature. setFailure picks an arrangement from the failure text and the reader's width, and
 * rebuilds the content only when the meeting, the text or the arrangement changes. Signals from
 * the feature just refresh the existing parts through updateState. Retry goes straight to the
 * feature, while details and dismissal are emitted for the owner to handle. The pause and resume
 * menu item at the end is separate from the card and keeps no state in it.
 */
#include "BriefViews/BriefFailureNotice.h"

#include "BriefViews/BriefChromeButton.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefDiagnosticParts.h"
#include "BriefViews/BriefNoticeParts.h"
#include "BriefViews/BriefPlainLabel.h"
#include "BriefViews/OnDeviceRecoveryNotice.h"
#include "Briefs/BriefFeature.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick {

namespace {

// Failure texts are shown as they are: never as rich text, whatever they hold.
QLabel* makeNoticeLabel(const QString& text, TextStyle style, const QColor& color, QWidget* parent, bool selectable = false)
{
    return makePlainBriefLabel(text, TimelineTypeface::systemFont(style), color, parent, selectable);
}

// The symbol is drawn in the given colour at build time, so the icon does not follow a later
// palette change.
QIcon pauseItemIcon(const QString& symbol, const QColor& color)
{
    return QIcon(QPixmap::fromImage(TimelineSymbols::image(symbol, 32, color)));
}

} // namespace

// The card has no content until setFailure is called. It keeps a reference to the feature, which
// must outlive it.
BriefFailureNotice::BriefFailureNotice(BriefFeature& feature, QWidget* parent)
    : QWidget(parent)
    , m_feature(feature)
{
    setAccessibleName(QStringLiteral("Meeting preparation failed"));
    auto* card = new QVBoxLayout(this);
    card->setContentsMargins(padding, padding, padding, padding);
    card->setSpacing(0);
    // The adaptive arrangement changes with the width, so the width the card
    // is given decides it, not the minimum of the arrangement shown now.
    card->setSizeConstraint(QLayout::SetNoConstraint);

    // These signals may come before any meeting is set; updateState then returns at once.
    const auto refresh = [this] { updateState(); };
    connect(&feature, &BriefFeature::runningChanged, this, refresh);
    connect(&feature, &BriefFeature::diskPausedChanged, this, refresh);
    connect(&feature, &BriefFeature::configurationChanged, this, refresh);
    connect(&feature.contentState(), &BriefContentState::documentsChanged, this, refresh);
    connect(&feature.assistantState(), &AssistantAvailabilityState::checkingChanged, this, refresh);
}

BriefFailureNotice::~BriefFailureNotice() = default;

// An on-device failure has its own layout at every width. For the others, a width of exactly
// adaptiveFrom is already adaptive.
BriefFailureNotice::Layout BriefFailureNotice::layoutFor(const QString& failure, double readerWidth)
{
    if (OnDeviceRecoveries::fromMessage(failure))
        return Layout::onDevice;
    return readerWidth < adaptiveFrom ? Layout::compact : Layout::adaptive;
}

// A dismissal holds for one failure text of one event. If "A" was dismissed for an event, "A"
// stays hidden there, but a later "B" shows again, and so does "A" on another event.
bool BriefFailureNotice::shown(const std::map<QString, QString>& dismissedFailures, const QString& eventID,
    const QString& failure)
{
    const auto dismissed = dismissedFailures.find(eventID);
    return dismissed == dismissedFailures.end() || dismissed->second != failure;
}

void BriefFailureNotice::setFailure(const Event& event, const QString& failure, double readerWidth)
{
    const Layout layout = layoutFor(failure, readerWidth);
    // Compared before m_event is overwritten on the next line, or it would always be true.
    const bool sameMeeting = m_event && m_event->id == event.id;
    // Stored even when the content is kept, so that a retry uses the newest event data and not the
    // copy from the last rebuild.
    m_event = event;
    if (m_content && sameMeeting && failure == m_failure && layout == m_layout) {
        updateState();
        return;
    }
    m_failure = failure;
    m_layout = layout;
    rebuild();
}

// Another meeting's run does not block this one; a disk pause blocks them all.
bool BriefFailureNotice::retryBlocked() const
{
    return m_feature.diskPaused() || (m_event && m_feature.runningEvent() == m_event->id);
}

void BriefFailureNotice::rebuild()
{
    // These point into the old content, which is deleted when m_content is assigned below. They
    // are cleared first, and the ones the new layout does not use stay null, which is how
    // updateState and arrangeAdaptive know what is there.
    m_retained = nullptr;
    m_retry = nullptr;
    m_onDevice = nullptr;
    m_adaptiveGrid = nullptr;
    m_buttons = nullptr;
    // The content is both owned here and a child of the card. Deleting the old one also takes it
    // out of the layout.
    m_content = std::make_unique<QWidget>(this);
    layout()->addWidget(m_content.get());

    // The same test as in layoutFor, so this branch is taken exactly when m_layout is onDevice.
    if (const auto recovery = OnDeviceRecoveries::fromMessage(m_failure))
        buildOnDevice(*recovery);
    else
        buildPlain();
    // The retained note and the enabled state of the buttons are filled in here; the builders
    // leave them unset.
    updateState();
    if (m_layout == Layout::adaptive)
        arrangeAdaptive();
}

// Shared by the compact and adaptive layouts. It sets m_retry as a side effect and leaves placing
// the row, and storing it in m_buttons, to the caller. The handlers read m_event and m_failure
// when clicked, so they act on the current values.
QWidget* BriefFailureNotice::makeButtons(QWidget* parent)
{
    auto* buttons = new QWidget(parent);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    m_retry = new BriefSymbolChromeButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Retry"), buttons);
    m_retry->setFocusPolicy(Qt::StrongFocus);
    connect(m_retry, &QAbstractButton::clicked, this, [this] {
        // Checked again at the click, as the button's enabled state is only as fresh as the last
        // updateState.
        if (m_event && !retryBlocked())
            m_feature.generateBrief(*m_event, false);
    });
    row->addWidget(m_retry);

    auto* details = new BriefChromeButton(QStringLiteral("Details"), {}, buttons);
    details->setFocusPolicy(Qt::StrongFocus);
    connect(details, &QAbstractButton::clicked, this, [this] { Q_EMIT detailsRequested(m_failure); });
    row->addWidget(details);

    auto* dismiss = new BriefPlainSymbolButton(QStringLiteral("xmark"), QSize(20, 24),
        QStringLiteral("Dismiss agenda failure notice"), buttons);
    dismiss->setToolTip(QStringLiteral("Dismiss this notice"));
    connect(dismiss, &QAbstractButton::clicked, this, [this] {
        if (m_event)
            Q_EMIT dismissRequested(m_event->id, m_failure);
    });
    row->addWidget(dismiss);
    return buttons;
}

// Builds the compact or the adaptive arrangement, as m_layout says. Only the adaptive one sets
// m_adaptiveGrid, so arrangeAdaptive and minimumSizeHint leave the compact card alone.
void BriefFailureNotice::buildPlain()
{
    QWidget* content = m_content.get();
    const QPalette& colors = palette();
    const QColor orange = BriefChromeColors::orange(colors);
    const QString title = QStringLiteral("Meeting preparation failed");
    const QString summary = readableParts(m_failure).summary;

    if (m_layout == Layout::compact) {
        // Compact: the title line carries the buttons; the text runs below.
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(5);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new BriefSymbolView(QStringLiteral("exclamationmark.triangle.fill"), 18, orange, content));
        auto* titleLabel = makeNoticeLabel(title, TextStyle::headline, orange, content);
        titleLabel->setWordWrap(false); // the spacer gives way first
        row->addWidget(titleLabel);
        // At least 6 points between the title and the buttons, more when there is room.
        row->addSpacerItem(new QSpacerItem(6, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        m_buttons = makeButtons(content);
        row->addWidget(m_buttons);
        column->addLayout(row);
        column->addWidget(makeNoticeLabel(summary, TextStyle::callout, BriefChromeColors::primary(colors), content, true));
        // Empty for now; updateState gives it a text or hides it.
        m_retained = makeNoticeLabel({}, TextStyle::caption, BriefChromeColors::secondary(colors), content);
        column->addWidget(m_retained);
        return;
    }

    // Adaptive: the mark, the text column, and the buttons placed by `arrangeAdaptive`.
    m_adaptiveGrid = new QGridLayout(content);
    m_adaptiveGrid->setContentsMargins(0, 0, 0, 0);
    m_adaptiveGrid->setHorizontalSpacing(12);
    m_adaptiveGrid->setVerticalSpacing(12);
    m_adaptiveGrid->addWidget(new BriefSymbolView(QStringLiteral("exclamationmark.triangle.fill"), 20, orange, content), 0, 0,
        Qt::AlignTop);
    auto* text = new QWidget(content);
    text->setMinimumWidth(textColumnMinimum);
    auto* column = new QVBoxLayout(text);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addWidget(makeNoticeLabel(title, TextStyle::headline, orange, text));
    column->addWidget(makeNoticeLabel(summary, TextStyle::callout, BriefChromeColors::primary(colors), text, true));
    m_retained = makeNoticeLabel({}, TextStyle::caption, BriefChromeColors::secondary(colors), text);
    column->addWidget(m_retained);
    m_adaptiveGrid->addWidget(text, 0, 1);
    // The text column takes all the spare width, which keeps the buttons at the trailing edge.
    m_adaptiveGrid->setColumnStretch(1, 1);
    m_buttons = makeButtons(content);
    // Must match the cell used on the next line, because arrangeAdaptive does nothing when the
    // wanted place equals this flag.
    m_buttonsBeside = true;
    m_adaptiveGrid->addWidget(m_buttons, 0, 2, Qt::AlignTop);
}

// Leaves m_retry, m_retained and m_buttons null. This notice brings its own controls, and
// updateState passes it the same facts through setState.
void BriefFailureNotice::buildOnDevice(OnDeviceRecovery recovery)
{
    auto* column = new QVBoxLayout(m_content.get());
    column->setContentsMargins(0, 0, 0, 0);
    m_onDevice = new OnDeviceRecoveryNotice(recovery, m_content.get());
    column->addWidget(m_onDevice);

    connect(m_onDevice, &OnDeviceRecoveryNotice::recheckRequested, this, [this] {
        if (!m_event)
            return;
        // Not kept or cancelled here: the feature owns the retry once asked.
        QCoro::connect(m_feature.retryPreparation(*m_event), &m_feature, [] {});
    });
    connect(m_onDevice, &OnDeviceRecoveryNotice::troubleshootRequested, this,
        [this] { Q_EMIT detailsRequested(m_failure); });
    connect(m_onDevice, &OnDeviceRecoveryNotice::dismissRequested, this, [this] {
        if (m_event)
            Q_EMIT dismissRequested(m_event->id, m_failure);
    });
}

// Safe to run at any time and in each layout: it changes only the parts that exist and never
// rebuilds.
void BriefFailureNotice::updateState()
{
    if (!m_event)
        return;
    const std::optional<BriefDocument> saved = m_feature.document(m_event->id);
    // No value means there is nothing to say about an earlier brief, and the label is then hidden
    // so that it takes no room.
    const std::optional<QString> retained =
        BriefFeature::retainedBriefNotice(saved, m_feature.persisted().contains(m_event->id));
    if (m_retained) {
        m_retained->setText(retained.value_or(QString()));
        m_retained->setVisible(retained.has_value());
    }
    if (m_retry)
        m_retry->setEnabled(!retryBlocked());
    if (m_onDevice) {
        const auto writers = m_feature.configuration().writers();
        // Rechecking makes sense only while this writer is among the configured ones, so it is
        // disabled otherwise, besides the cases that block any retry.
        const bool onDeviceConfigured = std::ranges::find(writers, BriefWriter::apple) != writers.end();
        m_onDevice->setState({.retention = retained,
            .calendarOnly = saved && saved->provider == BriefWriter::none,
            .checking = m_feature.assistantState().checking().contains(BriefWriter::apple),
            .recheckDisabled = retryBlocked() || !onDeviceConfigured});
    }
}

// Moves the buttons beside the text or below it, by the width the card has now. It runs after a
// rebuild and on each resize.
void BriefFailureNotice::arrangeAdaptive()
{
    if (!m_adaptiveGrid || !m_buttons)
        return;
    const int available = width() - 2 * padding;
    // The 20 is the mark and each 12 a column gap, as set in buildPlain, so a change there has to
    // be made here too. With a button row 180 wide the need is textColumnMinimum + 224.
    const int needed = 20 + 12 + textColumnMinimum + 12 + m_buttons->sizeHint().width();
    const bool beside = available >= needed;
    // Most resizes do not cross the limit, and the grid is then left untouched.
    if (beside == m_buttonsBeside)
        return;
    m_buttonsBeside = beside;
    // This takes the buttons out of the grid without deleting them, so they can be added again in
    // another cell.
    m_adaptiveGrid->removeWidget(m_buttons);
    if (beside)
        m_adaptiveGrid->addWidget(m_buttons, 0, 2, Qt::AlignTop);
    else
        m_adaptiveGrid->addWidget(m_buttons, 1, 0, 1, 3, Qt::AlignRight);
}

// Reports the width of the stacked arrangement even while the buttons stand beside the text. With
// the wider minimum, a parent layout would not let the card become narrow enough to stack them.
// The height is still that of the arrangement shown now.
QSize BriefFailureNotice::minimumSizeHint() const
{
    const QSize laidOut = QWidget::minimumSizeHint();
    if (!m_adaptiveGrid || !m_buttons)
        return laidOut;
    const int stacked = 2 * padding + std::max(20 + 12 + textColumnMinimum, m_buttons->sizeHint().width());
    return {stacked, laidOut.height()};
}

// The texts take their colours from the palette when built, so a new
// appearance builds them again.
void BriefFailureNotice::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A palette change can come before the first setFailure, when there is nothing to rebuild.
    if (event->type() == QEvent::PaletteChange && m_content)
        rebuild();
}

void BriefFailureNotice::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // width() already gives the new size here.
    arrangeAdaptive();
}

void BriefFailureNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor orange = BriefChromeColors::orange(palette());
    const QRectF bounds = QRectF(rect());

    // The card: a faint orange fill with a line inside its edge.
    QPainterPath card;
    // The pen is 1 wide and centred on the path, so the inset of 0.5 keeps the whole line within
    // the widget.
    card.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(card, BriefChromeColors::withOpacity(orange, 0.1));
    painter.setPen(QPen(BriefChromeColors::withOpacity(orange, 0.35), 1));
    painter.drawPath(card);

    // The accent bar at the leading edge.
    const double x = layoutDirection() == Qt::RightToLeft ? bounds.right() - 3 : bounds.left();
    QPainterPath bar;
    // Leaves 7 free above and below: a card 60 high gets a bar of 46. Below 14 the height is held
    // at 0 instead of going negative.
    bar.addRoundedRect(QRectF(x, bounds.top() + 7, 3, std::max(0.0, bounds.height() - 14)), 2, 2);
    painter.fillPath(bar, orange);
}

// Gives no item when automatic preparation is off. A pause that ends exactly at `now` counts as
// over, so the item offers a new pause.
std::optional<BriefFailureNotice::PauseItem> BriefFailureNotice::pauseItem(bool automatic,
    const std::optional<Instant>& pausedUntil, Instant now)
{
    if (!automatic)
        return std::nullopt;
    if (pausedUntil && *pausedUntil > now)
        return PauseItem{.label = QStringLiteral("Resume"), .symbol = QStringLiteral("play.fill"), .resumes = true};
    return PauseItem{.label = QStringLiteral("Pause for 2 hours"),
        .symbol = QStringLiteral("pause.fill"),
        .help = QStringLiteral("Pause automatic preparation for two hours")};
}

// Returns null and leaves the menu unchanged when there is no item to offer. The action belongs to
// the menu.
QAction* BriefFailureNotice::addAutomationPauseItem(QMenu& menu, BriefFeature& feature, Instant now)
{
    const auto item = pauseItem(feature.configuration().automatic, feature.pausedUntil(), now);
    if (!item)
        return nullptr;
    QAction* action = menu.addAction(pauseItemIcon(item->symbol, menu.palette().color(QPalette::Text)), item->label);
    if (!item->help.isEmpty()) {
        action->setToolTip(item->help);
        action->setStatusTip(item->help);
    }
    // QMenu does not show its actions' tool tips unless told to.
    menu.setToolTipsVisible(true);
    // The menu may outlive the feature, and the pointer then turns null and the click does
    // nothing.
    QPointer<BriefFeature> target(&feature);
    // Fixed when the item is made, so a click does what the label said even if the pause has run
    // out meanwhile.
    const bool resumes = item->resumes;
    QObject::connect(action, &QAction::triggered, &menu, [target, resumes] {
        if (!target)
            return;
        if (!resumes) {
            target->pauseAutomaticPreparation();
            return;
        }
        // The pause is cleared before the automation runs, so that it does not start with the old
        // pause still set.
        target->setPausedUntil(std::nullopt);
        target->runAutomation();
    });
    return action;
}

} // namespace tarnwick
