/*
 * Keeps a brief on screen as a text document and swaps it only when what it shows would differ.
 * Inputs go to the link handlers first and then to a render, which compares them with the key of
 * the last one. A difference leads to a newly built document, a cross-fade when the content itself
 * changed, and a new layout of backdrop, text and footer. A new text width or a toggled row
 * repeats the last render from the stored key. The attendance details are a window of their own
 * that reads the same state and closes when the meeting or its calendar summary changes.
 */
#include "BriefViews/BriefReaderSurface.h"

#include "BriefViews/AttendanceFooterButton.h"
#include "BriefViews/AttendancePopoverContent.h"
#include "BriefViews/BriefChromeButton.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefDocumentTextView.h"
#include "BriefViews/BriefReaderAttributedDocument.h"
#include "BriefViews/BriefReaderMaterial.h"
#include "TimelineGeometry/PanelMotion.h"
#include "TimelineViews/DisplayOptions.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace tarnwick {

// Not anonymous: the surface's state, which has linkage, holds these.
inline namespace BriefReaderSurfaceParts {

constexpr double surfaceLayoutWidest = 600;
// At 340 the button can be shown, at 339 it cannot; the footer then gets an action width of 0.
constexpr int respondButtonMinimumSurfaceWidth = 340;

// The old text, fading out over the new one. It never takes the mouse.
class BriefContentFade final : public QWidget {
public:
    explicit BriefContentFade(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
        m_animation.setStartValue(1.0);
        m_animation.setEndValue(0.0);
        m_animation.setDuration(int(PanelMotion::content * 1000));
        m_animation.setEasingCurve(QEasingCurve::InOutQuad);
        QObject::connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_opacity = value.toDouble();
            update();
        });
        QObject::connect(&m_animation, &QVariantAnimation::finished, this, [this] { stop(); });
    }

    // From the full snapshot again; a fade already running is replaced.
    void start(QPixmap snapshot, const QRect& geometry)
    {
        m_animation.stop();
        m_snapshot = std::move(snapshot);
        // Set by hand because the last fade may have left it at 0; a paint before the animation's
        // first value would then show nothing of the old text.
        m_opacity = 1;
        setGeometry(geometry);
        raise();
        show();
        m_animation.start();
    }

    void stop()
    {
        m_animation.stop();
        m_snapshot = {};
        hide();
    }

    bool running() const { return isVisible() && m_animation.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.drawPixmap(0, 0, m_snapshot);
    }

private:
    QVariantAnimation m_animation;
    QPixmap m_snapshot;
    double m_opacity = 1;
};

// "Respond ↗": a borderless chrome button in the link colour.
class BriefRespondButton final : public BriefChromeButton {
public:
    explicit BriefRespondButton(QWidget* parent)
        : BriefChromeButton(QStringLiteral("Respond ↗"), BriefChromeButtonStyle{.compact = true}, parent)
    {
        setAccessibleName(QStringLiteral("Respond in Calendar"));
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintLabel(QPainter& painter, const QRectF& content, const QColor&) override
    {
        painter.setFont(TimelineTypeface::systemFont(12));
        painter.setPen(BriefChromeColors::link(palette()));
        painter.drawText(content, Qt::AlignCenter, label());
    }
};

// Whether two built documents show the same text in the same formats.
bool briefTextsEqual(const QTextDocument& a, const QTextDocument& b)
{
    if (a.blockCount() != b.blockCount() || a.characterCount() != b.characterCount())
        return false;
    for (QTextBlock x = a.begin(), y = b.begin(); x.isValid() && y.isValid(); x = x.next(), y = y.next()) {
        if (x.text() != y.text() || x.blockFormat() != y.blockFormat() || x.charFormat() != y.charFormat())
            return false;
        QTextBlock::iterator i = x.begin();
        QTextBlock::iterator j = y.begin();
        for (; !i.atEnd() && !j.atEnd(); ++i, ++j) {
            const QTextFragment f = i.fragment();
            const QTextFragment g = j.fragment();
            if (f.position() != g.position() || f.length() != g.length() || f.charFormat() != g.charFormat())
                return false;
        }
        // One block may have more fragments than the other, and then only one iterator has reached
        // its end.
        if (i.atEnd() != j.atEnd())
            return false;
    }
    return true;
}

// What is worth a cross-fade: other sections, another update time, other
// open rows, or the other presentation.
bool briefMaterialChange(const BriefReaderSurface::RenderKey& previous, const MeetingBriefReaderDocument& document,
                         const std::optional<CompactBriefOptions>& options)
{
    if (previous.document.sections != document.sections || previous.document.generatedAt != document.generatedAt)
        return true;
    if (previous.compact.has_value() != options.has_value())
        return true;
    // After the check above both sides have options or neither has, so previous.compact can be
    // read once options is set.
    return options && (previous.compact->expandedDetails != options->expandedDetails
                       || previous.compact->expanded != options->expanded);
}


} // namespace BriefReaderSurfaceParts

