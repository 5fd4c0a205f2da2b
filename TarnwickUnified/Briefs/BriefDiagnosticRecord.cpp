/*
 * Builds diagnostic records from failures, completed stages and recoveries, holds them against
 * closed lists of names, and turns them into JSON lines and back. Free text from a failure is
 * reduced to a listed code, a listed stage and bounded counts before it enters a record. Lines
 * have two paths: a direct writer and reader for plain ASCII texts in one fixed key order, and the
 * JSON codec for whatever that path declines. Writer and reader must change together, since a line
 * the reader accepts is kept by the log as its bytes.
 */
#include "Briefs/BriefDiagnosticRecord.h"

#include "OnDevice/OnDeviceRecovery.h"
#include "Support/Iso8601.h"
#include "Support/JsonUuid.h"

#include <QSet>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

namespace tarnwick {

namespace {

// Serves both `phase` and `stage`: the first is what was being prepared, the second where it
// ended, and `isValid` looks both up here. Removing a name makes records already logged under it
// invalid, so the next read of the log skips them.
const QSet<QString>& stages()
{
    static const QSet<QString> names{
        QStringLiteral("preflight"), QStringLiteral("connections"), QStringLiteral("discovery"),
        QStringLiteral("login"), QStringLiteral("retrieval"), QStringLiteral("generation"),
        QStringLiteral("validation"), QStringLiteral("process"), QStringLiteral("storage"),
        QStringLiteral("morning"), QStringLiteral("research"), QStringLiteral("synthesis"),
        QStringLiteral("review"), QStringLiteral("publication"),
    };
    return names;
}

// `failure` and `of` write "failure", `of` also writes "completed", and `recovery` writes
// "recovered". The log compares with "failure" to decide whether a recovery is due.
const QSet<QString>& outcomes()
{
    static const QSet<QString> names{QStringLiteral("failure"), QStringLiteral("recovered"), QStringLiteral("completed")};
    return names;
}

// `parsedCounts` drops a name that is not listed, while `isValid` refuses the whole record for
// one. A new count must be added here before it can be logged.
const QSet<QString>& countNames()
{
    static const QSet<QString> names{
        QStringLiteral("durationMs"), QStringLiteral("schemas"), QStringLiteral("calls"),
        QStringLiteral("successfulSources"), QStringLiteral("denied"), QStringLiteral("failedReads"),
        QStringLiteral("exit"), QStringLiteral("agendaBullets"), QStringLiteral("agendaWords"),
        QStringLiteral("agendaHeadings"), QStringLiteral("agendaSources"),
    };
    return names;
}

// Inclusive: 1000000 is kept, while 1000001 is dropped by `parsedCounts` and makes a record
// invalid.
constexpr qint64 largestCount = 1000000;

// Upper-casing puts no separator between the words of a raw value, hence "CLI_SAFETYPAUSED" with a
// single underscore.
QString agentCode(AgentPrepFailure failure)
{
    return QStringLiteral("CLI_") + QString::fromLatin1(rawValue(failure)).toUpper();
}

// The fixed codes, one per agent failure and one per on-device trouble. Every
// agent failure has its code here, "CLI_SAFETYPAUSED" included, and so has
// the on-device writer's failed check ("APPLE_UNSUPPORTED" on a computer
// without a model): a record of any of them is kept under its own code.
const QSet<QString>& codes()
{
    // Built once, on first use, because part of the set comes from enum tables and not from
    // literals.
    static const QSet<QString> names = [] {
        QSet<QString> set{
            QStringLiteral("STAGE_COMPLETE"), QStringLiteral("MORNING_VALIDATION"), QStringLiteral("MODEL_INVALID"),
            QStringLiteral("ASSISTANT_RATE"), QStringLiteral("ASSISTANT_BUSY"), QStringLiteral("ASSISTANT_MANUAL"),
            QStringLiteral("ASSISTANT_FAILURES"), QStringLiteral("ASSISTANT_STORAGE"), QStringLiteral("UNKNOWN_FAILURE"),
            QStringLiteral("SAVED_BRIEF_UNREADABLE"), QStringLiteral("CALENDAR_CHANGED"), QStringLiteral("INVALID_AGENDA"),
            QStringLiteral("TOOL_PROTOCOL_INVALID"), QStringLiteral("RECOVERED"), QStringLiteral("AUTH_REQUIRED"),
            QStringLiteral("CONNECTORS_UNAVAILABLE"), QStringLiteral("PREFLIGHT_FAILED"), QStringLiteral("PREFLIGHT_TRANSIENT"),
            QStringLiteral("NO_CONNECTOR_SCHEMAS"), QStringLiteral("NO_READ_ATTEMPT"), QStringLiteral("READ_DENIED"),
            QStringLiteral("READ_FAILED"), QStringLiteral("GENERATION_FAILED"), QStringLiteral("CLI_EXIT"),
            QStringLiteral("ROUTER_GUARD_REQUIRED"), QStringLiteral("ROUTER_SOURCES_UNVERIFIED"),
            QStringLiteral("CAPABILITY_DISCOVERY_FAILED"), QStringLiteral("CAPABILITY_DISCOVERY_EMPTY"),
            QStringLiteral("MANAGED_POLICY"), QStringLiteral("POLICY"), QStringLiteral("BAD_OUTPUT"), QStringLiteral("STORAGE"),
            QStringLiteral("UNAVAILABLE"), QStringLiteral("CALENDAR_NOT_CONNECTED"), QStringLiteral("CALENDAR_ACCESS_DENIED"),
            QStringLiteral("CALENDAR_ACCESS_RESTRICTED"), QStringLiteral("CALENDAR_WRITE_ONLY"),
            QStringLiteral("CALENDAR_ACCESS_UNKNOWN"), QStringLiteral("CALENDAR_READ_FAILED"),
        };
        // Taken from the enum's own table, so a failure added there has its code here without a
        // second edit, and `agentCode` cannot yield one that `isValid` refuses.
        for (const auto& entry : EnumTraits<AgentPrepFailure>::entries)
            set.insert(agentCode(entry.value));
        for (const auto& entry : EnumTraits<OnDeviceRecovery>::entries)
            set.insert(OnDeviceRecoveries::code(entry.value));
        return set;
    }();
    return names;
}

bool isStage(const QString& name) { return stages().contains(name); }

// "calls=3, denied = 2": known names with whole values in range; a later
// piece of the same name wins, anything else is left out.
std::map<QString, qint64> parsedCounts(const QString& text)
{
    std::map<QString, qint64> counts;
    // Strips spaces and tabs only, from both ends; other white space stays and makes the name
    // unknown or the value not a number.
    const auto trimmed = [](QStringView part) {
        while (!part.isEmpty() && (part.front() == u' ' || part.front() == u'\t'))
            part = part.sliced(1);
        while (!part.isEmpty() && (part.back() == u' ' || part.back() == u'\t'))
            part.chop(1);
        return part;
    };
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        // Cut at the first equals sign only, so "calls=3=4" has the value "3=4", which fails the
        // digit test below.
        QStringList parts = equals < 0 ? QStringList{piece} : QStringList{piece.left(equals), piece.mid(equals + 1)};
        // With empty halves removed, "calls", "calls=" and "=3" each leave one part and are
        // skipped by the size test.
        parts.removeAll(QString());
        if (parts.size() != 2)
            continue;
        const QString name = trimmed(parts[0]).toString();
        const QStringView value = trimmed(parts[1]);
        if (!countNames().contains(name) || value.isEmpty())
            continue;
        // A whole decimal number, signed or not; no spaces, no fraction.
        const QStringView digits = value.front() == u'+' || value.front() == u'-' ? value.sliced(1) : value;
        // `toLongLong` alone would pass over surrounding white space such as a line feed, so the
        // digits are tested separately. A lone sign leaves no digits and fails here.
        bool digitsOnly = !digits.isEmpty();
        for (const QChar c : digits)
            digitsOnly = digitsOnly && c >= u'0' && c <= u'9';
        bool read = false;
        // `read` turns false for a number beyond 64 bits, which the digit test lets through.
        const qint64 number = value.toLongLong(&read);
        // "+5" gives 5 and "-3" is left out. A rejected piece does not disturb an earlier one:
        // "calls=3, calls=x" keeps 3.
        if (digitsOnly && read && number >= 0 && number <= largestCount)
            counts[name] = number;
    }
    return counts;
}

// What a cause comes down to. The stage may still be the caller's phase unchecked; `failure`
// replaces one that is not listed.
struct CodeAndStage {
    QString code;
    QString stage;
};

// Takes code and stage from a research failure, each falling back on its own: an unlisted code
// becomes "UNKNOWN_FAILURE", an unlisted stage becomes the phase.
CodeAndStage researchCode(const BriefResearchFailure& failure, const QString& phase)
{
    CodeAndStage result{
        .code = codes().contains(failure.code) ? failure.code : QStringLiteral("UNKNOWN_FAILURE"),
        .stage = isStage(failure.stage) ? failure.stage : phase,
    };
    // Only the general preflight code is looked into further; a more exact code stands, whatever
    // the summary says.
    if (result.code != QLatin1String("PREFLIGHT_FAILED"))
        return result;
    // "[READ_DENIED · retrieval] …": the summary names the check that failed.
    const QStringList pieces = failure.summary.split(QLatin1Char(']'), Qt::SkipEmptyParts);
    // An empty summary, or one made of closing brackets only, has no pieces, and `first` needs
    // one.
    if (pieces.isEmpty())
        return result;
    // For the summary above, the first piece is "[READ_DENIED · retrieval"; without its bracket it
    // splits into "READ_DENIED" and "retrieval", which become code and stage.
    QString named = pieces.first();
    named.remove(QLatin1Char('['));
    const QStringList components = named.split(QStringLiteral(" \u00B7 "));
    // Code and stage are taken independently, so a summary with an unlisted code but a listed
    // stage still corrects the stage.
    if (codes().contains(components.first()) && components.first() != QLatin1String("PREFLIGHT_FAILED"))
        result.code = components.first();
    // Exactly two components are needed: a summary with a code alone, or with further parts,
    // changes the code at most.
    if (components.size() == 2 && isStage(components[1]))
        result.stage = components[1];
    return result;
}

// Chooses the code and stage by the kind of cause. Agent and managed policy failures have a fixed
// stage, while an absent cause keeps the phase it occurred in.
CodeAndStage causeCode(const DiagnosticCause& cause, const QString& phase)
{
    // One overload for each alternative of the cause: `std::visit` does not compile when an
    // alternative has none, so a new kind of cause has to be given a code here.
    struct Visitor {
        const QString& phase;
        CodeAndStage operator()(std::monostate) const { return {QStringLiteral("UNKNOWN_FAILURE"), phase}; }
        CodeAndStage operator()(const BriefResearchFailure& failure) const { return researchCode(failure, phase); }
        CodeAndStage operator()(AgentPrepFailure failure) const { return {agentCode(failure), QStringLiteral("process")}; }
        CodeAndStage operator()(const BriefManagedPolicyFailure&) const
        {
            return {QStringLiteral("MANAGED_POLICY"), QStringLiteral("preflight")};
        }
        CodeAndStage operator()(BriefError error) const
        {
            // Bad output and storage name their own stage, since they point to one step whatever
            // the phase; the other errors stay with the phase.
            switch (error) {
            case BriefError::badOutput:
                return {QStringLiteral("BAD_OUTPUT"), QStringLiteral("validation")};
            case BriefError::storage:
                return {QStringLiteral("STORAGE"), QStringLiteral("storage")};
            case BriefError::policy:
                return {QStringLiteral("POLICY"), phase};
            default:
                return {QStringLiteral("UNAVAILABLE"), phase};
            }
        }
    };
    return std::visit(Visitor{phase}, cause);
}

} // namespace

