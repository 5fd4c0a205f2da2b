#include "AssistantRuntimes/ReviewedInventoryFile.h"

#include "PreparationContract/AgentPrepFailure.h"
#include "Support/BoundedFile.h"
#include "Support/FileDescriptor.h"

#include <QFile>

#include <fcntl.h>

namespace tarnwick::ReviewedInventoryFile {

QString message(Refusal refusal)
{
    switch (refusal) {
    case Refusal::overflow:
        return tarnwick::message(AgentPrepFailure::overflow);
    case Refusal::invalid:
        break;
    }
    return QStringLiteral("Invalid non-secret review file.");
}

Result<QByteArray, Refusal> read(const QString& path)
{
    // Non-blocking, so opening a FIFO with no writer returns at once and the
    // type test below refuses it.
    const FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file)
        return Failure{Refusal::invalid};
    // One byte past the limit tells an oversized file apart, whatever its
    // reported size.
    auto bytes = BoundedFile::readOpened(file.get(), sizeLimit);
    if (!bytes)
        return Failure{bytes.error() == BoundedFile::ReadError::tooLarge ? Refusal::overflow : Refusal::invalid};
    return std::move(*bytes);
}

Result<ReviewedAgentSources, Refusal> load(const QString& path)
{
    const auto bytes = read(path);
    if (!bytes)
        return Failure{bytes.error()};
    auto decoded = json::decode<ReviewedAgentSources>(std::string_view(bytes->constData(), std::size_t(bytes->size())));
    if (!decoded)
        return Failure{Refusal::invalid};
    return std::move(*decoded);
}

} // namespace tarnwick::ReviewedInventoryFile
