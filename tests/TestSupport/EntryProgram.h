#pragma once

#include <QString>

namespace tarnwick::testing {

// The built entry program; its test program is given the path at build time.
inline const QString entryProgram = QStringLiteral(PELLMOOR_ENTRY_PROGRAM);

} // namespace tarnwick::testing
