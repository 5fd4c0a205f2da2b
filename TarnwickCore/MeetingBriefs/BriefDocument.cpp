/*
 * Turns a meeting brief into a Markdown file with a front matter header and back again, and into
 * and out of a JSON object. Writing puts each header value on one line as JSON and shortens only
 * the attendee list when the file would pass its size limit. Reading takes those lines and looser
 * hand-written ones, fills the document field by field and refuses it at the first required value
 * that is absent or does not fit. The body stays one text: sections, preview, lines and the
 * commitment toggle work out their positions from it on each call. The content key stored with a
 * brief is what later tells whether the calendar event has changed. The source registry travels in
 * the JSON form alone.
 */
#include "MeetingBriefs/BriefDocument.h"

#include "MeetingBriefs/BriefRules.h"
#include "MeetingBriefs/MeetingBriefWriterContract.h"
#include "Support/Iso8601.h"
#include "Support/JsonUuid.h"

#include <QHash>

#include <utility>

namespace tarnwick {

namespace {

// Shared by fromEvent(), which stores it when no writer ran, and parse(), which accepts it as the
// third status. The text is part of the file format: with another value here, files already
// written with this one would no longer be read.
const QString calendarOnlyStatus = QStringLiteral("calendar_only");

// Spaces and tabs: the tab and every Unicode space separator.
bool isSpaceOrTab(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isWhiteOrBreak(QChar c) { return isSpaceOrTab(c) || isLineBreak(c); }

// The result is a view into `text`, so the storage behind `text` must outlive it. Nothing is
// copied until a caller asks for a string.
template <class Predicate>
QStringView trimmedBy(QStringView text, Predicate drop)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && drop(text[first]))
        ++first;
    // Stops at `first`, so a text made up of dropped characters alone gives an empty view and not
    // a negative length.
    while (last > first && drop(text[last - 1]))
        --last;
    return text.sliced(first, last - first);
}

// Both fromEvent() and parse() pass the body through here, so the blank line and the final line
// feed that markdown() puts around it do not pile up over repeated writing and reading.
QString trimmedBody(QStringView text) { return trimmedBy(text, isWhiteOrBreak).toString(); }

// Bytes of the text in UTF-8; a lone surrogate is written as U+FFFD.
qsizetype utf8Size(QStringView text)
{
    // Counted without building the encoded text. markdown() and parse() hold this count against
    // the same limit, so it has to agree with what utf8() produces: "é" is 2 bytes, "€" is 3.
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80)
            bytes += 1;
        else if (u < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // A surrogate pair is two units here but one character of four bytes; the low half is
            // stepped over so that it is not counted again as three.
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

QByteArray utf8(QStringView text) { return text.toUtf8(); }

// ---- Writing -----------------------------------------------------------------

// Compact JSON with sorted keys and "\/". U+0085, U+2028 and U+2029 are
// escaped too: the reader breaks lines at them, and the codec writes them raw.
Result<QString, json::EncodeError> frontMatterValue(const json::Value& value)
{
    auto text = json::serialize(value, {.keyOrder = json::KeyOrder::Sorted, .slashes = json::SlashStyle::Escaped});
    if (!text)
        return Failure{text.error()};
    QString line = Text::fromStd(*text);
    // Replacing over the whole line is sound because compact JSON has characters outside ASCII
    // only inside its strings, and there the escape stands for the same character.
    line.replace(QChar(0x85), QLatin1String("\\u0085"));
    line.replace(QChar(0x2028), QLatin1String("\\u2028"));
    line.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return line;
}

// An absent id is written as null, so its line is in the header either way.
json::Value optionalUuid(const std::optional<QUuid>& id)
{
    return id ? json::toValue(*id) : json::Value(nullptr);
}

// ---- Reading -----------------------------------------------------------------

std::optional<QString> jsonString(QStringView text)
{
    // A text that opens with a quote but is not a valid JSON string gives nothing as well;
    // scalar() then goes on to its other forms.
    if (!text.startsWith(u'"'))
        return std::nullopt;
    auto decoded = json::decode<QString>(utf8(text).toStdString());
    if (!decoded)
        return std::nullopt;
    return std::move(decoded).value();
}

// A scalar: a JSON string, a single-quoted text with '' for ', or bare text
// up to an end-of-line comment (" #").
QString scalar(QStringView raw)
{
    const QStringView value = trimmedBy(raw, isSpaceOrTab);
    if (auto text = jsonString(value))
        return *text;
    // A lone ' both starts and ends the value, which is why the size is checked before the quotes
    // are cut off; it reads as an empty text. 'it''s' reads as it's.
    if (value.startsWith(u'\'') && value.endsWith(u'\'')) {
        const QStringView inner = value.size() >= 2 ? value.sliced(1, value.size() - 2) : QStringView();
        return inner.toString().replace(QLatin1String("''"), QLatin1String("'"));
    }
    // The blank before # is required: "Room 4 # upstairs" gives "Room 4", while "C# group" stays
    // whole.
    const qsizetype comment = value.indexOf(QLatin1String(" #"));
    return (comment < 0 ? value : value.first(comment)).toString();
}

// Word characters as Unicode-aware expressions see them: letters, marks,
// numbers and connector punctuation, astral ones included.
char32_t codePointAt(QStringView text, qsizetype at, qsizetype& width)
{
    // `at` must lie inside the text. `width` tells the caller how many units to move on: 2 for a
    // surrogate pair, otherwise 1, also for a lone surrogate, which comes back as its own code.
    const QChar c = text[at];
    if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
        width = 2;
        return QChar::surrogateToUcs4(c, text[at + 1]);
    }
    width = 1;
    return c.unicode();
}

// The underscore is connector punctuation, so "first_name" is one key.
bool isWordCodePoint(char32_t u)
{
    return QChar::isLetterOrNumber(u) || QChar::isMark(u) || QChar::category(u) == QChar::Punctuation_Connector;
}

// \s of a Unicode-aware expression: separators, tabs and line breaks.
bool isRegexSpace(QChar c) { return c.isSpace(); }

// The pairs of one hand-written attendee item, "{name: 'Ann Lee', email: ann}":
// every match of (\w+)\s*:\s*("(?:\\.|[^"\\])*"|'(?:''|[^'])*'|[^,}]+), found
// left to right without overlap. Scanned by hand in one pass: the expression
// as the file format first gave it ("(?:\\.|[^"])*") backtracks
// exponentially on a run of backslashes, and even the mended one retries
// every start inside a long word without a colon.
std::vector<std::pair<QString, QStringView>> itemPairs(QStringView item)
{
    // The values are views into `item` with their quotes still on, because scalar() needs them to
    // tell the forms apart. In "{name: 'Ann Lee', email: ann}" the key name ends at 5, its value
    // covers 7 to 15, and the search for the next key starts at 16.
    std::vector<std::pair<QString, QStringView>> pairs;
    const qsizetype n = item.size();
    qsizetype at = 0;
    // Each way through the loop moves `at` forward, by a character, past a key or past a value, so
    // the scan ends on every input.
    while (at < n) {
        qsizetype width = 1;
        if (!isWordCodePoint(codePointAt(item, at, width))) {
            at += width;
            continue;
        }
        // The key: the whole run of word characters. A start inside the
        // run meets the same colon, so a failed key skips the whole run.
        const qsizetype keyStart = at;
        // `width` still belongs to the first character of the key here. In the loop below the
        // condition sets it anew before the body adds it.
        qsizetype keyEnd = at + width;
        while (keyEnd < n && isWordCodePoint(codePointAt(item, keyEnd, width)))
            keyEnd += width;
        at = keyEnd;

        qsizetype cursor = keyEnd;
        while (cursor < n && isRegexSpace(item[cursor]))
            ++cursor;
        if (cursor >= n || item[cursor] != u':')
            continue;
        // Remembered so that the last fallback can tell whether at least one blank followed the
        // colon.
        const qsizetype afterColon = ++cursor;
        while (cursor < n && isRegexSpace(item[cursor]))
            ++cursor;
        const qsizetype valueStart = cursor;

        // Stays -1 until one of the forms fits. They are tried in the order of the expression:
        // quoted text, a bare run, then a single blank.
        qsizetype valueEnd = -1;
        if (valueStart < n && item[valueStart] == u'"') {
            // "(?:\\.|[^"\\])*": a backslash always takes the next character.
            for (qsizetype i = valueStart + 1; i < n;) {
                if (item[i] == u'"') {
                    valueEnd = i + 1;
                    break;
                }
                if (item[i] == u'\\') {
                    // A dot matches no line break, so a backslash before one, or at the very end,
                    // leaves the quoted form without a match. The text is then taken as a bare run
                    // that includes its opening quote.
                    if (i + 1 >= n || isLineBreak(item[i + 1]))
                        break;
                    // An escaped character outside the basic plane is two units and has to be
                    // passed as a whole.
                    codePointAt(item, i + 1, width);
                    i += 1 + width;
                } else
                    ++i;
            }
        } else if (valueStart < n && item[valueStart] == u'\'') {
            // '(?:''|[^'])*': a lone quote closes; without one, the first
            // quote of the last doubled pair closes, as backtracking finds.
            qsizetype lastPair = -1;
            for (qsizetype i = valueStart + 1; i < n;) {
                if (item[i] != u'\'') {
                    ++i;
                } else if (i + 1 < n && item[i + 1] == u'\'') {
                    lastPair = i;
                    i += 2;
                } else {
                    valueEnd = i + 1;
                    break;
                }
            }
            // In 'a''b with no closing quote the doubled pair starts at 2, so the value becomes
            // 'a' and the scan goes on at 3, the second quote of the pair.
            if (valueEnd < 0 && lastPair >= 0)
                valueEnd = lastPair + 1;
        }
        qsizetype start = valueStart;
        // Also the way out for a quoted text that never closes. Blanks inside the run belong to
        // it, so "name: Ann Lee, ..." gives "Ann Lee"; scalar() trims the blanks at its ends.
        if (valueEnd < 0 && valueStart < n && item[valueStart] != u',' && item[valueStart] != u'}') {
            // [^,}]+ up to the next comma or closing brace.
            valueEnd = valueStart;
            while (valueEnd < n && item[valueEnd] != u',' && item[valueEnd] != u'}')
                ++valueEnd;
        }
        // "{email: }" therefore yields the key email with one blank, which scalar() turns into an
        // empty text, whereas "{email:}" yields no pair at all.
        if (valueEnd < 0 && valueStart > afterColon) {
            // Nothing fits after the blanks: the last blank alone is the value.
            start = valueStart - 1;
            valueEnd = valueStart;
        }
        // `at` still points just past the key, so the scan goes on from the colon.
        if (valueEnd < 0)
            continue;
        pairs.emplace_back(item.sliced(keyStart, keyEnd - keyStart).toString(), item.sliced(start, valueEnd - start));
        at = valueEnd;
    }
    return pairs;
}

// Values are the raw text after the colon, not yet decoded, since each key has its own rules for
// that. A key followed by "- item" lines is in both maps: with its own, possibly empty, value and
// with its items.
struct Header {
    QHash<QString, QString> values;
    QHash<QString, QStringList> items;
};

// The header lines: "key: value", or "- item" under "attendees" and
// "missing_sources". Every line-break character ends a line, a CRLF two.
std::optional<Header> readHeader(QStringView text)
{
    Header header;
    QString current;
    qsizetype lineStart = 0;
    // Runs one step past the end, which counts as a line break, so the last line is handled
    // without a copy of the loop body.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i]))
            continue;
        const QStringView line = text.sliced(lineStart, i - lineStart);
        lineStart = i + 1;
        const QStringView trimmed = trimmedBy(line, isSpaceOrTab);
        // Tested before the search for a colon, since an item such as "- {name: Ann}" has colons
        // of its own and would otherwise be taken for a key line.
        if (trimmed.startsWith(QLatin1String("- "))
            && (current == QLatin1String("attendees") || current == QLatin1String("missing_sources"))) {
            header.items[current].append(trimmed.sliced(2).toString());
            continue;
        }
        // The first colon alone divides the line, so the colons in a time such as 09:30 stay in
        // the value. The key is taken untrimmed, which means an indented key does not match the
        // names parse() looks up.
        const qsizetype colon = line.indexOf(u':');
        // An empty line has no colon either and refuses the whole header. This covers the empty
        // line that appears between the two characters of a CRLF.
        if (colon < 0)
            return std::nullopt;
        QString key = line.first(colon).toString();
        // A repeated key refuses the header, so neither of two conflicting values wins unnoticed.
        if (header.values.contains(key))
            return std::nullopt;
        header.values.insert(key, trimmedBy(line.sliced(colon + 1), isSpaceOrTab).toString());
        current = std::move(key);
    }
    return header;
}

