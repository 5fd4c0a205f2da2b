// One frame of the prep panel's minimise squeeze: a picture of a 520 × 680
// point panel cut into its 384 strips, each strip drawn squeezed into the
// overlay at the frame's progress, at device scale 1 and 2. The progress walks
// through the animation so every frame differs.
#include "Windows/MeetingTransitionDriver.h"

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include "OffscreenApplication.h"

namespace {

using namespace tarnwick;

// A panel's picture with some texture, so the strips are not flat colour.
QPixmap panelPicture(double scale)
{
    QPixmap picture(int(520 * scale), int(680 * scale));
    picture.setDevicePixelRatio(scale);
    QPainter painter(&picture);
    QLinearGradient body(0, 0, 520, 680);
    body.setColorAt(0, QColor(0x1C, 0x25, 0x35));
    body.setColorAt(1, QColor(0x24, 0x31, 0x46));
    painter.fillRect(QRectF(0, 0, 520, 680), body);
    painter.setPen(QColor(0xF4, 0xF6, 0xFF));
    for (int line = 0; line < 30; ++line)
        painter.drawText(QPointF(20, 30 + line * 21), QStringLiteral("Line %1 of the meeting's preparation").arg(line));
    return picture;
}

void BM_MinimizeSqueezeFrame(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    const double scale = double(state.range(0));
    TransitionSurface surface;
    surface.resize(520, 680);
    surface.configure(MeetingTransitionKind::minimize, panelPicture(scale), QPixmap());
    QImage frame(int(520 * scale), int(680 * scale), QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(scale);
    int step = 0;
    for (auto _ : state) {
        surface.setProgress(0.05 + 0.9 * double(step++ % 14) / 13.0);
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        surface.paintFrame(painter, QSizeF(520, 680));
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["strips"] = double(surface.deformationStrips().size());
}
BENCHMARK(BM_MinimizeSqueezeFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
