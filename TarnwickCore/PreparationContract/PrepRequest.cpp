/*
 * Builds the request an agent reads from one event and its context profile, and converts that
 * request to and from JSON. build fills the value, sending free calendar text through clean and
 * addresses through cleanEmail; data later encodes the finished value and applies the byte limit.
 * The codecs nest: the request's codec relies on those of the meeting and the preparation, and the
 * meeting's on that of the participant. Each encode and decode pair must agree on key names and on
 * which fields are optional, or a written request no longer reads back.
 */
#include "PreparationContract/PrepRequest.h"

#include "MeetingJoin/LinkResolver.h"
#include "Support/Iso8601.h"
#include "Support/JsonUuid.h"
#include "Support/PromptText.h"

#include <QStringView>

namespace tarnwick {

QString PrepRequest::clean(const QString& text, qsizetype limit)
{
    return PromptText::clean(text, limit);
}

std::optional<QString> PrepRequest::cleanEmail(const std::optional<QString>& email)
{
    return PromptText::cleanEmail(email);
}

// Every call draws a new random request_id, so two builds from the same event and date still
// compare unequal.
PrepRequest PrepRequest::build(const Event& event, const ContextProfile& profile, Instant date, const QTimeZone& zone)
{
    // 1. Version 1, default preparation, no plan and no participation.
    PrepRequest request;
    // 2. and 3. Identity and build time.
    request.request_id = uuidText(QUuid::createUuid());
    request.generated_at = Iso8601::text(date);
    // 4. The meeting's own fields.
    auto& meeting = request.meeting;
    meeting.occurrence_id = event.id;
    // The limits here count UTF-8 bytes, not characters: a name of 100 two-byte letters is 200
    // bytes, so the limit of 160 leaves 80 of them.
    meeting.title = clean(event.title, 1024);
    meeting.start = Iso8601::text(event.start);
    meeting.end = Iso8601::text(event.end);
    // The start and end texts are in UTC, so the zone's identifier travels beside them to let
    // local times be worked out.
    meeting.time_zone = QString::fromUtf8(zone.id());
    meeting.description = clean(event.detail.value_or(QString()), 16384);
    // 5. The first 30 attendees.
    const auto& attendees = event.attendees ? *event.attendees : QList<Attendee>{};
    for (const auto& attendee : attendees) {
        if (meeting.participants.size() == std::size_t(maximumParticipants))
            break;
        meeting.participants.push_back({clean(attendee.name, 160), cleanEmail(attendee.email)});
    }
    // Compares the full attendee list, not the copied one: 30 attendees give false, 31 give 30
    // participants and true.
    meeting.participants_truncated = attendees.size() > qsizetype(maximumParticipants);
    // 6. The organizer.
    meeting.organizer_email = cleanEmail(event.organizerEmail);
    // 7. The conference provider, from the first link with a host.
    meeting.conference_provider = event.links.empty() ? QStringLiteral("Unknown") : QStringLiteral("Video conference");
    // The scan goes on past hosts other than Google Meet, so a Meet link in second place still
    // decides the provider. Links without a Meet host leave the general "Video conference" set
    // above.
    for (const auto& link : event.links) {
        const QString host = link.writtenHost();
        if (host.isEmpty())
            continue;
        if (host == ConferenceHosts::googleMeet) {
            meeting.conference_provider = QStringLiteral("Google Meet");
            break;
        }
    }
    // 8. No document links here; 9. the sources the agent may use.
    for (const auto& source : profile.sources)
        request.allowed_source_ids.append(source.sourceID);
    // The extra source id goes in only when there is local context to go with it.
    if (!profile.localContext.isEmpty())
        request.allowed_source_ids.append(QStringLiteral("local-context"));
    request.approved_local_context = profile.localContext;
    return request;
}

// A value that cannot be encoded is reported as overflow too, so callers cannot tell the two
// failures apart. The limit applies to the encoded text, keys and escapes included: 131072 bytes
// pass, 131073 do not.
Result<QByteArray, AgentPrepFailure> PrepRequest::data() const
{
    auto text = json::encode(*this);
    if (!text || qsizetype(text->size()) > maximumBytes)
        return Failure{AgentPrepFailure::overflow};
    return QByteArray::fromStdString(*text);
}

namespace json {

Value Codec<PrepRequest::Participant>::encode(const PrepRequest::Participant& v)
{
    return ObjectWriter().field("name", v.name).optional("email", v.email).take();
}

PrepRequest::Participant Codec<PrepRequest::Participant>::decode(const Node& node)
{
    return {node.required<QString>("name"), node.optional<QString>("email")};
}

Value Codec<PrepRequest::Meeting>::encode(const PrepRequest::Meeting& v)
{
    return ObjectWriter()
        .field("occurrence_id", v.occurrence_id)
        .field("title", v.title)
        .field("start", v.start)
        .field("end", v.end)
        .field("time_zone", v.time_zone)
        .field("description", v.description)
        .field("participants", v.participants)
        .field("participants_truncated", v.participants_truncated)
        .optional("organizer_email", v.organizer_email)
        .field("conference_provider", v.conference_provider)
        .field("document_links", v.document_links)
        .take();
}

// Takes the stored values as they are; cleaning and the limit on participants belong to build and
// are not repeated here.
PrepRequest::Meeting Codec<PrepRequest::Meeting>::decode(const Node& node)
{
    PrepRequest::Meeting m;
    m.occurrence_id = node.required<QString>("occurrence_id");
    m.title = node.required<QString>("title");
    m.start = node.required<QString>("start");
    m.end = node.required<QString>("end");
    m.time_zone = node.required<QString>("time_zone");
    m.description = node.required<QString>("description");
    m.participants = node.required<std::vector<PrepRequest::Participant>>("participants");
    m.participants_truncated = node.required<bool>("participants_truncated");
    m.organizer_email = node.optional<QString>("organizer_email");
    m.conference_provider = node.required<QString>("conference_provider");
    m.document_links = node.required<QStringList>("document_links");
    return m;
}

Value Codec<PrepRequest::Preparation>::encode(const PrepRequest::Preparation& v)
{
    return ObjectWriter()
        .field("locale", v.locale)
        .field("lookback_days", v.lookback_days)
        .field("max_source_items", v.max_source_items)
        .field("max_words", v.max_words)
        .field("focus", v.focus)
        .take();
}

PrepRequest::Preparation Codec<PrepRequest::Preparation>::decode(const Node& node)
{
    // The values fill the struct in its declared field order. The three numbers share one type, so
    // swapping two of them would compile and silently exchange their meaning.
    return {node.required<QString>("locale"), node.required<std::int64_t>("lookback_days"), node.required<std::int64_t>("max_source_items"),
            node.required<std::int64_t>("max_words"), node.required<QString>("focus")};
}

Value Codec<PrepRequest>::encode(const PrepRequest& v)
{
    ObjectWriter writer;
    writer.field("schema_version", v.schema_version)
        .field("request_id", v.request_id)
        .field("generated_at", v.generated_at)
        .field("meeting", v.meeting)
        .field("preparation", v.preparation)
        .field("allowed_source_ids", v.allowed_source_ids)
        .field("approved_local_context", v.approved_local_context)
        .optional("participation", v.participation)
        .optional("adaptive_plan", v.adaptive_plan);
    return writer.take();
}

// The schema text is kept as read. It is not compared with versionOne or versionTwo and does not
// decide which optional fields are looked up.
PrepRequest Codec<PrepRequest>::decode(const Node& node)
{
    PrepRequest r;
    r.schema_version = node.required<QString>("schema_version");
    r.request_id = node.required<QString>("request_id");
    r.generated_at = node.required<QString>("generated_at");
    r.meeting = node.required<PrepRequest::Meeting>("meeting");
    r.preparation = node.required<PrepRequest::Preparation>("preparation");
    r.allowed_source_ids = node.required<QStringList>("allowed_source_ids");
    r.approved_local_context = node.required<QStringList>("approved_local_context");
    r.participation = node.optional<MeetingBriefReaderDocument::Participation>("participation");
    r.adaptive_plan = node.optional<CompiledPrepPlan>("adaptive_plan");
    return r;
}

} // namespace json

} // namespace tarnwick