std::optional<QList<Attendee>> readAttendees(const Header& header)
{
    // The JSON array that markdown() writes comes first. If it does not decode, as with the empty
    // value of an "attendees:" line that has items below it, the items are read. With neither
    // there are no attendees, which is not an error.
    if (const auto it = header.values.constFind(QStringLiteral("attendees")); it != header.values.constEnd()) {
        if (auto decoded = json::decode<QList<Attendee>>(utf8(*it).toStdString()))
            return std::move(decoded).value();
    }
    QList<Attendee> attendees;
    const QStringList items = header.items.value(QStringLiteral("attendees"));
    for (qsizetype index = 0; index < items.size(); ++index) {
        // A key given twice in one item keeps its last value.
        QHash<QString, QString> pairs;
        for (const auto& [key, value] : itemPairs(items[index]))
            pairs.insert(key, scalar(value));
        // The name is the one thing an item must have; a single item without it refuses the whole
        // brief.
        const auto name = pairs.constFind(QStringLiteral("name"));
        if (name == pairs.constEnd())
            return std::nullopt;
        const auto email = pairs.constFind(QStringLiteral("email"));
        // The address doubles as the id. Without one the position serves: the first item becomes
        // "attendee-0".
        Attendee attendee{
            .id = email != pairs.constEnd() ? *email : QStringLiteral("attendee-%1").arg(index),
            .name = *name,
        };
        if (email != pairs.constEnd())
            attendee.email = *email;
        // A status that matches no raw value leaves the attendance unset and keeps the attendee.
        if (const auto status = pairs.constFind(QStringLiteral("status")); status != pairs.constEnd())
            attendee.attendance = enumFromRaw<Attendance>(*status);
        attendees.push_back(std::move(attendee));
    }
    return attendees;
}

