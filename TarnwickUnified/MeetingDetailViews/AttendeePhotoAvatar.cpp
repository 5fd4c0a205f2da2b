/*
 * Draws a guest as a round photo or as initials, and supplies photos from a hash. The constructor,
 * and a setter that changes the identity, go through load(), which empties the image and queues a
 * request for the next event-loop turn. The answer is stored together with the identity it was
 * requested for, and paintEvent() draws the photo only while that identity is still current. The
 * source is held as a plain pointer that this widget never deletes, so it must outlive any load
 * that is still queued.
 */
#include "MeetingDetailViews/AttendeePhotoAvatar.h"

#include "MeetingDetailViews/MeetingDetailStyle.h"
#include "MeetingDetails/MeetingGuestRow.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

namespace tarnwick {

// The key must equal the one given to set(). An e-mail that is present but empty still counts as
// the key; the id is used only when there is no e-mail value.
std::optional<QByteArray> InMemoryAttendeePhotoSource::photo(const Attendee& person)
{
    // Counted before the lookup, so a miss counts as a request too.
    ++m_requests;
    const QString key = person.email.value_or(person.id);
    const auto found = m_photos.constFind(key);
    if (found == m_photos.constEnd())
        return std::nullopt;
    return *found;
}

AttendeePhotoAvatar::AttendeePhotoAvatar(const Attendee& person, int size, const QString& scope,
    AttendeePhotoSource* source, QWidget* parent)
    : QWidget(parent)
    , m_person(person)
    , m_size(size)
    , m_scope(scope)
    , m_source(source)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString()); // the surrounding line carries the name
    load();
}

QString AttendeePhotoAvatar::identity(const Attendee& person, const QString& scope)
{
    // With scope "7", no profile id, no e-mail and id "g1" this gives "7||g1".
    return scope + QLatin1Char('|') + person.googleProfileID.value_or(QString()) + QLatin1Char('|')
        + person.email.value_or(person.id);
}

void AttendeePhotoAvatar::setPerson(const Attendee& person)
{
    const QString before = identity();
    // Replaced even when the identity stays the same: a changed name can alter the initials, which
    // is why update() runs outside the condition.
    m_person = person;
    if (identity() != before)
        load();
    update();
}

void AttendeePhotoAvatar::setScope(const QString& scope)
{
    const QString before = identity();
    m_scope = scope;
    if (identity() != before)
        load();
    update();
}

QString AttendeePhotoAvatar::initialsText() const
{
    const QString initials = MeetingGuestRow::initials(m_person);
    return initials.isEmpty() ? QStringLiteral("?") : initials;
}

void AttendeePhotoAvatar::load()
{
    // 1. The initials show while loading.
    m_image = QImage();
    // 2. Nothing to load from.
    if (!m_source)
        return;
    // 3. On the next turn, bound to this view: a removed view loads nothing.
    const QString requested = identity();
    const Attendee person = m_person;
    QTimer::singleShot(0, this, [this, requested, person] {
        // Two quick changes queue two timers; the first finds a different identity here and never
        // asks the source.
        if (requested != identity())
            return; // superseded by another guest or scope
        const std::optional<QByteArray> data = m_source->photo(person);
        // 4. Kept only for the identity it was loaded for.
        if (!data || requested != identity())
            return;
        // Data that cannot be decoded gives a null image, so showsPhoto() stays false and the
        // initials remain.
        m_image = QImage::fromData(*data);
        m_loadedIdentity = requested;
        update();
    });
}

void AttendeePhotoAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    painter.setClipPath(circle);
    if (m_background.style() != Qt::NoBrush)
        painter.fillPath(circle, m_background);
    if (showsPhoto()) {
        // Filling the circle, aspect kept.
        const QImage scaled = m_image.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // A 64 by 32 photo in a 32 point avatar keeps its size and is drawn at x = (32 - 64) / 2 =
        // -16, so the clip cuts both sides equally.
        painter.drawImage(QPointF((width() - scaled.width()) / 2.0, (height() - scaled.height()) / 2.0), scaled);
        return;
    }
    painter.setFont(TimelineTypeface::systemFont(11, FontWeight::medium));
    painter.setPen(MeetingDetailPalette::primary());
    painter.drawText(rect(), Qt::AlignCenter, initialsText());
}

} // namespace tarnwick
