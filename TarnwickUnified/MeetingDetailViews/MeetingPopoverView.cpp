/*
 * Shows one meeting as a column of three parts: a top part, scrolling sections and a footer. Model
 * changes, new sizes and expansion toggles go through scheduleRebuild, which waits for the current
 * event to finish; rebuild then compares a snapshot with the last one and replaces the whole
 * content when they differ. Actions that may close the details are deferred in the same way. A
 * view made for measuring is built once, follows nothing and exists for its preferredHeight. When
 * the event is no longer presented, the view keeps its last copy but shows a notice in place of
 * the details.
 */
#include "MeetingDetailViews/MeetingPopoverView.h"

#include "AppModel/AppModel.h"
#include "AppModel/ModelMessages.h"
#include "AppModel/CameraPoll.h"
#include "DomainModel/AttendeeSummary.h"
#include "MeetingDetailViews/AllMeetingDetailsSheet.h"
#include "MeetingDetailViews/AttendeeRow.h"
#include "MeetingDetailViews/DescriptionView.h"
#include "MeetingDetailViews/GuestLines.h"
#include "MeetingDetailViews/MeetingActionLayout.h"
#include "MeetingDetailViews/MeetingActionRow.h"
#include "MeetingDetailViews/MeetingDescription.h"
#include "MeetingDetailViews/MeetingDetailActions.h"
#include "MeetingDetailViews/MeetingDetailStyle.h"
#include "MeetingDetailViews/MeetingFittingHeight.h"
#include "MeetingDetailViews/PanelFocusRing.h"
#include "MeetingDetails/MeetingCost.h"
#include "MeetingDetails/MeetingGuestRow.h"
#include "MeetingJoin/ConferencePresentation.h"
#include "MeetingJoin/LinkResolver.h"
#include "Support/DisplayedHost.h"
#include "Support/Text.h"
#include "TimelineViews/MeetingCostBadge.h"
#include "TimelineViews/MenuStyle.h"
#include "TimelineViews/TimelineTypeface.h"
#include "TimelineViews/PlainText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// The format is fixed to plain text because a label otherwise guesses, and a title or location
// from a calendar that looks like markup would be rendered as such. The colour goes into the
// WindowText role, which a label uses for its text.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool wraps = true)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    label->setPalette(colors);
    label->setWordWrap(wraps);
    return label;
}

// Installs the layout on the widget, so the widget must not have one yet.
QVBoxLayout* column(QWidget* widget, int left, int top, int right, int bottom, int spacing)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(spacing);
    return layout;
}

// A missing part counts as 0. Parts that contain wrapping labels report a height for a width, and
// the plain size hint would ignore how many lines their text takes at that width.
int heightOf(const QWidget* widget, int width)
{
    if (!widget)
        return 0;
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

// A thin line in the secondary colour, or white for the footer.
class Hairline : public QWidget {
public:
    Hairline(QColor color, int inset, QWidget* parent) : QWidget(parent), m_color(color), m_inset(inset)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The widget is 1 high but just half of that is filled, which keeps the line thin on
        // high-density screens. With an inset of 14 and a width of 420 the line runs from 14 to
        // 406.
        painter.fillRect(QRectF(m_inset, 0, width() - 2 * m_inset, 0.5), m_color);
    }

private:
    QColor m_color;
    int m_inset;
};

// The cost badge: hovering or clicking shows the estimate's explanation.
class CostBadgeButton : public QAbstractButton {
public:
    // Hover, click and the tooltip's own hover all feed one presenter, and its showingChanged
    // signal is what shows or hides the window. No handler touches the window directly, so the
    // inputs cannot disagree about whether it is open.
    CostBadgeButton(const MeetingCost& cost, QWidget* parent) : QAbstractButton(parent), m_badge{cost}
    {
        setObjectName(QStringLiteral("meetingDetailsCost"));
        setAccessibleName(m_badge.accessibilityLabel());
        // A button has no spoken value of its own: the explanation, then what a press does.
        setAccessibleDescription(m_badge.accessibilityValue() + QLatin1Char(' ') + MeetingCostBadge::accessibilityHint());
        setAttribute(Qt::WA_Hover);
        // Rounded up, so a badge with a fractional size is not clipped at its right or lower edge.
        const QSizeF size = m_badge.size();
        setFixedSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
        connect(this, &QAbstractButton::clicked, &m_presenter, &MeetingCostTooltipPresenter::toggle);
        connect(&m_presenter, &MeetingCostTooltipPresenter::showingChanged, this, [this](bool showing) {
            if (!showing) {
                if (m_tooltip)
                    m_tooltip->hide();
                return;
            }
            if (!m_tooltip) {
                // Created on the first showing and kept for later ones. Its hover is reported to
                // the same presenter as the badge's, so the presenter knows when the pointer has
                // moved from the badge onto the explanation.
                m_tooltip = new MeetingCostTooltipWindow(this);
                m_tooltip->setContent({m_badge.cost, QLocale()});
                connect(m_tooltip, &MeetingCostTooltipWindow::hoverChanged, &m_presenter,
                    &MeetingCostTooltipPresenter::updateHover);
            }
            // Anchored to the middle of the badge's upper edge, in screen coordinates because the
            // tooltip is a window of its own.
            m_tooltip->showAt(mapToGlobal(QPoint(width() / 2, 0)));
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_badge.paint(painter);
        PanelFocusRing::paintIfShown(painter, *this, 8);
    }
    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        m_presenter.updateHover(true);
    }
    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        m_presenter.updateHover(false);
    }
    void hideEvent(QHideEvent* event) override
    {
        QAbstractButton::hideEvent(event);
        // A rebuild hides the old content before deleting it, and a closing panel hides it too; no
        // leave event needs to arrive then, so the explanation is dismissed here.
        m_presenter.dismiss();
    }

private:
    MeetingCostBadge m_badge;
    MeetingCostTooltipPresenter m_presenter;
    QPointer<MeetingCostTooltipWindow> m_tooltip;
};