QStringList readMissingSources(const Header& header)
{
    // Three forms in order: a JSON array, the item lines, then a loose bracketed list. There is no
    // failure, so an absent key just means that no sources are missing.
    const auto value = header.values.constFind(QStringLiteral("missing_sources"));
    if (value != header.values.constEnd()) {
        if (auto decoded = json::decode<QStringList>(utf8(*value).toStdString()))
            return std::move(decoded).value();
    }
    QStringList sources;
    if (const auto items = header.items.constFind(QStringLiteral("missing_sources")); items != header.items.constEnd()) {
        for (const QString& item : *items)
            sources.append(scalar(item));
        return sources;
    }
    // A bracketed list of scalars: "[a, 'b c']".
    const QString list = value != header.values.constEnd() ? *value : QStringLiteral("[]");
    // `inner` and its pieces are views into `list`, which is why that is a named variable. "[]"
    // leaves nothing to split and gives an empty result.
    const QStringView inner = trimmedBy(QStringView(list), [](QChar c) { return c == u'[' || c == u']'; });
    for (const QStringView piece : inner.split(u',', Qt::SkipEmptyParts))
        sources.append(scalar(piece));
    return sources;
}

// A JSON value of one header line; absent when it does not decode.
template <class T>
std::optional<T> decodedValue(const QString& text)
{
    // Drops the reason for a failure, which suits the values a brief can do without. parse()
    // decodes the schema and the duration directly because it passes their errors on.
    auto decoded = json::decode<T>(utf8(text).toStdString());
    if (!decoded)
        return std::nullopt;
    return std::move(decoded).value();
}

