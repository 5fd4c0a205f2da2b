#pragma once

#include "Support/Instant.h"
#include "Support/Json.h"

#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tarnwick {

// What one agent run actually saw in its tool results, as opposed to what
// its answer later claims. Bounded on intake: 16 excerpts of at most 8000
// characters, 100 links from the payload walk, 12 levels, 100 children per
// object or array, 131072 bytes per string examined. Whatever breaks a rule
// is dropped silently.
struct EvidenceLedger {
    static constexpr std::size_t maximumExcerpts = 16;
    static constexpr std::size_t maximumWalkedURLs = 100;
    static constexpr int maximumDepth = 11; // deepest level examined, counting from 0
    static constexpr std::size_t maximumChildren = 100;
    static constexpr qsizetype maximumStringBytes = 131072;
    static constexpr qsizetype maximumLinkBytes = 2048;

    struct RecordExcerpt {
        QString sourceID; // 1 to 128 UTF-8 bytes
        QString url;      // a safe https link, at most 2048 bytes
        QString text;     // as received, cut to the observation's limit
        std::optional<QString> title;            // white space collapsed, at most 160 characters
        std::optional<Instant> updatedAt;        // absent: the result gave no date
        std::optional<QString> connectedAccount; // lower case; envelopes only
        bool operator==(const RecordExcerpt&) const = default;
    };

    std::optional<std::vector<RecordExcerpt>> recordExcerpts; // absent: nothing observed yet
    std::optional<std::map<QString, std::set<QString>>> sourceAccounts; // absent: no envelope named an account
    std::set<QString> observedURLs;
    std::set<QString> observedSourceIDs{QStringLiteral("calendar")};
    std::set<QString> unavailable;
    std::set<QString> searched;

    bool operator==(const EvidenceLedger&) const = default;

    void observeExcerpt(const QString& sourceID, const QString& url, const QString& text, const std::optional<QString>& title,
                        std::optional<Instant> updatedAt, qsizetype maximumCharacters, const std::optional<QString>& connectedAccount);

    // Walks one decoded tool result (callers pass depth 0); `meetingEnvelope`
    // when the source's string results may be meeting evidence envelopes.
    void observeRecordPayload(const json::Value* value, const QString& sourceID, int depth, bool meetingEnvelope);

    // A copy narrowed to the one account (trimmed, lower case).
    EvidenceLedger bound(const QString& account) const;

    // The one text recorded for this source and link, or nothing.
    std::optional<QString> originalExcerpt(const QString& sourceID, const std::optional<QString>& url) const;
};

namespace json {

template <>
struct Codec<EvidenceLedger::RecordExcerpt> {
    static Value encode(const EvidenceLedger::RecordExcerpt& value);
    static EvidenceLedger::RecordExcerpt decode(const Node& node);
};

template <>
struct Codec<EvidenceLedger> {
    static Value encode(const EvidenceLedger& value);
    static EvidenceLedger decode(const Node& node);
};

} // namespace json

} // namespace tarnwick
