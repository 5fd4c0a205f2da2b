/*
 * Animates a small figure made of coloured rectangles, in six frames drawn in a fixed design
 * space. frameIndex() derives the frame from a time and not from a counter, and the timer does no
 * more than ask for repaints, so a late tick skips ahead and does not slow the loop. paintEvent()
 * takes the frame from the shared table and paintFrame() scales it to the widget. followMotion()
 * runs the timer while the widget is visible and motion is not reduced.
 */
#include "BriefViews/ClaudeLoadingMascot.h"

#include "BriefViews/BriefChromeColors.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

using MascotBlock = ClaudeLoadingMascot::Block;
using MascotFrame = ClaudeLoadingMascot::Frame;

// Standing at the laptop: four legs, the body, the head with ears, eyes and
// an antenna, a blue band, and the laptop held out on the right.
MascotFrame mascotStanding()
{
    // Each row is x, y, width, height and a colour number for paletteColour(). Rows are painted in
    // order, later ones on top. The typing, dipping and hopping poses change rows by index, so
    // adding or moving a row here means correcting their numbers.
    return {
        {126, 96, 11, 36, 0}, {105, 101, 11, 31, 0}, {73, 101, 11, 31, 0}, {52, 101, 11, 31, 0}, // legs
        {52, 54, 64, 48, 0}, {116, 54, 21, 48, 0}, // body
        {60, 30, 70, 26, 0}, {60, 20, 12, 10, 0}, {118, 20, 12, 10, 0}, // head and ears
        {76, 38, 9, 11, 1}, {105, 38, 9, 11, 1}, {78, 39, 3, 3, 3}, {107, 39, 3, 3, 3}, {88, 50, 14, 3, 1}, // face
        {52, 62, 85, 6, 2}, // band
        {30, 74, 22, 23, 0}, {137, 74, 20, 18, 0}, // arms
        {140, 58, 22, 16, 3}, {143, 61, 16, 2, 2}, {143, 65, 10, 2, 2}, {143, 69, 13, 2, 2}, {136, 74, 28, 4, 4}, // laptop
        {93, 14, 4, 16, 4}, {89, 10, 12, 6, 2}, // antenna
        {52, 128, 11, 4, 1}, {73, 128, 11, 4, 1}, {105, 128, 11, 4, 1}, {126, 128, 11, 4, 1}, // feet
    };
}

// Typing: all feet down, the left arm lifted and a cursor on the screen.
MascotFrame mascotTyping(int armY)
{
    MascotFrame frame = mascotStanding();
    // The rightmost leg starts 5 lower and is 5 shorter, so its foot stays at 96 + 36 = 101 + 31 =
    // 132.
    frame[0] = {126, 101, 11, 31, 0};
    frame[15] = {30, armY, 22, 23, 0};
    // Lands at index 28, after the 28 standing rows; mascotDipping() moves it by that number.
    frame.push_back({156, 69, 4, 2, 1});
    return frame;
}

// Mid-keystroke: the head, band and right arm dip 5 units, the left arm and
// the cursor move 5 units left.
MascotFrame mascotDipping()
{
    MascotFrame frame = mascotTyping(70);
    // 6 to 14 are the head, ears, face and band, 16 is the right arm, and 22 and 23 are the
    // antenna.
    for (int index : {6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 22, 23})
        frame[std::size_t(index)].y += 5;
    for (int index : {15, 28})
        frame[std::size_t(index)].x -= 5;
    return frame;
}

// A hop: two legs stretch up, the arms, the mouth and the antenna's stalk rise.
MascotFrame mascotHopping()
{
    MascotFrame frame = mascotStanding();
    // Both legs grow upwards only: 97 + 35 and 96 + 36 still end at 132.
    frame[1] = {105, 97, 11, 35, 0};
    frame[2] = {73, 96, 11, 36, 0};
    frame[15].y -= 5;
    frame[16].y -= 4;
    frame[13].y -= 4;
    frame[22].y -= 4;
    return frame;
}

// Landing: squashed lower and wider, eyes narrowed.
MascotFrame mascotLanding()
{
    // Written out in full with 17 rows and no laptop, so the indices of the standing frame do not
    // apply to it.
    return {
        {126, 111, 11, 21, 0}, {105, 111, 11, 21, 0}, {73, 111, 11, 21, 0}, {52, 111, 11, 21, 0}, // legs
        {52, 66, 85, 56, 0}, // body
        {44, 48, 102, 22, 0}, {48, 40, 12, 8, 0}, {130, 40, 12, 8, 0}, // head and ears
        {72, 55, 10, 5, 1}, {108, 55, 10, 5, 1}, {88, 64, 14, 3, 1}, // face
        {52, 76, 85, 6, 2}, // band
        {24, 86, 28, 20, 0}, {137, 86, 27, 20, 0}, // arms
        {93, 30, 4, 10, 4}, {88, 26, 14, 6, 2}, // antenna
        {40, 130, 110, 2, 4}, // ground
    };
}

} // namespace

