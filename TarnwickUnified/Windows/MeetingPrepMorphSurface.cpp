/*
 * Crossfades two widgets inside one surface, at the pace of whoever calls setProgress(). The
 * outgoing widget is borrowed: it is reparented here and goes back to its former parent through
 * returnOutgoing(), at the latest in the destructor. The incoming widget is owned until
 * takeIncoming() hands it out. Progress changes only their opacity and visibility, not their
 * places or sizes.
 */
#include "Windows/MeetingPrepMorphSurface.h"

#include "TimelineGeometry/WindowTransitionMotion.h"

#include <QGraphicsOpacityEffect>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace Motion = WindowTransitionMotion;

namespace {

QGraphicsOpacityEffect* fade(QWidget& view, double opacity)
{
    auto* effect = new QGraphicsOpacityEffect(&view);
    effect->setOpacity(opacity);
    view.setGraphicsEffect(effect); // owned by the view from here
    return effect;
}

} // namespace

MeetingPrepMorphSurface::MeetingPrepMorphSurface(QWidget& outgoing, QPoint outgoingOffset,
    std::unique_ptr<QWidget> incoming, QSize targetSize, QWidget* parent)
    : MeetingPrepMorphSurface(outgoing, outgoingOffset, std::move(incoming), QPoint(0, 0), targetSize, Motion::prepMorph, parent)
{
}

// The former parent and the size are read in the initialisers, before setParent() changes the
// parent. setParent() also hides a widget, hence the show() calls once both are laid out.
MeetingPrepMorphSurface::MeetingPrepMorphSurface(QWidget& outgoing, QPoint outgoingOffset,
    std::unique_ptr<QWidget> incoming, QPoint incomingOffset, QSize targetSize, Motion::Crossfade crossfade,
    QWidget* parent)
    : QWidget(parent)
    , m_outgoing(&outgoing)
    , m_outgoingHome(outgoing.parentWidget())
    , m_outgoingOffset(outgoingOffset)
    , m_incomingOffset(incomingOffset)
    , m_crossfade(crossfade)
    , m_sourceSize(outgoing.size())
    , m_targetSize(targetSize)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // The prep content above the details'.
    outgoing.setParent(this);
    // A blank widget replaces null, so the fade and layout below need no second case.
    if (!incoming)
        incoming = std::make_unique<QWidget>();
    incoming->setParent(this);
    m_incoming = incoming.release(); // owned by the surface from here
    m_outgoingFade = fade(outgoing, 1);
    m_incomingFade = fade(*m_incoming, 0);
    layoutChildren();
    outgoing.show();
    m_incoming->show();
}

MeetingPrepMorphSurface::~MeetingPrepMorphSurface() { returnOutgoing(); }

void MeetingPrepMorphSurface::setTargetSize(QSize size)
{
    m_targetSize = size;
    layoutChildren();
}

double MeetingPrepMorphSurface::outgoingAlpha() const { return m_crossfade.outgoingAlpha(m_progress); }

double MeetingPrepMorphSurface::incomingAlpha() const { return m_crossfade.incomingAlpha(m_progress); }

void MeetingPrepMorphSurface::setProgress(double progress)
{
    // std::clamp would pass NaN through, so it is mapped to the start; 1.3 becomes 1.
    m_progress = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    // Each effect belongs to its widget, so it is touched only while that widget's pointer is set.
    if (m_outgoing) {
        const double alpha = outgoingAlpha();
        m_outgoingFade->setOpacity(alpha);
        // Nothing of it shows any more: no need to paint it through the effect.
        m_outgoing->setVisible(alpha > 0);
    }
    if (m_incoming)
        m_incomingFade->setOpacity(incomingAlpha());
    layoutChildren();
}

// Without the effect the widget paints at full opacity again; without a parent it stays hidden
// until the caller shows it. A second call returns null.
std::unique_ptr<QWidget> MeetingPrepMorphSurface::takeIncoming()
{
    if (!m_incoming)
        return nullptr;
    std::unique_ptr<QWidget> taken(m_incoming.data());
    m_incoming = nullptr;
    taken->setGraphicsEffect(nullptr); // deletes the effect
    m_incomingFade = nullptr;
    taken->setParent(nullptr);
    return taken;
}

void MeetingPrepMorphSurface::returnOutgoing()
{
    if (!m_outgoing)
        return;
    QWidget* outgoing = m_outgoing;
    // Cleared first, so a repeated call, such as the destructor's, does nothing.
    m_outgoing = nullptr;
    outgoing->setGraphicsEffect(nullptr);
    m_outgoingFade = nullptr;
    // Hidden until its window takes it back; with the window gone it stays
    // here, hidden, and goes with the surface.
    if (m_outgoingHome)
        outgoing->setParent(m_outgoingHome);
    else
        outgoing->hide();
}

void MeetingPrepMorphSurface::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

// The outgoing widget keeps its source size and the incoming one has its target size from the
// start, so neither is laid out anew as the surface grows.
void MeetingPrepMorphSurface::layoutChildren()
{
    if (m_outgoing)
        m_outgoing->setGeometry(QRect(m_outgoingOffset, m_sourceSize));
    if (m_incoming && m_incoming->geometry() != QRect(m_incomingOffset, m_targetSize))
        m_incoming->setGeometry(QRect(m_incomingOffset, m_targetSize));
}

} // namespace tarnwick
