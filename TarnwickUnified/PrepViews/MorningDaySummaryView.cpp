/*
 * Builds and keeps current a panel that sums up a day: a header, a greeting with its takeaway,
 * sections of event rows and a footer. Signals from the model ask m_refreshes for a refresh;
 * refresh() then reads the inputs anew, makes a summary value from them and rewrites the labels
 * and rows only when that value differs from the one shown. Header state, width-dependent parts
 * and the highlight are settled after that on each run, as they do not depend on the summary
 * alone. Rows paint themselves from their own copy of the data and report hovers and presses to
 * the view, which alone decides what is lit and what a press does.
 */
#include "PrepViews/MorningDaySummaryView.h"

#include "AppModel/CalendarFeatureState.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/DaySchedules.h"
#include "AppModel/MorningShortcutModel.h"
#include "AppModel/PreparationLifecycle.h"
#include "AppModel/PresentationClock.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefDiagnosticParts.h"
#include "BriefViews/BriefLoadingIndicator.h"
#include "BriefViews/ClearScrollArea.h"
#include "BriefViews/CompactBriefIconButton.h"
#include "DomainModel/CoreResources.h"
#include "MeetingDetailViews/PanelFocusRing.h"
#include "Morning/MorningBriefFeature.h"
#include "PrepViews/MorningEventActions.h"
#include "PrepViews/PrepSectionViews.h"
#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

QColor foregroundColor() { return BriefChromeColors::withOpacity(Qt::white, 0.94); }

// Leaves a label alone when its text is the same, so the repeated calls from refresh() cause no
// new layout or repaint.
void setTextIfChanged(QLabel& label, const QString& text)
{
    if (label.text() != text)
        label.setText(text);
}

// Without a colour the label keeps the palette it inherits, which is how titles and the greeting
// come to use the foreground colour set on the view.
QLabel* summaryLabel(QWidget* parent, const QFont& font, std::optional<QColor> color = std::nullopt, bool wraps = true)
{
    auto* label = new QLabel(parent);
    // Text from the model is shown as typed. With QLabel's default format, a string that looks
    // like markup would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wraps);
    if (color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *color);
        label->setPalette(palette);
    }
    return label;
}

// A symbol drawn at a font size in its own colour; decoration only.
class MorningSummarySymbol final : public QWidget {
public:
    MorningSummarySymbol(QString symbol, double size, QColor color, QWidget* parent)
        : QWidget(parent), m_symbol(std::move(symbol)), m_size(size), m_color(std::move(color))
    {
        // Two units or a little more stay free on each side: size 18 gives a 22 square with a
        // margin of 2, size 12.5 gives 13 + 4 = 17 with a margin of 2.25.
        const int side = int(std::ceil(size)) + 4;
        setFixedSize(side, side);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
        TimelineSymbols::paint(painter, m_symbol, box, m_color);
    }

private:
    QString m_symbol;
    double m_size;
    QColor m_color;
};

// The greeting's drawing, stretched into its frame; nothing for screen readers.
class MorningSummaryIllustration final : public QWidget {
public:
    explicit MorningSummaryIllustration(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QImage& image = MorningDaySummaryView::illustration();
        if (image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The image is scaled to whatever size the widget has. It is not distorted because
        // placeIllustration() sizes the widget in the image's own proportions.
        painter.drawImage(QRectF(rect()), image);
    }
};

// The view's column has no margins of its own, so the divider gets its side padding from this
// wrapper.
QWidget* dividerRow(QWidget* parent, int sidePadding)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(sidePadding, 0, sidePadding, 0);
    layout->addWidget(new PrepDivider(row));
    return row;
}

} // namespace

// ---- Row -----------------------------------------------------------------------------

