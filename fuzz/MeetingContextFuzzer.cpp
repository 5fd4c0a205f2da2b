// Drives the readers of stored meeting knowledge and snapshots with arbitrary
// bytes, as a damaged or hand-edited store may hold them. Besides crashes and
// sanitizer reports it stops when a record it read does not come back equal
// after being written and read again, or when a snapshot's prompt JSON is
// handed out over its budget.

#include "MeetingBriefs/MeetingContextKnowledge.h"
#include "MeetingBriefs/MeetingContextSnapshot.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace tarnwick;

namespace {

// A number beyond double's range reads as infinite and is refused on the way
// out; anything else must read back as it was.
template <class T>
void roundTrips(const T& value)
{
    const auto written = json::encode(value, {.keyOrder = json::KeyOrder::Sorted});
    if (!written)
        return;
    const auto again = json::decode<T>(*written);
    if (!again || !(*again == value))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto snapshot = json::decode<MeetingContextSnapshot>(text)) {
        roundTrips(*snapshot);
        if (const auto prompt = snapshot->promptData(); prompt && prompt->toUtf8().size() > MeetingContextSnapshot::maximumPrompt)
            std::abort();
        (void)snapshot->hasUserContext();
    }
    if (const auto knowledge = json::decode<MeetingContextKnowledge>(text)) {
        roundTrips(*knowledge);
        (void)knowledge->profile.validated();
        for (const auto& fact : knowledge->facts)
            (void)fact.validated();
    }
    return 0;
}
