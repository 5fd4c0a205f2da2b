/*
 * Turns the calendar records Google returns into the list the program shows, and works out which
 * account they belong to. keptCalendars() comes first: accountID() and calendars() both expect its
 * filtered output, so a deleted calendar cannot count as a primary one. The account id then goes
 * into calendars(), and the first finished calendar supplies the binding in accountBinding().
 * Nothing here keeps state between calls, and calendar and label colours alike pass through
 * normalizedHexColor().
 */
#include "CalendarSources/Google/GoogleCalendarList.h"

#include <algorithm>

namespace tarnwick::GoogleCalendarList {

namespace {

const QString googleAccount = QStringLiteral("Google Calendar");
const QString untitled = QStringLiteral("Untitled calendar");

// ASCII hexadecimal digits and their fullwidth forms, as Unicode's Hex_Digit.
bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')
        || (u >= 0xFF10 && u <= 0xFF19) || (u >= 0xFF21 && u <= 0xFF26) || (u >= 0xFF41 && u <= 0xFF46);
}

// The kept records whose `primary` is true.
qsizetype primaryCount(const std::vector<GoogleCalendarRecord>& kept)
{
    return std::count_if(kept.begin(), kept.end(), [](const auto& record) { return record.primary == true; });
}

} // namespace

std::optional<QString> normalizedHexColor(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    qsizetype first = 0;
    qsizetype last = text->size();
    // A text made only of "#" ends with `first` equal to `last`, so the second loop stops at once
    // and the empty rest fails the size check.
    while (first < last && text->at(first) == u'#')
        ++first;
    while (last > first && text->at(last - 1) == u'#')
        --last;
    const QStringView digits = QStringView(*text).mid(first, last - first);
    // The length counts after trimming: "##1A2B3C#" leaves six characters and passes, while "#ABC"
    // leaves three and gives none, as short forms are not expanded.
    if (digits.size() != 6 || !std::all_of(digits.begin(), digits.end(), isHexDigit))
        return std::nullopt;
    return digits.toString().toUpper();
}

std::vector<GoogleCalendarRecord> keptCalendars(const std::vector<GoogleCalendarRecord>& records)
{
    std::vector<GoogleCalendarRecord> kept;
    for (const auto& record : records) {
        if (record.deleted == true)
            continue;
        if (record.accessRole == QStringLiteral("none") || record.accessRole == QStringLiteral("freeBusyReader"))
            continue;
        kept.push_back(record);
    }
    return kept;
}

std::optional<QString> accountID(const std::vector<GoogleCalendarRecord>& kept)
{
    // Two primaries are as unclear as none. Exactly one also means that the search below cannot
    // come back with end().
    if (primaryCount(kept) != 1)
        return std::nullopt;
    const auto primary = std::find_if(kept.begin(), kept.end(), [](const auto& record) { return record.primary == true; });
    if (primary->accessRole != QStringLiteral("owner") || primary->id.isEmpty())
        return std::nullopt;
    return primary->id;
}

std::vector<CalendarInfo> calendars(const std::vector<GoogleCalendarRecord>& kept,
    const std::optional<QString>& accountID, const GooglePalette& palette)
{
    // With two records marked primary, no calendar is shown as primary, the same rule accountID()
    // follows.
    const bool singlePrimary = primaryCount(kept) == 1;
    std::vector<CalendarInfo> result;
    result.reserve(kept.size());
    for (const auto& record : kept) {
        auto color = normalizedHexColor(record.backgroundColor);
        // The palette is asked only when the record's own colour is unusable; an unknown id or an
        // unusable swatch ends in fallbackColor.
        if (!color && palette.calendar && !palette.calendar->empty()) {
            const auto swatch = palette.calendar->find(record.colorId.value_or(QString()));
            if (swatch != palette.calendar->end())
                color = normalizedHexColor(swatch->second.background);
        }
        // An override that is present but empty still wins over `summary`, because value_or()
        // looks only at presence.
        result.push_back(CalendarInfo{
            .id = QStringLiteral("google:") + record.id,
            .title = record.summaryOverride.value_or(record.summary.value_or(untitled)),
            .account = googleAccount,
            .accountID = accountID,
            .accountAddress = accountID, // the primary calendar's id is the account's address
            .color = color.value_or(fallbackColor),
            .contextAccountHint = std::nullopt,
            .isPrimary = singlePrimary && record.primary == true && record.accessRole == QStringLiteral("owner"),
        });
    }
    return result;
}

QString accountBinding(const std::vector<CalendarInfo>& calendars, const QString& unverifiedSession)
{
    // calendars() gives every entry the same accountID, so the first one speaks for the whole
    // list.
    if (!calendars.empty()) {
        if (auto binding = calendars.front().contextBinding(QStringLiteral("google")))
            return *binding;
    }
    return QStringLiteral("google:unverified:") + unverifiedSession;
}

GoogleLabelColors labelColors(const GoogleCalendarDetail& detail)
{
    GoogleLabelColors colors;
    if (!detail.labelProperties || !detail.labelProperties->eventLabels)
        return colors;
    for (const auto& label : *detail.labelProperties->eventLabels) {
        // A label with an unusable colour is skipped, so it does not displace an earlier usable
        // one with the same id.
        if (auto color = normalizedHexColor(label.backgroundColor))
            colors.insert_or_assign(label.id, *color);
    }
    return colors;
}

} // namespace tarnwick::GoogleCalendarList