std::optional<QUuid> contextID(const Header& header, const char* key)
{
    const auto it = header.values.constFind(QLatin1String(key));
    if (it == header.values.constEnd())
        return std::nullopt;
    const auto text = decodedValue<QString>(*it);
    // Checked before the conversion because QUuid::fromString answers unreadable text with the
    // null id, which would look like a present value.
    if (!text || !isUuidText(*text))
        return std::nullopt;
    return QUuid::fromString(*text);
}

// Needs the body, the schema and the writer already in place, so parse() calls it last. Only the
// first heading counts, and a body without any section fails.
bool bodyRuleHolds(const BriefDocument& document)
{
    const auto sections = document.sections();
    if (sections.isEmpty())
        return false;
    const QString& first = sections.front().title;
    // Schema 2 takes its headings from the writer contract. Schema 1 knows two fixed ones, and
    // "Suggested agenda" opens a brief only when claude wrote it.
    if (document.schema == 2)
        return MeetingBriefWriterContract::recognizedHeadings().contains(first);
    return first == QLatin1String("Why this meeting")
        || (document.provider == BriefWriter::claude && first == QLatin1String("Suggested agenda"));
}

} // namespace

BriefDocument BriefDocument::fromEvent(const Event& event, BriefMeetingType type, BriefWriter provider, const QString& body,
                                       Instant date, double duration, const QStringList& missing, const QString& promptID)
{
    // Copies what the event says at this moment, with an absent guest list becoming an empty one.
    // The content key is taken from the same event, so matchesCalendar() can later tell whether
    // the event has moved on.
    BriefDocument document{
        .schema = 1,
        .eventUID = event.id,
        .title = event.title,
        .start = event.start,
        .end = event.end,
        .attendees = event.attendees.value_or(QList<Attendee>{}),
        .location = event.location,
        .meetingType = type,
        .provider = provider,
        .missingSources = missing,
        .generatedAt = date,
        .duration = duration,
        .promptID = promptID,
        .contentKey = BriefRules::contentKey(event),
        .body = trimmedBody(body),
    };
    // Having no writer outranks the missing sources: such a brief is calendar_only even when
    // `missing` has entries.
    if (provider == BriefWriter::none)
        document.status = calendarOnlyStatus;
    else
        document.status = missing.isEmpty() ? QStringLiteral("complete") : QStringLiteral("partial");
    return document;
}