MorningDaySummaryRow::MorningDaySummaryRow(MorningDaySummaryView& view, QWidget* parent)
    : QAbstractButton(parent), m_view(view)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The row takes the width it is offered, while its height stays at what sizeHint() says.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(highlightMilliseconds);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // m_amount is the one animated value: 0 at rest, 1 fully lit. The fill and the border are both
    // worked out from it while painting, so they move together.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_amount = value.toDouble();
        update();
    });
    // The press reaches the model with a copy: the model may redraw the
    // schedule before the handler returns.
    connect(this, &QAbstractButton::clicked, this, [this] {
        const Event event = m_row.event;
        m_view.rowPressed(event);
    });
}

// Rows are reused for other events, so whatever is derived from the event has to be set again
// here. The highlight is not touched; refresh() calls showHighlights() after the rows are filled.
void MorningDaySummaryRow::setRow(const MorningDaySummary::Row& row)
{
    if (row == m_row)
        return;
    m_row = row;
    if (accessibleName() != row.event.title)
        setAccessibleName(row.event.title);
    const QString tip = QStringLiteral("Open details for ") + row.event.title;
    if (toolTip() != tip)
        setToolTip(tip);
    // The size hint depends on the title's width, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void MorningDaySummaryRow::setHighlighted(bool highlighted, bool animated)
{
    // showHighlights() calls this on each refresh, often with an unchanged state. Returning here
    // keeps a running fade from being started over.
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    const double target = highlighted ? 1 : 0;
    m_animation->stop();
    // A row that is not on screen, or one under reduced motion, jumps to its end state.
    if (!animated || !isVisible()) {
        m_amount = target;
        update();
        return;
    }
    // The fade starts from the current amount, not from 0 or 1. A row left when it is at 0.4 goes
    // from 0.4 back to 0 without a jump.
    m_animation->setStartValue(m_amount);
    m_animation->setEndValue(target);
    m_animation->start();
}

bool MorningDaySummaryRow::animating() const { return m_animation->state() == QAbstractAnimation::Running; }

// Blends from the resting opacity to 0.09, the same lit value for both kinds of row. At an amount
// of 0.5 a context entry gives 0.06 + 0.03 * 0.5 = 0.075 and another row gives 0.045.
double MorningDaySummaryRow::fillOpacity() const
{
    const double rest = m_row.isContext() ? 0.06 : 0;
    return rest + (0.09 - rest) * m_amount;
}

// The same blend towards 0.12: a context entry at 0.5 gives 0.05 + 0.07 * 0.5 = 0.085. Another row
// at rest gives 0, which paintEvent() takes as no border at all.
double MorningDaySummaryRow::borderOpacity() const
{
    const double rest = m_row.isContext() ? 0.05 : 0;
    return rest + (0.12 - rest) * m_amount;
}

QSize MorningDaySummaryRow::sizeHint() const
{
    const QFontMetricsF title(TimelineTypeface::systemFont(14));
    // The terms follow paintEvent() from left to right: margin, time column, gap, title, gap,
    // duration, gap, chevron, margin. Without the time column and the title they add up to 124. A
    // title 100 wide asks for timeWidth + 224, and one 500 wide counts as 240 and asks for
    // timeWidth + 364. Change both places together.
    const double width = 4 + timeWidth + 14 + std::min(title.horizontalAdvance(m_row.event.title), 240.0) + 14 + 60 + 14 + 14 + 4;
    // A text line with 8 to spare, but not below minimumHeight, so a larger font makes the row
    // grow instead of being cut.
    return {int(std::ceil(width)), int(std::max(minimumHeight, std::ceil(title.height()) + 8))};
}

// Leaves 40 for the title and nothing for a duration. Below the full hint the title is the part
// that gives way, as paintEvent() elides it.
QSize MorningDaySummaryRow::minimumSizeHint() const { return {int(4 + timeWidth + 14 + 40 + 14 + 14 + 4), sizeHint().height()}; }

void MorningDaySummaryRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    // The fill, then the half-point border just inside it.
    QPainterPath shape;
    shape.addRoundedRect(bounds, 7, 7);
    painter.fillPath(shape, BriefChromeColors::withOpacity(Qt::white, fillOpacity()));
    if (borderOpacity() > 0) {
        painter.setPen(QPen(BriefChromeColors::withOpacity(Qt::white, borderOpacity()), 0.5));
        painter.setBrush(Qt::NoBrush);
        // A pen 0.5 wide reaches 0.25 to each side of its path. Moving the path in by 0.25 puts
        // the outer edge of the border on the edge of the fill, and the radius shrinks by the same
        // amount, from 7 to 6.75.
        painter.drawRoundedRect(bounds.adjusted(0.25, 0.25, -0.25, -0.25), 6.75, 6.75);
    }

    const QColor secondary = m_view.secondary();
    const double midY = bounds.center().y();
    // x and right close in on each other as the parts are drawn, and the title gets what lies
    // between. In a row 300 wide, right starts at 296, falls to 268 after the chevron and its gap,
    // and to 214 after a duration 40 wide. The title therefore has to be drawn last of these.
    double x = 4;
    double right = bounds.width() - 4;

    // The time in its fixed column.
    const QFont timeFont = TimelineTypeface::systemFont(12, FontWeight::regular, true);
    painter.setFont(timeFont);
    painter.setPen(secondary);
    const QFontMetricsF timeMetrics(timeFont);
    painter.drawText(QRectF(x, 0, timeWidth, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter,
        timeMetrics.elidedText(m_row.timeLabel, Qt::ElideRight, timeWidth));
    x += timeWidth + 14;

    // From the trailing edge: the chevron, then a context entry's length.
    const double chevron = 14;
    const QRectF chevronBox(right - chevron, midY - chevron / 2, chevron, chevron);
    TimelineSymbols::paint(painter, QStringLiteral("chevron.right"), chevronBox.adjusted(2, 2, -2, -2), secondary);
    right -= chevron + 14;
    if (m_row.duration) {
        const QFont durationFont = TimelineTypeface::systemFont(12.5);
        const QFontMetricsF durationMetrics(durationFont);
        // The duration is measured and drawn in full, not elided. A long one takes its room from
        // the title.
        const double width = durationMetrics.horizontalAdvance(*m_row.duration);
        painter.setFont(durationFont);
        painter.setPen(secondary);
        painter.drawText(
            QRectF(right - width, 0, width + 1, bounds.height()), Qt::AlignRight | Qt::AlignVCenter, *m_row.duration);
        right -= width + 14;
    }

    // The title group takes what is left.
    if (m_row.symbol) {
        // The symbol is painted in a 15 square centred in a 16 slot, and the title then starts 22
        // further on.
        TimelineSymbols::paint(painter, *m_row.symbol, QRectF(x, midY - 8, 16, 16).adjusted(0.5, 0.5, -0.5, -0.5), secondary);
        x += 16 + 6;
    }
    const QFont titleFont = TimelineTypeface::systemFont(14);
    const QFontMetricsF titleMetrics(titleFont);
    // In a narrow row the fixed parts can use up the whole width and right falls below x. The room
    // is then 0 instead of negative.
    const double room = std::max(0.0, right - x);
    painter.setFont(titleFont);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(x, 0, room, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(m_row.event.title, Qt::ElideRight, room));

    // Painted after everything else so that the ring lies on top, with the same corner radius as
    // the fill.
    PanelFocusRing::paintIfShown(painter, *this, 7);
}

void MorningDaySummaryRow::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    // The row does not light itself. The view holds one highlighted id for all its rows and
    // answers through setHighlighted().
    m_view.rowHovered(m_row.event.id, true);
}

