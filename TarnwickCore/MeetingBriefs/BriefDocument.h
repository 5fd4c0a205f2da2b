#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/BriefError.h"
#include "MeetingBriefs/BriefMeetingType.h"
#include "MeetingBriefs/BriefWriter.h"
#include "MeetingBriefs/MeetingBriefReaderDocument.h"
#include "Support/Instant.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <optional>
#include <variant>
#include <vector>

namespace tarnwick {

struct BriefConfiguration;
struct MeetingPreparationPlan;

// One saved meeting brief: the calendar facts it was written for, who wrote
// it, and its Markdown body, with the checks every body must pass.
//
// Saved as a Markdown file that opens with 22 front-matter lines, one JSON
// value each. The briefs folder may be synced, shared or edited by hand, so
// reading takes outside input: at most `maximumFileBytes`, a few hand-written
// list forms, and a body that must open with a heading its schema allows.
struct BriefDocument {
    static constexpr qsizetype maximumFileBytes = 131072;
    // Older than this, a brief is shown as aged and offered for refresh.
    static constexpr double ageLimit = 43200;

    // 1: the canonical six headings; 2: the writer contract's headings, which
    // calendar-only briefs use too. Decides the body rule on reading.
    int schema = 1;
    QString eventUID; // the occurrence's id, and the document's identity
    QString title;
    Instant start;
    Instant end;
    QList<Attendee> attendees;
    QString location;
    BriefMeetingType meetingType = BriefMeetingType::unknown;
    BriefWriter provider = BriefWriter::none; // none: a calendar-only brief
    std::optional<QString> model;             // absent: the caller recorded none
    QString status;                           // "complete", "partial" or "calendar_only"
    QStringList missingSources;               // sources the writer failed to reach
    Instant generatedAt;
    double duration = 0; // seconds
    QString promptID;
    std::optional<QStringList> checkedSources; // absent: not reported
    std::optional<QUuid> localContextSnapshotID;
    std::optional<QUuid> participationContextID;
    std::optional<QUuid> relationshipContextID;
    std::optional<QUuid> preparationContextID;
    // The source registry in its own JSON form (`BriefSourceRegistry`, which
    // sits above this room and decodes it). Kept by the JSON form only; the
    // Markdown file never carries it. Absent: none.
    std::optional<json::Value> sourceRegistry;
    bool customPrompt = false;
    QString contentKey; // the event's content key when the brief was written
    QString body;

    bool operator==(const BriefDocument&) const = default;

    // A writer's brief for the event: schema 1, the body trimmed, the status
    // from the writer and the missing sources.
    static BriefDocument fromEvent(const Event& event, BriefMeetingType type, BriefWriter provider, const QString& body,
                                   Instant date, double duration, const QStringList& missing, const QString& promptID);

    // ---- Calendar-only text (BriefCalendarBodies.cpp) ----
    // Each brief statement ends in a source tag; none claims attendance. Dates
    // are in the given zone and locale.

    // A schema-2 brief from the calendar alone, for when no writer ran or
    // every writer failed. `previous` is not read for the body; without a
    // `preparation` plan the event's title suggests one.
    static BriefDocument calendar(const Event& event, const BriefConfiguration& config, Instant date,
        const std::vector<Event>& history, const std::optional<BriefDocument>& previous,
        MeetingBriefReaderDocument::Participation participation,
        const std::optional<MeetingPreparationPlan>& preparation, const QTimeZone& zone, const QLocale& locale);
    // The plain calendar facts a writer's prompt carries. Title, location and
    // names are cleaned for a model like the rest, with "{{" and "}}" split.
    static QString rawCalendarContext(const Event& event, Instant date, const std::vector<Event>& history,
        const QTimeZone& zone, const QLocale& locale);
    // The on-device model's short answer in the canonical sections, its own
    // tags removed and each statement tagged again.
    static QString nativeGeneratedBody(const QString& why, const QStringList& agenda, const QStringList& risks,
        const std::optional<BriefDocument>& previous);

