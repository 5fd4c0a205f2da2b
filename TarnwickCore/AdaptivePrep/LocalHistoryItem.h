#pragma once

#include "AdaptivePrep/AdaptiveScope.h"
#include "Support/Enum.h"
#include "Support/Instant.h"
#include "Support/JsonUuid.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>
#include <vector>

namespace tarnwick {

enum class HistoryKind { outcome, followup, artifact, feedback, observation, prompt, legacy };

template <>
struct EnumTraits<HistoryKind> {
    static constexpr std::array entries{
        EnumEntry<HistoryKind>{HistoryKind::outcome, "outcome"},
        EnumEntry<HistoryKind>{HistoryKind::followup, "followup"},
        EnumEntry<HistoryKind>{HistoryKind::artifact, "artifact"},
        EnumEntry<HistoryKind>{HistoryKind::feedback, "feedback"},
        EnumEntry<HistoryKind>{HistoryKind::observation, "observation"},
        EnumEntry<HistoryKind>{HistoryKind::prompt, "prompt"},
        EnumEntry<HistoryKind>{HistoryKind::legacy, "legacy"},
    };
};

enum class FollowupState { proposed, open, done, dismissed, unknown };

template <>
struct EnumTraits<FollowupState> {
    static constexpr std::array entries{
        EnumEntry<FollowupState>{FollowupState::proposed, "proposed"},
        EnumEntry<FollowupState>{FollowupState::open, "open"},
        EnumEntry<FollowupState>{FollowupState::done, "done"},
        EnumEntry<FollowupState>{FollowupState::dismissed, "dismissed"},
        EnumEntry<FollowupState>{FollowupState::unknown, "unknown"},
    };
};

struct FollowupStatusEvent {
    FollowupState state = FollowupState::unknown;
    Instant date;
    QString actor = QStringLiteral("user");

    bool operator==(const FollowupStatusEvent&) const = default;
};

// One saved entry of a meeting's local history: a note, a follow-up or a
// generated artifact, bound to the meeting it was written for.
struct LocalHistoryItem {
    QUuid id;
    QUuid revisionID; // fresh on every change
    QUuid workspaceID;
    QString calendarBinding;
    QString occurrenceID;
    std::optional<QString> seriesID;
    QStringList participants;
    HistoryKind kind = HistoryKind::outcome;
    QString text;       // at most 8000 user-perceived characters
    QString provenance; // "user_authored" or "generated_history"
    std::vector<QUuid> sourceIDs;
    Instant createdAt;
    Instant evidenceDate;
    std::optional<Instant> expiresAt; // absent for pinned entries
    bool pinned = false;
    QStringList eligibleProfiles;
    bool revoked = false;
    FollowupState state = FollowupState::unknown;
    std::vector<FollowupStatusEvent> statusEvents; // oldest first
    bool discussed = false;

    bool operator==(const LocalHistoryItem&) const = default;

    static constexpr qsizetype maximumTextLength = 8000;

    // A new entry for the scope's meeting; retention is whole days of
    // 86,400 s from `date`, with no calendar arithmetic.
    static LocalHistoryItem make(const AdaptiveScope& scope, HistoryKind kind, const QString& text, Instant date,
                                 int retentionDays, bool pinned, QStringList eligibleProfiles,
                                 std::vector<QUuid> sourceIDs);

    void setStatus(FollowupState newState, Instant date);
};

namespace json {
template <>
struct Codec<FollowupStatusEvent> {
    static Value encode(const FollowupStatusEvent& event);
    static FollowupStatusEvent decode(const Node& node);
};
template <>
struct Codec<LocalHistoryItem> {
    static Value encode(const LocalHistoryItem& item);
    static LocalHistoryItem decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
