#pragma once

#include <QByteArray>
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
        // Never destroyed: at exit Qt's per-thread font cache is gone before
        // a static application would be, and its destructor then crashed
        // every benchmark that had loaded the bundled font.
        [[maybe_unused]] static App* app = new App(argc, argv);
    }
}

} // namespace tarnwick::bench