    const QString& id() const { return eventUID; }
    // Absent for a calendar-only brief.
    std::optional<Instant> successfulGenerationDate() const;

    // ---- The Markdown file ----

    // Writing fails with the codec's error on a non-finite duration, and
    // with badOutput when even the attendee-free front matter and the body
    // exceed `maximumFileBytes`.
    using WriteError = std::variant<BriefError, json::EncodeError>;
    // Reading fails with badOutput, or with the codec's error when "schema" is
    // not a JSON integer or "duration_s" not a JSON number.
    using ReadError = std::variant<BriefError, json::DecodeError>;

    // The file text. Over `maximumFileBytes` the front matter drops the
    // attendees' group members, then attendees from the end, until it fits:
    // a file that cannot be read back would be prepared again and again.
    Result<QString, WriteError> markdown() const;
    static Result<BriefDocument, ReadError> parse(const QString& text);

    struct Section {
        QString title;   // exactly as written
        QString content; // trimmed of white space and line breaks
        bool operator==(const Section&) const = default;
    };
    // The body cut at each "\n## "; a piece without a line feed is no section.
    QList<Section> sections() const;
    // The one line a reminder shows: the first line of the first section,
    // empty when that section is; the title when the body has no section.
    QString preview() const;

    // ---- Staleness and commitments ----

    enum class StalenessReason { calendarChanged, age };

    // Whether the brief still describes the event as the calendar has it now.
    bool matchesCalendar(const Event& event) const;
    // A calendar change wins over age; a brief from the future is not aged.
    std::optional<StalenessReason> stalenessReason(const Event& event, Instant now) const;
    bool stale(const Event& event, Instant now) const { return stalenessReason(event, now).has_value(); }

    // One line of a body and the break that ends it (empty for the last). A
    // CRLF is one break; every other line-break character is one too.
    struct Line {
        QStringView text;
        QStringView separator;
    };
    // Views count and address body lines through this split, as toggling does.
    static QList<Line> lines(QStringView body);

    // Ticks "- [ ] " to "- [x] " or back on the zero-based line; every other
    // character of the body stays as it was. Out of range: nothing changes.
    void toggleCommitment(qsizetype line);

    // ---- Body checks ----

    // The canonical section headings, in canonical order.
    static const QStringList& headings();
    // The body to store, or badOutput.
    static Result<QString, BriefError> validatedBody(const QString& body);
    // "agendaBullets=4, agendaWords=212, agendaHeadings=3, agendaSources=4".
    static QString agendaDiagnosticCounts(const QString& body);
    // Why a final draft could not be saved, as one sentence for the user.
    static QString agendaRejectionSummary(const QString& body);
    // The agenda in its one canonical form, or badOutput.
    static Result<QString, BriefError> validatedAgendaBody(const QString& agenda);
    // The text unchanged when every label and link names a source the run
    // may cite, else badOutput.
    static Result<QString, BriefError> validatedResearchSources(const QString& agenda, const QStringList& checkedSources,
        bool localContextAvailable, bool calendarContextAvailable, const QSet<QString>& allowedServices);
    static Result<QString, BriefError> validatedResearchAgendaBody(const QString& agenda,
        const QStringList& checkedSources, bool localContextAvailable, bool calendarContextAvailable);
    // Leading spaces count 1 and tabs 4.
    static int indentationWidth(const QString& line);
};

template <>
struct EnumTraits<BriefDocument::StalenessReason> {
    using R = BriefDocument::StalenessReason;
    static constexpr std::array entries{
        EnumEntry<R>{R::calendarChanged, "calendarChanged"},
        EnumEntry<R>{R::age, "age"},
    };
};

} // namespace tarnwick

namespace tarnwick::json {

// Keys are the field names in declared order; the optional fields are left
// out when absent.
template <>
struct Codec<BriefDocument> {
    static Value encode(const BriefDocument& value);
    static BriefDocument decode(const Node& node);
};

} // namespace tarnwick::json
