#include "MorningBrief/MorningLedger.h"

#include "Support/JsonUuid.h"

namespace tarnwick {

std::optional<MorningPromptVersion> MorningLedger::prompt() const
{
    if (prompts.empty())
        return std::nullopt;
    return prompts.back();
}

bool MorningLedger::recordFailure(const MorningRunFailure& failure, const std::optional<QString>& token)
{
    // 1. The failure belongs to the run in progress, or to no run.
    if (token) {
        if (!run || run->generation_token != *token)
            return false;
    } else if (run) {
        return false;
    }
    // 2. An older failure never replaces a newer one; equal dates replace.
    if (lastFailure && lastFailure->date > failure.date)
        return false;
    // 3. Kept; the run stays in place.
    lastFailure = failure;
    return true;
}

bool MorningLedger::interruptAutomatic(const QUuid& attempt)
{
    // 1. Only the reserved attempt with this id, while not stopped.
    if (!automaticRetry || automaticRetry->id != attempt || automaticRetry->stopped)
        return false;
    // 2. Only while the day's reservation is the attempt's own.
    if (!automaticAttempt || *automaticAttempt != automaticRetry->day)
        return false;
    // 3. The first attempt goes; a retry is booked again one count lower.
    if (automaticRetry->count < 2) {
        automaticRetry.reset();
    } else {
        automaticRetry->id = QUuid::createUuid();
        automaticRetry->count -= 1;
    }
    // 4. The day's automatic run is due again.
    automaticAttempt.reset();
    return true;
}

namespace json {

Value Codec<MorningLedger>::encode(const MorningLedger& value, DateForm dates)
{
    return ObjectWriter(dates)
        .field("version", value.version)
        .field("revision", value.revision)
        .optional("latest", value.latest)
        .field("publications", value.publications)
        .optional("legacyIDs", value.legacyIDs)
        .field("promptIDs", value.promptIDs)
        .optional("run", value.run)
        .optional("unread", value.unread)
        .optional("notified", value.notified)
        .optional("automaticAttempt", value.automaticAttempt)
        .optional("automaticRetry", value.automaticRetry)
        .optional("lastFailure", value.lastFailure)
        .take();
}

MorningLedger Codec<MorningLedger>::decode(const Node& node)
{
    return MorningLedger{
        .version = node.required<int>("version"),
        .revision = node.required<qint64>("revision"),
        .latest = node.optional<QUuid>("latest"),
        .publications = node.required<std::vector<QUuid>>("publications"),
        .legacyIDs = node.optional<std::vector<QUuid>>("legacyIDs"),
        .activeClaims = {},
        .coverage = {},
        .promptIDs = node.required<std::vector<QUuid>>("promptIDs"),
        .prompts = {},
        .run = node.optional<MorningCandidate::Run>("run"),
        .unread = node.optional<QUuid>("unread"),
        .notified = node.optional<QUuid>("notified"),
        .automaticAttempt = node.optional<QString>("automaticAttempt"),
        .automaticRetry = node.optional<MorningAutomaticAttempt>("automaticRetry"),
        .lastFailure = node.optional<MorningRunFailure>("lastFailure"),
    };
}

} // namespace json

} // namespace tarnwick