std::optional<Instant> BriefDocument::successfulGenerationDate() const
{
    // A brief without a writer has a `generatedAt` too, but that date does not count as a
    // successful run.
    if (provider == BriefWriter::none)
        return std::nullopt;
    return generatedAt;
}

// Fails with the encoder's error when a value cannot be written, and with badOutput when the file
// is over the limit even without attendees. Nothing but the attendee list is ever shortened, and
// the document itself stays as it was.
Result<QString, BriefDocument::WriteError> BriefDocument::markdown() const
{
    // Every line but the attendees', which may have to shrink to fit.
    const std::pair<const char*, json::Value> fields[] = {
        {"event_uid", json::toValue(eventUID)},
        {"title", json::toValue(title)},
        {"start", json::toValue(Iso8601::text(start))},
        {"end", json::toValue(Iso8601::text(end))},
        {"attendees", nullptr}, // written below, to fit
        {"location", json::toValue(location)},
        {"meeting_type", json::toValue(meetingType)},
        {"provider", json::toValue(provider)},
        {"model", model ? json::toValue(*model) : json::Value(nullptr)},
        {"status", json::toValue(status)},
        {"checked_sources", checkedSources ? json::toValue(*checkedSources) : json::Value(nullptr)},
        {"missing_sources", json::toValue(missingSources)},
        {"generated_at", json::toValue(Iso8601::text(generatedAt))},
        {"duration_s", json::toValue(duration)},
        {"prompt_id", json::toValue(promptID)},
        {"custom_prompt", json::toValue(customPrompt)},
        {"content_key", json::toValue(contentKey)},
        {"local_context_snapshot", optionalUuid(localContextSnapshotID)},
        {"participation_context", optionalUuid(participationContextID)},
        {"relationship_context", optionalUuid(relationshipContextID)},
        {"preparation_context", optionalUuid(preparationContextID)},
    };
    QStringList before{QStringLiteral("schema: %1").arg(schema)};
    QStringList after;
    // Points to the list being filled. The attendees entry writes no line; it only switches to
    // `after`, so the order of `fields` is the order in the file on both sides of the array.
    QStringList* lines = &before;
    for (const auto& [key, value] : fields) {
        if (std::string_view(key) == "attendees") {
            lines = &after;
            continue;
        }
        auto text = frontMatterValue(value);
        if (!text)
            return Failure<WriteError>{text.error()};
        // Each value has to stay on a single line, because readHeader() ends an entry at every
        // line break. The escaping in frontMatterValue() sees to that.
        lines->append(QLatin1String(key) + QLatin1String(": ") + *text);
    }
    const QString head = QStringLiteral("---\n") + before.join(u'\n') + QStringLiteral("\nattendees: [");
    const QString tail = QStringLiteral("]\n") + after.join(u'\n') + QStringLiteral("\n---\n\n") + body + u'\n';
    // Everything except the items and their commas, the body included. What is left up to the
    // limit is the room for attendees.
    const qsizetype fixedBytes = utf8Size(head) + utf8Size(tail);

    // The attendees one by one: with sorted keys and no blanks, the array is
    // its items joined by commas, so the fitting count follows from sizes.
    const auto encodeAll = [&](bool withMembers) -> Result<QStringList, WriteError> {
        QStringList items;
        items.reserve(qsizetype(attendees.size()));
        for (const Attendee& attendee : attendees) {
            json::Value value = json::toValue(attendee);
            // Removed from the encoded value, so the attendee in the document keeps its members.
            if (!withMembers)
                value.erase("members");
            auto text = frontMatterValue(value);
            if (!text)
                return Failure<WriteError>{text.error()};
            items.append(std::move(*text));
        }
        return items;
    };
    // One comma fewer than items: three items of 40 bytes take 122.
    const auto arrayBytes = [](const QStringList& items, qsizetype count) {
        qsizetype bytes = count > 0 ? count - 1 : 0;
        for (qsizetype i = 0; i < count; ++i)
            bytes += utf8Size(items[i]);
        return bytes;
    };

    auto items = encodeAll(true);
    if (!items)
        return Failure{items.error()};
    qsizetype count = items->size();
    if (fixedBytes + arrayBytes(*items, count) > maximumFileBytes) {
        // 1. Without group members.
        items = encodeAll(false);
        if (!items)
            return Failure{items.error()};
        // 2. Then attendees from the end.
        qsizetype bytes = fixedBytes;
        // Counts again from nothing, as the shorter items may all fit now.
        count = 0;
        while (count < items->size()) {
            const qsizetype next = bytes + utf8Size((*items)[count]) + (count > 0 ? 1 : 0);
            // Stops at the first attendee that does not fit, even if a later one is shorter, so
            // the kept ones are an unbroken run from the start. With 100 bytes of room and items
            // of 40, the sums are 40, 81 and 122: two are kept.
            if (next > maximumFileBytes)
                break;
            bytes = next;
            ++count;
        }
        // True only when the fixed part alone is too large, since the loop adds nothing that would
        // pass the limit. parse() refuses files above the same limit, so such a text could not be
        // read back.
        if (bytes > maximumFileBytes)
            return Failure<WriteError>{BriefError::badOutput};
    }
    return head + QStringList(items->begin(), items->begin() + count).join(u',') + tail;
}

