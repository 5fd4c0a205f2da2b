// Drives what reads an agent's output: the JSON-lines framer, fed the bytes
// in two chunks split where the input says, and the meeting evidence
// envelope parser. Besides crashes and sanitizer reports it stops when the
// framer hands out a record over its limit, one holding a line break, or
// one that is not a JSON object.

#include "PreparationContract/JSONLFramer.h"
#include "PreparationContract/MeetingEvidenceEnvelope.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

using namespace tarnwick;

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
    return 0;
}
