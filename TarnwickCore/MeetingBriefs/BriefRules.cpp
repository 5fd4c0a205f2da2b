#include "MeetingBriefs/BriefRules.h"

#include "Support/Digest.h"
#include "Support/LocalTime.h"
#include "Support/PromptText.h"
#include "Support/Text.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <bitset>
#include <set>

namespace tarnwick::BriefRules {

namespace {

// Composed form, whitespace runs (line breaks included) as one blank, ends
// trimmed.
QString norm(const QString& text)
{
    return Text::collapsedWhitespace(Text::nfc(text));
}

int organizerRank(const std::optional<bool>& organizer)
{
    return !organizer ? 0 : (*organizer ? 2 : 1);
}

bool guestLess(const Guest& a, const Guest& b)
{
    if (const int byEmail = Text::codePointCompare(a.email, b.email); byEmail != 0)
        return byEmail < 0;
    if (const int byName = Text::codePointCompare(a.name, b.name); byName != 0)
        return byName < 0;
    return organizerRank(a.organizer) < organizerRank(b.organizer);
}

// Sorted keys, no whitespace, "/" written as "\/", UTF-8: the byte form the
// keys of saved briefs were computed over. A document that cannot be written
// hashes as no bytes at all.
QString hashedDocument(const json::Value& document)
{
    const auto text = json::serialize(document, {.keyOrder = json::KeyOrder::Sorted, .slashes = json::SlashStyle::Escaped});
    const QByteArray bytes = text ? QByteArray::fromStdString(*text) : QByteArray();
    return hexDigest(sha256(bytes));
}

// The title keywords of the rules that have them, each list searched in
// order. Plain substrings: no word boundaries, no locale.
struct KeywordList {
    BriefMeetingType type;
    std::vector<QLatin1StringView> words; // lengths known once, not at every search
};

const KeywordList& keywords(BriefMeetingType type)
{
    static const std::array<KeywordList, 5> lists{{
        {BriefMeetingType::focus_block, {QLatin1StringView("focus"), QLatin1StringView("lunch"), QLatin1StringView("ooo"), QLatin1StringView("out of office")}},
        {BriefMeetingType::candidate_debrief, {QLatin1StringView("debrief")}},
        {BriefMeetingType::hiring_interview, {QLatin1StringView("interview"), QLatin1StringView("screen")}},
        {BriefMeetingType::one_on_one, {QLatin1StringView("1:1"), QLatin1StringView("1-1"), QLatin1StringView("1on1"), QLatin1StringView("one on one"), QLatin1StringView("one-on-one")}},
        {BriefMeetingType::team_sync, {QLatin1StringView("standup"), QLatin1StringView("sync"), QLatin1StringView("weekly"), QLatin1StringView("planning"), QLatin1StringView("retro")}},
    }};
    const auto found = std::find_if(lists.begin(), lists.end(), [&](const KeywordList& list) { return list.type == type; });
    Q_ASSERT(found != lists.end());
    return *found;
}

// A lower-case title with the ASCII characters it holds, so that a keyword
// whose first character is missing is passed over without a search: the
// rules search a dozen keywords in every title they classify.
struct SearchedTitle {
    explicit SearchedTitle(QString lower) : text(std::move(lower))
    {
        for (const QChar ch : text) {
            if (ch.unicode() < 128)
                ascii.set(ch.unicode());
        }
    }
    bool holds(QLatin1StringView word) const
    {
        if (!word.isEmpty() && word.front().unicode() < 128 && !ascii.test(word.front().unicode()))
            return false;
        return text.contains(word);
    }