void MorningDaySummaryRow::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_view.rowHovered(m_row.event.id, false);
}

// ---- View ----------------------------------------------------------------------------

QColor MorningDaySummaryView::defaultSecondary() { return BriefChromeColors::withOpacity(Color::fromHex(u"B7C6E3"), 0.88); }

const QImage& MorningDaySummaryView::illustration()
{
    // Read once per process; a missing or broken file leaves a null image.
    static const QImage image = [] {
        const auto url = CoreResources::url(
            QStringLiteral("morning"), QStringLiteral("png"), QString::fromLatin1(CoreResources::iconsFolder));
        return url ? QImage(url->toLocalFile()) : QImage();
    }();
    return image;
}

MorningDaySummaryView::MorningDaySummaryView(const PrepPanelSources& sources, QWidget* parent, Options options)
    : QWidget(parent)
    , m_sources(sources)
    , m_options(std::move(options))
    , m_secondary(m_options.secondary.value_or(defaultSecondary()))
{
    setObjectName(QStringLiteral("morningDaySummary"));
    // Set before the children are made. Labels without a colour of their own, and the title text
    // that the rows paint, draw with this palette's WindowText.
    QPalette base = BriefChromeColors::readerPalette(true, palette());
    base.setColor(QPalette::WindowText, foregroundColor());
    base.setColor(QPalette::Text, foregroundColor());
    setPalette(base);
    const QColor secondary = m_secondary;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // 1. The header: symbol, title, when the calendar was read, refresh and close.
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("morningSummaryHeader"));
    header->setFixedHeight(40);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 0, 20, 0);
    headerRow->setSpacing(8);
    headerRow->addWidget(new MorningSummarySymbol(QStringLiteral("sun.horizon"), 18, Color::fromHex(u"EBD59C"), header));
    auto* title = summaryLabel(header, TimelineTypeface::systemFont(12, FontWeight::semibold), std::nullopt, false);
    title->setText(QStringLiteral("Morning brief"));
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    m_updated = summaryLabel(header, TimelineTypeface::systemFont(10), secondary, false);
    m_updated->setObjectName(QStringLiteral("morningSummaryUpdated"));
    headerRow->addWidget(m_updated);
    // Shares its place with the refresh button: refresh() shows this one while the calendar is
    // being read and the button otherwise.
    m_progress = new BriefLoadingIndicator(std::nullopt, true, header);
    headerRow->addWidget(m_progress);
    m_refresh = new CompactBriefIconButton(QStringLiteral("arrow.clockwise"), refreshLabel, header);
    headerRow->addWidget(m_refresh);
    m_close = new CompactBriefIconButton(QStringLiteral("xmark"), closeLabel, header);
    headerRow->addWidget(m_close);
    column->addWidget(header);

    // 2. The divider under it.
    column->addWidget(dividerRow(this, 20));

    // 3. The body: greeting, takeaway and for a trusted day the schedule.
    auto* body = new QWidget;
    // The body starts without a parent because its home is settled further down: this view when
    // fitted, the scroll area otherwise.
    body->setObjectName(QStringLiteral("morningSummaryBody"));
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(20, 14, 20, 0);
    bodyColumn->setSpacing(0);

    m_greetingBlock = new QWidget(body);
    m_greetingBlock->setObjectName(QStringLiteral("morningSummaryGreeting"));
    auto* greetingColumn = new QVBoxLayout(m_greetingBlock);
    greetingColumn->setContentsMargins(0, 0, 0, 14);
    greetingColumn->setSpacing(6);
    m_greeting = summaryLabel(m_greetingBlock, TimelineTypeface::systemFont(16.5, FontWeight::semibold));
    m_date = summaryLabel(m_greetingBlock, TimelineTypeface::systemFont(12), secondary);
    m_booking = summaryLabel(m_greetingBlock, TimelineTypeface::systemFont(12), secondary);
    greetingColumn->addWidget(m_greeting);
    greetingColumn->addWidget(m_date);
    greetingColumn->addWidget(m_booking);
    // The drawing belongs to no layout. placeIllustration() sets its geometry by hand, and
    // followWidth() shows it and widens the greeting's right margin so that the text stays clear
    // of it.
    m_illustration = new MorningSummaryIllustration(m_greetingBlock);
    m_illustration->hide();
    // The block gets its width from a layout, so the drawing has to be pinned to the right edge
    // again when the block is resized, not only when the view is.
    m_greetingBlock->installEventFilter(this);
    bodyColumn->addWidget(m_greetingBlock);

    auto* takeawayColumn = new QVBoxLayout;
    takeawayColumn->setSpacing(6);
    m_takeaway = summaryLabel(body, TimelineTypeface::systemFont(14, FontWeight::semibold));
    m_supporting = summaryLabel(body, TimelineTypeface::systemFont(14), secondary);
    takeawayColumn->addWidget(m_takeaway);
    takeawayColumn->addWidget(m_supporting);
    bodyColumn->addLayout(takeawayColumn);

    m_schedule = new QWidget(body);
    m_schedule->setObjectName(QStringLiteral("morningSummarySchedule"));
    auto* scheduleColumn = new QVBoxLayout(m_schedule);
    scheduleColumn->setContentsMargins(0, 10, 0, 0);
    scheduleColumn->setSpacing(0);
    scheduleColumn->addWidget(new PrepDivider(m_schedule));
    scheduleColumn->addSpacing(10);
    m_sectionsLayout = new QVBoxLayout;
    m_sectionsLayout->setSpacing(12);
    scheduleColumn->addLayout(m_sectionsLayout);
    bodyColumn->addWidget(m_schedule);
    // Takes up spare height below the schedule, so the content stays at the top of a tall panel.
    bodyColumn->addStretch(1);

    // Both shapes use the same body. Only the scrolling one creates m_scroll.
    if (m_options.fittingWidth) {
        // Fitted: exactly that wide, as tall as the content, nothing scrolls.
        setFixedWidth(int(std::lround(*m_options.fittingWidth)));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        body->setParent(this);
        column->addWidget(body);
    } else {
        m_scroll = new QScrollArea(this);
        m_scroll->setObjectName(QStringLiteral("morningSummaryScroll"));
        makeClearScrollArea(*m_scroll);
        // Keeps the scroll area itself out of the Tab order, so Tab goes from the header buttons
        // on to the rows.
        m_scroll->setFocusPolicy(Qt::NoFocus);
        setClearContent(*m_scroll, body);
        // The scroll area alone takes the spare height. The header and footer are outside it and
        // stay in view while the body scrolls.
        column->addWidget(m_scroll, 1);
    }
    column->addSpacing(12);

    // 4. The footer: when the day's meetings end.
    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("morningSummaryFooter"));
    auto* footerColumn = new QVBoxLayout(m_footer);
    footerColumn->setContentsMargins(20, 0, 20, 12);
    footerColumn->setSpacing(12);
    footerColumn->addWidget(new PrepDivider(m_footer));
    auto* footerRow = new QHBoxLayout;
    footerRow->setSpacing(6);
    footerRow->addWidget(new MorningSummarySymbol(QStringLiteral("clock"), 12.5, secondary, m_footer));
    m_footerText = summaryLabel(m_footer, TimelineTypeface::systemFont(12.5), secondary);
    footerRow->addWidget(m_footerText, 1);
    footerColumn->addLayout(footerRow);
    column->addWidget(m_footer);

    // The handler keeps its own copy of the sources, as the constructor's argument is only a
    // reference. The owner is tested at each press, not once when connecting.
    connect(m_refresh, &QAbstractButton::clicked, this, [sources] {
        if (sources.owner)
            sources.morning.feature().refresh(std::nullopt, 0);
    });
    connect(m_close, &QAbstractButton::clicked, this, [sources] {
        if (sources.owner)
            sources.preparationLifecycle.closePanel();
    });

    // Ties any signal of a sender to a scheduled refresh and drops the signal's arguments, since
    // refresh() reads the whole state again. With this view as the context object, the connection
    // ends when the view is destroyed.
    const auto follow = [this](const auto* sender, auto signal) {
        connect(sender, signal, this, [this] { m_refreshes.schedule(); });
    };
    sources.changes.follow(*this, [this] { m_refreshes.schedule(); });
    sources.changes.followSettings(*this, [this] { m_refreshes.schedule(); });
    follow(&sources.calendar, &CalendarFeatureState::changes);
    // There may be no controller. Its message is then not followed, and readInputs() leaves the
    // message unset.
    if (MorningBriefFeature* controller = sources.morning.controller()) {
        follow(controller, &MorningBriefFeature::messageChanged);
    }
    // The clock ticks alone, once a second: compared at once rather than queued.
    connect(&sources.clock, &PresentationClock::revisionChanged, this, [this] {
        // A refresh that is already pending will read the time too, so the tick has nothing to
        // add.
        if (!m_refreshes.pending())
            refresh();
    });
    // The first fill. It touches the header, the labels and the schedule, so it has to come after
    // all of them have been made.
    refresh();
}

