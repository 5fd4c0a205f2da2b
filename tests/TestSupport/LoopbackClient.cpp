#include "TestSupport/LoopbackClient.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>

#include <thread>

namespace tarnwick::testing {

std::future<RawExchange> sendRaw(quint16 port, QByteArray bytes, std::chrono::milliseconds timeout)
{
    return sendRawPieces(port, {std::move(bytes)}, std::chrono::milliseconds(0), timeout);
}

std::future<RawExchange> sendRawPieces(quint16 port, std::vector<QByteArray> pieces, std::chrono::milliseconds pause,
    std::chrono::milliseconds timeout)
{
    return std::async(std::launch::async, [port, pieces = std::move(pieces), pause, timeout] {
        RawExchange exchange;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(int(timeout.count())))
            return exchange;
        exchange.connected = true;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(pause);
            socket.write(pieces[i]);
            socket.waitForBytesWritten(int(timeout.count()));
        }
        QDeadlineTimer deadline(timeout);
        while (!deadline.hasExpired()) {
            if (socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
                exchange.received += socket.readAll();
                continue;
            }
            exchange.received += socket.readAll();
            if (socket.state() != QAbstractSocket::ConnectedState) {
                exchange.closedByServer = true;
                break;
            }
        }
        return exchange;
    });
}

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace tarnwick::testing