// One attachment: its kind's icon, title and host (or "PDF document"), and
// an arrow; disabled unless its link is safe.
class AttachmentButton : public QAbstractButton {
public:
    // Either sign is enough: the exact MIME type, or a title ending in .pdf in any letter case.
    // "Agenda.PDF" counts as a PDF even when the type says something else.
    static bool isPDF(const EventAttachment& attachment)
    {
        return attachment.mimeType == QStringLiteral("application/pdf")
            || attachment.title.toLower().endsWith(QStringLiteral(".pdf"));
    }
    // A title that is blank after trimming, or "noname" in any letter case, is replaced, so the
    // row has readable text in its title, tooltip and accessible name.
    static QString displayTitle(const EventAttachment& attachment)
    {
        const QString title = Text::trimmed(attachment.title);
        return title.isEmpty() || title.toLower() == QStringLiteral("noname") ? QStringLiteral("Untitled attachment")
                                                                              : title;
    }
    // The PDF test comes first, so a PDF does not show its host. Other attachments show the host,
    // or a general word when the link yields none.
    static QString subtitle(const EventAttachment& attachment)
    {
        if (isPDF(attachment))
            return QStringLiteral("PDF document");
        const QString host = DisplayedHost::of(attachment.url.url());
        return host.isEmpty() ? QStringLiteral("Attachment") : host;
    }

    AttachmentButton(const EventAttachment& attachment, QWidget* parent)
        : QAbstractButton(parent), m_pdf(isPDF(attachment)), m_subtitle(subtitle(attachment))
    {
        // A button reads "&" in its text as a shortcut, so the title is stored escaped; paintEvent
        // turns it back with shownText. The tooltip and the accessible name get the unescaped
        // title.
        setText(menuText(displayTitle(attachment)));
        PlainText::setToolTip(*this, displayTitle(attachment));
        setAccessibleName(displayTitle(attachment));
        setObjectName(QStringLiteral("meetingDetailsAttachment-") + attachment.id);
        // A disabled button emits no click, so an attachment whose link fails the check stays
        // visible but cannot reach openLink from here.
        setEnabled(LinkResolver::safeHTTPS(attachment.url.url()));
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(40);
    }
    QSize sizeHint() const override { return {200, 40}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Pressed wins over hovered, and a disabled row gets no hover backdrop.
        const double backdrop = isDown() ? 0.1 : (underMouse() && isEnabled() ? 0.055 : 0);
        if (backdrop > 0)
            painter.fillRect(rect(), QColor::fromRgbF(1, 1, 1, float(backdrop)));
        // Set after the backdrop and before the icon and texts, so it dims everything drawn from
        // here on.
        if (!isEnabled())
            painter.setOpacity(0.5);
        const QColor secondary = MeetingDetailPalette::secondary();
        MeetingDetailSymbols::paint(painter, m_pdf ? QStringLiteral("doc.richtext") : QStringLiteral("doc"),
            QRectF(0, height() / 2.0 - 8, 16, 16), secondary);
        // The 24 on the left hold the 16 wide icon and a gap of 8; the 28 on the right keep the
        // text clear of the arrow. At a width of 200 the text spans 24 to 172 and the arrow 185 to
        // 195.
        const QRectF text(24, 4, width() - 24 - 28, height() - 8);
        const QFont titleFont = TimelineTypeface::systemFont(12);
        painter.setFont(titleFont);
        painter.setPen(MeetingDetailPalette::primary());
        // The title is elided in the middle, which keeps both its start and its file extension
        // readable.
        painter.drawText(QRectF(text.left(), text.top(), text.width(), 17), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(titleFont).elidedText(shownText(this->text()), Qt::ElideMiddle, int(text.width())));
        painter.setFont(TimelineTypeface::systemFont(10));
        painter.setPen(secondary);
        painter.drawText(QRectF(text.left(), text.top() + 19, text.width(), 14), Qt::AlignLeft | Qt::AlignVCenter,
            m_subtitle);
        MeetingDetailSymbols::paint(painter, QStringLiteral("arrow.up.right"),
            QRectF(width() - 15, height() / 2.0 - 5, 10, 10), secondary);
        PanelFocusRing::paintIfShown(painter, *this, 6);
    }

private:
    bool m_pdf;
    QString m_subtitle;
};

} // namespace

// What the content was built from; a model change that leaves it equal
// rebuilds nothing.
struct MeetingPopoverView::ShownState {
    // Empty when the presentation no longer contains the event; this is what switches the view to
    // its unavailable form.
    std::optional<Event> event;
    Settings settings;
    QString message;
    bool camera = false;
    // These three depend on the clock as well as the event. Storing the answers instead of the
    // time means that a passing minute causes a rebuild just when one of them flips.
    bool joinShown = false;
    bool inProgress = false;
    bool prepOffered = false;
    bool guests = false;
    bool description = false;
    // Width and available height belong to the snapshot because the footer's calendar title
    // depends on the one and the choice of the compact layout on the other.
    double width = 0;
    double availableHeight = 0;

    bool operator==(const ShownState&) const = default;
};

MeetingPopoverView::MeetingPopoverView(
    AppModel& model, Event event, double width, Presentation presentation, QWidget* parent)
    : QWidget(parent), m_model(model), m_event(std::move(event)), m_width(std::max(width, 1.0)),
      m_presentation(presentation)
{
    setObjectName(QStringLiteral("meetingDetails"));
    setAutoFillBackground(true);
    // Child widgets inherit this palette, so parts that set no colour of their own still fit the
    // dark surface.
    QPalette colors = palette();
    colors.setColor(QPalette::Window, MeetingDetailPalette::background());
    colors.setColor(QPalette::WindowText, MeetingDetailPalette::primary());
    colors.setColor(QPalette::Text, MeetingDetailPalette::primary());
    colors.setColor(QPalette::Base, MeetingDetailPalette::background());
    colors.setColor(QPalette::Button, MeetingDetailPalette::background());
    colors.setColor(QPalette::ButtonText, MeetingDetailPalette::primary());
    setPalette(colors);
    setFont(TimelineTypeface::systemFont(TextStyle::body));
    // Rounded up in the same way as in partsHeight, so heights are computed for the width the view
    // really has: 420.5 becomes 421 in both.
    setFixedWidth(int(std::ceil(m_width)));
    // Focusable for Escape, but no tab stop: it has no ring of its own, and
    // Tab goes round its controls.
    setFocusPolicy(Qt::ClickFocus);

    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);

    if (m_presentation.measuring) {
        // A measuring view takes its expansion from the caller and makes no connection to the
        // model. It lives for one measurement, and the setters leave it alone.
        m_guestsExpanded = m_presentation.measurementGuests;
        m_descriptionExpanded = m_presentation.measurementDescription;
    } else {
        // The request to start expanded is honoured in demo mode alone; otherwise both lists keep
        // their initial state.
        if (m_model.demo() && m_presentation.initiallyExpanded) {
            m_guestsExpanded = true;
            m_descriptionExpanded = true;
        }
        connect(&m_model, &AppModel::changes, this, [this] { scheduleRebuild(); });
    }
    // Taken after the expansion flags are set, since the snapshot includes them. Taken earlier, it
    // would differ from the next one and the first model change would rebuild equal content.
    m_shown = std::make_unique<ShownState>(shownState());
    m_available = m_shown->event.has_value();
    if (m_shown->event)
        m_event = *m_shown->event;
    buildContent();
}