MorningDaySummaryView::~MorningDaySummaryView() = default;

// A fitted view answers with its set width even before it has been laid out; any other view
// answers with its current width.
double MorningDaySummaryView::layoutWidth() const { return m_options.fittingWidth.value_or(width()); }

std::optional<QString> MorningDaySummaryView::highlightedEventID() const
{
    // An id given in the options wins over the pointer. While it is set, real hovers are still
    // recorded in m_hovered but do not show.
    return m_options.previewHoveredEventID ? m_options.previewHoveredEventID : m_hovered;
}

// Gathers everything the summary depends on into one value. Something the summary should react to
// has to be read here, and its change signal has to be followed in the constructor.
MorningDaySummaryInputs MorningDaySummaryView::readInputs()
{
    const PrepPanelSources& sources = m_sources;
    MorningDaySummaryInputs inputs;
    inputs.events = sources.shortcut.briefEvents();
    // Only meetings can have a brief, and only theirs is worth the lookup.
    for (const Event& event : inputs.events)
        if (!event.allDay && event.category == Category::meeting && sources.preparationLifecycle.displayableBrief(event))
            inputs.briefIDs.insert(event.id);
    inputs.now = sources.now();
    inputs.zone = sources.zone();
    inputs.hasVerifiedUpcomingWeek = sources.shortcut.hasVerifiedUpcomingWeek();
    inputs.showsLastKnownSchedule = sources.daySchedules.showsLastKnownSchedule();
    inputs.greetingName = sources.shortcut.greetingName();
    // A failure's sentence alone: its codes are for the brief's Details.
    if (const MorningBriefFeature* controller = sources.morning.controller())
        inputs.message = readableSentence(controller->message());
    // This function reads through the view, so the inputs must not be used after the view is gone.
    inputs.formatTime = [this](Instant date) { return m_sources.timeText(date, false); };
    inputs.locale = QLocale();
    return inputs;
}

