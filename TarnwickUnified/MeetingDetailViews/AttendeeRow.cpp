/*
 * Draws guests as round avatars and lays them out in a small grid with a header and an optional
 * list of further names. AttendeeRow discards and recreates its whole content in rebuild, once in
 * the constructor and again after the shared expansion state changes. A click on the header button
 * only writes that state through toggle; the resulting signal schedules the rebuild, so rows
 * showing different events stay in step without knowing each other. GuestAvatar and
 * GuestCellAvatar take what they show from the guest passed at construction and share one routine
 * for the accepted mark.
 */
#include "MeetingDetailViews/AttendeeRow.h"

#include "AppModel/TimelineInteractionState.h"
#include "DomainModel/AttendeeSummary.h"
#include "MeetingDetailViews/AttendeePhotoAvatar.h"
#include "MeetingDetails/MeetingGuestRow.h"
#include "MeetingDetailViews/MeetingDetailActions.h"
#include "MeetingDetailViews/MeetingDetailStyle.h"
#include "TimelineViews/MenuStyle.h"
#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/TimelineTypeface.h"
#include "TimelineViews/PlainText.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnwick {

// The mark needs both the caller's request and an accepted guest. Both are settled here, so a
// later change of attendance needs a new avatar.
GuestAvatar::GuestAvatar(const Attendee& person, int diameter, bool acceptedMark, QWidget* parent)
    : QWidget(parent), m_initials(MeetingGuestRow::initials(person)), m_diameter(diameter),
      m_accepted(acceptedMark && person.attendance == Attendance::accepted)
{
    setFixedSize(diameter, diameter);
    // Lets clicks, hovering and menu requests reach the widget underneath, such as a guest cell
    // with its tooltip and context menu.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize GuestAvatar::sizeHint() const
{
    return {m_diameter, m_diameter};
}

QString GuestAvatar::initialsText() const
{
    return m_initials.isEmpty() ? QStringLiteral("?") : m_initials;
}

void GuestAvatar::paintEvent(QPaintEvent*)
{
    // The order is the stacking: disc, initials, then the mark, which may cover part of both.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(MeetingDetailPalette::avatar());
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(MeetingDetailPalette::primary());
    painter.setFont(TimelineTypeface::systemFont(m_diameter * 0.38, FontWeight::semibold));
    painter.drawText(rect(), Qt::AlignCenter, initialsText());
    if (m_accepted) {
        // The mark scales with the avatar and touches its lower right corner: a diameter of 50
        // gives a side of 21, placed at 29, 29.
        const double side = m_diameter * 0.42;
        paintAcceptedMark(painter, QRectF(width() - side, height() - side, side, side));
    }
}

// Saves and restores the painter, so a caller's pen and brush survive. The tick's points are
// fractions of the mark's width in both directions, so the rectangle should be square. A side of
// 14 puts them at about (3.9, 7.3), (6.2, 9.5) and (10.4, 4.8); the 1.4 stroke does not scale.
void GuestAvatar::paintAcceptedMark(QPainter& painter, const QRectF& mark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Color::fromHex(u"182129"));
    painter.drawEllipse(mark);
    const double side = mark.width();
    painter.setPen(QPen(Color::fromHex(u"8ADEA5"), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF{mark.topLeft() + QPointF(side * 0.28, side * 0.52),
        mark.topLeft() + QPointF(side * 0.44, side * 0.68), mark.topLeft() + QPointF(side * 0.74, side * 0.34)});
    painter.restore();
}

namespace {

// The accepted mark over a cell's photo avatar.
class AcceptedMark final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // A widget of its own is needed because a parent paints beneath its children: drawn by the
        // cell avatar itself, the mark would lie under the photo.
        QPainter painter(this);
        GuestAvatar::paintAcceptedMark(painter, QRectF(rect()));
    }
};

QBrush guestCellShade()
{
    QLinearGradient shade(0, 0, 1, 1);
    // In this mode 0 to 1 spans the bounding box of the painted shape, so the shade runs corner to
    // corner at whatever size it fills.
    shade.setCoordinateMode(QGradient::ObjectMode);
    shade.setColorAt(0, Color::fromHex(u"577593"));
    shade.setColorAt(1, Color::fromHex(u"334D67"));
    return shade;
}

} // namespace