// Keeps a text of 1 to 32 digits and dots and turns any other into "unknown": "1.4.2" stays,
// "1.4-beta" does not. Applying it again changes nothing, which `isValid` relies on.
QString diagnosticVersionText(const QString& text)
{
    if (text.isEmpty() || text.size() > 32)
        return QStringLiteral("unknown");
    for (const QChar c : text) {
        if (!(c == u'.' || (c >= u'0' && c <= u'9')))
            return QStringLiteral("unknown");
    }
    return text;
}

// The gate before a record is written and after one is decoded: the log refuses to append an
// invalid record and skips an invalid one it reads. `plainFieldsValid` repeats these rules on
// bytes, so a change here belongs there too.
bool BriefDiagnosticRecord::isValid() const
{
    // A version is valid when normalising leaves it as it is, so "unknown" passes along with
    // "1.4.2".
    const auto versionText = [](const QString& text) { return diagnosticVersionText(text) == text; };
    // A time that has no written form could not be logged.
    if (!std::isfinite(time.secondsSinceReferenceDate))
        return false;
    if (!isStage(phase) || !isStage(stage) || !outcomes().contains(outcome) || !codes().contains(code))
        return false;
    if (!versionText(build) || !versionText(version))
        return false;
    // One bad count refuses the whole record, where `parsedCounts` would only have left that count
    // out.
    for (const auto& [name, value] : counts) {
        if (!countNames().contains(name) || value < 0 || value > largestCount)
            return false;
    }
    return true;
}