// Defined here, where ShownState is complete, because destroying the pointer that holds the
// snapshot needs the full type.
MeetingPopoverView::~MeetingPopoverView() = default;

// Looks the event up by its identifier in what the model presents now. Without a match the event
// stays empty, and the clock-dependent answers are worked out from the last known copy, so the
// other fields still have defined values.
MeetingPopoverView::ShownState MeetingPopoverView::shownState() const
{
    ShownState state;
    for (const Event& candidate : m_model.presentation().presentedEvents()) {
        if (candidate.id == m_event.id) {
            state.event = candidate;
            break;
        }
    }
    const Event& event = state.event ? *state.event : m_event;
    const Instant now = m_model.currentDate();
    state.settings = m_model.settings();
    state.message = m_model.messages().action();
    state.camera = m_model.cameraPoll().notice();
    state.joinShown = MeetingActionRow::primaryJoinShown(event, now);
    state.inProgress = MeetingActionRow::inProgress(event, now);
    state.prepOffered = MeetingActionRow::prepOffered(event, state.settings, m_model.eligibleEvents());
    state.guests = m_guestsExpanded;
    state.description = m_descriptionExpanded;
    state.width = m_width;
    state.availableHeight = m_presentation.availableHeight;
    return state;
}

// The outer width changes at once, the content on the next turn of the event loop. A width below 1
// is raised to 1.
void MeetingPopoverView::setContentWidth(double width)
{
    m_width = std::max(width, 1.0);
    setFixedWidth(int(std::ceil(m_width)));
    scheduleRebuild();
}

// The new height can switch the compact layout on or off, which buildContent decides anew on a
// rebuild.
void MeetingPopoverView::setAvailableHeight(double height)
{
    m_presentation.availableHeight = height;
    scheduleRebuild();
}

// An unchanged value returns early, so listeners hear of real changes alone. layoutChanged goes
// out with the new flags before the rebuild has run: a listener must work from the flags, as the
// content on screen is still the old one.
void MeetingPopoverView::setGuestsExpanded(bool expanded)
{
    if (m_presentation.measuring || expanded == m_guestsExpanded)
        return;
    m_guestsExpanded = expanded;
    Q_EMIT layoutChanged(m_guestsExpanded, m_descriptionExpanded);
    scheduleRebuild();
}

// Follows the same order as setGuestsExpanded: flag, signal, then a deferred rebuild.
void MeetingPopoverView::setDescriptionExpanded(bool expanded)
{
    if (m_presentation.measuring || expanded == m_descriptionExpanded)
        return;
    m_descriptionExpanded = expanded;
    Q_EMIT layoutChanged(m_guestsExpanded, m_descriptionExpanded);
    scheduleRebuild();
}

// Requests made before the timer fires collapse into one rebuild, so five model changes in a row
// build the content once. A forced request is remembered even if an unforced one was already
// waiting.
void MeetingPopoverView::scheduleRebuild(bool force)
{
    if (m_presentation.measuring)
        return;
    m_rebuildForced = m_rebuildForced || force;
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // After the current event: a click's own button is never deleted inside
    // its handler, and an open menu keeps its owner until it closes.
    QTimer::singleShot(0, this, [this] {
        // Cleared before rebuild runs, so a request raised during the rebuild gets a new timer.
        // With a menu open the rebuild is skipped and the forced flag stays set; the menu's
        // closing schedules another attempt.
        m_rebuildPending = false;
        if (!menuOpen())
            rebuild();
    });
}

void MeetingPopoverView::rebuild()
{
    ShownState state = shownState();
    // Most model changes do not touch this meeting. Returning here keeps the scroll position, the
    // focus and the text selection that a new content widget would lose.
    if (!m_rebuildForced && m_shown && state == *m_shown)
        return;
    m_rebuildForced = false;
    // The old copy is kept when the event has disappeared: shownState needs its identifier to find
    // the event if it comes back.
    if (state.event)
        m_event = *state.event;
    m_available = state.event.has_value();
    *m_shown = std::move(state);
    // Runs after m_event and m_available are updated, because the builders read both.
    // contentChanged follows last, when preferredHeight already reflects the new content.
    buildContent();
    Q_EMIT contentChanged();
}

// The action gets its own copy of the event, taken at the click, so it acts on the meeting the
// user saw even if the view changes or goes away first. With the model as context, the call is
// dropped when the model is destroyed before the timer fires.
void MeetingPopoverView::perform(std::function<void(AppModel&, const Event&)> action) const
{
    // Run after the current event, in the model's context: an action may
    // close the details, and the host may delete them, which must not happen
    // inside the click that asked for it.
    QTimer::singleShot(0, &m_model, [&model = m_model, event = m_event, action = std::move(action)] {
        action(model, event);
    });
}

// Adds the natural heights of the three parts. The sections are asked directly and not through
// their scroll area, so the sum is the full height of the content even when part of it is scrolled
// out of sight.
int MeetingPopoverView::partsHeight() const
{
    const int width = int(std::ceil(m_width));
    return heightOf(m_top, width) + heightOf(m_sections, width) + heightOf(m_footer, width);
}

int MeetingPopoverView::preferredHeight() const
{
    return std::max(partsHeight(), minimumFittingHeight);
}