Result<BriefDocument, BriefDocument::ReadError> BriefDocument::parse(const QString& text)
{
    const auto bad = Failure<ReadError>{BriefError::badOutput};
    // 1. The size limit first, then the opening line.
    if (utf8Size(text) > maximumFileBytes || !text.startsWith(QLatin1String("---\n")))
        return bad;

    // 2. The header up to the first closing line; the body after it.
    const qsizetype close = text.indexOf(QLatin1String("\n---\n"));
    // Covers a missing closing line (-1) and a header with nothing in it: in "---\n---\n" the
    // match is at 3, on the line feed of the opening line. It also keeps the length below from
    // going negative.
    if (close < 4)
        return bad;
    const QStringView header = QStringView(text).sliced(4, close - 4);

    BriefDocument document;
    // 5 is the length of the closing line with both of its line feeds.
    document.body = trimmedBody(QStringView(text).sliced(close + 5));

    // 3. The key lines and item lines.
    const auto read = readHeader(header);
    if (!read)
        return bad;
    // Hands out the raw text of a key. A key with nothing after its colon is present and empty,
    // which differs from an absent one.
    const auto value = [&](const char* key) -> std::optional<QString> {
        const auto it = read->values.constFind(QLatin1String(key));
        if (it == read->values.constEnd())
            return std::nullopt;
        return *it;
    };

    // 4. Unknown keys are ignored. 5. Attendees, as JSON or as items.
    auto attendees = readAttendees(*read);
    if (!attendees)
        return bad;
    document.attendees = std::move(*attendees);

    // 6. Missing sources in any of their forms.
    document.missingSources = readMissingSources(*read);

    // 7. The schema, a JSON integer of 1 or 2.
    const auto schema = value("schema");
    if (!schema)
        return bad;
    auto schemaNumber = json::decode<int>(utf8(*schema).toStdString());
    // Text that is no integer reports the decoder's own error; an integer other than 1 or 2 is
    // badOutput.
    if (!schemaNumber)
        return Failure<ReadError>{schemaNumber.error()};
    if (*schemaNumber != 1 && *schemaNumber != 2)
        return bad;
    document.schema = *schemaNumber;

    // 8. The dates, whole seconds; the end not before the start.
    const auto date = [&](const char* key) -> std::optional<Instant> {
        // Goes through scalar(), so a date may be quoted, as markdown() writes it, or bare.
        const auto text = value(key);
        return text ? Iso8601::dateTime(scalar(*text)) : std::nullopt;
    };
    const auto start = date("start");
    const auto end = date("end");
    const auto generatedAt = date("generated_at");
    // A meeting that ends at the moment it starts is accepted.
    if (!start || !end || !generatedAt || *end < *start)
        return bad;
    document.start = *start;
    document.end = *end;
    document.generatedAt = *generatedAt;

    // 9. Writer and meeting type by raw value.
    const auto provider = value("provider");
    const auto meetingType = value("meeting_type");
    const auto writer = provider ? enumFromRaw<BriefWriter>(scalar(*provider)) : std::nullopt;
    const auto type = meetingType ? enumFromRaw<BriefMeetingType>(scalar(*meetingType)) : std::nullopt;
    if (!writer || !type)
        return bad;
    document.provider = *writer;
    document.meetingType = *type;

    // 10. The event's texts.
    const auto eventUID = value("event_uid");
    const auto title = value("title");
    const auto location = value("location");
    // The lines must be there, but their values may be empty: "location:" alone reads as an empty
    // place.
    if (!eventUID || !title || !location)
        return bad;
    document.eventUID = scalar(*eventUID);
    document.title = scalar(*title);
    document.location = scalar(*location);

    // 11. The duration, a JSON number.
    const auto duration = value("duration_s");
    if (!duration)
        return bad;
    auto seconds = json::decode<double>(utf8(*duration).toStdString());
    if (!seconds)
        return Failure<ReadError>{seconds.error()};
    document.duration = *seconds;

    // 12. The prompt.
    const auto promptID = value("prompt_id");
    if (!promptID)
        return bad;
    document.promptID = scalar(*promptID);

    // 13. The content key, or the one of the event as the brief describes it.
    if (const auto key = value("content_key")) {
        // Preferred over a fresh key because markdown() may have left out members or attendees,
        // and a key made from the shortened list could differ from the event's.
        document.contentKey = scalar(*key);
    } else {
        // Built from the fields read above, so this step has to come after the dates, the texts
        // and the attendees.
        const Event event{
            .id = document.eventUID,
            .title = document.title,
            .start = document.start,
            .end = document.end,
            .location = document.location,
            .attendees = document.attendees,
        };
        document.contentKey = BriefRules::contentKey(event);
    }

    // 14. The status, one of three.
    const auto status = value("status");
    if (!status)
        return bad;
    document.status = scalar(*status);
    if (document.status != QLatin1String("complete") && document.status != QLatin1String("partial")
        && document.status != calendarOnlyStatus)
        return bad;

    // 15. to 18. The optional values: anything unreadable is absent.
    if (const auto checked = value("checked_sources"))
        document.checkedSources = decodedValue<QStringList>(*checked);
    document.localContextSnapshotID = contextID(*read, "local_context_snapshot");
    document.participationContextID = contextID(*read, "participation_context");
    document.relationshipContextID = contextID(*read, "relationship_context");
    document.preparationContextID = contextID(*read, "preparation_context");
    // markdown() writes a bare null for no model, which scalar() would return as the text "null".
    // The comparison uses the raw text, so a model written as "null" in quotes would still count
    // as a name.
    if (const auto model = value("model"); model && *model != QLatin1String("null"))
        document.model = scalar(*model);
    if (const auto custom = value("custom_prompt"))
        document.customPrompt = decodedValue<bool>(*custom).value_or(false);

    // 19. The registry stays with the JSON form. 20. The body opens with a
    // heading its schema allows.
    if (!bodyRuleHolds(document))
        return bad;
    return document;
}