// The widgets in it are members and also children of the surface. The state is destroyed before
// the QWidget base, and each child then leaves its parent; if it outlived that base, the base
// would delete objects that were never allocated on their own.
struct BriefReaderSurface::State {
    explicit State(BriefReaderSurface& surface)
        : background(&surface)
        , text(&surface)
        , fade(&surface)
        , footer(&surface)
        , respond(&surface)
    {
    }

    BriefReaderMaterial background;
    BriefDocumentTextView text;
    BriefContentFade fade;
    AttendanceFooterButton footer;
    BriefRespondButton respond;
    std::unique_ptr<QTextDocument> document;
    std::function<void()> onCalendar;

    std::optional<MeetingPresentationIdentity> identity;
    std::optional<RenderKey> rendered;
    std::optional<bool> reduceMotionOverride;
    std::optional<bool> systemReduceMotion; // read once, when first needed
    int contentTransitions = 0;
    // The time given to the last render call. A render started by a resize or a row uses it again,
    // so the freshness does not move between calls from outside.
    Instant lastNow;
    // Belongs to the current identity: render empties it when the scope or the occurrence changes,
    // and writes it over the expandedDetails of the options it is given.
    QSet<QString> expandedDetails;
    bool reduced = false;
    bool draws = true;
    int renders = 0;

    QPointer<QWidget> popup;
    std::optional<bool> appearanceDark;
    OutsideClickWatcherFactory watcherFactory;
    std::unique_ptr<OutsideClickWatcher> watcher;
    QMetaObject::Connection focusWatch;

    bool reduceMotion()
    {
        if (reduceMotionOverride)
            return *reduceMotionOverride;
        if (!systemReduceMotion)
            systemReduceMotion = DisplayOptionsProvider().current().reduceMotion;
        return *systemReduceMotion;
    }

    bool respondShown(int boundsWidth) const
    {
        // Asks isHidden and not isVisible: the footer's own flag is right even while the surface
        // is not on screen. The tests of rendered and compact come first because the calendar
        // summary is read through them.
        return !footer.isHidden() && rendered && rendered->compact && rendered->compact->calendar
            && rendered->compact->calendar->needsResponse && rendered->compact->calendarActionAvailable
            && boundsWidth >= respondButtonMinimumSurfaceWidth;
    }
};

bool BriefReaderSurface::RenderKey::matches(const MeetingBriefReaderDocument& otherDocument,
                                            const std::optional<CompactBriefOptions>& otherCompact, double otherMinute,
                                            bool otherDark, bool otherContrast, const QString& otherLocale,
                                            const QString& otherTimeZone, double otherWidth) const
{
    return freshnessMinute == otherMinute && dark == otherDark && contrast == otherContrast && width == otherWidth
        && locale == otherLocale && timeZone == otherTimeZone && compact == otherCompact && document == otherDocument;
}

double BriefReaderSurface::RenderKey::freshness(const MeetingBriefReaderDocument& document, Instant now, bool compact)
{
    // Whole minutes since the brief was made: a difference of 150 gives 2, 179 gives 2 as well,
    // and 180 gives 3. Compact briefs and those without a generation time get 0, so passing time
    // alone does not rebuild them.
    return !compact && document.generatedAt ? std::floor((now - *document.generatedAt) / 60) : 0;
}

// Part of the key because the built text depends on locale and time zone: a change of either makes
// an otherwise equal render build again.
QString BriefReaderSurface::RenderKey::currentLocale() { return QLocale().name(); }

QString BriefReaderSurface::RenderKey::currentTimeZone() { return QString::fromUtf8(QTimeZone::systemTimeZoneId()); }