// Normalises whatever it is given: an unlisted phase becomes "generation", and so does a stage
// derived from it. With the phase "lunch" and a policy error, the record has the code "POLICY" and
// "generation" in both places.
BriefDiagnosticRecord BriefDiagnosticRecord::failure(const DiagnosticCause& cause, BriefWriter provider,
    const QString& phase, Instant time, const QString& build, const QString& version)
{
    // Given the phase as it came, before its replacement, so the stage needs a check of its own
    // below.
    CodeAndStage coded = causeCode(cause, phase);
    // Null for the other kinds of cause, whose records have no counts.
    const auto* research = std::get_if<BriefResearchFailure>(&cause);
    return BriefDiagnosticRecord{
        .id = QUuid::createUuid(),
        .time = time,
        .build = diagnosticVersionText(build),
        .version = diagnosticVersionText(version),
        .provider = provider,
        .phase = isStage(phase) ? phase : QStringLiteral("generation"),
        .outcome = QStringLiteral("failure"),
        .code = std::move(coded.code),
        .stage = isStage(coded.stage) ? coded.stage : QStringLiteral("generation"),
        .counts = research ? parsedCounts(research->counts) : std::map<QString, qint64>{},
    };
}

// Records how a stage ended: the given failure, or completion when there is none. Unlike
// `failure`, it takes phase, code and stage as they are, so an unlisted one gives a record that
// `isValid` refuses and `append` answers with `badOutput`.
BriefDiagnosticRecord BriefDiagnosticRecord::of(const std::optional<DiagnosticFailure>& failure, BriefWriter provider,
    const QString& phase, Instant time, const QString& build, const QString& version)
{
    // Outcome, code and stage are still unset here; both branches below must set all three.
    BriefDiagnosticRecord record{
        .id = QUuid::createUuid(),
        .time = time,
        .build = diagnosticVersionText(build),
        .version = diagnosticVersionText(version),
        .provider = provider,
        .phase = phase,
    };
    if (failure) {
        record.outcome = QStringLiteral("failure");
        record.code = failure->code;
        record.stage = failure->stage;
    } else {
        record.outcome = QStringLiteral("completed");
        record.code = QStringLiteral("STAGE_COMPLETE");
        record.stage = phase;
    }
    return record;
}

