#pragma once

#include "TestSupport/ScopedEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

namespace tarnwick::testing {

// A home and XDG folders of its own for as long as it lives. Features save
// their configuration where the program would; without this they would write
// into the session that every test of a run shares. Make it before anything
// that reads those folders.
struct PrivateHome {
    QTemporaryDir folder;
    ScopedEnvironment environment;

    PrivateHome()
    {
        environment.set("HOME", QFile::encodeName(folder.path()));
        environment.set("XDG_DATA_HOME", QFile::encodeName(folder.filePath("data")));
        environment.set("XDG_STATE_HOME", QFile::encodeName(folder.filePath("state")));
        environment.set("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath("config")));
    }
};

} // namespace tarnwick::testing
