#pragma once

#include <QtGlobal>

namespace tarnwick::bench {

// The one application object a painting benchmark needs, on the offscreen
// platform so that no display is required. `App` is QGuiApplication or
// QApplication, as the benchmark's views require.
template <class App>
void ensureOffscreenApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!App::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static App app(argc, argv);
    }
}

} // namespace tarnwick::bench