BriefReaderSurface::RenderKey BriefReaderSurface::RenderKey::make(const MeetingBriefReaderDocument& document, Instant now,
                                                                   bool dark, bool contrast,
                                                                   std::optional<CompactBriefOptions> compact,
                                                                   double layoutWidth)
{
    const double minute = freshness(document, now, compact.has_value());
    return {.document = document,
            .compact = std::move(compact),
            .freshnessMinute = minute,
            .dark = dark,
            .contrast = contrast,
            .locale = currentLocale(),
            .timeZone = currentTimeZone(),
            .width = layoutWidth};
}

BriefReaderSurface::BriefReaderSurface(BrowserWorkspace* browser, QWidget* parent)
    : QWidget(parent)
    , m_state(std::make_unique<State>(*this))
{
    auto& state = *m_state;
    state.text.links().browser = browser;
    // The layout width is fixed by the surface, so a scroll bar coming and
    // going never reflows the text.
    state.text.setLineWrapMode(QTextEdit::FixedPixelWidth);
    state.background.lower();
    state.footer.hide();
    state.respond.hide();
    connect(&state.footer, &QAbstractButton::clicked, this, &BriefReaderSurface::toggleAttendancePopup);
    connect(&state.respond, &QAbstractButton::clicked, this, &BriefReaderSurface::respondToInvitation);
    // Escape reaches the details before anything of the text or the footer.
    state.text.installEventFilter(this);
    state.footer.installEventFilter(this);
    state.respond.installEventFilter(this);
}

BriefReaderSurface::~BriefReaderSurface()
{
    // Done while the state still exists: it stops the watcher and cuts the focus connection, both
    // of which call back into this surface.
    closeAttendancePopup();
}

double BriefReaderSurface::layoutWidth(double boundsWidth)
{
    return boundsWidth > textWidest ? surfaceLayoutWidest : std::max(boundsWidth - 2 * horizontalInset, 1.0);
}

void BriefReaderSurface::apply(const Inputs& inputs)
{
    auto& state = *m_state;
    state.reduceMotionOverride = inputs.reduceMotion;
    // The handlers are set on every call and are not part of the key: render returns early for
    // equal content, and the links would otherwise keep calling the functions of an earlier call.
    auto& links = state.text.links();
    links.compact = inputs.compact;
    links.onParticipation = inputs.onParticipation;
    links.onCalendar = inputs.onCalendar;
    state.onCalendar = inputs.onCalendar;
    links.allowsExternalLinks = inputs.allowsExternalLinks;
    links.sources = inputs.document.visibleSources();
    links.onSource = inputs.onSource;
    links.toggleDetail = [self = QPointer<BriefReaderSurface>(this)](const QString& rowID) {
        if (self)
            self->toggleDetail(rowID);
    };
    state.text.setPreviewSources(links.sources);
    render(inputs.document, inputs.now, inputs.dark, inputs.forceOpaque || inputs.reduceTransparency, inputs.increasedContrast,
           inputs.drawsSurface, inputs.compact);
}

