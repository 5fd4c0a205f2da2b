#pragma once

#include "DomainModel/Event.h"

#include <QPainter>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tarnwick {

class AttendeePhotoAvatar;
class AttendeePhotoSource;
class TimelineInteractionState;

// A small round avatar: the guest's initials ("?" when nothing names the
// guest) on the avatar colour, with a green check mark for an accepted guest
// when asked.
class GuestAvatar : public QWidget {
    Q_OBJECT
public:
    GuestAvatar(const Attendee& person, int diameter, bool acceptedMark, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The text drawn.
    QString initialsText() const;

    // The green check mark of an accepted guest, on its dark disc, in `mark`.
    static void paintAcceptedMark(QPainter& painter, const QRectF& mark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_initials;
    int m_diameter;
    bool m_accepted;
};

// The avatar of a guest cell: the guest's photo avatar, 32 across, on a
// circle shaded from "577593" at the upper left to "334D67" at the lower
// right, with the check mark of an accepted guest at its lower right.
class GuestCellAvatar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int size = 32;

    GuestCellAvatar(const Attendee& person, const QString& scope, AttendeePhotoSource* photos, QWidget* parent = nullptr);

    AttendeePhotoAvatar& photo() { return *m_photo; }
    // Whether the accepted mark is drawn over the photo.
    bool acceptedMark() const { return m_mark != nullptr; }

private:
    AttendeePhotoAvatar* m_photo = nullptr; // owned by this widget
    QWidget* m_mark = nullptr;              // owned by this widget
};

// The compact guest grid of a meeting: a header with the count and a "+N
// more" / "Show fewer" button, up to four guest cells in two columns, and
// the further names when expanded. Which event's grid is expanded lives in
// the interaction state, so only one is at a time. Each cell's menu copies
// the guest's details. Rebuilt after the current event when that expansion
// changes.
class AttendeeRow : public QWidget {
    Q_OBJECT
public:
    // `sourceRevision` scopes the guests' photos, read at each rebuild.
    AttendeeRow(TimelineInteractionState& interaction, std::function<qint64()> sourceRevision, QString eventID,
        std::optional<QList<Attendee>> attendees, bool compact, QWidget* parent = nullptr);

    bool expanded() const;
    // Expands this event's grid, or collapses it when it is the expanded one.
    static void toggle(TimelineInteractionState& interaction, const QString& eventID);
    // "Organizer", else "Accepted", "Pending" or "Declined"; none for an
    // unknown or missing attendance.
    static std::optional<QString> cellStatus(const Attendee& guest);

private:
    void rebuild();

    TimelineInteractionState& m_interaction;
    std::function<qint64()> m_sourceRevision;
    QString m_eventID;
    std::optional<QList<Attendee>> m_attendees;
    bool m_compact;
    QWidget* m_content = nullptr;
    bool m_rebuildPending = false;
};

} // namespace tarnwick