void MorningDaySummaryView::refresh()
{
    m_refreshes.ran();
    MorningDaySummary summary = MorningDaySummary::make(readInputs());
    // m_shown covers the first run: a first summary equal to the default-made m_summary would
    // otherwise count as unchanged and the labels would never be filled.
    if (!m_shown || summary != m_summary) {
        m_summary = std::move(summary);
        m_shown = true;
        showSummary();
    }
    // The header's state is read every time; each setter is a no-op when unchanged.
    const bool refreshing = m_sources.calendar.isRefreshing();
    m_progress->setVisible(refreshing);
    m_refresh->setVisible(!refreshing);
    const bool still = reduceMotion();
    // Passed on only when the setting has changed, since refresh() also runs on clock ticks.
    if (m_reducedMotion != still) {
        m_reducedMotion = still;
        m_refresh->setReduceMotion(still);
        m_close->setReduceMotion(still);
        m_progress->setDisplayOptions(DisplayOptions{.reduceMotion = still});
    }
    // With no read to report, the text is left as it was; followWidth() hides the label in that
    // case.
    if (const std::optional<Instant> read = m_sources.calendar.lastRead())
        setTextIfChanged(*m_updated, QStringLiteral("Updated ") + m_sources.timeText(*read, false));
    followWidth();
    // Has to come after showSummary(), which may have given the rows other events. The highlight
    // goes by event id, so it is matched against the rows as they are now.
    showHighlights();
}

