#pragma once

#include "Platform/CompositorLayout.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarnwick {

// sway's layout, asked over its IPC socket (the i3 protocol: a magic
// string, the length and type of the message, then JSON) at every call, as
// bars come and go while it runs. sway floats X11 windows of the dialog,
// utility, toolbar and splash types, centres each floating window on its
// output and centres it again on every move it asks for; only windows
// outside its management (override-redirect) are put where they ask.
class SwayLayout final : public CompositorLayout {
public:
    explicit SwayLayout(QString socketPath, int timeoutMs = 500);

    bool ignoresWindowPositions() const override { return true; }
    std::vector<OutputArea> outputAreas() const override;

    // The answer's JSON to one message (`get_outputs` is 3, `get_workspaces`
    // 1), none when the socket does not answer in time.
    std::optional<QByteArray> request(quint32 type) const;

    // The active outputs of `get_outputs`, each with the rectangle of its
    // visible workspace in `get_workspaces`: the output less its bars. An
    // output without one keeps its whole rectangle.
    static std::vector<OutputArea> parse(const QByteArray& outputs, const QByteArray& workspaces);

private:
    QString m_socketPath;
    int m_timeoutMs;
};

// The layout of the desktop the program's windows are on: sway's when they
// are on X11 and sway's socket (SWAYSOCK) answers, otherwise a plain X11
// one. Decided once, after the application object exists.
const CompositorLayout& desktopCompositor();

// The flags of a window the program places itself, on that desktop.
inline Qt::WindowFlags selfPlacedFlags(Qt::WindowFlags wanted) { return selfPlacedFlags(wanted, desktopCompositor()); }

} // namespace tarnwick