QList<BriefDocument::Section> BriefDocument::sections() const
{
    QList<Section> sections;
    // The split removes "## " from every piece but the first, which keeps its own and loses it
    // below. "## A\nx\n## B\ny" gives A with x and B with y. Text ahead of the first heading forms
    // a section too, with its first line as the title, and bodyRuleHolds() then judges that line.
    for (QStringView piece : QStringView(body).split(u"\n## ")) {
        if (piece.startsWith(QLatin1String("## ")))
            piece = piece.sliced(3);
        // A heading with no line after it, such as one that ends the body, makes no section.
        const qsizetype lineFeed = piece.indexOf(u'\n');
        if (lineFeed < 0)
            continue;
        sections.append(Section{piece.first(lineFeed).toString(), trimmedBody(piece.sliced(lineFeed + 1))});
    }
    return sections;
}

QString BriefDocument::preview() const
{
    const auto all = sections();
    if (all.isEmpty())
        return title;
    // lines() returns at least one line even for an empty text, so front() is valid. The lines are
    // views into `all`, hence the copy made before it goes out of scope.
    return lines(all.front().content).front().text.toString();
}

// ---- Staleness and commitments ------------------------------------------------

bool BriefDocument::matchesCalendar(const Event& event) const
{
    // 1. Another occurrence.
    if (eventUID != event.id)
        return false;
    // 2. A current-scheme key must equal the event's.
    if (contentKey.startsWith(QLatin1String("v2:")))
        return contentKey == BriefRules::contentKey(event);
    // 3. An earlier-scheme key may equal the event's own.
    if (contentKey == BriefRules::legacyContentKey(event))
        return true;
    // 4. Or the event's other fields are unchanged, and its title, guests and
    // place differ from the brief's only where normalisation cannot tell.
    Event asWritten = event;
    asWritten.title = title;
    asWritten.attendees = attendees;
    asWritten.location = location;
    // The copy takes its times and remaining fields from the event and its title, guests and place
    // from the brief. If its old key equals the stored one, whatever else that key covers is
    // unchanged, and the comparison below only has to settle the three replaced fields.
    if (BriefRules::legacyContentKey(asWritten) != contentKey)
        return false;
    return BriefRules::contentKey(asWritten) == BriefRules::contentKey(event);
}

std::optional<BriefDocument::StalenessReason> BriefDocument::stalenessReason(const Event& event, Instant now) const
{
    // Asked first, so a brief that is both outdated and old reports the calendar change.
    if (!matchesCalendar(event))
        return StalenessReason::calendarChanged;
    // A brief exactly as old as the limit is still current, and one dated after `now` has a
    // negative age and passes.
    if (now - generatedAt > ageLimit)
        return StalenessReason::age;
    return std::nullopt;
}

