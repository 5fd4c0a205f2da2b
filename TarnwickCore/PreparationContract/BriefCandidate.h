#pragma once

#include "Support/Json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarnwick {

// The answer an agent returns for one request, as read: values are not
// judged here (the validator does that), only the shape. Written with every
// key present, absent values as null.
struct BriefCandidate {
    inline static const QString schemaVersion = QStringLiteral("tarnwick.prep.brief.v1");

    struct Cited {
        QString text;
        QString kind;          // "recorded", "suggested" or "unknown"
        QStringList source_ids; // ids of the answer's sources, or "event"
        bool operator==(const Cited&) const = default;
    };

    struct Action {
        QString text;
        std::optional<QString> owner; // absent: unknown
        QString status;               // "open", "done" or "unknown"
        std::optional<QString> recorded_at; // ISO 8601 date-time or yyyy-MM-dd; absent: unknown
        QStringList source_ids;
        bool operator==(const Action&) const = default;
    };

    struct Source {
        QString id; // unique within the answer; "event" is the calendar's
        QString source_id;
        QString title;
        std::optional<QString> url;         // absent: a source without link
        std::optional<QString> record_date; // absent: undated
        bool operator==(const Source&) const = default;
    };

    QString schema_version;
    QString coverage; // "context_backed", "partial" or "event_only"
    Cited summary;
    std::vector<Cited> context;
    std::vector<Action> actions;
    std::vector<Cited> talking_points;
    std::vector<Cited> questions;
    QStringList limitations;
    std::vector<Source> sources;

    bool operator==(const BriefCandidate&) const = default;
};

namespace json {

template <>
struct Codec<BriefCandidate::Cited> {
    static Value encode(const BriefCandidate::Cited& value);
    static BriefCandidate::Cited decode(const Node& node);
};
template <>
struct Codec<BriefCandidate::Action> {
    static Value encode(const BriefCandidate::Action& value);
    static BriefCandidate::Action decode(const Node& node);
};
template <>
struct Codec<BriefCandidate::Source> {
    static Value encode(const BriefCandidate::Source& value);
    static BriefCandidate::Source decode(const Node& node);
};
template <>
struct Codec<BriefCandidate> {
    static Value encode(const BriefCandidate& value);
    static BriefCandidate decode(const Node& node);
};

} // namespace json

} // namespace tarnwick