// The phase doubles as the stage and is not normalised, so the log checks `isValid` before it adds
// the record. A recovery has no counts.
BriefDiagnosticRecord BriefDiagnosticRecord::recovery(BriefWriter provider, const QString& phase, Instant time,
    const QString& build, const QString& version)
{
    return BriefDiagnosticRecord{
        .id = QUuid::createUuid(),
        .time = time,
        .build = diagnosticVersionText(build),
        .version = diagnosticVersionText(version),
        .provider = provider,
        .phase = phase,
        .outcome = QStringLiteral("recovered"),
        .code = QStringLiteral("RECOVERED"),
        .stage = phase,
    };
}

namespace {

// Printable ASCII without a quote or a backslash: JSON writes it as it is.
bool isPlainByte(char16_t c) { return c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\'; }

// An empty text is plain and is written as two quotes.
bool isPlain(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return isPlainByte(c.unicode()); });
}

// The line of a record whose texts are all plain, written straight out in
// the sorted form the JSON writer gives it: a headless command reads back
// and writes the whole log, and the general writer was most of that time.
std::optional<QByteArray> plainLine(const BriefDiagnosticRecord& record)
{
    // A time that is not finite has no text, so the general path gets to decide.
    if (!std::isfinite(record.time.secondsSinceReferenceDate))
        return std::nullopt;
    // One text that would need escaping sends the whole record to the JSON writer; no line is
    // written partly by each.
    for (const QString* text : {&record.build, &record.code, &record.outcome, &record.phase, &record.stage, &record.version}) {
        if (!isPlain(*text))
            return std::nullopt;
    }
    for (const auto& [name, value] : record.counts) {
        if (!isPlain(name))
            return std::nullopt;
    }
    QByteArray line;
    line.reserve(256);
    // Every character plain, so each is its own byte.
    const auto latin = [&line](const QString& value) {
        // Narrowing to `char` loses nothing, because every text passed in was tested with
        // `isPlain` or is a formatted time.
        for (const QChar c : value)
            line += char(c.unicode());
    };
    const auto field = [&](const char* key, const QString& value) {
        line += key;
        line += '"';
        latin(value);
        line += '"';
    };
    // Each key literal brings its own punctuation, and the keys follow in alphabetical order:
    // build, code, counts, id and so on. `PlainLineReader::read` expects the same literals in the
    // same order, so a field added here must be added there.
    field("{\"build\":", record.build);
    field(",\"code\":", record.code);
    line += ",\"counts\":{";
    bool first = true;
    // The map yields its names in ascending order, which the reader insists on.
    for (const auto& [name, value] : record.counts) {
        if (!first)
            line += ',';
        first = false;
        line += '"';
        latin(name);
        line += "\":";
        // The longest 64-bit value has 20 characters with its sign, so 24 always hold it and the
        // conversion cannot run out of room.
        char digits[24];
        const auto written = std::to_chars(std::begin(digits), std::end(digits), value);
        line.append(digits, written.ptr - digits);
    }
    line += "},\"id\":\"";
    // Exactly 36 characters and no terminating zero, so the length is passed along.
    char id[36];
    writeUuidText(record.id, id);
    line.append(id, 36);
    line += '"';
    field(",\"outcome\":", record.outcome);
    field(",\"phase\":", record.phase);
    line += ",\"provider\":\"";
    line += QByteArrayView(rawValue(record.provider).data(), qsizetype(rawValue(record.provider).size()));
    line += '"';
    field(",\"stage\":", record.stage);
    field(",\"time\":", Iso8601::text(record.time));
    field(",\"version\":", record.version);
    // The line feed belongs to the line here, but the readers below take a line without it.
    line += "}\n";
    return line;
}