GuestCellAvatar::GuestCellAvatar(const Attendee& person, const QString& scope, AttendeePhotoSource* photos, QWidget* parent)
    : QWidget(parent)
{
    // Here size is the class constant 32, which hides QWidget::size().
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_photo = new AttendeePhotoAvatar(person, size, scope, photos, this);
    m_photo->setBackground(guestCellShade());
    if (person.attendance == Attendance::accepted) {
        // A 12 point symbol on its disc, at the lower right.
        constexpr int side = 14;
        m_mark = new AcceptedMark(this);
        // The mark starts at 32 - 14 = 18 in both directions and ends flush with the avatar's
        // edge.
        m_mark->setGeometry(size - side, size - side, side, side);
        m_mark->raise();
    }
}

AttendeeRow::AttendeeRow(TimelineInteractionState& interaction, std::function<qint64()> sourceRevision,
    QString eventID, std::optional<QList<Attendee>> attendees, bool compact, QWidget* parent)
    : QWidget(parent), m_interaction(interaction), m_sourceRevision(std::move(sourceRevision)), m_eventID(std::move(eventID)), m_attendees(std::move(attendees)),
      m_compact(compact)
{
    // The layout must exist before rebuild, which adds the content to it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
    connect(&interaction, &TimelineInteractionState::expandedAttendeeIDChanged, this, [this] {
        // Never inside the click that toggled it: the button is part of what goes.
        if (m_rebuildPending)
            return;
        // Several changes before the timer fires lead to one rebuild, which reads the state as it
        // is by then.
        m_rebuildPending = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the rebuild, so a change arriving during it schedules another one.
            m_rebuildPending = false;
            rebuild();
        });
    });
}

bool AttendeeRow::expanded() const
{
    return m_interaction.expandedAttendeeID() == m_eventID;
}

// Only one ID is stored, so expanding this event collapses whichever grid was open before.
void AttendeeRow::toggle(TimelineInteractionState& interaction, const QString& eventID)
{
    if (interaction.expandedAttendeeID() == eventID)
        interaction.setExpandedAttendeeID(std::nullopt);
    else
        interaction.setExpandedAttendeeID(eventID);
}

std::optional<QString> AttendeeRow::cellStatus(const Attendee& guest)
{
    // Being the organizer takes precedence, so an organizer who accepted still reads "Organizer".
    if (guest.organizer.value_or(false))
        return QStringLiteral("Organizer");
    if (!guest.attendance || *guest.attendance == Attendance::unknown)
        return std::nullopt;
    QString text = rawText(*guest.attendance);
    // Indexing needs a non-empty text; a missing or unknown attendance has already returned.
    text[0] = text[0].toUpper();
    return text;
}

