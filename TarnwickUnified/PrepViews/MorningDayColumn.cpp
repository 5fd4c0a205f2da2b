/*
 * Paints the day's schedule in a single widget and gives its painted blocks hover, clicks,
 * keyboard focus and a voice for screen readers. refresh() rebuilds the layout from the model, the
 * clock and the shared surface state; painting, hit testing and the accessible children then read
 * that layout. Blocks are remembered by event id, because a refresh replaces the layout and ends
 * pointers into it. Hover and focus are written to the surface state, and a highlight change there
 * leads back to refresh().
 */
#include "PrepViews/MorningDayColumn.h"

#include "AppModel/PresentationClock.h"
#include "AppModel/MorningShortcutModel.h"
#include "AppModel/TitleColorLookup.h"
#include "DomainModel/Settings.h"
#include "PrepViews/MorningEventActions.h"
#include "PrepViews/MorningSurfaceState.h"
#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolTip>

#include <algorithm>
#include <utility>

namespace tarnwick {

namespace {

// The surface's colours: secondary text, the accent of lettered meetings,
// every hairline, and the base foreground of titles.
QColor ink() { return Color::fromHex(u"B3BECD"); }
QColor accent() { return Color::fromHex(u"E6C76F"); }
QColor foreground() { return Color::fromHex(u"E8ECF2"); }

// Scales the colour's own alpha instead of replacing it, so calls can be nested: rule() has 0.08,
// and the hour lines halve that to 0.04.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor rule() { return withOpacity(Qt::white, 0.08); }

// The hour hairlines start at x = 32 + 10 = 42. The label width is also the width reported to
// screen readers for an hour.
constexpr double hourLabelWidth = 32;
constexpr double hourLabelSpacing = 10;
constexpr double blockRadius = 5;
constexpr double freeBlockRadius = 4;
constexpr double freeBlockSpacing = 5;
constexpr double stackSpacing = 2;
constexpr double badgeRadius = 3;
constexpr double badgeLetterSize = 10.5;

// What a screen reader finds in the column, one entry per painted part.
struct SpokenPart {
    enum class Kind { hour, block, free };
    Kind kind;
    QString key; // the hour's text, the block's event id; empty for the free stretch
};

class MorningDayColumnPartAccessible;

// Stands for the whole column and offers its painted parts as children. The list is built on
// demand: queries about children go through sync(), which does nothing while the column's spoken
// generation is unchanged.
class MorningDayColumnAccessible final : public QAccessibleWidget {
public:
    explicit MorningDayColumnAccessible(MorningDayColumn* column) : QAccessibleWidget(column, QAccessible::Grouping) {}