void MeetingPopoverView::buildContent()
{
    // May run twice in one call, so it clears what the previous run left. The old content is
    // hidden at once and deleted later: two contents are not seen together, and objects still in
    // use by the current event survive it.
    const auto build = [this] {
        if (m_content) {
            m_outer->removeWidget(m_content);
            m_content->hide();
            m_content->deleteLater();
        }
        m_content = new QWidget(this);
        // The old summary goes with the old content. It stays null for an unavailable event, which
        // applySummaryWidth checks.
        m_summary = nullptr;
        auto* stack = column(m_content, 0, 0, 0, 0, 0);
        // In the compact layout the summary and the actions move into the scrolling sections, and
        // the top part shrinks to a bar with the close button.
        const bool detailsOnTop = m_available && !m_compact;
        // 1. Top part: the summary and action area, or the header bar.
        m_top = new QWidget(m_content);
        auto* top = column(m_top, 0, 0, 0, 0, 0);
        if (detailsOnTop) {
            top->addWidget(buildSummary(m_top));
            if (QWidget* actions = buildActionArea(m_top))
                top->addWidget(actions);
        } else {
            top->addWidget(buildHeaderBar(m_top));
        }
        stack->addWidget(m_top);
        // 2. Middle part: the sections, scrolling unless measured.
        m_sections = buildSections(m_content);
        // A scroll area would hide how tall the sections are, so a measuring view places them
        // straight in the column, and the stretch takes up what is left over.
        if (m_presentation.measuring) {
            stack->addWidget(m_sections);
            stack->addStretch(1);
        } else {
            auto* scroll = new QScrollArea(m_content);
            scroll->setObjectName(QStringLiteral("meetingDetailsScroll"));
            // No tab stop of its own: it would hold the focus with nothing
            // to show for it; focusing a control inside scrolls to it.
            scroll->setFocusPolicy(Qt::NoFocus);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->viewport()->setAutoFillBackground(false);
            // Styled on the bar alone: a sheet on the area would reset the
            // palette of every section inside it.
            scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
                "QScrollBar:vertical { background: transparent; width: 7px; margin: 2px 1px; }"
                "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 46); border-radius: 2px; min-height: 24px; }"
                "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
            scroll->setWidget(m_sections);
            // The sections give way first: the area's own minimum would
            // otherwise squeeze the summary's title in a short panel.
            scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
            stack->addWidget(scroll, 1);
        }
        // 3. Bottom part: the footer bar.
        m_footer = buildFooter(m_content);
        stack->addWidget(m_footer);
        m_outer->addWidget(m_content);
    };
    // Each pass starts from the normal layout, so a panel that has become tall enough leaves the
    // compact one.
    m_compact = false;
    build();
    // Compact only when a short panel cannot hold the content otherwise.
    const double limit = std::max(m_presentation.availableHeight - 16, 1.0);
    if (!m_presentation.measuring && m_available && m_presentation.availableHeight < 420 && partsHeight() > limit) {
        // The parts measured above belong to the normal layout. With 300 available the limit is
        // 284, so content of 350 is built again in compact form while content of 280 stays. From
        // 420 upwards the normal layout is kept and its sections scroll.
        m_compact = true;
        build();
    }
    // The summary has just been created anew, so a width set earlier must be applied to it again.
    applySummaryWidth();
    if (!m_presentation.measuring)
        resize(width(), std::max(height(), std::min(preferredHeight(), int(limit))));
}

// Used when the summary is not in the top part. The heading appears for an unavailable event
// alone, as in the compact layout the meeting's own title is in the sections below.
QWidget* MeetingPopoverView::buildHeaderBar(QWidget* parent)
{
    auto* bar = new QWidget(parent);
    bar->setFixedHeight(36);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 16, 0);
    if (!m_available)
        row->addWidget(textLabel(QStringLiteral("Meeting info"), TimelineTypeface::systemFont(16, FontWeight::semibold),
            MeetingDetailPalette::primary(), bar, false));
    row->addStretch(1);
    auto* close = new QuietButton({}, QStringLiteral("xmark"), bar);
    close->setObjectName(QStringLiteral("meetingDetailsClose"));
    close->setAccessibleName(QStringLiteral("Close details"));
    close->setToolTip(QStringLiteral("Close details"));
    close->setFixedSize(28, 28);
    // Closing goes through perform because the host may delete this view, and with it the button
    // whose click is still running.
    connect(close, &QAbstractButton::clicked, this, [this] { perform([](AppModel& model, const Event&) { MeetingDetailActions::close(model); }); });
    row->addWidget(close);
    return bar;
}

// An empty width returns the summary to the full width of its column. The value is remembered and
// applied again after each build.
void MeetingPopoverView::setSummaryWidth(std::optional<int> width)
{
    if (width == m_summaryWidth)
        return;
    m_summaryWidth = width;
    applySummaryWidth();
}

// A fixed width is kept between 1 and the content width: with 480 of content, a request for 600
// gives 480. The left alignment keeps a narrower summary at the leading edge of its column.
void MeetingPopoverView::applySummaryWidth()
{
    if (!m_summary)
        return;
    QLayout* home = m_summary->parentWidget() ? m_summary->parentWidget()->layout() : nullptr;
    if (m_summaryWidth) {
        m_summary->setFixedWidth(std::clamp(*m_summaryWidth, 1, std::max(int(m_width), 1)));
        if (home)
            home->setAlignment(m_summary, Qt::AlignLeft);
        return;
    }
    // Setting a fixed width changed both bounds, so both are put back before the alignment is
    // cleared; with one left behind the summary could not follow the column.
    m_summary->setMinimumWidth(0);
    m_summary->setMaximumWidth(QWIDGETSIZE_MAX);
    if (home)
        home->setAlignment(m_summary, {});
}

