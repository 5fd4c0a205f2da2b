/*
 * Turns the parsed JSON of an event into a GoogleEventRecord, one Codec specialization per nested
 * type. The event decoder at the end asks the node for typed fields, and those of a nested type
 * are built by the smaller decoders above it. Values are copied as they stand: texts such as
 * dates, statuses and links are neither parsed nor checked against each other here, so that is
 * left to the code that maps records to events.
 */
#include "CalendarSources/Google/GoogleEventRecord.h"

namespace tarnwick::json {

using Record = GoogleEventRecord;

Record::Moment Codec<Record::Moment>::decode(const Node& node)
{
    // Nothing makes date and dateTime exclude each other: {"date": "2026-03-02"} fills date and
    // leaves the other two empty, and an object with neither still decodes, to be judged by
    // GoogleEventMapping::date.
    return Record::Moment{
        .date = node.optional<QString>("date"),
        .dateTime = node.optional<QString>("dateTime"),
        .timeZone = node.optional<QString>("timeZone"),
    };
}

// Serves both the single organizer and each entry of attendees. A missing flag stays empty instead
// of becoming false, so readers must choose the default.
Record::Person Codec<Record::Person>::decode(const Node& node)
{
    return Record::Person{
        .id = node.optional<QString>("id"),
        .email = node.optional<QString>("email"),
        .displayName = node.optional<QString>("displayName"),
        .self = node.optional<bool>("self"),
        .responseStatus = node.optional<QString>("responseStatus"),
        .organizer = node.optional<bool>("organizer"),
        .resource = node.optional<bool>("resource"),
    };
}

Record::Conference::Entry Codec<Record::Conference::Entry>::decode(const Node& node)
{
    return Record::Conference::Entry{
        .entryPointType = node.optional<QString>("entryPointType"),
        .uri = node.optional<QString>("uri"),
        .label = node.optional<QString>("label"),
        .pin = node.optional<QString>("pin"),
        .accessCode = node.optional<QString>("accessCode"),
        .passcode = node.optional<QString>("passcode"),
    };
}

Record::Conference Codec<Record::Conference>::decode(const Node& node)
{
    // The optional list lets a conference without entryPoints differ from one whose list is empty.
    return Record::Conference{
        .entryPoints = node.optional<std::vector<Record::Conference::Entry>>("entryPoints"),
    };
}

Record::Reminders Codec<Record::Reminders>::decode(const Node& node)
{
    return Record::Reminders{
        .useDefault = node.optional<bool>("useDefault"),
        .overrides = node.optional<std::vector<GoogleReminder>>("overrides"),
    };
}

Record::File Codec<Record::File>::decode(const Node& node)
{
    return Record::File{
        .fileId = node.optional<QString>("fileId"),
        .title = node.optional<QString>("title"),
        .fileUrl = node.optional<QString>("fileUrl"),
        .mimeType = node.optional<QString>("mimeType"),
    };
}

Record Codec<Record>::decode(const Node& node)
{
    // Designated initializers must follow the declaration order in the header. A field added there
    // but left out here still compiles and stays empty without any error, so extend both together.
    return Record{
        .id = node.required<QString>("id"),
        .summary = node.optional<QString>("summary"),
        .status = node.optional<QString>("status"),
        .start = node.optional<Record::Moment>("start"),
        .end = node.optional<Record::Moment>("end"),
        .originalStartTime = node.optional<Record::Moment>("originalStartTime"),
        .recurringEventId = node.optional<QString>("recurringEventId"),
        .recurrence = node.optional<QStringList>("recurrence"),
        .htmlLink = node.optional<QString>("htmlLink"),
        .organizer = node.optional<Record::Person>("organizer"),
        .iCalUID = node.optional<QString>("iCalUID"),
        .colorId = node.optional<QString>("colorId"),
        .eventLabelId = node.optional<QString>("eventLabelId"),
        .location = node.optional<QString>("location"),
        .description = node.optional<QString>("description"),
        .transparency = node.optional<QString>("transparency"),
        .eventType = node.optional<QString>("eventType"),
        .reminders = node.optional<Record::Reminders>("reminders"),
        .attendees = node.optional<std::vector<Record::Person>>("attendees"),
        .attendeesOmitted = node.optional<bool>("attendeesOmitted"),
        .hangoutLink = node.optional<QString>("hangoutLink"),
        .conferenceData = node.optional<Record::Conference>("conferenceData"),
        .attachments = node.optional<std::vector<Record::File>>("attachments"),
    };
}

} // namespace tarnwick::json