// The parts of a line in the form `plainLine` writes, as views of its bytes.
struct PlainFields {
    // These views own nothing: they point into the line that was read and hold only as long as its
    // bytes do.
    QByteArrayView build, code, outcome, phase, stage, version;
    QByteArrayView id, provider, time;
    // There are eleven listed count names, so the counts of a valid line fit without a heap
    // allocation.
    QVarLengthArray<std::pair<QByteArrayView, qint64>, 12> counts;
};

// Reads the form `plainLine` writes, and nothing else: keys in that order,
// plain texts, counts in ascending order with whole values of up to 18
// digits and no leading zero, an upper-case id and a UTC time. So a line it
// reads is the one `plainLine` writes for its record; any other is none.
class PlainLineReader {
public:
    // Keeps two pointers into the caller's bytes. `read` moves the first one forward, so a reader
    // serves for one line once.
    explicit PlainLineReader(QByteArrayView line) : m_at(line.data()), m_end(line.data() + line.size()) {}

    std::optional<PlainFields> read()
    {
        PlainFields fields;
        // The order of this chain is the grammar: each step moves on past what it matched, and the
        // first mismatch ends the read. The last test refuses trailing bytes, a line feed
        // included.
        if (!literal("{\"build\":") || !quoted(fields.build) || !literal(",\"code\":") || !quoted(fields.code)
            || !literal(",\"counts\":{") || !counts(fields.counts) || !literal(",\"id\":") || !quoted(fields.id)
            || !literal(",\"outcome\":") || !quoted(fields.outcome) || !literal(",\"phase\":") || !quoted(fields.phase)
            || !literal(",\"provider\":") || !quoted(fields.provider) || !literal(",\"stage\":") || !quoted(fields.stage)
            || !literal(",\"time\":") || !quoted(fields.time) || !literal(",\"version\":") || !quoted(fields.version)
            || !literal("}") || m_at != m_end)
            return std::nullopt;
        // As the JSON codecs read these two, in the case and zone the writer uses.
        const bool upper = std::none_of(fields.id.begin(), fields.id.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        // "YYYY-MM-DDThh:mm:ssZ" has 20 characters, so a time with a fraction or an offset is left
        // to the general decoder. Whether the digits form a real time is settled in `keysOf`.
        if (!upper || fields.time.size() != 20 || !fields.time.endsWith('Z'))
            return std::nullopt;
        return fields;
    }

private:
    // Compared in place: a log has thousands of lines of eleven keys each.
    template <std::size_t size>
    bool literal(const char (&expected)[size])
    {
        // The array's size includes the literal's terminating zero, which the line does not have.
        constexpr std::size_t length = size - 1;
        // The length is compared first, so `memcmp` stays within the line. A mismatch leaves the
        // position where it was, which lets `counts` try "}" and then ",".
        if (std::size_t(m_end - m_at) < length || std::memcmp(m_at, expected, length) != 0)
            return false;
        m_at += length;
        return true;
    }

    // A quoted plain text.
    bool quoted(QByteArrayView& into)
    {
        if (m_at == m_end || *m_at != '"')
            return false;
        const char* start = ++m_at;
        while (m_at != m_end && *m_at != '"') {
            // A backslash or a byte from 0x80 up refuses the line, so views are taken only of
            // texts that need no unescaping.
            if (!isPlainByte(char16_t(static_cast<unsigned char>(*m_at))))
                return false;
            ++m_at;
        }
        // The line ended before the closing quote.
        if (m_at == m_end)
            return false;
        into = QByteArrayView(start, m_at - start);
        ++m_at;
        return true;
    }

    // Starts after the opening brace, which `read` has matched, and takes the closing one itself.
    bool counts(QVarLengthArray<std::pair<QByteArrayView, qint64>, 12>& into)
    {
        if (literal("}"))
            return true;
        for (;;) {
            QByteArrayView name;
            if (!quoted(name) || !literal(":"))
                return false;
            const char* start = m_at;
            qint64 value = 0;
            while (m_at != m_end && *m_at >= '0' && *m_at <= '9')
                value = value * 10 + (*m_at++ - '0');
            const std::ptrdiff_t width = m_at - start;
            // "0" passes but "007" does not, as the writer would not give that form back. A sign
            // ends the run at once, so "-3" has no digits and is refused too.
            if (width == 0 || width > 18 || (width > 1 && *start == '0'))
                return false;
            // Plain texts compare by their bytes as their texts do.
            if (!into.empty() && !(into.back().first.compare(name) < 0))
                return false;
            into.emplace_back(name, value);
            if (literal("}"))
                return true;
            // A name must follow the comma, so a trailing comma before the brace is refused on the
            // next turn.
            if (!literal(","))
                return false;
        }
    }

    const char* m_at;
    const char* m_end;
};

// The 36 characters of an upper-case hyphenated UUID; none for any other
// text, and for the null UUID, which no record has.
std::optional<QUuid> upperUuid(QByteArrayView text)
{
    // Each byte's digit value, or 16 for what is no upper-case hex digit.
    static constexpr auto digits = [] {
        // Filled at compile time. The value 16 has a bit that no digit value from 0 to 15 has, so
        // one test on two combined values finds a bad character in either.
        std::array<uchar, 256> table{};
        table.fill(16);
        for (int c = '0'; c <= '9'; ++c)
            table[std::size_t(c)] = uchar(c - '0');
        for (int c = 'A'; c <= 'F'; ++c)
            table[std::size_t(c)] = uchar(c - 'A' + 10);
        return table;
    }();
    // The size is tested first, which keeps the fixed positions after it within the text.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    std::array<uchar, 16> bytes{};
    std::size_t index = 0;
    for (qsizetype at = 0; at < 36; at += 2) {
        // The groups have 8, 4, 4, 4 and 12 digits, all even, so a pair begins right after a
        // hyphen and does not straddle one.
        if (at == 8 || at == 13 || at == 18 || at == 23)
            ++at;
        const uchar high = digits[uchar(text[at])];
        const uchar low = digits[uchar(text[at + 1])];
        if ((high | low) & 16)
            return std::nullopt;
        // Two digits make a byte: "A7" is 10 and 7, so 10 * 16 + 7 = 167. The 32 digits fill the
        // 16 bytes exactly.
        bytes[index++] = uchar(high << 4 | low);
    }
    const QUuid uuid = QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (uuid.isNull())
        return std::nullopt;
    return uuid;
}

// The id, writer and time of a line's parts, when all three read.
struct PlainKeys {
    QUuid id;
    BriefWriter provider;
    Instant time;
};

// Turns the three parts that are more than text into values. All must read: an unknown writer, or
// a time of the right shape that is no real time, makes the line unreadable on this path.
std::optional<PlainKeys> keysOf(const PlainFields& fields)
{
    const auto id = upperUuid(fields.id);
    const auto writer = enumFromRaw<BriefWriter>(std::string_view(fields.provider.data(), std::size_t(fields.provider.size())));
    const auto at = Iso8601::dateTime(QString::fromLatin1(fields.time));
    if (!id || !writer || !at)
        return std::nullopt;
    return PlainKeys{*id, *writer, *at};
}

// A closed list of texts looked up by the bytes of a plain line, without a
// text made of them.
class LatinNames {
public:
    // Copies the names into byte arrays of its own, so a lookup compares bytes with bytes.
    explicit LatinNames(const QSet<QString>& names)
    {
        for (const QString& name : names)
            m_names.insert(name.toLatin1());
    }

