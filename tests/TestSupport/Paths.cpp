#include "TestSupport/Paths.h"

#include <QByteArray>
#include <QFile>

namespace tarnwick::testing {

QString sourceDir()
{
    return QString::fromLocal8Bit(qgetenv("PELLMOOR_SOURCE_DIR"));
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace tarnwick::testing
