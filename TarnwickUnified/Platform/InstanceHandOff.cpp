/*
 * Settles a launch in up to three steps: find the instance location, claim it, and otherwise
 * forward the link to the instance that holds it. A failure in the first two lets the program run
 * unguarded, while a failed forwarding ends it with status 1.
 */
#include "Platform/InstanceHandOff.h"

namespace tarnwick::InstanceHandOff {

namespace {

void writeLine(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    // Flushed at once, as a redirected stream may be buffered.
    std::fflush(stream);
}

void runUnguarded(std::FILE* errors, const InstanceError& error)
{
    writeLine(errors, QStringLiteral("Pellmoor Calendar runs without its single-instance guard: %1").arg(error.description));
}

} // namespace

Outcome claim(const std::optional<QString>& link, const std::optional<InstanceLocation>& location, std::FILE* errors)
{
    auto found = location ? Result<InstanceLocation, InstanceError>(*location) : InstanceLocation::forUser();
    if (!found) {
        runUnguarded(errors, found.error());
        // With neither an instance nor an exit code, the caller carries on starting.
        return {};
    }

    auto claimed = SingleInstance::claim(*found);
    if (auto* instance = std::get_if<std::unique_ptr<SingleInstance>>(&claimed))
        return {.instance = std::move(*instance)};
    if (const auto* error = std::get_if<InstanceError>(&claimed)) {
        runUnguarded(errors, *error);
        return {};
    }

    // Reached only when the claim gave neither an instance nor an error. An unreachable instance
    // leaves the switch for the message below it.
    switch (forwardToRunningInstance(*found, link)) {
    case Forwarding::accepted:
        return {.exitCode = 0};
    case Forwarding::refused:
        writeLine(errors, QString::fromUtf8(refusedMessage));
        return {.exitCode = 1};
    case Forwarding::unreachable:
        break;
    }
    writeLine(errors, QString::fromUtf8(unansweredMessage));
    return {.exitCode = 1};
}

} // namespace tarnwick::InstanceHandOff