    // The raw-data array only wraps the caller's bytes for the lookup and does not outlive it;
    // storing it would leave it pointing into the line.
    bool contains(QByteArrayView name) const { return m_names.contains(QByteArray::fromRawData(name.data(), name.size())); }

private:
    QSet<QByteArray> m_names;
};

// `isValid` on the parts of a plain line.
bool plainFieldsValid(const PlainFields& fields)
{
    // Each list is converted once, on the first line checked, and reused for those after it.
    static const LatinNames stageNames(stages());
    static const LatinNames outcomeNames(outcomes());
    static const LatinNames codeNames(codes());
    static const LatinNames counted(countNames());
    // As `diagnosticVersionText` keeps it, "unknown" included.
    const auto versionText = [](QByteArrayView text) {
        // "unknown" is tested apart because its letters fail the digit rule; "1.4.2" passes by the
        // second half.
        return text == "unknown"
            || (!text.isEmpty() && text.size() <= 32
                && std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); }));
    };
    if (!stageNames.contains(fields.phase) || !stageNames.contains(fields.stage) || !outcomeNames.contains(fields.outcome)
        || !codeNames.contains(fields.code) || !versionText(fields.build) || !versionText(fields.version))
        return false;
    // Only the upper bound is tested: the reader accepts digits without a sign, so a count here
    // cannot be negative.
    return std::all_of(fields.counts.begin(), fields.counts.end(),
        [](const auto& count) { return counted.contains(count.first) && count.second <= largestCount; });
}

