#pragma once

#include "TimelineGeometry/WindowTransitionMotion.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <memory>

class QGraphicsOpacityEffect;

namespace tarnwick {

// One window's content while the window grows into another panel: the
// content it showed (lent, not copied) gives way to the new one along a
// crossfade. The prep panel growing out of the meeting details fades the
// details out over the first 35 % and the prep content in from 35 % to 85 %;
// the details growing out of the hover bubble keep the bubble's content
// until 80 % and fade in over the rest. Both stay pinned where they are, each
// at its own size, so neither is laid out again while the window grows.
// Lives only for one morph; the lent content goes back where it came from
// when the surface lets it go or is destroyed.
class MeetingPrepMorphSurface final : public QWidget {
    Q_OBJECT

public:
    // `outgoing` is reparented here at `outgoingOffset`; `incoming` is owned
    // and sits at the top-left corner.
    MeetingPrepMorphSurface(QWidget& outgoing, QPoint outgoingOffset, std::unique_ptr<QWidget> incoming,
        QSize targetSize, QWidget* parent = nullptr);
    // Along another crossfade, with the incoming content at `incomingOffset`.
    MeetingPrepMorphSurface(QWidget& outgoing, QPoint outgoingOffset, std::unique_ptr<QWidget> incoming,
        QPoint incomingOffset, QSize targetSize, WindowTransitionMotion::Crossfade crossfade, QWidget* parent = nullptr);
    ~MeetingPrepMorphSurface() override;

    MeetingPrepMorphSurface(const MeetingPrepMorphSurface&) = delete;
    MeetingPrepMorphSurface& operator=(const MeetingPrepMorphSurface&) = delete;

    QSize sourceSize() const { return m_sourceSize; }
    QSize targetSize() const { return m_targetSize; }
    void setTargetSize(QSize size);
    double progress() const { return m_progress; }
    // The linear progress 0...1; sets both alphas.
    void setProgress(double progress);
    double outgoingAlpha() const;
    double incomingAlpha() const;

    QWidget* incoming() const { return m_incoming; }
    // The prep content, opaque, out of the surface; the caller owns it.
    std::unique_ptr<QWidget> takeIncoming();
    // The lent content back into the window it came from, hidden there.
    void returnOutgoing();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutChildren();

    QPointer<QWidget> m_outgoing;
    QPointer<QWidget> m_outgoingHome;
    QPoint m_outgoingOffset;
    QPointer<QWidget> m_incoming;
    QPoint m_incomingOffset;
    WindowTransitionMotion::Crossfade m_crossfade;
    QGraphicsOpacityEffect* m_outgoingFade = nullptr; // owned by the outgoing view
    QGraphicsOpacityEffect* m_incomingFade = nullptr; // owned by the incoming view
    QSize m_sourceSize;
    QSize m_targetSize;
    double m_progress = 0;
};

} // namespace tarnwick
