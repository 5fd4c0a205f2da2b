#include "AppShell/DockDiagnostics.h"

#include "TimelineGeometry/PlacementEngine.h"
#include "Windows/DisplayArea.h"

#include <QGuiApplication>

#include <charconv>
#include <cmath>

namespace tarnwick::DockDiagnostics {

namespace {

// The placement rules measure with y growing up, from the screen's bottom.
// Mirroring both frames about the same line keeps what lies between them.
Rect upward(const QRectF& rect)
{
    return {.x = rect.x(), .y = -(rect.y() + rect.height()), .width = rect.width(), .height = rect.height()};
}

QString rectangle(const QRectF& rect)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(number(rect.x()), number(rect.y()), number(rect.width()), number(rect.height()));
}

void writeLine(std::FILE* output, const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), output);
    std::fflush(output);
}

bool isSet(const char* variable) { return !qEnvironmentVariableIsEmpty(variable); }

} // namespace

std::optional<double> bottomStripHeight(const Screen& screen)
{
    return PlacementEngine::bottomDockHeight(upward(screen.frame), upward(screen.available));
}

QString number(double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return QString::number(value);
    QString text = QString::fromLatin1(buffer, end - buffer);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

QStringList lines(const std::vector<Screen>& screens)
{
    if (screens.empty())
        return {QString::fromLatin1(noDisplaysSentence)};
    QStringList report;
    for (const Screen& screen : screens) {
        const auto strip = bottomStripHeight(screen);
        // A unit belongs after a measurement only, not after the words that say there is none.
        report << QStringLiteral("Display %1: frame %2, visible %3, bottom panel strip %4")
                      .arg(screen.name, rectangle(screen.frame), rectangle(screen.available),
                          strip ? number(*strip) + QStringLiteral(" px")
                                : QStringLiteral("unavailable / auto-hide / side panel"));
    }
    return report;
}

int reportNoDisplays(std::FILE* output)
{
    writeLine(output, QString::fromLatin1(noDisplaysSentence));
    return 0;
}

QString waylandWithoutXLine(const QString& waylandDisplay)
{
    return QStringLiteral("No X display (XWayland) beside the Wayland display \"%1\"; bottom panel measurement needs "
                          "XWayland.")
        .arg(waylandDisplay);
}

int reportWaylandWithoutX(const QString& waylandDisplay, std::FILE* output)
{
    writeLine(output, waylandWithoutXLine(waylandDisplay));
    return 0;
}

int run(int& argc, char** argv, std::FILE* output)
{
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        return reportNoDisplays(output);

    QGuiApplication application(argc, argv);
    std::vector<Screen> screens;
    // With the work areas a compositor adds where the X server has none, as the strip sees them.
    for (const DisplayArea& display : currentDisplays())
        // Some platforms leave screens unnamed; the position names them then.
        screens.push_back({.name = display.name.isEmpty() ? QString::number(screens.size() + 1) : display.name,
            .frame = display.geometry, .available = display.available});
    for (const QString& line : lines(screens))
        writeLine(output, line);
    return 0;
}

} // namespace tarnwick::DockDiagnostics
