#pragma once

#include "DomainModel/Participation.h"
#include "Support/Enum.h"
#include "Support/Instant.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <vector>

namespace tarnwick {

// The one display model of meeting preparation: saved briefs, agent briefs,
// local templates and adaptive preparation are all converted into it before a
// view shows them. It is built, compared and read, never stored; only its
// `Participation` travels, as its raw text, in requests, plans, facts and keys.
struct MeetingBriefReaderDocument {
    // The user's role in the meeting (DomainModel/Participation.h).
    using Participation = tarnwick::Participation;

    // Where an item's content came from, when a saved brief says so.
    enum class Annotation { calendar, suggestion };

    enum class Style {
        paragraph,
        bullet,
        inlineLead, // a paragraph that opens with a bold lead
        quote,      // a block-quote line
    };

    // What the preparation shows. Two statuses are equal when they are the
    // same case and, when failed, carry the same message.
    class Status {
    public:
        enum class Kind { failed, ready, loading, refreshing, stale, insufficientContext };

        Status(Kind kind = Kind::ready) : m_kind(kind) {}
        static Status failed(QString message)
        {
            Status status(Kind::failed);
            status.m_failureMessage = std::move(message);
            return status;
        }

        Kind kind() const { return m_kind; }
        // Empty unless the status is `failed`.
        const QString& failureMessage() const { return m_failureMessage; }

        bool operator==(const Status&) const = default;

    private:
        Kind m_kind;
        QString m_failureMessage;
    };

    // One record the preparation knows of, cited or not.
    struct Source {
        QString id;      // what items cite in `sourceIDs`
        QString scopeID; // shown only in a document of the same scope
        QString title;
        std::optional<QString> excerpt;
        std::optional<QUrl> originalURL;   // absent: there is nothing to open
        std::optional<Instant> updatedAt;  // absent: the record did not say
        std::optional<Instant> observedAt; // absent: not read by the program itself
        std::optional<QString> service;
        std::optional<QString> dateLabel; // shown in place of a formatted date
        // Made from a tag written in a saved brief's text (with or without a
        // link), not from a record the program holds.
        bool isLegacyAnnotation = false;

        bool operator==(const Source&) const = default;
    };

    // A bullet's nesting depth. It lies in 0...4 whatever it is made from:
    // deeper or negative depths are clamped, so no view indents past four.
    class Indentation {
    public:
        constexpr Indentation(qint64 depth = 0) : m_depth(std::clamp<qint64>(depth, 0, 4)) {}
        constexpr operator qint64() const { return m_depth; }

    private:
        qint64 m_depth;
    };

    // One paragraph, bullet or quote of a section.
    struct Item {
        QString id; // stable within the document
        Indentation indentation;
        Style style = Style::paragraph;
        std::optional<QString> label; // drawn before the lead
        std::optional<QString> lead;  // the bold lead of an inline-lead item
        QString body;
        QStringList emphasis; // phrases of the body drawn in bold
        bool inferred = false;
        QStringList sourceIDs; // in citation order
        std::optional<Annotation> annotation;

        bool operator==(const Item&) const = default;
    };

    struct Section {
        QString id;
        std::optional<QString> heading; // absent: the untitled opening of a document
        std::vector<Item> items;

        bool operator==(const Section&) const = default;
    };

    QString occurrenceID;
    QString scopeID; // a source is shown only when its own scope is this one
    QString title;
    QString metadata; // the line under the title, normally `metadataLine`'s
    Participation participation = Participation::unknown;
    std::optional<Instant> generatedAt; // absent: not produced yet, or not known
    Status status;
    std::vector<Section> sections; // in reading order
    std::vector<Source> sources;   // every source the preparation knows of

    bool operator==(const MeetingBriefReaderDocument&) const = default;

    // The sources a reader sees, in the order the body first cites them, each
    // once. A source of another scope, without id or title, or whose id names
    // two different sources is never shown; a link that is not a safe https
    // link is dropped and the source shown without it.
    std::vector<Source> visibleSources() const;
    // The services of `visibleSources`, each once, in order of first citation.
    QStringList sourceServices() const;
    // Labels, leads and bodies at 200 words a minute, rounded up; at least 1.
    qint64 readingMinutes() const;

    // "Mon 6 May · 09:30–10:00" in the locale's own words and order, in the
    // zone given. The day of the end is never shown.
    static QString metadataLine(Instant start, Instant end, const QTimeZone& zone, const QLocale& locale);
    // "4 Mar 2025": the day in the zone given, with the abbreviated month in
    // the locale's own words and order, no time.
    static QString abbreviatedDate(Instant instant, const QTimeZone& zone, const QLocale& locale);
};

template <>
struct EnumTraits<MeetingBriefReaderDocument::Annotation> {
    using A = MeetingBriefReaderDocument::Annotation;
    static constexpr std::array entries{
        EnumEntry<A>{A::calendar, "calendar"},
        EnumEntry<A>{A::suggestion, "suggestion"},
    };
};

} // namespace tarnwick