// Creates the block and records it in m_summary. It is placed either in the top part or, in the
// compact layout, in the scrolling sections; the parent says which.
QWidget* MeetingPopoverView::buildSummary(QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("meetingDetailsSummary"));
    m_summary = block;
    auto* stack = column(block, 16, 14, 16, 14, 0);

    // 1. Identity: title and time, the close button in the corner.
    auto* identity = new QHBoxLayout;
    identity->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = textLabel(m_event.title, TimelineTypeface::systemFont(15, FontWeight::semibold),
        MeetingDetailPalette::primary(), block);
    title->setObjectName(QStringLiteral("meetingDetailsTitle"));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(title);
    // The pieces are joined with the shared separator, so an all-day meeting with a recurrence
    // reads "All day", the separator and the recurrence label. In a timed one the start is written
    // with its date and the end without.
    QStringList when;
    if (m_event.allDay)
        when << QStringLiteral("All day");
    else
        when << m_model.timeText(m_event.start, true) + QStringLiteral(" – ") + m_model.timeText(m_event.end, false);
    if (const auto recurrence = m_event.recurrenceLabel())
        when << *recurrence;
    texts->addWidget(textLabel(when.join(MeetingDetailPalette::separator), TimelineTypeface::systemFont(11),
        MeetingDetailPalette::secondary(), block));
    identity->addLayout(texts, 1);
    // In the compact layout the header bar already has a close button under the same object name,
    // and that one stays in view while the summary scrolls.
    if (!m_compact) {
        auto* close = new QuietButton({}, QStringLiteral("xmark"), block);
        close->setObjectName(QStringLiteral("meetingDetailsClose"));
        close->setAccessibleName(QStringLiteral("Close details"));
        close->setToolTip(QStringLiteral("Close details"));
        close->setFixedSize(28, 28);
        connect(close, &QAbstractButton::clicked, this, [this] { perform([](AppModel& model, const Event&) { MeetingDetailActions::close(model); }); });
        identity->addWidget(close, 0, Qt::AlignTop);
    }
    stack->addLayout(identity);

    // 2. Guests header: the count and a chevron that opens the list.
    if (m_event.attendees && !m_event.attendees->empty()) {
        const AttendeeSummary summary(*m_event.attendees);
        auto* guests = new QuietButton(summary.guestLabel(), QStringLiteral("person.2"), block);
        guests->setObjectName(QStringLiteral("meetingDetailsGuests"));
        guests->setTrailingSymbol(m_guestsExpanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.right"));
        guests->setSymbolSize(12);
        guests->setFont(TimelineTypeface::systemFont(12));
        // The accessible name says what a press does in the current state, since the chevron that
        // shows it is only drawn.
        guests->setAccessibleName(
            m_guestsExpanded ? QStringLiteral("Collapse guests") : QStringLiteral("Show ") + summary.guestLabel());
        guests->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Reads the flag at the moment of the click, so it toggles the current state and not the
        // one the button was built with.
        connect(guests, &QAbstractButton::clicked, this, [this] { setGuestsExpanded(!m_guestsExpanded); });
        stack->addSpacing(12);
        stack->addWidget(guests);
    }
    // 3. The user's own pending answer.
    if (m_event.attendance == Attendance::pending) {
        stack->addSpacing(8);
        auto* pending = textLabel(QStringLiteral("Awaiting your response"), TimelineTypeface::systemFont(11),
            MeetingDetailPalette::secondary(), block);
        // These 16 add to the block's own 16, which lines the text up with the sections below at
        // 32.
        pending->setContentsMargins(16, 0, 0, 0);
        stack->addWidget(pending);
    }
    return block;
}

// Returns null when there is nothing to offer, and the callers then add no widget, so no empty
// margins remain. One reading of the clock serves both checks, so they cannot fall on two sides of
// a boundary.
QWidget* MeetingPopoverView::buildActionArea(QWidget* parent)
{
    const Instant now = m_model.currentDate();
    const Settings& settings = m_model.settings();
    if (!MeetingActionRow::actionAreaShown(m_event, now, settings, m_model.eligibleEvents()))
        return nullptr;
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("meetingDetailsActions"));
    // Its second argument and the margins are fixed here; the left margin of 32 matches the
    // sections, the lower one of 16 separates the buttons from what follows.
    auto* layout = new MeetingActionLayout(area, 8);
    layout->setContentsMargins(32, 0, 16, 16);
    if (MeetingActionRow::primaryJoinShown(m_event, now)) {
        const QString title = MeetingActionRow::joinTitle(m_event, m_model.demo());
        auto* join = new PanelActionButton(title, QStringLiteral("video.fill"), true, area);
        join->setObjectName(QStringLiteral("meetingDetailsJoin"));
        connect(join, &QAbstractButton::clicked, this, [this] { perform([](AppModel& model, const Event& event) { MeetingDetailActions::join(model, event); }); });
        layout->addWidget(join);
    }
    if (MeetingActionRow::prepOffered(m_event, settings, m_model.eligibleEvents())) {
        auto* prep = new PanelActionButton(QStringLiteral("Meeting prep"), QStringLiteral("doc.text"), false, area);
        prep->setObjectName(QStringLiteral("meetingDetailsPrep"));
        connect(prep, &QAbstractButton::clicked, this, [this] { perform(MeetingDetailActions::openPrep); });
        layout->addWidget(prep);
    }
    // No badge appears when there is no estimate for this event under the current settings.
    if (const auto cost = MeetingCost::estimate(m_event, settings))
        layout->addWidget(new CostBadgeButton(*cost, area));
    return area;
}

// Builds the middle part in display order. An unavailable event gets its notice in place of the
// details, but the notes are added in both cases because they report on the app and not on the
// meeting.
QWidget* MeetingPopoverView::buildSections(QWidget* parent)
{
    auto* sections = new QWidget(parent);
    sections->setObjectName(QStringLiteral("meetingDetailsSections"));
    auto* stack = column(sections, 0, 0, 0, 0, 0);
    if (!m_available) {
        auto* gone = textLabel(QStringLiteral("This occurrence is no longer available."),
            TimelineTypeface::systemFont(TextStyle::body), MeetingDetailPalette::secondary(), sections);
        gone->setObjectName(QStringLiteral("meetingDetailsUnavailable"));
        gone->setContentsMargins(16, 16, 16, 16);
        stack->addWidget(gone);
    } else {
        // 1. In the compact layout the summary scrolls with the rest.
        if (m_compact) {
            stack->addWidget(buildSummary(sections));
            if (QWidget* actions = buildActionArea(sections))
                stack->addWidget(actions);
        }
        // 2. Guests, then the details sections.
        if (m_guestsExpanded)
            if (QWidget* guests = buildGuests(sections))
                stack->addWidget(guests);
        // The builders run from left to right, as a braced list guarantees, so creation order, and
        // with it the default tab order, matches the order on screen. A builder returns null for a
        // section with nothing to show.
        for (QWidget* section : {buildDescription(sections), buildLocation(sections), buildConferencing(sections),
                 buildAttachments(sections)})
            if (section)
                stack->addWidget(section);
    }
    // 3. Last, the notes.
    if (QWidget* notes = buildNotes(sections))
        stack->addWidget(notes);
    // Takes up spare height, so short content stays at the top instead of being spread out.
    stack->addStretch(1);
    return sections;
}

// The rows come from the same MeetingGuestRow::make that the height calculation counts, so the
// limit there refers to the rows shown here.
QWidget* MeetingPopoverView::buildGuests(QWidget* parent)
{
    const std::vector<MeetingGuestRow> rows = MeetingGuestRow::make(m_event.attendees.value_or(QList<Attendee>{}));
    if (rows.empty())
        return nullptr;
    auto* list = new QWidget(parent);
    list->setObjectName(QStringLiteral("meetingDetailsGuestList"));
    auto* stack = column(list, 0, 0, 0, 0, 0);
    const bool hasCalendarPage = m_event.calendarURL.has_value();
    for (const MeetingGuestRow& guestRow : rows) {
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("meetingDetailsGuest"));
        auto* across = new QHBoxLayout(row);
        // Nested rows start 12 further in, at 44 instead of 32.
        across->setContentsMargins(guestRow.nested ? 44 : 32, 8, 16, 4);
        across->setSpacing(8);
        across->addWidget(new GuestAvatar(guestRow.person, 28, false, row), 0, Qt::AlignTop);
        across->addWidget(GuestLines::makeTextBlock(GuestLines::lines(guestRow, hasCalendarPage),
                              [this] { perform(MeetingDetailActions::openCalendar); }, row),
            1);
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        // The guest is captured by copy because the list of rows ends with this function. The row
        // pointer is valid in the handler, since the row itself sends the signal.
        connect(row, &QWidget::customContextMenuRequested, this,
            [this, row, guest = guestRow.person](const QPoint& at) { openGuestMenu(row, guest, at); });
        stack->addWidget(row);
    }
    return list;
}

