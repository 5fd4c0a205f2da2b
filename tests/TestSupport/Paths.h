#pragma once

#include <QString>

namespace tarnwick::testing {

// The source tree, for tests that read checked-in fixture files.
QString sourceDir();

} // namespace tarnwick::testing
