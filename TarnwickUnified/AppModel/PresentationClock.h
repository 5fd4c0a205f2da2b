#pragma once

#include "Support/Instant.h"

#include <QObject>

namespace tarnwick {

// The time the user interface presents. It keeps the present as the model last
// advanced it apart from the instant the timeline shows; views watch
// `revision`, which moves only when the shown time must change, so the model's
// one-second tick advances the present without redrawing anything.
class PresentationClock final : public QObject {
    Q_OBJECT

public:
    explicit PresentationClock(Instant date, QObject* parent = nullptr);

    Instant currentDate() const { return m_currentDate; }
    Instant displayedDate() const { return m_displayedDate; }
    qint64 revision() const { return m_revision; }

    // Jumps to `date`; always counts as a change, even to the same instant.
    void set(Instant date);
    // Moves the present; the shown time follows only when asked to.
    void advance(Instant date, bool updatingDisplay);

Q_SIGNALS:
    void revisionChanged();
    // Sent by the owner whenever it moves the clock; never by the clock.
    void changes();

private:
    void bumpRevision();

    Instant m_currentDate;
    Instant m_displayedDate;
    qint64 m_revision = 0;
};

} // namespace tarnwick
