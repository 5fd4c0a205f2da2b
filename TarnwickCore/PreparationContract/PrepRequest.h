#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/CompiledPrepPlan.h"
#include "PreparationContract/ContextProfile.h"
#include "Support/Instant.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace tarnwick {

// The document that tells a command-line agent which one meeting to prepare,
// what it may search and within which limits. Calendar text in it has been
// through `clean`; dates are ISO 8601 text in UTC.
struct PrepRequest {
    static constexpr qsizetype maximumBytes = 131072;
    static constexpr int maximumParticipants = 30;
    inline static const QString versionOne = QStringLiteral("tarnwick.prep.request.v1");
    inline static const QString versionTwo = QStringLiteral("tarnwick.prep.request.v2");

    struct Participant {
        QString name;                 // cleaned, at most 160 bytes
        std::optional<QString> email; // absent: none, or not an address
        bool operator==(const Participant&) const = default;
    };

    struct Meeting {
        QString occurrence_id;
        QString title;
        QString start;
        QString end;
        QString time_zone;
        QString description; // empty when the event has none
        std::vector<Participant> participants;
        bool participants_truncated = false;
        std::optional<QString> organizer_email; // absent: none, or not an address
        QString conference_provider;
        QStringList document_links;
        bool operator==(const Meeting&) const = default;
    };

    struct Preparation {
        QString locale = QStringLiteral("en");
        std::int64_t lookback_days = 30;
        std::int64_t max_source_items = 10;
        std::int64_t max_words = 650;
        QString focus = QStringLiteral("Decisions, unresolved actions, and useful questions.");
        bool operator==(const Preparation&) const = default;
    };

    QString schema_version = versionOne;
    QString request_id;
    QString generated_at;
    Meeting meeting;
    Preparation preparation;
    QStringList allowed_source_ids;
    QStringList approved_local_context;
    std::optional<CompiledPrepPlan> adaptive_plan; // the compiled plan of a version-2 request
    std::optional<MeetingBriefReaderDocument::Participation> participation;

    bool operator==(const PrepRequest&) const = default;

    static PrepRequest build(const Event& event, const ContextProfile& profile, Instant date, const QTimeZone& zone);

    // Calendar text made fit for a model: tags, links, dial-in and passcode
    // lines and control characters removed, then cut to `limit` UTF-8 bytes at
    // a character boundary. Runs in linear time on any input.
    static QString clean(const QString& text, qsizetype limit);

    // An e-mail address as stored when it looks like one and fits, else none:
    // the field reaches the agent beside cleaned text and must not carry more.
    static std::optional<QString> cleanEmail(const std::optional<QString>& email);

    // Compact JSON; `overflow` past 131072 bytes.
    Result<QByteArray, AgentPrepFailure> data() const;
};

namespace json {

template <>
struct Codec<PrepRequest::Participant> {
    static Value encode(const PrepRequest::Participant& value);
    static PrepRequest::Participant decode(const Node& node);
};
template <>
struct Codec<PrepRequest::Meeting> {
    static Value encode(const PrepRequest::Meeting& value);
    static PrepRequest::Meeting decode(const Node& node);
};
template <>
struct Codec<PrepRequest::Preparation> {
    static Value encode(const PrepRequest::Preparation& value);
    static PrepRequest::Preparation decode(const Node& node);
};
template <>
struct Codec<PrepRequest> {
    static Value encode(const PrepRequest& value);
    static PrepRequest decode(const Node& node);
};

} // namespace json

} // namespace tarnwick