    QString text;
    std::bitset<128> ascii;
};

bool titleHolds(const SearchedTitle& title, BriefMeetingType type)
{
    const auto& words = keywords(type).words;
    return std::any_of(words.begin(), words.end(), [&](QLatin1StringView word) { return title.holds(word); });
}

// Notes lines that only carry joining and dial-in boilerplate begin with one
// of these once trimmed and lower-cased.
constexpr std::array<QLatin1StringView, 10> boilerplatePrefixes{
    QLatin1StringView("join with google meet"), QLatin1StringView("join zoom meeting"),
    QLatin1StringView("more phone numbers"),    QLatin1StringView("learn more about meet"),
    QLatin1StringView("dial-in"),               QLatin1StringView("dial in"),
    QLatin1StringView("meeting id:"),           QLatin1StringView("passcode:"),
    QLatin1StringView("password:"),             QLatin1StringView("video call link:"),
};

bool keepsNotesLine(const QString& line)
{
    const QString t = Text::lowerPosix(Text::trimmed(line));
    if (t.isEmpty() || t.contains(QLatin1StringView("://")) || t == QLatin1StringView("[link omitted]"))
        return false;
    const auto ucs4 = t.toUcs4();
    if (std::none_of(ucs4.begin(), ucs4.end(), [](char32_t c) { return QChar::isLetterOrNumber(c); }))
        return false;
    return std::none_of(boilerplatePrefixes.begin(), boilerplatePrefixes.end(),
                        [&](QLatin1StringView prefix) { return t.startsWith(prefix); });
}

} // namespace

BriefMeetingType classify(const Event& event, const BriefConfiguration& config, const Teams& teams)
{
    // 1. Lower-case title and the guests who have not declined.
    const SearchedTitle title(Text::lowerPosix(event.title));
    std::vector<const Attendee*> guests;
    if (event.attendees) {
        for (const Attendee& attendee : *event.attendees) {
            if (attendee.attendance != Attendance::declined)
                guests.push_back(&attendee);
        }
    }
    const std::size_t n = guests.size();
    // 2. Context entries are time held for oneself.
    if (event.category == Category::context)
        return BriefMeetingType::focus_block;
    // 3. to 5. Focus, debrief and interview keywords, in that order.
    for (const auto type : {BriefMeetingType::focus_block, BriefMeetingType::candidate_debrief, BriefMeetingType::hiring_interview}) {
        if (titleHolds(title, type))
            return type;
    }
    // 6. The manager among one or two guests; addresses are not trimmed.
    if (!config.managerEmail.isEmpty() && (n == 1 || n == 2)) {
        const QString manager = Text::lowerPosix(config.managerEmail);
        const auto isManager = [&](const Attendee* guest) { return guest->email && Text::lowerPosix(*guest->email) == manager; };
        if (isManager(guests[0]) || (n == 2 && isManager(guests[1])))
            return BriefMeetingType::skip_level_or_manager;
    }
    // 7. One-to-one keywords.
    if (titleHolds(title, BriefMeetingType::one_on_one))
        return BriefMeetingType::one_on_one;
    // 8. Size: two in a series, or thirteen and more.
    if (n == 2 && event.seriesID)
        return BriefMeetingType::one_on_one;
    if (n >= 13)
        return BriefMeetingType::all_hands_or_large;
    // 9. An address outside the company domain; one without "@" counts as
    //    outside.
    if (!config.companyDomain.isEmpty() && n >= 1) {
        const QString domain = Text::lowerPosix(config.companyDomain);
        for (const Attendee* guest : guests) {
            if (!guest->email || guest->email->isEmpty())
                continue;
            const QStringList pieces = guest->email->split(QLatin1Char('@'), Qt::SkipEmptyParts);
            if (!pieces.isEmpty() && Text::lowerPosix(pieces.last()) != domain)
                return BriefMeetingType::external;
        }
    }
    // 10. Guests from two or more teams, outside a series.
    if (n >= 3 && !event.seriesID && !teams.empty()) {
        std::set<QString> found;
        for (const Attendee* guest : guests) {
            if (!guest->email)
                continue;
            if (const auto team = teams.find(Text::lowerPosix(*guest->email)); team != teams.end())
                found.insert(team->second);
        }
        if (found.size() >= 2)
            return BriefMeetingType::cross_team;
    }
    // 11. Team-sync keywords.
    if (titleHolds(title, BriefMeetingType::team_sync))
        return BriefMeetingType::team_sync;
    // 12. No rule applies.
    return BriefMeetingType::unknown;
}

QString fileKey(const QString& text)
{
    return hexDigest(sha256(text.toUtf8()));
}

QString notes(const QString& description, qsizetype limit)
{
    // Most meetings have no notes, and no cleaning makes any of nothing.
    if (description.isEmpty())
        return {};
    limit = std::max<qsizetype>(limit, 0);
    // 1. Cleaned as for a model, with room for four bytes per character.
    QString text = PromptText::clean(description, std::max<qsizetype>(4 * limit, 2048));
    // 2. Whatever still looks like a tag.
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"), QRegularExpression::UseUnicodePropertiesOption);
    text.remove(tag);
    // 3. The two entities invitations use most.
    text.replace(QLatin1StringView("&nbsp;"), QLatin1StringView(" "));
    text.replace(QLatin1StringView("&amp;"), QLatin1StringView("&"));
    // 4. Lines, at line feeds and the Unicode line and paragraph separators;
    //    the cleaning has already removed every other break.
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\x{2028}\\x{2029}]"), QRegularExpression::UseUnicodePropertiesOption);
    // 5. and 6. The lines worth reading, kept as they were, joined and cut.
    QStringList kept;
    for (const QString& line : text.split(lineBreak)) {
        if (keepsNotesLine(line))
            kept.append(line);
    }
    return Text::graphemePrefix(kept.join(QLatin1Char('\n')), limit);
}