ClaudeLoadingMascot::ClaudeLoadingMascot(bool compact, QWidget* parent)
    : QWidget(parent)
    , m_compact(compact)
    , m_clock([] { return Instant::now(); })
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(frameIntervalMs);
    connect(m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

const std::array<ClaudeLoadingMascot::Frame, 6>& ClaudeLoadingMascot::frames()
{
    // Built on the first call and then shared. The order is the order of play, and its length must
    // match the 6 in frameIndex().
    static const std::array<Frame, 6> table{
        mascotStanding(), mascotTyping(70), mascotDipping(), mascotTyping(67), mascotHopping(), mascotLanding()};
    return table;
}

QColor ClaudeLoadingMascot::paletteColour(int colour, bool dark)
{
    switch (colour) {
    case 0: return QColor(0xDD, 0x77, 0x5B);
    case 1: return QColor(0x25, 0x1F, 0x1A);
    case 2: return QColor(0x44, 0x83, 0xBB);
    // The one colour that changes with the scheme.
    case 3: return dark ? QColor(0xD6, 0xDE, 0xE7) : QColor(0x38, 0x46, 0x57);
    case 4: return QColor(0x7C, 0x87, 0x92);
    default: return QColor(0x7B, 0x9F, 0xC2);
    }
}

int ClaudeLoadingMascot::frameIndex(Instant now, bool reduceMotion)
{
    if (reduceMotion)
        return stillFrame;
    // Eight frames a second, so a loop of six lasts 0.75 seconds. floor() and the second modulo
    // keep times before the reference date in step: -0.1 gives floor(-0.8) = -1, and ((-1 % 6) +
    // 6) % 6 = 5.
    const auto tick = static_cast<long long>(std::floor(now.secondsSinceReferenceDate * 8));
    return int(((tick % 6) + 6) % 6);
}

ClaudeLoadingMascot::Placement ClaudeLoadingMascot::placement(const QSizeF& canvas)
{
    // The smaller ratio fits the whole design into the canvas; the space left over is split evenly
    // on both sides.
    const double scale = std::min(canvas.height() / designHeight, canvas.width() / designWidth);
    return {scale, (canvas.width() - designWidth * scale) / 2, (canvas.height() - designHeight * scale) / 2};
}

void ClaudeLoadingMascot::paintFrame(QPainter& painter, const Frame& frame, const QSizeF& canvas, bool dark)
{
    const Placement fit = placement(canvas);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Shifted before scaling, so that dx and dy count in canvas units and are not scaled
    // themselves.
    painter.translate(fit.dx, fit.dy);
    painter.scale(fit.scale, fit.scale);
    for (const Block& block : frame)
        painter.fillRect(QRectF(block.x, block.y, block.width, block.height), paletteColour(block.colour, dark));
    painter.restore();
}

void ClaudeLoadingMascot::setDisplayOptions(const DisplayOptions& options)
{
    m_display = options;
    followMotion();
    // When motion has just been reduced the timer is stopped, so the still frame needs this
    // repaint to appear.
    update();
}

void ClaudeLoadingMascot::setClock(std::function<Instant()> clock)
{
    m_clock = std::move(clock);
    update();
}

bool ClaudeLoadingMascot::animating() const { return m_timer->isActive(); }

void ClaudeLoadingMascot::followMotion()
{
    if (isVisible() && !m_display.reduceMotion)
        m_timer->start();
    else
        m_timer->stop();
}

QSize ClaudeLoadingMascot::sizeHint() const { return m_compact ? QSize(22, 16) : QSize(32, 24); }

void ClaudeLoadingMascot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFrame(painter, frames()[std::size_t(frameIndex())], QSizeF(size()), BriefChromeColors::dark(palette()));
}

void ClaudeLoadingMascot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followMotion();
}

void ClaudeLoadingMascot::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Stopped directly and not through followMotion(): a minimised window gets a hide event while
    // isVisible() stays true, and the timer would run on.
    m_timer->stop();
}

} // namespace tarnwick
