/*
 * Decides which text lines describe a guest or mailing list, and turns them into widgets. lines()
 * produces plain data in display order, and makeTextBlock() maps each kind to a font size, colour
 * and wrapping without reordering anything. treatAs() separately works out whether the user may
 * switch a guest between individual and mailing list, from the e-mail and the settings.
 */
#include "MeetingDetailViews/GuestLines.h"

#include "MeetingDetailViews/MeetingDetailStyle.h"
#include "MeetingDetails/CalendarResponseSummary.h"
#include "Support/Text.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick::GuestLines {

namespace {

// An absent flag counts as false.
bool isTrue(const std::optional<bool>& flag) { return flag.value_or(false); }

} // namespace

QString responseText(InvitationResponse response)
{
    // There is no default branch, so compilers can warn when a new response lacks a text. Unknown
    // leaves the switch and takes the last return.
    switch (response) {
    case InvitationResponse::accepted:
        return QStringLiteral("Accepted");
    case InvitationResponse::tentative:
        return QStringLiteral("Maybe");
    case InvitationResponse::pending:
        return QStringLiteral("Awaiting response");
    case InvitationResponse::declined:
        return QStringLiteral("Declined");
    case InvitationResponse::unknown:
        break;
    }
    return QStringLiteral("Response unavailable");
}

QString statusLine(const Attendee& guest)
{
    // A group returns before the organizer and response parts, since one answer would not speak
    // for its members.
    if (isTrue(guest.isGroup))
        return QStringLiteral("Mailing list · not an individual RSVP");
    QStringList parts;
    if (isTrue(guest.organizer))
        parts << QStringLiteral("Organizer");
    // An organizer who accepted gets "Organizer" and "Accepted" with the palette's separator
    // between them.
    parts << responseText(CalendarResponseSummary::response(guest));
    return parts.join(MeetingDetailPalette::separator);
}

// An individual ends after name, e-mail and status. A group without a member list adds one
// membership line. A group with two members, one of them without a known response, adds the count,
// the source, the partial note, the link if there is a calendar page, and the membership note if
// there is one.
std::vector<Line> lines(const MeetingGuestRow& row, bool hasCalendarPage)
{
    const Attendee& guest = row.person;
    std::vector<Line> result;
    result.push_back({Kind::name, row.displayName()});
    if (guest.email) {
        // An address of blanks only is left out, so no empty line appears.
        const QString address = Text::trimmed(*guest.email);
        if (!address.isEmpty())
            result.push_back({Kind::email, address});
    }
    result.push_back({Kind::status, statusLine(guest)});
    if (!isTrue(guest.isGroup))
        return result;
    const QString unavailable = QStringLiteral("Member list and total unavailable from Calendar");
    // A missing list differs from an empty one: missing gives the note or the standard text and no
    // count, while an empty list goes on and is counted as 0.
    if (!guest.members) {
        result.push_back({Kind::membership, guest.membershipNote.value_or(unavailable)});
        return result;
    }
    QString count = QString::number(guest.members->size()) + QStringLiteral(" current members");
    // A note makes the count read "12 current members shown" instead of "12 current members"; the
    // note itself follows as the last line.
    if (guest.membershipNote)
        count += QStringLiteral(" shown");
    result.push_back({Kind::memberCount, count});
    result.push_back({Kind::groupsSource, QStringLiteral("Current members from Google Groups")});
    // False for an empty list, so a group with no members gets neither the partial note nor the
    // link.
    const bool someUnknown = std::any_of(guest.members->begin(), guest.members->end(), [](const Attendee& member) {
        return CalendarResponseSummary::response(member) == InvitationResponse::unknown;
    });
    if (someUnknown) {
        result.push_back({Kind::partialNote, QStringLiteral("Individual responses were not supplied for some members. "
                                                            "Google Calendar may show more responses.")});
        if (hasCalendarPage)
            result.push_back({Kind::responsesLink, QStringLiteral("View responses in Google Calendar")});
    }
    if (guest.membershipNote)
        result.push_back({Kind::membership, *guest.membershipNote});
    return result;
}