bool preparationLess(const Event& a, const Event& b)
{
    if (a.start != b.start)
        return a.start < b.start;
    return Text::codePointLess(a.id, b.id);
}

namespace {

// The first `limit` of the meetings `from` admits, as `next` describes.
template <class From>
std::vector<Event> nextFrom(const std::vector<Event>& events, Instant now, const QTimeZone& zone,
    const BriefConfiguration& config, std::size_t limit, From from)
{
    // 1. The horizon: local midnight two calendar days after today's.
    const Instant horizon = LocalTime::startOfDay(LocalTime::dateOf(now, zone).addDays(2), zone);
    // 2. Eligible timed meetings, running or ahead, before the horizon, no
    //    focus blocks; the cheap tests first, as classifying reads the title.
    std::vector<const Event*> kept;
    for (const Event& event : events) {
        if (!event.allDay && event.start < horizon && from(event) && event.eligible()
            && classify(event, config) != BriefMeetingType::focus_block)
            kept.push_back(&event);
    }
    // 3. and 4. In preparation order, the first `limit`: only those are
    //    copied, and only pointers are moved while sorting.
    const auto first = kept.begin() + std::ptrdiff_t(std::min(limit, kept.size()));
    std::partial_sort(kept.begin(), first, kept.end(), [](const Event* a, const Event* b) { return preparationLess(*a, *b); });
    std::vector<Event> result;
    result.reserve(std::size_t(first - kept.begin()));
    for (auto it = kept.begin(); it != first; ++it)
        result.push_back(**it);
    return result;
}

} // namespace

std::vector<Event> next(const std::vector<Event>& events, Instant now, const QTimeZone& zone,
    const BriefConfiguration& config, std::size_t limit)
{
    return nextFrom(events, now, zone, config, limit, [now](const Event& event) { return event.end > now; });
}

std::vector<Event> nextAhead(const std::vector<Event>& events, Instant now, const QTimeZone& zone,
    const BriefConfiguration& config, std::size_t limit)
{
    return nextFrom(events, now, zone, config, limit, [now](const Event& event) { return event.start > now; });
}

bool historyLess(const Event& a, const Event& b)
{
    return b.start < a.start;
}

QString contentKey(const Event& event)
{
    std::vector<Guest> guests;
    for (const Attendee& attendee : event.attendees.value_or(QList<Attendee>{})) {
        guests.push_back(Guest{
            .email = Text::lowerPosix(norm(attendee.email.value_or(QString()))),
            .name = norm(attendee.name),
            .organizer = attendee.organizer,
        });
    }
    std::stable_sort(guests.begin(), guests.end(), guestLess);

    const Content content{
        .title = norm(event.title),
        .attendees = std::move(guests),
        .notes = norm(event.detail.value_or(QString())),
        .location = norm(event.location),
    };
    return QStringLiteral("v2:") + hashedDocument(json::toValue(content));
}

QString legacyContentKey(const Event& event)
{
    const auto document = json::ObjectWriter()
                              .field("title", event.title)
                              .field("attendees", event.attendees.value_or(QList<Attendee>{}))
                              .field("notes", event.detail.value_or(QString()))
                              .field("location", event.location)
                              .take();
    return hashedDocument(document);
}

} // namespace tarnwick::BriefRules

namespace tarnwick::json {

Value Codec<BriefRules::Guest>::encode(const BriefRules::Guest& value)
{
    return ObjectWriter()
        .field("email", value.email)
        .field("name", value.name)
        .optional("organizer", value.organizer)
        .take();
}

BriefRules::Guest Codec<BriefRules::Guest>::decode(const Node& node)
{
    return BriefRules::Guest{
        .email = node.required<QString>("email"),
        .name = node.required<QString>("name"),
        .organizer = node.optional<bool>("organizer"),
    };
}

Value Codec<BriefRules::Content>::encode(const BriefRules::Content& value)
{
    return ObjectWriter()
        .field("title", value.title)
        .field("attendees", value.attendees)
        .field("notes", value.notes)
        .field("location", value.location)
        .take();
}

BriefRules::Content Codec<BriefRules::Content>::decode(const Node& node)
{
    return BriefRules::Content{
        .title = node.required<QString>("title"),
        .attendees = node.required<std::vector<BriefRules::Guest>>("attendees"),
        .notes = node.required<QString>("notes"),
        .location = node.required<QString>("location"),
    };
}

} // namespace tarnwick::json