// A text equal to `same` shares its storage: the lines of a log repeat the
// same few texts, and a copy of each was most of reading one.
QString latin(QByteArrayView bytes, const QString* same)
{
    // `QString` is implicitly shared, so returning the earlier text adds a reference where a
    // conversion would allocate.
    if (same && *same == QLatin1StringView(bytes))
        return *same;
    return QString::fromLatin1(bytes);
}

} // namespace

// The stored form of a record, line feed included. The direct writer is tried first, and the JSON
// writer sorts its keys so that both paths agree on the order.
QByteArray BriefDiagnosticRecord::line() const
{
    if (auto plain = plainLine(*this))
        return std::move(*plain);
    // Only a time that is not finite fails to encode, and such a record is
    // not valid, so never written.
    const auto text = json::encode(*this, {.keyOrder = json::KeyOrder::Sorted});
    return QByteArray::fromStdString(text.valueOr(std::string())) + '\n';
}

// Decodes a line in the direct form, given without its line feed, and yields none for any other
// form. It does not check the names against the lists; a caller that needs a valid record asks
// `isValid` or has used `keyOfWrittenLine`. `previous` only saves storage and does not affect the
// values.
std::optional<BriefDiagnosticRecord> BriefDiagnosticRecord::fromWrittenLine(QByteArrayView line,
    const BriefDiagnosticRecord* previous)
{
    const auto fields = PlainLineReader(line).read();
    const auto keys = fields ? keysOf(*fields) : std::nullopt;
    if (!keys)
        return std::nullopt;
    // Points at the same field of the previous record, or is null without one, in which case
    // `latin` makes a new text.
    const auto shared = [previous](QString BriefDiagnosticRecord::*field) { return previous ? &(previous->*field) : nullptr; };
    BriefDiagnosticRecord record{
        .id = keys->id,
        .time = keys->time,
        .build = latin(fields->build, shared(&BriefDiagnosticRecord::build)),
        .version = latin(fields->version, shared(&BriefDiagnosticRecord::version)),
        .provider = keys->provider,
        .phase = latin(fields->phase, shared(&BriefDiagnosticRecord::phase)),
        .outcome = latin(fields->outcome, shared(&BriefDiagnosticRecord::outcome)),
        .code = latin(fields->code, shared(&BriefDiagnosticRecord::code)),
        .stage = latin(fields->stage, shared(&BriefDiagnosticRecord::stage)),
    };
    // Walks the previous record's counts in step with this line's, as neighbouring records tend to
    // pair up by position. Without a previous record both iterators are equal, so nothing is
    // shared.
    auto same = previous ? previous->counts.begin() : std::map<QString, qint64>::const_iterator();
    const auto sameEnd = previous ? previous->counts.end() : same;
    for (const auto& [name, value] : fields->counts) {
        // Names arrive in ascending order, so the end is the right place for each. With "calls,
        // denied" before and "calls, schemas" now, "calls" is shared and "schemas" gets its own
        // text.
        record.counts.emplace_hint(record.counts.end(), latin(name, same != sameEnd ? &same->first : nullptr), value);
        if (same != sameEnd)
            ++same;
    }
    return record;
}

