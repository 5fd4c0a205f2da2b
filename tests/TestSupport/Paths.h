#pragma once

#include <QByteArray>
#include <QString>

namespace tarnwick::testing {

// The source tree, for tests that read checked-in fixture files.
QString sourceDir();

// A file's bytes, or "<missing>" when it cannot be read.
QByteArray contents(const QString& path);

} // namespace tarnwick::testing
