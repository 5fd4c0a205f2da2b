#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <vector>

// The display report: each screen's frame, its available frame and the strip
// of the bottom panel that the widget sits above.
namespace tarnwick::DockDiagnostics {

inline constexpr auto noDisplaysSentence =
    "No displays available to this process; bottom panel measurement needs an interactive desktop session.";

// One screen as the window system gives it: logical pixels, y growing down.
struct Screen {
    QString name;
    QRectF frame;
    QRectF available;

    bool operator==(const Screen&) const = default;
};

// The bottom panel's height on a screen, by the placement rules; none for a
// panel that hides, sits at a side, or is not there.
std::optional<double> bottomStripHeight(const Screen& screen);

// A number as the report writes it: the shortest text that reads back to the
// same value, with ".0" on whole numbers ("70.0", "37.5").
QString number(double value);

// The report's lines, one per screen in the given order; the no-displays
// sentence alone when there is no screen.
QStringList lines(const std::vector<Screen>& screens);

// The report of a process without displays, and its exit status, 0.
int reportNoDisplays(std::FILE* output = stdout);

// The report on a Wayland session without XWayland: no X display, on the
// named Wayland display. Exit status 0.
QString waylandWithoutXLine(const QString& waylandDisplay);
int reportWaylandWithoutX(const QString& waylandDisplay, std::FILE* output = stdout);

// The mode: without DISPLAY and WAYLAND_DISPLAY it says so before any GUI
// application exists (creating one would abort); otherwise it makes one,
// reports its screens and gives the exit status, 0.
int run(int& argc, char** argv, std::FILE* output = stdout);

} // namespace tarnwick::DockDiagnostics