    ~MorningDayColumnAccessible() override
    {
        // The accessibility cache holds the registered children, so they would outlast this object
        // if they were not deleted by id here.
        for (QAccessible::Id id : m_children)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override
    {
        sync();
        return int(m_children.size());
    }

    QAccessibleInterface* child(int index) const override
    {
        sync();
        if (index < 0 || index >= int(m_children.size()))
            return nullptr;
        return QAccessible::accessibleInterface(m_children[std::size_t(index)]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        sync();
        for (std::size_t i = 0; i < m_children.size(); ++i) {
            if (QAccessible::accessibleInterface(m_children[i]) == child)
                return int(i);
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // The child of the block of `eventID`, if any.
    QAccessibleInterface* blockChild(const QString& eventID) const;

private:
    MorningDayColumn* column() const { return static_cast<MorningDayColumn*>(widget()); }
    void sync() const;

    // The generation the two lists below were built for. They run index for index: m_children[i]
    // is the registered interface of m_parts[i].
    mutable int m_generation = -1;
    mutable std::vector<QAccessible::Id> m_children;
    mutable std::vector<SpokenPart> m_parts;
};

// One painted part, known by its kind and key. A block's label, rectangle and state are looked up
// in the column's present layout on each call, so a moved or renamed block needs no new interface,
// and one that has gone gives an empty name and rectangle.
class MorningDayColumnPartAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MorningDayColumnPartAccessible(MorningDayColumn* column, SpokenPart part) : m_column(column), m_part(std::move(part)) {}

    bool isValid() const override { return !m_column.isNull(); }
    // A painted part has no QObject of its own; it is reached through its registered id instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_column ? m_column->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_column ? QAccessible::queryAccessibleInterface(m_column.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !m_column)
            return {};
        const auto& layout = m_column->columnLayout();
        switch (m_part.kind) {
        case SpokenPart::Kind::hour:
            return m_part.key;
        case SpokenPart::Kind::block: {
            const auto* block = layout.block(m_part.key);
            return block ? block->label : QString();
        }
        case SpokenPart::Kind::free:
            return layout.freeBlock() ? layout.freeBlock()->heading + QStringLiteral(", ") + layout.freeBlock()->range
                                      : QString();
        }
        return {};
    }

    QRect rect() const override
    {
        if (!m_column)
            return {};
        // Rounded outwards to whole pixels so the part stays fully covered: a span from 10.4 to
        // 20.6 becomes 10 to 21.
        const QRect local = localRect().toAlignedRect();
        return QRect(m_column->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override
    {
        return m_part.kind == SpokenPart::Kind::block ? QAccessible::Button : QAccessible::StaticText;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !m_column || !m_column->isVisible();
        if (m_part.kind == SpokenPart::Kind::block && m_column) {
            s.focusable = true;
            s.focused = m_column->hasFocus() && m_column->focusedBlock() == m_part.key;
            s.hotTracked = m_column->hoveredBlock() == m_part.key;
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Hours and the free stretch get no action interface, so a reader can press or focus
        // blocks alone.
        if (type == QAccessible::ActionInterface && m_part.kind == SpokenPart::Kind::block)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        if (actionName == pressAction())
            return {QStringLiteral("Return"), QStringLiteral("Space")};
        return {};
    }

    void doAction(const QString& actionName) override
    {
        if (!m_column)
            return;
        if (actionName == pressAction()) {
            // After the reader's call returns: the press may close the panel
            // and with it this interface.
            QMetaObject::invokeMethod(
                m_column.data(), [column = m_column, id = m_part.key] { column->activate(id); }, Qt::QueuedConnection);
        } else if (actionName == setFocusAction()) {
            m_column->focusBlock(m_part.key);
        }
    }

    const SpokenPart& part() const { return m_part; }

private:
    QRectF localRect() const
    {
        const auto& layout = m_column->columnLayout();
        switch (m_part.kind) {
        case SpokenPart::Kind::hour: {
            const auto& hours = layout.hours();
            const auto found = std::ranges::find(hours, m_part.key, &MorningDayColumnLayout::HourMark::text);
            return found == hours.end() ? QRectF() : QRectF(0, found->y, hourLabelWidth, m_column->hourRowHeight());
        }
        case SpokenPart::Kind::block: {
            const auto* block = layout.block(m_part.key);
            return block ? block->rect : QRectF();
        }
        case SpokenPart::Kind::free:
            return layout.freeBlock() ? layout.freeBlock()->rect : QRectF();
        }
        return {};
    }

    QPointer<MorningDayColumn> m_column;
    SpokenPart m_part;
};

// Rebuilds the children once the column's generation has moved on. The old interfaces are deleted,
// so a pointer from child() must not be kept across a change of parts. The order of hours, blocks,
// free stretch follows the painting order, and childAt() relies on it by searching from the end.
void MorningDayColumnAccessible::sync() const
{
    if (m_generation == column()->spokenGeneration())
        return;
    for (QAccessible::Id id : m_children)
        QAccessible::deleteAccessibleInterface(id);
    m_children.clear();
    m_parts.clear();
    m_generation = column()->spokenGeneration();
    const auto& layout = column()->columnLayout();
    for (const auto& hour : layout.hours())
        m_parts.push_back({SpokenPart::Kind::hour, hour.text});
    for (const auto& block : layout.blocks())
        m_parts.push_back({SpokenPart::Kind::block, block.id()});
    if (layout.freeBlock())
        m_parts.push_back({SpokenPart::Kind::free, QString()});
    // The accessibility cache owns registered interfaces and deletes them
    // through their id; that is why they are made with new.
    for (const SpokenPart& part : m_parts)
        m_children.push_back(QAccessible::registerAccessibleInterface(new MorningDayColumnPartAccessible(column(), part)));
}

QAccessibleInterface* MorningDayColumnAccessible::childAt(int x, int y) const
{
    // Blocks lie over the hour rows and the free stretch over the blocks.
    for (int i = childCount() - 1; i >= 0; --i) {
        QAccessibleInterface* part = child(i);
        if (part && part->rect().contains(QPoint(x, y)))
            return part;
    }
    return nullptr;
}

// Null while the column lacks the keyboard focus, even if a block is still remembered because a
// menu has borrowed the focus.
QAccessibleInterface* MorningDayColumnAccessible::focusChild() const
{
    if (!column()->hasFocus() || !column()->focusedBlock())
        return nullptr;
    return blockChild(*column()->focusedBlock());
}

QAccessibleInterface* MorningDayColumnAccessible::blockChild(const QString& eventID) const
{
    sync();
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        if (m_parts[i].kind == SpokenPart::Kind::block && m_parts[i].key == eventID)
            return QAccessible::accessibleInterface(m_children[i]);
    }
    return nullptr;
}

// Returning null for other classes lets Qt go on to its other factories.
QAccessibleInterface* columnFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(MorningDayColumn::staticMetaObject.className()) && object && object->isWidgetType())
        return new MorningDayColumnAccessible(static_cast<MorningDayColumn*>(object));
    return nullptr;
}

// The static local makes the installation happen once per process, however many columns are
// created as surfaces come and go.
void installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(columnFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

// The column writes into the surface's own state, so it must be gone before that state is. As a
// child of the day slot it is deleted in the surface's destructor, while the state still exists.
MorningDayColumn::MorningDayColumn(const PrepPanelSources& sources, MorningSurfaceState& state, QWidget* parent)
    : QWidget(parent)
    , m_sources(sources)
    , m_state(state)
{
    // Must come before the first refresh(): its reorder event can make Qt ask for this widget's
    // interface, and without the factory that would be a general one with no painted parts.
    installAccessibility();
    setObjectName(QStringLiteral("morningDayColumn"));
    // Without tracking, moves arrive only while a button is held, and the hover would not follow
    // the pointer from block to block.
    setMouseTracking(true);
    // Letters come with the prepared meetings, which announce themselves as
    // a highlight change; the block text size follows the metrics.
    connect(&state, &MorningSurfaceState::highlightChanged, this, &MorningDayColumn::refresh);
    connect(&state, &MorningSurfaceState::metricsChanged, this, &MorningDayColumn::refresh);
    sources.changes.follow(*this, [this] { refresh(); });
    sources.changes.followSettings(*this, [this] { refresh(); });
    connect(&sources.clock, &PresentationClock::revisionChanged, this, &MorningDayColumn::refresh);
    refresh();
}

// Measures the same font as paintEvent() does for the hour labels, so the rectangle given to
// screen readers matches the painted row.
double MorningDayColumn::hourRowHeight() const
{
    return QFontMetricsF(TimelineTypeface::systemFont(m_state.metrics().smallTextSize())).height();
}

// Computes the layout afresh, then mends what referred to the old one: a hovered or focused id
// whose block has gone. Screen readers are told last, when layout and focus agree again.
void MorningDayColumn::refresh()
{
    const MorningPreparedMeetings& prepared = m_state.prepared();
    m_layout = MorningDayColumnLayout::of({.size = QSizeF(size()),
        .now = m_sources.now(),
        .zone = m_sources.zone(),
        .workStart = int(m_sources.settings.workStart),
        .workEnd = int(m_sources.settings.workEnd),
        .events = m_sources.shortcut.briefEvents(),
        .verifiedWeek = m_sources.shortcut.hasVerifiedUpcomingWeek(),
        .metrics = m_state.metrics(),
        .timeText = [this](Instant date) { return m_sources.timeText(date, false); },
        .letter = [&prepared](const QString& id) { return prepared.letter(id); }});

    // With no blocks there is nothing to focus, so Tab passes the column by. TabFocus also means
    // that a click presses a block without taking the keyboard focus.
    setFocusPolicy(m_layout.blocks().empty() ? Qt::NoFocus : Qt::TabFocus);
    if (m_hovered && !m_layout.block(*m_hovered))
        m_hovered.reset();
    // When the focused block has gone, the first block takes over if the column has the keyboard
    // focus; otherwise no block is remembered.
    if (m_focusedBlock && !m_layout.block(*m_focusedBlock))
        setFocusedBlock(hasFocus() && !m_layout.blocks().empty() ? std::optional(m_layout.blocks().front().id()) : std::nullopt);

    const QStringList spoken = spokenParts();
    // Sent only when the list of parts differs, so a clock tick that leaves it alone keeps the
    // children and does not disturb the reader.
    if (spoken != m_spoken) {
        m_spoken = spoken;
        // Raised before the event goes out, because a reader answering it may call sync(), which
        // would otherwise keep the old children.
        ++m_spokenGeneration;
        QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reorder);
    }
    update();
}

// Lists the same parts in the same order as sync() does, so the two must change together. The
// prefixes keep an hour and a block with equal text apart. Labels and positions are left out on
// purpose of the comparison: the children read those from the layout when asked.
QStringList MorningDayColumn::spokenParts() const
{
    QStringList parts;
    for (const auto& hour : m_layout.hours())
        parts << QStringLiteral("hour:") + hour.text;
    for (const auto& block : m_layout.blocks())
        parts << QStringLiteral("block:") + block.id();
    if (m_layout.freeBlock())
        parts << QStringLiteral("free");
    return parts;
}

// The common end of a click, a key press and a screen reader's press. An id no longer in the
// layout is ignored, which matters for the reader's press, since it is queued and a refresh may
// come in between.
void MorningDayColumn::activate(const QString& eventID)
{
    const auto* block = m_layout.block(eventID);
    if (!block)
        return;
    // A copy: the press may change the model, and the layout with it.
    const Event event = block->event;
    MorningEventActions::activate(m_sources, event);
}

void MorningDayColumn::focusBlock(const QString& eventID)
{
    if (!m_layout.block(eventID))
        return;
    // Set before setFocus(), because focusInEvent() keeps a block already remembered when the
    // reason is OtherFocusReason. In the other order it would first land on the first block.
    setFocusedBlock(eventID);
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
}

// Stores the id, but tells the surface state and the screen reader only while the column has the
// keyboard focus. The same id again does nothing, so a caller that wants it announced anew must
// reset m_focusedBlock first, as focusInEvent() does.
void MorningDayColumn::setFocusedBlock(std::optional<QString> eventID)
{
    if (m_focusedBlock == eventID)
        return;
    m_focusedBlock = std::move(eventID);
    if (!hasFocus())
        return;
    if (m_focusedBlock)
        m_state.setFocused(MorningFocusTarget{MorningFocusTarget::Kind::event, *m_focusedBlock});
    else
        m_state.setFocused(std::nullopt);
    // For Qt the focus stays on this one widget while it moves between blocks, so the reader has
    // to be told of the block's child itself.
    auto* column = static_cast<MorningDayColumnAccessible*>(QAccessible::queryAccessibleInterface(this));
    if (m_focusedBlock && column && QAccessible::isActive()) {
        if (QAccessibleInterface* child = column->blockChild(*m_focusedBlock)) {
            QAccessibleEvent focus(child, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    }
}

// Moves the focus along the blocks in layout order, without wrapping. False means the focus did
// not move: focusNextPrevChild() then lets it leave the column, while the arrow keys ignore the
// result and simply stop at the ends.
bool MorningDayColumn::stepFocus(int step)
{
    const auto& blocks = m_layout.blocks();
    if (blocks.empty())
        return false;
    const auto current = m_focusedBlock ? std::ranges::find(blocks, *m_focusedBlock, &MorningDayColumnLayout::Block::id)
                                        : blocks.end();
    // With no current block the count starts just outside the list. For 3 blocks, a step of 1
    // gives -1 + 1 = 0, the first, and a step of -1 gives 3 - 1 = 2, the last. From block 2 a step
    // of 1 gives 3, which is out of range.
    const int index = current == blocks.end() ? (step > 0 ? -1 : int(blocks.size())) : int(current - blocks.begin());
    const int target = index + step;
    if (target < 0 || target >= int(blocks.size()))
        return false;
    setFocusedBlock(blocks[std::size_t(target)].id());
    update();
    return true;
}

// Tab enters at the first block and Backtab at the last, whatever was remembered. For other
// reasons, such as the window becoming active again, the remembered block is kept, or the first is
// taken if there is none.
void MorningDayColumn::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    const auto& blocks = m_layout.blocks();
    if (blocks.empty())
        return;
    std::optional<QString> target = m_focusedBlock;
    if (event->reason() == Qt::BacktabFocusReason)
        target = blocks.back().id();
    else if (event->reason() == Qt::TabFocusReason || !target)
        target = blocks.front().id();
    // Announced even when it names the block focused before.
    m_focusedBlock.reset();
    setFocusedBlock(target);
}

void MorningDayColumn::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // A menu or another window only borrows the focus: it comes back to
    // the same block.
    const bool borrowed = event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason;
    // Borrowed focus leaves m_focusedBlock in place for focusInEvent() to find; otherwise it is
    // taken out and cleared. Either way the surface state's focus is dropped below if it still
    // names this block.
    const std::optional<QString> was = borrowed ? m_focusedBlock : std::exchange(m_focusedBlock, std::nullopt);
    // The main column's row may have taken the focus already.
    if (was && m_state.focused() == MorningFocusTarget{MorningFocusTarget::Kind::event, *was})
        m_state.setFocused(std::nullopt);
}

// Qt calls this for Tab and Backtab. The focus walks through the blocks first and moves to another
// widget once it would step past either end.
bool MorningDayColumn::focusNextPrevChild(bool next)
{
    if (hasFocus() && stepFocus(next ? 1 : -1))
        return true;
    return QWidget::focusNextPrevChild(next);
}

void MorningDayColumn::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    // At the first or last block these keys change nothing but are still used up, so they do not
    // travel on to the parent widget.
    case Qt::Key_Up:
    case Qt::Key_Left:
        stepFocus(-1);
        return;
    case Qt::Key_Down:
    case Qt::Key_Right:
        stepFocus(1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // A held key sends repeats; ignoring them keeps one long press from activating the event
        // many times.
        if (m_focusedBlock && !event->isAutoRepeat())
            activate(*m_focusedBlock);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void MorningDayColumn::hoverAt(QPointF point)
{
    const auto* block = m_layout.blockAt(point);
    // The id is copied out now because changing the highlight below can run refresh(), which
    // replaces the layout that block points into.
    std::optional<QString> id = block ? std::optional(block->id()) : std::nullopt;
    if (id == m_hovered)
        return;
    // Leaving a block clears the highlight whatever it holds by then.
    if (m_hovered) {
        m_hovered.reset();
        m_state.setHighlighted(std::nullopt);
    }
    m_hovered = id;
    if (id)
        m_state.setHighlighted(std::move(id));
    setCursor(m_hovered ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// The pointer may arrive directly on a block, which should light up without waiting for the first
// move.
void MorningDayColumn::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    hoverAt(event->position());
}

void MorningDayColumn::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // A leave event carries no position, so the hover is cleared here instead of through
    // hoverAt().
    if (m_hovered) {
        m_hovered.reset();
        m_state.setHighlighted(std::nullopt);
    }
}

void MorningDayColumn::mouseMoveEvent(QMouseEvent* event)
{
    hoverAt(event->position());
    QWidget::mouseMoveEvent(event);
}

// A press merely notes the block; activation waits for the release. Other buttons and empty places
// go to the base class, which lets the event travel on to the parent.
void MorningDayColumn::mousePressEvent(QMouseEvent* event)
{
    const auto* block = event->button() == Qt::LeftButton ? m_layout.blockAt(event->position()) : nullptr;
    if (!block) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = block->id();
    event->accept();
}

void MorningDayColumn::mouseReleaseEvent(QMouseEvent* event)
{
    // Taken out before any check, so that no way out of this method leaves an old press for a
    // later release. Comparing ids means that sliding off the block before letting go cancels the
    // press, while a refresh in between does not.
    const std::optional<QString> pressed = std::exchange(m_pressed, std::nullopt);
    const auto* block = m_layout.blockAt(event->position());
    if (event->button() != Qt::LeftButton || !pressed || !block || block->id() != *pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Last: the press may close the panel holding this column.
    activate(*pressed);
}

bool MorningDayColumn::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The block's rectangle goes along with the text so that Qt hides the tip once the pointer
        // leaves that block, though it is still inside the same widget.
        if (const auto* block = m_layout.blockAt(help->pos()))
            QToolTip::showText(help->globalPos(), block->label, this, block->rect.toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// Positions are computed for one given size, so a resize needs a new layout and not just a
// repaint.
void MorningDayColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

// Paints from back to front: hour rows, axis, blocks, free stretch and the line for now, which
// therefore crosses the blocks. The places come from m_layout; what is worked out here is mainly
// how text lines sit within them.
void MorningDayColumn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double width = this->width();
    const auto& metrics = m_state.metrics();

    // The hour rows: label, then a hairline across the rest of the row.
    const QFont small = TimelineTypeface::systemFont(metrics.smallTextSize());
    const double rowHeight = QFontMetricsF(small).height();
    painter.setFont(small);
    for (const auto& hour : m_layout.hours()) {
        painter.setPen(ink());
        painter.drawText(QRectF(0, hour.y, hourLabelWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, hour.text);
        const double lineX = hourLabelWidth + hourLabelSpacing;
        // The line is 0.5 high, so taking off 0.25 centres it on the row: at y = 100 with a row
        // height of 14 it runs from 106.75 to 107.25. The max() stops a column narrower than 42
        // from giving a negative width.
        painter.fillRect(QRectF(lineX, hour.y + rowHeight / 2 - 0.25, std::max(width - lineX, 0.0), 0.5),
            withOpacity(rule(), 0.5));
    }

    // The axis.
    painter.fillRect(QRectF(MorningDayColumnLayout::axisX, MorningDayColumnLayout::topInset, 0.5, m_layout.axisLength()), rule());

    for (const auto& block : m_layout.blocks()) {
        const QRectF rect = block.rect;
        // A pen 1 wide lies half on each side of its path. Moving the path in by 0.5 keeps the
        // whole outline inside the block, where the clip would otherwise cut off its outer half.
        const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.save();
        painter.setClipRect(rect);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(Color::fromHex(m_sources.titleColors.color(block.event)), 0.32));
        painter.drawRoundedRect(rect, blockRadius, blockRadius);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(block.letter ? accent() : withOpacity(Qt::white, 0.12), 1));
        painter.drawRoundedRect(inner, blockRadius, blockRadius);

        if (block.showsBadge) {
            const QRectF badge = block.badgeRect();
            painter.setPen(QPen(accent(), 1));
            painter.drawRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), badgeRadius, badgeRadius);
            painter.setFont(TimelineTypeface::systemFont(badgeLetterSize, FontWeight::medium));
            // The layout must set showsBadge only for a block that has a letter, as the letter is
            // read here directly.
            painter.drawText(badge, Qt::AlignCenter, QString(*block.letter));
        }
        if (block.showsText) {
            const QFont font = TimelineTypeface::systemFont(block.textSize);
            const QFontMetricsF fm(font);
            const QRectF text = block.textRect();
            // One or two lines are centred as a group. With a line height of 12 and a time range
            // that is 2 * 12 + 2 = 26, so the title starts 13 above the centre and the time range
            // 14 below the title's top.
            const double lines = block.showsTimeRange ? 2 * fm.height() + stackSpacing : fm.height();
            const double top = text.center().y() - lines / 2;
            painter.setFont(font);
            painter.setPen(foreground());
            painter.drawText(QRectF(text.x(), top, text.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(block.event.title, Qt::ElideRight, text.width()));
            if (block.showsTimeRange) {
                painter.setPen(ink());
                painter.drawText(QRectF(text.x(), top + fm.height() + stackSpacing, text.width(), fm.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(block.timeRange, Qt::ElideRight, text.width()));
            }
        }
        painter.restore();

        // Asked of the shared state and not of m_hovered, so a highlight set by another part of
        // the surface shows here too.
        if (m_state.isHighlighted(block.id())) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(withOpacity(accent(), 0.6), 1));
            painter.drawRoundedRect(inner, blockRadius, blockRadius);
        }
    }

    if (const auto& free = m_layout.freeBlock()) {
        const QFont italic = TimelineTypeface::systemFont(metrics.smallTextSize(), FontWeight::regular, false, true);
        const QFontMetricsF fm(italic);
        // Centred like the block text but with a wider gap: for a line height of 14, (28 + 5) / 2
        // = 16.5 above the centre.
        const double top = free->rect.center().y() - (2 * fm.height() + freeBlockSpacing) / 2;
        painter.setFont(italic);
        painter.setPen(ink());
        painter.drawText(QRectF(free->rect.x(), top, free->rect.width(), fm.height()), Qt::AlignCenter, free->heading);
        painter.drawText(QRectF(free->rect.x(), top + fm.height() + freeBlockSpacing, free->rect.width(), fm.height()),
            Qt::AlignCenter, free->range);
        // Dashes are measured in pen widths: 3 points drawn, 3 left out.
        constexpr double lineWidth = 0.5;
        QPen dashed(rule(), lineWidth);
        // Here 3 / 0.5 gives 6 pen widths for both dash and gap; a changed lineWidth keeps them at
        // 3 points.
        dashed.setDashPattern({3 / lineWidth, 3 / lineWidth});
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(free->rect, freeBlockRadius, freeBlockRadius);
    }

    // No line is drawn when the layout gives no position for the present time.
    if (const auto y = m_layout.nowLineY()) {
        // Crisp: one whole row of pixels.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(QRectF(0, *y, width, 1), Color::fromHex(u"FF625B"));
    }
}

} // namespace tarnwick