// The backdrop is updated before the key comparison and so on every call; what follows the
// comparison runs only for a changed key. The identity is stored last, because the tests on the
// way compare with the previous one.
void BriefReaderSurface::render(const MeetingBriefReaderDocument& document, Instant now, bool dark, bool reduced, bool contrast,
                                bool drawsSurface, const std::optional<CompactBriefOptions>& compact)
{
    auto& state = *m_state;
    state.lastNow = now;
    state.reduced = reduced;
    state.draws = drawsSurface;
    state.background.setVisible(drawsSurface);
    state.background.apply(dark, reduced || contrast, false);

    const MeetingPresentationIdentity identity{document.scopeID, document.occurrenceID};
    // Open rows of one meeting must not carry over to the next; clearing them before the copy
    // below lets the new key start with none.
    if (state.identity != identity)
        state.expandedDetails.clear();
    std::optional<CompactBriefOptions> withRows = compact;
    if (withRows)
        withRows->expandedDetails = state.expandedDetails;

    // Compared before the key is made: an unchanged render copies nothing.
    const double minute = RenderKey::freshness(document, now, withRows.has_value());
    QString locale = RenderKey::currentLocale();
    QString timeZone = RenderKey::currentTimeZone();
    const double textWidth = layoutWidth(width());
    if (state.rendered && state.rendered->matches(document, withRows, minute, dark, contrast, locale, timeZone, textWidth))
        return;
    RenderKey key{.document = document,
                  .compact = std::move(withRows),
                  .freshnessMinute = minute,
                  .dark = dark,
                  .contrast = contrast,
                  .locale = std::move(locale),
                  .timeZone = std::move(timeZone),
                  .width = textWidth};

    const auto summaryOf = [](const std::optional<CompactBriefOptions>& o) {
        return o ? o->calendar : std::optional<CalendarResponseSummary>();
    };
    // The details were filled from the old summary when they opened and do not follow it, so a
    // different summary or meeting closes them.
    if ((state.rendered && summaryOf(state.rendered->compact) != summaryOf(key.compact)) || state.identity != identity)
        closeAttendancePopup();

    const std::optional<CalendarResponseSummary> summary = summaryOf(key.compact);
    state.footer.setSummary(summary);
    state.footer.setHidden(!summary);
    if (contrast)
        state.footer.setInk(dark ? QColor(Qt::white) : QColor(Qt::black));
    else
        state.footer.setInk(dark ? QColor::fromRgbF(0.71, 0.73, 0.80) : QColor::fromRgbF(0, 0, 0, 0.5));
    if (state.appearanceDark != dark) {
        state.appearanceDark = dark;
        state.respond.setPalette(BriefChromeColors::readerPalette(dark, palette()));
        // The scroller in the reader's tones, not the desktop's light ones.
        state.text.verticalScrollBar()->setPalette(BriefChromeColors::readerPalette(dark, palette()));
    }
    state.footer.update();

    std::optional<RenderKey> previous = std::move(state.rendered);
    state.rendered = std::move(key);
    ++state.renders;
    const std::optional<CompactBriefOptions>& options = state.rendered->compact;

    std::unique_ptr<QTextDocument> built =
        BriefReaderAttributedDocument::build(document, now, dark, contrast, options, layoutWidth(width()));
    const bool sameIdentity = state.identity == identity;
    // The key can differ while the text comes out the same; the shown document then stays, with
    // its selection and scroll position, and the new one is dropped.
    if (!(sameIdentity && state.document && briefTextsEqual(*state.document, *built))) {
        // The first render has no previous key and so no fade. Another meeting fades, and so does
        // changed content of the same one, while a switch to dark alone replaces the text at once.
        // The snapshot must be taken here, before replaceText removes the old text.
        if (previous && (!sameIdentity || briefMaterialChange(*previous, document, options)) && !state.reduceMotion())
            startContentFade();
        else if (state.reduceMotion())
            state.fade.stop();
        replaceText(std::move(built), sameIdentity);
    } else {
        layoutSurface();
    }
    state.identity = identity;

    if (options) {
        // Sent from the event loop, so a listener that resizes the surface does not re-enter this
        // render. With the surface as context, the call is dropped if the surface is destroyed
        // first.
        QTimer::singleShot(0, this, [this] { Q_EMIT contentLayout(); });
    }
}

void BriefReaderSurface::startContentFade()
{
    auto& state = *m_state;
    ++state.contentTransitions;
    if (!isVisible() || state.text.width() <= 0 || state.text.height() <= 0)
        return;
    // Not `grab()`: it fills the window colour first, and the old text would
    // fade out over a light block instead of the backdrop.
    const qreal ratio = devicePixelRatioF();
    QPixmap snapshot(state.text.size() * ratio);
    snapshot.setDevicePixelRatio(ratio);
    snapshot.fill(Qt::transparent);
    state.text.render(&snapshot, QPoint(), QRegion(), QWidget::DrawChildren);
    state.fade.start(std::move(snapshot), state.text.geometry());
}

