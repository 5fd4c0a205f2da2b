#pragma once

#include "DomainModel/Event.h"

#include <QBrush>
#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QWidget>

#include <optional>

namespace tarnwick {

// Where guests' photos come from. The calendar sources give no photos yet,
// so the program runs without one and every avatar shows initials.
class AttendeePhotoSource {
public:
    virtual ~AttendeePhotoSource() = default;
    // The image data of the guest's photo; none when there is none.
    virtual std::optional<QByteArray> photo(const Attendee& person) = 0;
};

// Photos kept in memory by guest e-mail (or id without one), for tests.
class InMemoryAttendeePhotoSource final : public AttendeePhotoSource {
public:
    void set(const QString& key, QByteArray data) { m_photos.insert(key, std::move(data)); }
    std::optional<QByteArray> photo(const Attendee& person) override;
    int requests() const { return m_requests; }

private:
    QHash<QString, QByteArray> m_photos;
    int m_requests = 0;
};

// The round picture of one guest: the photo loaded for exactly this guest
// and scope, otherwise the initials ("?" when there are none). A new guest
// or scope clears the photo at once and loads again on the next turn of the
// event loop; a load that answers for an identity no longer shown is
// dropped, so a photo never appears on another guest's avatar.
class AttendeePhotoAvatar final : public QWidget {
    Q_OBJECT

public:
    AttendeePhotoAvatar(const Attendee& person, int size, const QString& scope, AttendeePhotoSource* source,
        QWidget* parent = nullptr);

    // scope + "|" + the Google profile id (empty without one) + "|" + the
    // e-mail, or the id without one.
    static QString identity(const Attendee& person, const QString& scope);
    QString identity() const { return identity(m_person, m_scope); }

    void setPerson(const Attendee& person);
    void setScope(const QString& scope);
    // What the user draws behind the picture: a colour, or a gradient in
    // the avatar's own bounding box (`QGradient::ObjectMode`).
    void setBackground(const QBrush& brush) { m_background = brush; update(); }
    const QBrush& background() const { return m_background; }

    // Whether the photo (rather than the initials) is drawn now.
    bool showsPhoto() const { return !m_image.isNull() && m_loadedIdentity == identity(); }
    // The text drawn without a photo.
    QString initialsText() const;

    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load();

    Attendee m_person;
    int m_size;
    QString m_scope;
    AttendeePhotoSource* m_source;
    QBrush m_background;
    QImage m_image;
    QString m_loadedIdentity;
};

} // namespace tarnwick
