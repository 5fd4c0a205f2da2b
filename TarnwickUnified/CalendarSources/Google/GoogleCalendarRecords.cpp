#include "CalendarSources/Google/GoogleCalendarRecords.h"

namespace tarnwick::json {

GoogleReminder Codec<GoogleReminder>::decode(const Node& node)
{
    return GoogleReminder{
        .method = node.optional<QString>("method"),
        .minutes = node.optional<qint64>("minutes"),
    };
}

GoogleCalendarRecord Codec<GoogleCalendarRecord>::decode(const Node& node)
{
    return GoogleCalendarRecord{
        .id = node.required<QString>("id"),
        .summary = node.optional<QString>("summary"),
        .summaryOverride = node.optional<QString>("summaryOverride"),
        .backgroundColor = node.optional<QString>("backgroundColor"),
        .colorId = node.optional<QString>("colorId"),
        .timeZone = node.optional<QString>("timeZone"),
        .accessRole = node.optional<QString>("accessRole"),
        .primary = node.optional<bool>("primary"),
        .deleted = node.optional<bool>("deleted"),
        .defaultReminders = node.optional<std::vector<GoogleReminder>>("defaultReminders"),
    };
}

GooglePalette::Swatch Codec<GooglePalette::Swatch>::decode(const Node& node)
{
    return GooglePalette::Swatch{.background = node.required<QString>("background")};
}

GooglePalette Codec<GooglePalette>::decode(const Node& node)
{
    using Swatches = std::map<QString, GooglePalette::Swatch>;
    return GooglePalette{
        .event = node.optional<Swatches>("event"),
        .calendar = node.optional<Swatches>("calendar"),
    };
}

GoogleCalendarDetail::Properties::Label Codec<GoogleCalendarDetail::Properties::Label>::decode(const Node& node)
{
    return GoogleCalendarDetail::Properties::Label{
        .id = node.required<QString>("id"),
        .backgroundColor = node.optional<QString>("backgroundColor"),
    };
}

GoogleCalendarDetail::Properties Codec<GoogleCalendarDetail::Properties>::decode(const Node& node)
{
    return GoogleCalendarDetail::Properties{
        .eventLabels = node.optional<std::vector<GoogleCalendarDetail::Properties::Label>>("eventLabels"),
    };
}

GoogleCalendarDetail Codec<GoogleCalendarDetail>::decode(const Node& node)
{
    return GoogleCalendarDetail{
        .labelProperties = node.optional<GoogleCalendarDetail::Properties>("labelProperties"),
    };
}

} // namespace tarnwick::json