void BriefReaderSurface::replaceText(std::unique_ptr<QTextDocument> built, bool sameIdentity)
{
    auto& state = *m_state;
    QScrollBar& vertical = *state.text.verticalScrollBar();
    QScrollBar& horizontal = *state.text.horizontalScrollBar();
    QPoint origin(horizontal.value(), vertical.value());
    const QTextCursor cursor = state.text.textCursor();
    const int anchor = cursor.anchor();
    const int position = cursor.position();

    std::unique_ptr<QTextDocument> old = std::move(state.document);
    state.document = std::move(built);
    state.text.setDocument(state.document.get());
    // A link handler may still be running on the old text.
    if (old)
        old.release()->deleteLater();

    QTextCursor restored(state.document.get());
    if (sameIdentity) {
        // characterCount includes the final block separator: for the text abc it is 4, and the
        // last cursor position is 3. A selection that no longer fits is dropped, which leaves the
        // cursor at the start.
        const int length = state.document->characterCount() - 1;
        if (std::max(anchor, position) <= length) {
            restored.setPosition(anchor);
            restored.setPosition(position, QTextCursor::KeepAnchor);
        }
    } else {
        origin = {};
    }
    state.text.setTextCursor(restored);
    // The layout must be done before the scroll values are set, as the bars clamp a value to their
    // current range. Setting the cursor can scroll too, so the old origin comes last.
    layoutSurface();
    horizontal.setValue(origin.x());
    vertical.setValue(origin.y());
}

void BriefReaderSurface::renderAgain()
{
    auto& state = *m_state;
    if (!state.rendered)
        return;
    // A copy, not a reference: render moves state.rendered away while it still reads the document
    // and options passed to it.
    const RenderKey key = *state.rendered;
    render(key.document, state.lastNow, key.dark, state.reduced, key.contrast, state.draws, key.compact);
}

int BriefReaderSurface::verticalInset() const { return m_state->draws ? 22 : 18; }

double BriefReaderSurface::fittingHeight()
{
    auto& state = *m_state;
    if (!state.document)
        return height();
    QTextFrameFormat frame = state.document->rootFrame()->frameFormat();
    // The frame margins are taken off and the insets added, so it does not matter whether
    // layoutSurface has set them yet. Text 400.3 high with insets of 22 gives 444.3, rounded up to
    // 445, plus the footer when shown.
    const double used = state.document->documentLayout()->documentSize().height() - frame.topMargin() - frame.bottomMargin();
    return std::ceil(used + 2 * verticalInset() + (state.footer.isHidden() ? 0 : footerHeight));
}

// Holds start and length only: the direction of the selection is not kept, and restoring it puts
// the anchor at its start.
BriefReaderSurface::ReadingPosition BriefReaderSurface::readingPosition() const
{
    const QTextCursor cursor = m_state->text.textCursor();
    return {.selectionStart = cursor.selectionStart(),
            .selectionLength = cursor.selectionEnd() - cursor.selectionStart(),
            .origin = QPoint(m_state->text.horizontalScrollBar()->value(), m_state->text.verticalScrollBar()->value())};
}

void BriefReaderSurface::restoreReadingPosition(const ReadingPosition& position)
{
    layoutSurface();
    // The selection first: setting it scrolls it into view.
    const int end = position.selectionStart + position.selectionLength;
    if (position.selectionStart >= 0 && m_state->text.document()->characterCount() - 1 >= end) {
        QTextCursor cursor(m_state->text.document());
        cursor.setPosition(position.selectionStart);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        m_state->text.setTextCursor(cursor);
    }
    m_state->text.horizontalScrollBar()->setValue(position.origin.x());
    m_state->text.verticalScrollBar()->setValue(position.origin.y());
}

bool BriefReaderSurface::hasRenderedContent() const { return m_state->rendered.has_value(); }

void BriefReaderSurface::toggleDetail(const QString& rowID)
{
    auto& state = *m_state;
    if (!state.rendered)
        return;
    // remove reports whether the row was open; if it was not, it is inserted. In the compact
    // presentation the changed set makes the key differ, so renderAgain does build a new document.
    if (!state.expandedDetails.remove(rowID))
        state.expandedDetails.insert(rowID);
    renderAgain();
}

int BriefReaderSurface::renderCount() const { return m_state->renders; }

int BriefReaderSurface::contentTransitionCount() const { return m_state->contentTransitions; }

bool BriefReaderSurface::contentFadeRunning() const { return m_state->fade.running(); }

BriefDocumentTextView& BriefReaderSurface::textView() { return m_state->text; }

AttendanceFooterButton& BriefReaderSurface::attendanceFooter() { return m_state->footer; }

QAbstractButton& BriefReaderSurface::respondButton() { return m_state->respond; }

const QSet<QString>& BriefReaderSurface::expandedDetails() const { return m_state->expandedDetails; }

const std::optional<BriefReaderSurface::RenderKey>& BriefReaderSurface::renderedKey() const { return m_state->rendered; }