void MorningDaySummaryView::showSummary()
{
    const MorningDaySummary& summary = m_summary;
    setTextIfChanged(*m_greeting, summary.greeting);
    setTextIfChanged(*m_date, summary.dateLabel);
    // A hidden label takes no room in its layout. Its text is emptied as well, so no sentence from
    // an earlier summary stays behind in it.
    m_booking->setVisible(summary.bookingSummary.has_value());
    setTextIfChanged(*m_booking, summary.bookingSummary.value_or(QString()));
    setTextIfChanged(*m_takeaway, summary.takeaway);
    m_supporting->setVisible(summary.supporting.has_value());
    setTextIfChanged(*m_supporting, summary.supporting.value_or(QString()));
    m_schedule->setVisible(summary.showsSchedule);
    // Runs even when the schedule is hidden, so rows() and row() always go with the current
    // summary.
    showSections();
    m_footer->setVisible(summary.showsFooter());
    setTextIfChanged(*m_footerText, summary.footer.value_or(QString()));
}

void MorningDaySummaryView::showSections()
{
    // Going from three sections to two removes the third and refills the first two; going back to
    // three makes one new box at the end.
    const auto& sections = m_summary.sections;
    // Sections are reused in order; only a changed count makes or removes one.
    while (m_sections.size() > sections.size()) {
        // This refers to an element inside m_sections, so pop_back() has to come last. The box is
        // hidden at once but deleted later, because the press being handled may have come from a
        // row inside it.
        SectionWidgets& gone = m_sections.back();
        m_sectionsLayout->removeWidget(gone.box);
        gone.box->hide();
        gone.box->deleteLater();
        m_sections.pop_back();
    }
    while (m_sections.size() < sections.size()) {
        SectionWidgets made;
        made.box = new QWidget(m_schedule);
        auto* sectionColumn = new QVBoxLayout(made.box);
        sectionColumn->setContentsMargins(0, 0, 0, 0);
        sectionColumn->setSpacing(0);
        auto* heading = new QHBoxLayout;
        heading->setContentsMargins(0, 0, 0, 6);
        made.title = summaryLabel(made.box, TimelineTypeface::systemFont(12, FontWeight::semibold), std::nullopt, false);
        made.count = summaryLabel(made.box, TimelineTypeface::systemFont(12), m_secondary, false);
        heading->addWidget(made.title);
        heading->addStretch(1);
        heading->addWidget(made.count);
        sectionColumn->addLayout(heading);
        made.rowsLayout = new QVBoxLayout;
        made.rowsLayout->setSpacing(0);
        sectionColumn->addLayout(made.rowsLayout);
        m_sectionsLayout->addWidget(made.box);
        // SectionWidgets only carries pointers, so a copy is enough. The box belongs to
        // m_schedule, and the labels and rows belong to the box.
        m_sections.push_back(made);
    }
    for (std::size_t index = 0; index < sections.size(); ++index)
        fillSection(m_sections[index], sections[index]);
}