// Checks a line fully without building its record, and gives only what the log needs to sort,
// expire and deduplicate it. A line accepted here must also decode with `fromWrittenLine`, because
// the log keeps the bytes and decodes them later without expecting failure; both use the same
// reader and `keysOf` for that reason.
std::optional<BriefDiagnosticRecord::Key> BriefDiagnosticRecord::keyOfWrittenLine(QByteArrayView line)
{
    const auto fields = PlainLineReader(line).read();
    if (!fields || !plainFieldsValid(*fields))
        return std::nullopt;
    const auto keys = keysOf(*fields);
    if (!keys)
        return std::nullopt;
    return Key{keys->id, keys->time};
}

// Accepts either form, and the error reported is the JSON decoder's. Success means the line
// decoded, not that its names are listed, so the log still asks `isValid`.
Result<BriefDiagnosticRecord, json::DecodeError> BriefDiagnosticRecord::fromLine(QByteArrayView line)
{
    if (auto plain = fromWrittenLine(line))
        return std::move(*plain);
    return json::decode<BriefDiagnosticRecord>(std::string_view(line.data(), std::size_t(line.size())));
}

namespace json {

// The order of the fields here does not matter to the log, since `line` asks for sorted keys.
Value Codec<BriefDiagnosticRecord>::encode(const BriefDiagnosticRecord& record)
{
    return ObjectWriter(DateForm::Iso8601)
        .field("id", record.id)
        .field("time", record.time)
        .field("build", record.build)
        .field("version", record.version)
        .field("provider", record.provider)
        .field("phase", record.phase)
        .field("outcome", record.outcome)
        .field("code", record.code)
        .field("stage", record.stage)
        .field("counts", record.counts)
        .take();
}

BriefDiagnosticRecord Codec<BriefDiagnosticRecord>::decode(const Node& node)
{
    // Read as text first, so that a time that does not parse is reported under its own key.
    const QString timeText = node.required<QString>("time");
    const auto time = Iso8601::dateTime(timeText);
    if (!time)
        Node(node.value().at("time"), node, "time").fail(DecodeError::Kind::InvalidValue, "expected an ISO 8601 time");
    // All ten keys are asked for as required, an empty "counts" object included. Texts and counts
    // are taken as they stand, and `isValid` judges them afterwards.
    return BriefDiagnosticRecord{
        .id = node.required<QUuid>("id"),
        .time = *time,
        .build = node.required<QString>("build"),
        .version = node.required<QString>("version"),
        .provider = node.required<BriefWriter>("provider"),
        .phase = node.required<QString>("phase"),
        .outcome = node.required<QString>("outcome"),
        .code = node.required<QString>("code"),
        .stage = node.required<QString>("stage"),
        .counts = node.required<std::map<QString, qint64>>("counts"),
    };
}

} // namespace json

} // namespace tarnwick