void BriefReaderSurface::setReduceMotion(std::optional<bool> reduce) { m_state->reduceMotionOverride = reduce; }

void BriefReaderSurface::setOutsideClickWatcherFactory(OutsideClickWatcherFactory factory)
{
    m_state->watcherFactory = std::move(factory);
}

// ---- Layout

void BriefReaderSurface::resizeEvent(QResizeEvent*)
{
    layoutSurface();
    auto& state = *m_state;
    // Compares text widths, not surface widths: growth beyond textWidest only moves the centred
    // column and needs no new text.
    if (state.rendered && state.rendered->width != layoutWidth(width()))
        renderAgain();
}

void BriefReaderSurface::layoutSurface()
{
    auto& state = *m_state;
    const QRect bounds = rect();
    state.background.setGeometry(bounds);

    const int footer = state.footer.isHidden() ? 0 : footerHeight;
    state.footer.setGeometry(0, bounds.height() - footer, bounds.width(), footer);
    const bool respond = state.respondShown(bounds.width());
    // Lies inside the footer strip, 8 below its top: in a surface 400 wide it spans 276 to 356,
    // which leaves 44 free at the right.
    state.respond.setGeometry(bounds.width() - 124, bounds.height() - footerHeight + 8, 80, 24);
    state.respond.setVisible(respond);
    state.respond.raise();
    state.footer.setActionWidth(respond ? AttendanceFooterButton::respondButtonWidth : 0);

    const int scrollWidth = std::min(bounds.width(), textWidest);
    state.text.setGeometry((bounds.width() - scrollWidth) / 2, 0, scrollWidth, std::max(bounds.height() - footer, 0));
    state.text.setLineWrapColumnOrWidth(std::max(scrollWidth, 1));

    // The insets scroll with the text, as margins of the document.
    if (state.document) {
        QTextFrame* root = state.document->rootFrame();
        QTextFrameFormat frame = root->frameFormat();
        const int inset = verticalInset();
        // Written only on a difference, since a new frame format makes the document lay out again
        // and this method runs on each resize.
        if (frame.leftMargin() != horizontalInset || frame.rightMargin() != horizontalInset || frame.topMargin() != inset
            || frame.bottomMargin() != inset) {
            frame.setLeftMargin(horizontalInset);
            frame.setRightMargin(horizontalInset);
            frame.setTopMargin(inset);
            frame.setBottomMargin(inset);
            root->setFrameFormat(frame);
        }
        // The result is not needed: asking for the size makes Qt finish a layout it would
        // otherwise do in steps, so the scroll range covers the whole text when a caller sets a
        // position next.
        state.document->documentLayout()->documentSize();
    }
}

// ---- The attendance details

QWidget* BriefReaderSurface::attendancePopup() const
{
    const auto& popup = m_state->popup;
    return popup && popup->isVisible() ? popup.data() : nullptr;
}