// Rows are matched by position, not by event. When A, B, C becomes B, C, the first row takes over
// B, the second takes over C and the third is removed. setRow() skips the rows whose content has
// stayed the same.
void MorningDaySummaryView::fillSection(SectionWidgets& widgets, const MorningDaySummary::Section& section)
{
    setTextIfChanged(*widgets.title, section.title);
    widgets.count->setVisible(section.countText.has_value());
    setTextIfChanged(*widgets.count, section.countText.value_or(QString()));
    while (widgets.rows.size() > section.rows.size()) {
        MorningDaySummaryRow* gone = widgets.rows.back();
        widgets.rowsLayout->removeWidget(gone);
        gone->hide();
        // Later: the row may be the one whose press led here.
        gone->deleteLater();
        widgets.rows.pop_back();
    }
    while (widgets.rows.size() < section.rows.size()) {
        auto* row = new MorningDaySummaryRow(*this, widgets.box); // owned by the section
        widgets.rowsLayout->addWidget(row);
        widgets.rows.push_back(row);
    }
    for (std::size_t index = 0; index < section.rows.size(); ++index)
        widgets.rows[index]->setRow(section.rows[index]);
}

void MorningDaySummaryView::followWidth()
{
    // Called on each resize and each refresh, because the result depends on the width as well as
    // on whether the calendar has been read.
    const bool isWide = wide();
    m_updated->setVisible(isWide && m_sources.calendar.lastRead().has_value());
    auto* greetingColumn = m_greetingBlock->layout();
    const QMargins margins(0, 0, isWide ? illustrationClearance : 0, 14);
    // Keeps the layout from being disturbed by each resize; the margins differ only when the view
    // passes between narrow and wide.
    if (greetingColumn->contentsMargins() != margins)
        greetingColumn->setContentsMargins(margins);
    m_illustration->setVisible(isWide && !illustration().isNull());
    placeIllustration();
}