std::optional<TreatAs> treatAs(const Attendee& guest, const Settings& settings)
{
    if (!guest.email)
        return std::nullopt;
    // Trimmed and lower-cased, so the addresses in the settings must be stored in the same form to
    // be found.
    const QString key = Text::trimmed(*guest.email).toLower();
    if (key.isEmpty())
        return std::nullopt;
    // Looked up before the group flag, so a list the user confirmed can be turned back even when
    // the guest is marked as a group. Without that confirmation, a marked group gets no choice.
    const bool confirmed = settings.confirmedMailingListEmails.contains(key);
    if (confirmed)
        return TreatAs{QStringLiteral("Treat as individual"), key, true};
    if (isTrue(guest.isGroup))
        return std::nullopt; // the calendar says so already
    return TreatAs{QStringLiteral("Treat as mailing list"), key, false};
}

// The block belongs to the given parent, or to the caller when there is none. The callback is
// copied into the click connection, so the caller's function object need not outlive this call.
QWidget* makeTextBlock(const std::vector<Line>& lines, const std::function<void()>& openResponses, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    // Guest text is shown as plain text, so markup in a name or note stays literal, and it can be
    // selected with the mouse.
    const auto label = [block](const QString& text, double size, const QColor& color, bool wraps) {
        auto* line = new QLabel(text, block);
        line->setTextFormat(Qt::PlainText);
        line->setFont(TimelineTypeface::systemFont(size));
        QPalette palette = line->palette();
        palette.setColor(QPalette::WindowText, color);
        line->setPalette(palette);
        line->setWordWrap(wraps);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return line;
    };
    for (const Line& line : lines) {
        switch (line.kind) {
        case Kind::name:
            stack->addWidget(label(line.text, 11.5, MeetingDetailPalette::primary(), true));
            break;
        case Kind::email:
        case Kind::partialNote:
            stack->addWidget(label(line.text, 10, MeetingDetailPalette::secondary(), true));
            break;
        case Kind::status:
        case Kind::memberCount:
            stack->addWidget(label(line.text, 10, MeetingDetailPalette::secondary(), false));
            break;
        case Kind::groupsSource:
            stack->addWidget(label(line.text, 9, MeetingDetailPalette::secondary(), false));
            break;
        case Kind::responsesLink: {
            auto* button = new QuietButton(line.text, QStringLiteral("arrow.up.right.square"), block);
            button->setColor(MeetingDetailPalette::link());
            button->setFixedContentHeight(20);
            button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
            // Calling an empty function would throw, so without one the button appears but is
            // connected to nothing.
            if (openResponses)
                QObject::connect(button, &QAbstractButton::clicked, block, [openResponses] { openResponses(); });
            stack->addWidget(button, 0, Qt::AlignLeft);
            break;
        }
        case Kind::membership: {
            auto* row = new QWidget(block);
            auto* across = new QHBoxLayout(row);
            across->setContentsMargins(0, 0, 0, 0);
            across->setSpacing(4);
            auto* icon = new QLabel(row);
            icon->setPixmap(MeetingDetailSymbols::icon(QStringLiteral("person.3"), MeetingDetailPalette::secondary(), 12)
                                .pixmap(12, 12));
            icon->setAlignment(Qt::AlignTop);
            // Aligned to the top so that the icon stays beside the first line when the note wraps.
            across->addWidget(icon, 0, Qt::AlignTop);
            // Created as a child of the block, then moved under the row by the row's layout. The
            // stretch of 1 gives the text the width left beside the icon.
            across->addWidget(label(line.text, 10, MeetingDetailPalette::secondary(), true), 1);
            stack->addWidget(row);
            break;
        }
        }
    }
    return block;
}

} // namespace tarnwick::GuestLines