void BriefReaderSurface::toggleAttendancePopup()
{
    auto& state = *m_state;
    if (attendancePopup()) {
        closeAttendancePopup();
        return;
    }
    if (!state.rendered || !state.rendered->compact || !state.rendered->compact->calendar || !window()->isVisible()
        || state.footer.isHidden() || !isVisible())
        return;
    const CompactBriefOptions& options = *state.rendered->compact;
    const QScreen* screen = state.footer.screen();
    const std::optional<double> screenWidth = screen ? std::optional(double(screen->availableGeometry().width())) : std::nullopt;
    const int popupWidth = AttendancePopoverContent::popoverWidth(screenWidth);

    // The window does not accept the focus, so keys still go to the brief's window; that is why
    // Escape is handled in eventFilter, event and keyPressEvent.
    auto* popup = new QWidget(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    popup->setAttribute(Qt::WA_ShowWithoutActivating);
    popup->setObjectName(QStringLiteral("attendanceDetails"));
    popup->setAccessibleName(QStringLiteral("Invitation details"));
    popup->setPalette(BriefChromeColors::readerPalette(state.appearanceDark.value_or(true), palette()));
    popup->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(0, 0, 0, 0);
    auto* content = new AttendancePopoverContent(*options.calendar, options.calendarActionAvailable, popupWidth, popup);
    column->addWidget(content);
    connect(content, &AttendancePopoverContent::openCalendar, this, &BriefReaderSurface::respondToInvitation);
    popup->setFixedWidth(popupWidth);
    popup->adjustSize();

    // Above the footer, centred on it; below when the screen has no room.
    const QRect footer(state.footer.mapToGlobal(QPoint(0, 0)), state.footer.size());
    // With the footer's top at 150 and a window 200 high, y is -50; on a screen that starts at 0
    // the window moves below the footer instead.
    QPoint at(footer.center().x() - popupWidth / 2, footer.top() - popup->height());
    if (screen) {
        const QRect area = screen->availableGeometry();
        if (at.y() < area.top())
            at.setY(footer.bottom() + 1);
        // right() is the last pixel inside, hence the + 1: on a screen 1920 wide from 0, a window
        // of 320 stays within 0 to 1600. The inner max keeps the upper bound from falling under
        // the lower one, for which std::clamp is undefined.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - popupWidth)));
    }
    popup->move(at);
    state.popup = popup;
    popup->show();

    const QPointer<BriefReaderSurface> self(this);
    state.watcher = state.watcherFactory ? state.watcherFactory() : nullptr;
    // Without the exception for the footer, a press on it would close the details and the click
    // that follows would open them again.
    const bool watching = state.watcher && state.watcher->start([self](QPoint point) {
        if (!self || !self->m_state->popup)
            return;
        const auto& footer = self->m_state->footer;
        // A press on the footer toggles the details itself.
        if (self->m_state->popup->frameGeometry().contains(point)
            || QRect(footer.mapToGlobal(QPoint(0, 0)), footer.size()).contains(point))
            return;
        self->closeAttendancePopup();
    });
    if (!watching) {
        state.watcher.reset();
        // Stands in for the watcher when none could be started. A null window, when none of the
        // application's windows has the focus, closes the details too; focus in the brief's own
        // window or in the details leaves them open.
        state.focusWatch = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
            const QWidget* popup = m_state->popup;
            if (focus && (focus == window()->windowHandle() || (popup && focus == popup->windowHandle())))
                return;
            closeAttendancePopup();
        });
    }
}

void BriefReaderSurface::closeAttendancePopup()
{
    auto& state = *m_state;
    if (!state.popup)
        return;
    QPointer<QWidget> popup = state.popup;
    // Cleared before the window is hidden: hiding can move the focus, and a nested call then finds
    // no popup and returns.
    state.popup = nullptr;
    popup->hide();
    // Later: the calendar button in it may be the one calling.
    popup->deleteLater();
    popupClosed();
}

void BriefReaderSurface::popupClosed()
{
    auto& state = *m_state;
    if (state.watcher)
        state.watcher->stop();
    state.watcher.reset();
    disconnect(state.focusWatch);
    state.focusWatch = {};
    if (state.popup)
        return; // a newer one is open
    // Only in the active window: when another one has been activated, the details close without
    // drawing the focus back to the footer.
    if (window()->isActiveWindow() && !state.footer.isHidden() && state.footer.isVisible())
        state.footer.setFocus(Qt::OtherFocusReason);
}

void BriefReaderSurface::respondToInvitation()
{
    closeAttendancePopup();
    if (m_state->onCalendar)
        m_state->onCalendar();
}

// ---- Events

void BriefReaderSurface::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && attendancePopup()) {
        closeAttendancePopup();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool BriefReaderSurface::eventFilter(QObject* watched, QEvent* event)
{
    // Accepting the ShortcutOverride asks Qt to send Escape as a key press and not to trigger a
    // shortcut bound to it; the details close on that press. The type is tested before the cast,
    // as only key events have a key.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) && attendancePopup()
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (event->type() == QEvent::KeyPress)
            closeAttendancePopup();
        event->accept();
        return event->type() == QEvent::KeyPress;
    }
    return QWidget::eventFilter(watched, event);
}

bool BriefReaderSurface::event(QEvent* event)
{
    // Leaving its window takes the details along.
    if (event->type() == QEvent::ParentAboutToChange)
        closeAttendancePopup();
    if (event->type() == QEvent::ShortcutOverride && attendancePopup()
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void BriefReaderSurface::hideEvent(QHideEvent* event)
{
    // The details are a window of their own and do not vanish with a hidden surface, so they are
    // closed by hand.
    closeAttendancePopup();
    QWidget::hideEvent(event);
}


} // namespace tarnwick
