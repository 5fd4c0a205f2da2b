#include "TestSupport/Paths.h"

#include <QByteArray>

namespace tarnwick::testing {

QString sourceDir()
{
    return QString::fromLocal8Bit(qgetenv("PELLMOOR_SOURCE_DIR"));
}

} // namespace tarnwick::testing