void MorningDaySummaryView::placeIllustration()
{
    const QImage& image = illustration();
    // Also guards the division by the image's width below.
    if (image.isNull() || image.width() <= 0)
        return;
    // The height follows from the image's proportions. If illustrationWidth were 120, an image of
    // 400 by 300 would give 120 * 300 / 400 = 90. Working in double keeps the fraction until
    // lround() rounds it.
    const int height = int(std::lround(double(illustrationWidth) * image.height() / image.width()));
    // Places the drawing in the top right corner of the greeting block, so the result is only
    // right for the block's present width.
    m_illustration->setGeometry(m_greetingBlock->width() - illustrationWidth, 0, illustrationWidth, height);
}

void MorningDaySummaryView::showHighlights()
{
    const std::optional<QString> highlighted = highlightedEventID();
    const bool animated = !reduceMotion();
    // Goes over all rows so that the one lit before fades out as the new one fades in. With no
    // highlighted id, each row goes back to rest.
    for (MorningDaySummaryRow* row : rows())
        row->setHighlighted(highlighted && row->row().event.id == *highlighted, animated);
}

bool MorningDaySummaryView::reduceMotion() const { return m_sources.reduceMotion(); }

void MorningDaySummaryView::rowHovered(const QString& eventID, bool entered)
{
    if (entered) {
        m_hovered = eventID;
    } else if (m_hovered == eventID) {
        // A leave reported after another row's enter leaves that row lit.
        m_hovered.reset();
    }
    showHighlights();
}

void MorningDaySummaryView::rowPressed(const Event& event)
{
    // Without an owner a press does nothing, as with the refresh and close buttons.
    if (m_sources.owner)
        MorningEventActions::activate(m_sources, event);
}

// In display order, section by section. The list is made anew for each call, and its pointers
// should not be kept across a refresh, which may remove rows.
std::vector<MorningDaySummaryRow*> MorningDaySummaryView::rows() const
{
    std::vector<MorningDaySummaryRow*> all;
    for (const SectionWidgets& section : m_sections)
        all.insert(all.end(), section.rows.begin(), section.rows.end());
    return all;
}

// Gives the first row with this id in display order, or null when no row has it.
MorningDaySummaryRow* MorningDaySummaryView::row(const QString& eventID) const
{
    for (MorningDaySummaryRow* row : rows())
        if (row->row().event.id == eventID)
            return row;
    return nullptr;
}

void MorningDaySummaryView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width can cross the limit between narrow and wide, which decides the greeting's
    // margin, the drawing and the updated label.
    followWidth();
}

bool MorningDaySummaryView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_greetingBlock && event->type() == QEvent::Resize)
        placeIllustration();
    // The event is only observed here: the base result lets the greeting block handle its own
    // resize as usual.
    return QWidget::eventFilter(watched, event);
}

} // namespace tarnwick
