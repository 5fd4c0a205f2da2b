/*
 * Sends one desktop notification and blocks in a local event loop until the server replies or the
 * time runs out.
 */
#include "Platform/MissingXWaylandNotice.h"

#include "Platform/DisplayPlatform.h"
#include "Platform/NativeNotificationService.h"

#include <QEventLoop>
#include <QTimer>

namespace tarnwick::MissingXWaylandNotice {

bool post(QDBusConnection bus, int timeoutMs)
{
    NativeNotificationService service(std::move(bus));
    const std::string_view sentence = DisplayPlatform::noXServerMessage;
    const NotificationRequest request{.appName = QStringLiteral("Pellmoor Calendar"),
        .summary = QString::fromLatin1(summary),
        .body = QString::fromUtf8(sentence.data(), qsizetype(sentence.size()))};
    QEventLoop loop;
    std::optional<bool> taken;
    service.notify(request, [&](const Result<quint32, QString>& reply) {
        taken = bool(reply);
        loop.quit();
    });
    // No bus answers at once; a bus without a server answers with an error.
    if (!taken) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Still unset after a timeout, which counts as not taken.
    return taken.value_or(false);
}

} // namespace tarnwick::MissingXWaylandNotice