// Has three outcomes: null for a blank description, one button when the description is nothing but
// a link, and otherwise the rendered text, with a toggle when it is long.
QWidget* MeetingPopoverView::buildDescription(QWidget* parent)
{
    const QString detail = Text::trimmed(m_event.detail.value_or(QString()));
    if (detail.isEmpty())
        return nullptr;
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("meetingDetailsDescriptionSection"));
    auto* stack = column(section, 32, 0, 16, 14, 6);
    if (const auto link = MeetingDescription::standaloneLink(detail)) {
        const QString host = DisplayedHost::of(*link);
        auto* open = new QuietButton(
            QStringLiteral("Open link · ") + (host.isEmpty() ? QStringLiteral("Website") : host),
            QStringLiteral("arrow.up.right.square"), section);
        open->setObjectName(QStringLiteral("meetingDetailsDescriptionLink"));
        open->setColor(MeetingDetailPalette::link());
        open->setFont(TimelineTypeface::systemFont(12));
        // The button's title names just the host, so the tooltip and the accessible description
        // carry the full encoded address and the user can see where the link leads.
        const QString absolute = link->toString(QUrl::FullyEncoded);
        PlainText::setToolTip(*open, absolute);
        open->setAccessibleDescription(QStringLiteral("Opens in your browser. ") + absolute);
        open->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        connect(open, &QAbstractButton::clicked, this, [this, url = *link] {
            MeetingDetailActions::openLink(m_model, url, MeetingDetailActions::LinkSource::description);
        });
        stack->addWidget(open, 0, Qt::AlignLeft);
        return section;
    }
    const StyledText rendered = MeetingDescription::render(detail, true);
    // Length is judged on the rendered text and not on the source, so markup in an HTML
    // description does not count towards it.
    QString plain;
    for (const StyledRun& run : rendered)
        plain += run.text;
    // Exactly 320 characters on up to five lines is short; 321 characters, or five line breaks
    // giving six lines, is long. The limit of five lines used below matches the second test.
    const bool longText = plain.size() > 320 || plain.split(QLatin1Char('\n')).size() > 5;
    auto* text = new DescriptionView(rendered, section);
    text->setObjectName(QStringLiteral("meetingDetailsDescriptionText"));
    text->setAccessibleName(QStringLiteral("Description"));
    if (longText && !m_descriptionExpanded)
        text->setLineLimit(5);
    connect(text, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        MeetingDetailActions::openLink(m_model, url, MeetingDetailActions::LinkSource::description);
    });
    stack->addWidget(text);
    if (longText) {
        auto* toggle = new QuietButton(
            m_descriptionExpanded ? QStringLiteral("Show less") : QStringLiteral("Read full description"), {}, section);
        toggle->setObjectName(QStringLiteral("meetingDetailsDescription"));
        toggle->setFont(TimelineTypeface::systemFont(11));
        toggle->setFixedContentHeight(22);
        toggle->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        connect(toggle, &QAbstractButton::clicked, this, [this] { setDescriptionExpanded(!m_descriptionExpanded); });
        stack->addWidget(toggle, 0, Qt::AlignLeft);
    }
    return section;
}

namespace {

// The shared frame of location, conferencing and attachments: a divider, a
// header with its symbol, and the content column.
QVBoxLayout* framedSection(QWidget* section, const QString& title, const QString& symbol)
{
    auto* stack = column(section, 32, 0, 16, 18, 9);
    QColor divider = MeetingDetailPalette::secondary();
    divider.setAlphaF(0.16f);
    stack->addWidget(new Hairline(divider, 0, section));
    auto* header = new QuietButton(title, symbol, section);
    // The header borrows the button's drawing of symbol and title but must not act as a control:
    // it ignores the mouse here and takes no keyboard focus below.
    header->setAttribute(Qt::WA_TransparentForMouseEvents);
    header->setFocusPolicy(Qt::NoFocus);
    header->setFont(TimelineTypeface::systemFont(11, FontWeight::medium));
    header->setFixedContentHeight(16);
    header->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    stack->addWidget(header, 0, Qt::AlignLeft);
    auto* content = new QVBoxLayout;
    content->setSpacing(6);
    stack->addLayout(content);
    return content;
}

} // namespace

QWidget* MeetingPopoverView::buildLocation(QWidget* parent)
{
    // The comparison is exact, against both the encoded address and the link's own text. A
    // location that is just the meeting link is left out, while a room name followed by a link
    // stays as written.
    QString location = Text::trimmed(m_event.location);
    for (const WebLink& link : m_event.links)
        if (location == link.url().toString(QUrl::FullyEncoded) || location == link.text())
            location.clear(); // offered as the conference link instead
    if (location.isEmpty())
        return nullptr;
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("meetingDetailsLocation"));
    auto* content = framedSection(section, QStringLiteral("Location"), QStringLiteral("mappin.and.ellipse"));
    auto* text = textLabel(location, TimelineTypeface::systemFont(12), MeetingDetailPalette::description(), section);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    content->addWidget(text);
    return section;
}

QWidget* MeetingPopoverView::buildConferencing(QWidget* parent)
{
    // A single link needs no list, since joining without a chosen link already uses the event's
    // own.
    if (m_event.links.size() < 2)
        return nullptr;
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("meetingDetailsConferencing"));
    auto* content = framedSection(section, QStringLiteral("Conferencing"), QStringLiteral("video"));
    int index = 0;
    for (const WebLink& link : m_event.links) {
        auto* row = new QuietButton(ConferencePresentation::linkLabel(link), {}, section);
        // Numbered from 0 in the order of the event's links, which gives each row a name of its
        // own.
        row->setObjectName(QStringLiteral("meetingDetailsConference-") + QString::number(index++));
        row->setTrailingSymbol(QStringLiteral("arrow.up.right"));
        row->setSymbolSize(9);
        row->setColor(MeetingDetailPalette::link());
        row->setFont(TimelineTypeface::systemFont(12));
        row->setFixedContentHeight(24);
        PlainText::setToolTip(*row, link.text());
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The link is copied into the handler and again into the deferred action: the first copy
        // outlives the loop, the second outlives the row, which a rebuild may delete before the
        // action runs. Passing it to join picks this link over the event's own.
        connect(row, &QAbstractButton::clicked, this, [this, link] {
            perform([link](AppModel& model, const Event& event) { MeetingDetailActions::join(model, event, link); });
        });
        content->addWidget(row);
    }
    return section;
}

