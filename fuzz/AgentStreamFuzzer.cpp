// Drives what reads an agent's output: the JSON-lines framer, fed the bytes
// in two chunks split where the input says, the meeting evidence envelope
// parser, and the stream parser of both dialects with the token counts, fed
// the input's lines. Besides crashes and sanitizer reports it stops when the
// framer hands out a record over its limit, one holding a line break, or one
// that is not a JSON object; when the parser holds or returns an answer over
// its limit without failing, or credits a source the profile does not list;
// and when token counts fall outside 0 to 10^12 (input up to three times that).

#include "AssistantRuntimes/AgentProtocolParser.h"
#include "AssistantRuntimes/AssistantTokenUsage.h"
#include "PreparationContract/JSONLFramer.h"
#include "PreparationContract/MeetingEvidenceEnvelope.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

using namespace tarnwick;

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

void checkParser(const AgentProtocolParser& parser)
{
    check(!parser.final || parser.final->size() <= AgentProtocolParser::maximumAnswerBytes);
    for (const auto& source : parser.evidence.searched)
        check(source == QLatin1String("drive") || source == QLatin1String("tickets"));
    for (const auto& source : parser.evidence.unavailable)
        check(parser.evidence.searched.count(source) == 1);
    for (const auto& source : parser.evidence.observedSourceIDs)
        check(source == QLatin1String("calendar") || parser.evidence.searched.count(source) == 1);
}

void checkUsage(std::string_view line)
{
    const auto usage = AssistantTokenUsage::parse(line);
    if (!usage)
        return;
    constexpr auto most = AssistantTokenUsage::maximumCount;
    check(usage->input >= 0 && usage->input <= 3 * most);
    check(usage->output >= 0 && usage->output <= most);
    check(usage->cached >= 0 && usage->cached <= most);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);

    // A small record limit, so that short inputs reach it.
    constexpr std::int64_t limit = 64;
    JSONLFramer framer;
    framer.setRecordLimit(limit);
    for (const auto& [part, eof] : {std::pair{bytes.substr(0, split), false}, std::pair{bytes.substr(split), false},
             std::pair{std::string_view(), true}}) {
        const auto records = framer.feed(part, eof);
        if (!records)
            break;
        for (const QByteArray& record : *records) {
            if (record.contains('\n') || record.size() > limit || !JSONLFramer::isJsonObject(record.toStdString()))
                std::abort();
        }
    }

    MeetingEvidenceEnvelope::parse(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));

    ContextProfile profile;
    profile.sources = {
        SourcePolicy{.sourceID = "drive", .serverID = "gdrive", .exactTools = {"search", "fetch"}},
        SourcePolicy{.sourceID = "tickets", .serverID = "jira", .exactTools = {"search"}},
    };
    std::array parsers{AgentProtocolParser{.provider = PrepAssistant::claude, .profile = profile},
                       AgentProtocolParser{.provider = PrepAssistant::codex, .profile = profile}};
    std::array running{true, true};
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        checkUsage(line);
        for (std::size_t i = 0; i < parsers.size(); ++i) {
            if (!running[i])
                continue;
            const auto consumed = parsers[i].consume(line);
            running[i] = consumed.hasValue();
            if (consumed)
                checkParser(parsers[i]);
        }
    }
    for (const auto& parser : parsers) {
        if (const auto result = parser.result(0, std::nullopt))
            check(result->data.size() <= AgentProtocolParser::maximumAnswerBytes);
    }
    return 0;
}
