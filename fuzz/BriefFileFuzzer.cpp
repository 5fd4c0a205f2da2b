// Drives the brief file reader with arbitrary bytes, as a synced or
// hand-edited briefs folder may hold them. Besides crashes and sanitizer
// reports it stops when a brief it read does not come back equal after being
// written and read again; the only change writing may make is the one that
// keeps a file within the size limit: group members dropped, then attendees
// from the end.

#include "MeetingBriefs/BriefDocument.h"

#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto first = BriefDocument::parse(text);
    if (!first)
        return 0;

    const auto written = first->markdown();
    if (!written) {
        // A duration beyond double's range reads as infinite and is refused
        // on the way out; escaping can grow the texts past the size limit.
        if (std::holds_alternative<json::EncodeError>(written.error()) && std::isfinite(first->duration))
            std::abort();
        return 0;
    }
    if (written->toUtf8().size() > BriefDocument::maximumFileBytes)
        std::abort();

    const auto second = BriefDocument::parse(*written);
    if (!second)
        std::abort();
    BriefDocument expected = *first;
    if (second->attendees != first->attendees) {
        if (second->attendees.size() > first->attendees.size())
            std::abort();
        expected.attendees.resize(second->attendees.size());
        for (Attendee& attendee : expected.attendees)
            attendee.members.reset();
    }
    if (*second != expected)
        std::abort();
    return 0;
}