// An event without an attachment list and one with an empty list look the same: no section.
QWidget* MeetingPopoverView::buildAttachments(QWidget* parent)
{
    if (!m_event.attachments || m_event.attachments->empty())
        return nullptr;
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("meetingDetailsAttachments"));
    auto* content = framedSection(section, QStringLiteral("Attachments"), QStringLiteral("paperclip"));
    for (const EventAttachment& attachment : *m_event.attachments) {
        auto* row = new AttachmentButton(attachment, section);
        // The address is copied because the attachment belongs to m_event, which a rebuild can
        // replace while this row still exists.
        connect(row, &QAbstractButton::clicked, this, [this, url = attachment.url.url()] {
            perform([url](AppModel& model, const Event&) {
                MeetingDetailActions::openLink(model, url, MeetingDetailActions::LinkSource::attachment);
            });
        });
        content->addWidget(row);
    }
    return section;
}

// Shows the camera notice and the last action message, in that order, or returns null when there
// is neither. Both values are part of ShownState, so a change of either rebuilds the notes.
QWidget* MeetingPopoverView::buildNotes(QWidget* parent)
{
    const bool camera = m_model.cameraPoll().notice();
    const QString message = m_model.messages().action();
    if (!camera && message.isEmpty())
        return nullptr;
    auto* notes = new QWidget(parent);
    notes->setObjectName(QStringLiteral("meetingDetailsNotes"));
    auto* stack = column(notes, 32, 0, 16, 0, 0);
    const QFont caption = TimelineTypeface::systemFont(TextStyle::caption);
    if (camera)
        stack->addWidget(textLabel(QStringLiteral("Camera active · scheduled details only"), caption,
            MeetingDetailPalette::secondary(), notes));
    if (!message.isEmpty()) {
        auto* line = textLabel(message, caption, MeetingDetailPalette::secondary(), notes);
        line->setObjectName(QStringLiteral("meetingDetailsMessage"));
        line->setContentsMargins(0, 0, 0, 8);
        stack->addWidget(line);
    }
    return notes;
}

// The footer is a line of 1 and a bar of 40, so it takes 41 in height with or without controls.
// Without an available event the bar stays empty, because its actions need a meeting to act on.
QWidget* MeetingPopoverView::buildFooter(QWidget* parent)
{
    auto* footer = new QWidget(parent);
    footer->setObjectName(QStringLiteral("meetingDetailsFooter"));
    auto* stack = column(footer, 0, 0, 0, 0, 0);
    QColor hairline(Qt::white);
    hairline.setAlphaF(0.16f);
    stack->addWidget(new Hairline(hairline, 14, footer));
    auto* bar = new QWidget(footer);
    bar->setFixedHeight(40);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(32, 0, 12, 0);
    row->setSpacing(6);
    if (m_available) {
        if (m_event.calendarURL) {
            // The title is chosen for the current width, so a change of width has to build the
            // footer again.
            auto* calendar = new QuietButton(MeetingActionRow::calendarTitle(m_width), QStringLiteral("calendar"), bar);
            calendar->setObjectName(QStringLiteral("meetingDetailsCalendar"));
            calendar->setFont(TimelineTypeface::systemFont(11));
            calendar->setFixedContentHeight(28);
            connect(calendar, &QAbstractButton::clicked, this,
                [this] { perform(MeetingDetailActions::openCalendar); });
            row->addWidget(calendar);
        }
        if (MeetingActionRow::hideShown(m_event)) {
            auto* hide = new PanelActionButton(QStringLiteral("Hide"), QStringLiteral("eye.slash"), false, bar);
            hide->setObjectName(QStringLiteral("meetingDetailsHide"));
            connect(hide, &QAbstractButton::clicked, this, [this] { perform(MeetingDetailActions::hide); });
            row->addWidget(hide);
        }
        row->addStretch(1);
        auto* more = new QuietButton({}, QStringLiteral("ellipsis"), bar);
        more->setObjectName(QStringLiteral("meetingDetailsOverflow"));
        more->setAccessibleName(QStringLiteral("More meeting actions"));
        more->setToolTip(QStringLiteral("More meeting actions"));
        more->setSymbolSize(14);
        more->setColor(MeetingDetailPalette::primary());
        more->setFixedSize(28, 28);
        // The button is the anchor for the menu's position. It sends this signal itself, so the
        // pointer is valid when the handler runs.
        connect(more, &QAbstractButton::clicked, this, [this, more] { openOverflowMenu(more); });
        row->addWidget(more);
    } else {
        row->addStretch(1);
    }
    stack->addWidget(bar);
    return footer;
}

// Shows the menu without blocking and counts it as open until it hides. A menu opened from this
// view has to go through here, or a rebuild could replace its owner while it is on screen.
void MeetingPopoverView::trackMenu(QMenu* menu, QWidget* anchor, const QPoint& globalPosition)
{
    // Never exec(): a nested loop could rebuild (and delete) the button that
    // opened the menu while its click is still running. Rebuilds wait until
    // the menu is gone.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Counted before the menu appears, so a rebuild that comes due right after finds it open.
    ++m_openMenus;
    connect(menu, &QMenu::aboutToHide, this, [this] {
        // The count goes down first and the rebuild is queued after it, which makes up for changes
        // that arrived while the menu was open. The count does not fall below 0.
        m_openMenus = std::max(m_openMenus - 1, 0);
        scheduleRebuild();
    });
    Q_UNUSED(anchor);
    menu->popup(globalPosition);
}