void AttendeeRow::rebuild()
{
    // Null on the first call. Later, deletion waits for the event loop and takes the labels, cells
    // and connections with it, since they all hang below this widget.
    if (m_content)
        m_content->deleteLater();
    m_content = new QWidget(this);
    layout()->addWidget(m_content);
    auto* stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    const auto secondaryLabel = [](const QString& text, QWidget* parent) {
        auto* label = new QLabel(text, parent);
        // Guest names come from calendar data, so markup in them is shown literally instead of
        // being interpreted.
        label->setTextFormat(Qt::PlainText);
        label->setFont(TimelineTypeface::systemFont(TextStyle::caption));
        QPalette colors = label->palette();
        colors.setColor(QPalette::WindowText, MeetingDetailPalette::secondary());
        label->setPalette(colors);
        return label;
    };
    // An absent list means the guests are not known, an empty one that there are none, and the two
    // get different texts. Neither gets a header or a grid.
    if (!m_attendees || m_attendees->empty()) {
        stack->addWidget(secondaryLabel(
            m_attendees ? QStringLiteral("No guests listed") : QStringLiteral("Guest details unavailable"), m_content));
        return;
    }
    const AttendeeSummary summary(*m_attendees);
    // A compact row stays collapsed even when its event is the expanded one, and it has no button
    // either.
    const bool open = expanded() && !m_compact;

    // 1. Header: the count, and the button for the further names.
    auto* header = new QHBoxLayout;
    auto* count = new QLabel(summary.guestLabel(), m_content);
    count->setTextFormat(Qt::PlainText);
    count->setFont(TimelineTypeface::systemFont(TextStyle::callout));
    header->addWidget(count);
    header->addStretch(1);
    if (summary.additional() >= 1 && !m_compact) {
        auto* more = new QuietButton(open ? QStringLiteral("Show fewer")
                                          : QStringLiteral("+%1 more").arg(summary.additional()),
            {}, m_content);
        more->setObjectName(QStringLiteral("guestGridToggle"));
        more->setToolTip(QStringLiteral("Show all available guest names"));
        more->setFont(TimelineTypeface::systemFont(TextStyle::caption));
        more->setFixedContentHeight(22);
        // Changes the shared state only. This button is replaced by the later rebuild, not during
        // its own click.
        connect(more, &QAbstractButton::clicked, this, [this] { toggle(m_interaction, m_eventID); });
        header->addWidget(more);
    }
    stack->addLayout(header);

    // 2. Grid: up to four cells in two columns.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(12);
    int index = 0;
    for (const Attendee& guest : summary.visible()) {
        auto* cell = new QWidget(m_content);
        cell->setObjectName(QStringLiteral("guestCell"));
        const QString shownName = MeetingGuestRow::readableName(guest);
        PlainText::setToolTip(*cell, shownName);
        auto* across = new QHBoxLayout(cell);
        across->setContentsMargins(0, 0, 0, 0);
        across->setSpacing(9);
        // With no photo source the avatar shows initials. The scope is the revision as text, or
        // "0" when no revision function was given.
        across->addWidget(new GuestCellAvatar(guest, QString::number(m_sourceRevision ? m_sourceRevision() : 0), nullptr, cell));
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* name = new QLabel(cell);
        name->setFont(TimelineTypeface::systemFont(12, FontWeight::medium));
        // The font is set first because the metrics measure with it. Cutting in the middle at 150
        // pixels keeps the start and end of a long name; the tooltip and accessible name carry it
        // in full.
        PlainText::setText(*name, QFontMetrics(name->font()).elidedText(shownName, Qt::ElideMiddle, 150));
        name->setAccessibleName(shownName);
        column->addWidget(name);
        if (const auto status = cellStatus(guest))
            column->addWidget(secondaryLabel(*status, cell));
        across->addLayout(column, 1);
        // Without this policy Qt does not emit the signal connected below.
        cell->setContextMenuPolicy(Qt::CustomContextMenu);
        // The guest is captured by value because the handler runs long after this loop. With the
        // cell as context, the connection ends when the cell is destroyed.
        connect(cell, &QWidget::customContextMenuRequested, cell, [cell, guest](const QPoint& at) {
            // Opened without a nested loop, so nothing the menu does can
            // delete the cell under a running exec().
            QMenu* menu = MenuStyle::make(cell);
            // Every request makes a new menu, so each must go when it closes or they would pile
            // up.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            QAction* copy = menu->addAction(QStringLiteral("Copy guest details"));
            connect(copy, &QAction::triggered, menu, [guest] {
                // The span covers just the captured guest and is valid only during this call.
                MeetingDetailActions::copyGuestDetails(std::span<const Attendee>(&guest, 1));
            });
            // The signal gives a position within the cell, while popup expects screen coordinates.
            menu->popup(cell->mapToGlobal(at));
        });
        // Fills row by row: index 2 goes to row 1, column 0, and index 3 to row 1, column 1.
        grid->addWidget(cell, index / 2, index % 2);
        ++index;
    }
    stack->addLayout(grid);

    // 3. The further names, when expanded.
    if (open && std::size_t(m_attendees->size()) > AttendeeSummary::visibleLimit) {
        QStringList names;
        for (auto i = qsizetype(AttendeeSummary::visibleLimit); i < m_attendees->size(); ++i)
            names << MeetingGuestRow::readableName((*m_attendees)[i]);
        auto* rest = secondaryLabel(names.join(QStringLiteral(", ")), m_content);
        rest->setObjectName(QStringLiteral("guestGridMore"));
        rest->setWordWrap(true);
        // Lets the user select the names with the mouse and copy them, which a label does not
        // allow by default.
        rest->setTextInteractionFlags(Qt::TextSelectableByMouse);
        stack->addWidget(rest);
    }
}

} // namespace tarnwick
