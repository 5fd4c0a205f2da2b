#include "Platform/SwayLayout.h"

#include "Platform/X11Desktop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarnwick {

namespace {

constexpr std::array<char, 6> magic{'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t headerSize = magic.size() + 2 * sizeof(quint32);
constexpr quint32 getWorkspaces = 1;
constexpr quint32 getOutputs = 3;

class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

using SteadyClock = std::chrono::steady_clock;

// Reads exactly `size` bytes before the deadline.
bool readAll(int fd, char* into, std::size_t size, SteadyClock::time_point deadline)
{
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        pollfd wanted{.fd = fd, .events = POLLIN, .revents = 0};
        if (left <= 0 || ::poll(&wanted, 1, int(left)) <= 0)
            return false;
        const ssize_t got = ::recv(fd, into, size, 0);
        if (got <= 0)
            return false;
        into += got;
        size -= std::size_t(got);
    }
    return true;
}

QRect rectangle(const QJsonValue& value)
{
    const QJsonObject rect = value.toObject();
    return QRect(rect["x"].toInt(), rect["y"].toInt(), rect["width"].toInt(), rect["height"].toInt());
}

} // namespace

SwayLayout::SwayLayout(QString socketPath, int timeoutMs) : m_socketPath(std::move(socketPath)), m_timeoutMs(timeoutMs) {}

std::optional<QByteArray> SwayLayout::request(quint32 type) const
{
    const QByteArray path = m_socketPath.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0 || ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::nullopt;

    // The header's numbers are in the host's byte order.
    std::array<char, headerSize> header{};
    std::memcpy(header.data(), magic.data(), magic.size());
    const quint32 empty = 0;
    std::memcpy(header.data() + magic.size(), &empty, sizeof empty);
    std::memcpy(header.data() + magic.size() + sizeof empty, &type, sizeof type);
    if (::send(socket.fd(), header.data(), header.size(), MSG_NOSIGNAL) != ssize_t(header.size()))
        return std::nullopt;

    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(m_timeoutMs);
    std::array<char, headerSize> reply{};
    if (!readAll(socket.fd(), reply.data(), reply.size(), deadline) || std::memcmp(reply.data(), magic.data(), magic.size()) != 0)
        return std::nullopt;
    quint32 length = 0;
    std::memcpy(&length, reply.data() + magic.size(), sizeof length);
    // sway's answers about outputs are a few KiB; anything near this is not sway.
    if (length > 16u << 20)
        return std::nullopt;
    QByteArray body(qsizetype(length), '\0');
    if (!readAll(socket.fd(), body.data(), std::size_t(length), deadline))
        return std::nullopt;
    return body;
}

std::vector<OutputArea> SwayLayout::outputAreas() const
{
    const auto outputs = request(getOutputs);
    const auto workspaces = outputs ? request(getWorkspaces) : std::nullopt;
    if (!outputs || !workspaces)
        return {};
    return parse(*outputs, *workspaces);
}

std::vector<OutputArea> SwayLayout::parse(const QByteArray& outputs, const QByteArray& workspaces)
{
    const QJsonArray spaces = QJsonDocument::fromJson(workspaces).array();
    std::vector<OutputArea> areas;
    for (const QJsonValue output : QJsonDocument::fromJson(outputs).array()) {
        if (!output["active"].toBool(true))
            continue;
        OutputArea area{.geometry = rectangle(output["rect"]), .usable = {}};
        area.usable = area.geometry;
        for (const QJsonValue space : spaces) {
            if (space["visible"].toBool() && space["output"].toString() == output["name"].toString())
                area.usable = rectangle(space["rect"]).intersected(area.geometry);
        }
        if (!area.geometry.isEmpty())
            areas.push_back(area);
    }
    return areas;
}

const CompositorLayout& desktopCompositor()
{
    static const std::unique_ptr<const CompositorLayout> layout = []() -> std::unique_ptr<const CompositorLayout> {
        const QString socket = qEnvironmentVariable("SWAYSOCK");
        if (X11Desktop::available() && !socket.isEmpty()) {
            auto sway = std::make_unique<SwayLayout>(socket);
            if (sway->request(getOutputs))
                return sway;
        }
        return std::make_unique<PlainX11Layout>();
    }();
    return *layout;
}

} // namespace tarnwick