void MeetingPopoverView::openOverflowMenu(QWidget* anchor)
{
    QMenu* menu = MenuStyle::make(this);
    menu->setObjectName(QStringLiteral("meetingDetailsOverflowMenu"));
    // The menu may stay open while the model changes, so its items carry a copy of the meeting
    // they were listed for and not a reference to m_event.
    const Event event = m_event;
    AppModel& model = m_model;
    for (const MeetingActionRow::OverflowItem& item : MeetingActionRow::overflowItems(event, model.currentDate())) {
        QAction* action = menu->addAction(menuText(item.title));
        action->setData(rawText(item.action));
        if (!item.symbol.isEmpty())
            action->setIcon(MenuStyle::icon(*menu, [symbol = item.symbol](QPainter& painter, const QRectF& rect, const QColor& ink) {
                return MeetingDetailSymbols::paint(painter, symbol, rect, ink);
            }));
        // The deferred call has the model as its context and can run after this view is gone. The
        // guarded pointer turns null then, which performOverflow checks before it uses the view.
        QPointer<MeetingPopoverView> self(this);
        connect(action, &QAction::triggered, this, [self, &model, event, item] {
            // After the menu's own activation: the effect may close the details.
            QTimer::singleShot(0, &model, [self, &model, event, item] { performOverflow(self, model, event, item); });
        });
    }
    // Opens with its corner at the lower left corner of the button.
    trackMenu(menu, anchor, anchor->mapToGlobal(QPoint(0, anchor->height())));
}

// Needs no live view except for the sheet with all details; the other actions work on the model
// and the copied event and run even when the details have closed meanwhile. A resource item
// without a link does nothing.
void MeetingPopoverView::performOverflow(QPointer<MeetingPopoverView> self, AppModel& model, const Event& event,
    const MeetingActionRow::OverflowItem& item)
{
    using Action = MeetingActionRow::OverflowAction;
    switch (item.action) {
    case Action::allDetails:
        if (self)
            self->showAllDetails();
        return;
    case Action::openMeetingLink:
        MeetingDetailActions::join(model, event);
        return;
    case Action::copyMeetingLink:
        MeetingDetailActions::copyMeetingLink(model, event);
        return;
    case Action::hide:
        MeetingDetailActions::hide(model, event);
        return;
    case Action::useAsFocus:
        MeetingDetailActions::useAsFocus(model, event);
        return;
    case Action::openResource:
        if (item.link)
            MeetingDetailActions::openLink(model, item.link->url(), MeetingDetailActions::LinkSource::resource);
        return;
    }
}

// A guest for whom there is nothing to change gets no menu. The item is worked out from the
// settings at the moment of the click, so its wording and its confirmed flag describe the current
// state.
void MeetingPopoverView::openGuestMenu(QWidget* row, const Attendee& guest, const QPoint& at)
{
    const auto item = GuestLines::treatAs(guest, m_model.settings());
    if (!item)
        return;
    QMenu* menu = MenuStyle::make(this);
    menu->setObjectName(QStringLiteral("meetingDetailsGuestMenu"));
    QAction* action = menu->addAction(item->title);
    AppModel& model = m_model;
    // The key and the flag are copied and the call is deferred, because the change it makes in the
    // model can lead to a rebuild of the rows.
    connect(action, &QAction::triggered, this,
        [&model, key = item->key, confirmed = item->confirmed] {
            QTimer::singleShot(0, &model, [&model, key, confirmed] { MeetingDetailActions::treatAs(model, key, confirmed); });
        });
    trackMenu(menu, row, row->mapToGlobal(at));
}

// Opens one sheet at a time, and none for a meeting that is no longer available.
void MeetingPopoverView::showAllDetails()
{
    if (m_sheet || !m_available)
        return;
    auto* sheet = new AllMeetingDetailsSheet(m_event, [this](Instant instant, bool dated) { return m_model.timeText(instant, dated); }, [this](const QUrl& url) {
        MeetingDetailActions::openLink(m_model, url, MeetingDetailActions::LinkSource::description);
    }, this);
    const int sheetWidth = int(std::min(m_width, 480.0));
    // The sheet is placed by hand, centred over the content and outside the layout. In a view of
    // 600 by 500 it is 480 by 420 at 60, 40. In one only 150 high it keeps its minimum of 180 and
    // starts at 0, so its top stays reachable.
    const int sheetHeight = std::clamp(height() - 30, 180, 420);
    sheet->setGeometry((width() - sheetWidth) / 2, std::max((height() - sheetHeight) / 2, 0), sheetWidth, sheetHeight);
    connect(sheet, &AllMeetingDetailsSheet::done, this, &MeetingPopoverView::closeAllDetails);
    m_sheet = sheet;
    sheet->show();
    sheet->raise();
    // With the focus in the sheet, keyboard input goes there and not to the controls underneath.
    sheet->setFocus();
}

void MeetingPopoverView::closeAllDetails()
{
    if (!m_sheet)
        return;
    // Done is pressed inside the sheet: it goes after the click.
    m_sheet->hide();
    m_sheet->deleteLater();
    // Cleared at once and not when the deletion happens, so the sheet can be opened again straight
    // away and Escape closes the details next.
    m_sheet.clear();
    // The focus would be lost with the sheet; giving it to the view keeps Escape working.
    setFocus();
}

// Maps object names to rectangles in this view's coordinates. Visibility is judged relative to the
// view, so it works before the view is on screen and leaves out old content that is hidden and
// waiting for deletion. Names shared by several widgets, such as the guest rows, keep one entry,
// the last one visited.
QHash<QString, QRect> MeetingPopoverView::controlFrames() const
{
    QHash<QString, QRect> frames;
    for (QWidget* child : findChildren<QWidget*>()) {
        const QString name = child->objectName();
        if (!name.startsWith(QStringLiteral("meetingDetails")) || !child->isVisibleTo(this))
            continue;
        if (child->parentWidget() == nullptr || child == m_content)
            continue;
        frames.insert(name, QRect(child->mapTo(this, QPoint(0, 0)), child->size()));
    }
    return frames;
}

// Escape works in layers: the first press closes an open sheet, the next one the details. Other
// keys go on to the base class.
void MeetingPopoverView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_sheet)
            closeAllDetails();
        else
            perform([](AppModel& model, const Event&) { MeetingDetailActions::close(model); });
        return;
    }
    QWidget::keyPressEvent(event);
}

// The cache belongs to the caller and must be kept between calls; a new one each time would lay
// the details out on every call.
int MeetingPopoverView::fittingHeight(AppModel& model, MeetingFittingHeight& cache, std::optional<double> width,
    bool guestsExpanded, bool descriptionExpanded, double availableHeight)
{
    return cache.height(model, width, guestsExpanded, descriptionExpanded, availableHeight);
}

QSize MeetingPopoverView::preferredPanelSize(const AppModel& model)
{
    // The width is the setting clamped to the panel's range, so 900 gives 720, and the height is a
    // fixed 720 that does not depend on the meeting.
    return {int(MeetingFittingHeight::panelWidth(model.settings())), 720};
}

} // namespace tarnwick