// The lines are views, so `body` must stay alive and unchanged while they are in use. There is
// always one line more than there are breaks: "a\n" gives "a" and an empty line.
QList<BriefDocument::Line> BriefDocument::lines(QStringView body)
{
    QList<Line> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (!isLineBreak(body[i]))
            continue;
        // CRLF counts as a single break here, unlike in the header. "a\r\nb" gives two lines, and
        // the first keeps both characters as its break.
        const qsizetype width = body[i] == u'\r' && i + 1 < body.size() && body[i + 1] == u'\n' ? 2 : 1;
        lines.append(Line{body.sliced(start, i - start), body.sliced(i, width)});
        i += width - 1;
        start = i + 1;
    }
    lines.append(Line{body.sliced(start), QStringView()});
    return lines;
}

// `line` counts as lines() does over the whole body. Numbers outside it, and lines that do not
// begin with exactly one of the two boxes, change nothing.
void BriefDocument::toggleCommitment(qsizetype line)
{
    const auto all = lines(body);
    if (line < 0 || line >= all.size())
        return;
    const QStringView text = all[line].text;
    // The position is worked out before the body is touched: writing through body[] may move a
    // shared string to new storage, after which the views no longer point into it. constData()
    // itself does not cause such a move.
    const qsizetype at = text.data() - body.constData();
    // In "- [ ] " the mark is at offset 3. One character replaces another, so the length of the
    // body and the positions of all other lines stay the same.
    if (text.startsWith(QLatin1String("- [ ] ")))
        body[at + 3] = u'x';
    else if (text.startsWith(QLatin1String("- [x] ")))
        body[at + 3] = u' ';
}

} // namespace tarnwick

namespace tarnwick::json {

Value Codec<BriefDocument>::encode(const BriefDocument& d)
{
    Value object = ObjectWriter()
                       .field("schema", d.schema)
                       .field("eventUID", d.eventUID)
                       .field("title", d.title)
                       .field("start", d.start)
                       .field("end", d.end)
                       .field("attendees", d.attendees)
                       .field("location", d.location)
                       .field("meetingType", d.meetingType)
                       .field("provider", d.provider)
                       .optional("model", d.model)
                       .field("status", d.status)
                       .field("missingSources", d.missingSources)
                       .field("generatedAt", d.generatedAt)
                       .field("duration", d.duration)
                       .field("promptID", d.promptID)
                       .optional("checkedSources", d.checkedSources)
                       .optional("localContextSnapshotID", d.localContextSnapshotID)
                       .optional("participationContextID", d.participationContextID)
                       .optional("relationshipContextID", d.relationshipContextID)
                       .optional("preparationContextID", d.preparationContextID)
                       .take();
    // Put in as the JSON value it already is, and the key is left out when there is no registry.
    if (d.sourceRegistry)
        object["sourceRegistry"] = *d.sourceRegistry;
    object["customPrompt"] = toValue(d.customPrompt);
    object["contentKey"] = toValue(d.contentKey);
    object["body"] = toValue(d.body);
    return object;
}

// The key names must match those in encode(). The checks in parse() on schema number, status, date
// order and first heading belong to the Markdown form; here the fields are taken as stored.
BriefDocument Codec<BriefDocument>::decode(const Node& node)
{
    BriefDocument d{
        .schema = node.required<int>("schema"),
        .eventUID = node.required<QString>("eventUID"),
        .title = node.required<QString>("title"),
        .start = node.required<Instant>("start"),
        .end = node.required<Instant>("end"),
        .attendees = node.required<QList<Attendee>>("attendees"),
        .location = node.required<QString>("location"),
        .meetingType = node.required<BriefMeetingType>("meetingType"),
        .provider = node.required<BriefWriter>("provider"),
        .model = node.optional<QString>("model"),
        .status = node.required<QString>("status"),
        .missingSources = node.required<QStringList>("missingSources"),
        .generatedAt = node.required<Instant>("generatedAt"),
        .duration = node.required<double>("duration"),
        .promptID = node.required<QString>("promptID"),
        .checkedSources = node.optional<QStringList>("checkedSources"),
        .localContextSnapshotID = node.optional<QUuid>("localContextSnapshotID"),
        .participationContextID = node.optional<QUuid>("participationContextID"),
        .relationshipContextID = node.optional<QUuid>("relationshipContextID"),
        .preparationContextID = node.optional<QUuid>("preparationContextID"),
        .customPrompt = node.required<bool>("customPrompt"),
        .contentKey = node.required<QString>("contentKey"),
        .body = node.required<QString>("body"),
    };
    // An explicit null counts as no registry, like an absent key. Any other value is kept as it
    // stands, without a look at its shape.
    if (const auto it = node.value().find("sourceRegistry"); it != node.value().end() && !it->is_null())
        d.sourceRegistry = *it;
    return d;
}

} // namespace tarnwick::json
