// Drives the stored-settings read-back and the event decoder with arbitrary
// bytes. Besides crashes and sanitizer reports it stops when what was read
// does not survive being written and read again.

#include "DomainModel/Event.h"
#include "DomainModel/Settings.h"
#include "Support/Json.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

using namespace tarnwick;

namespace {

void readSettings(const QByteArray& stored)
{
    const SettingsReadBack first = SettingsStorage::read(stored, std::nullopt);
    if (first.recovered()) {
        // The defaults, with sharing paused and the bytes kept aside.
        Settings paused;
        paused.assistantEnabled = false;
        if (first.settings != paused || *first.unreadableData != stored)
            std::abort();
        return;
    }
    const auto encoded = SettingsStorage::encode(first.settings);
    if (!encoded)
        std::abort(); // whatever was read must stay storable
    const SettingsReadBack second = SettingsStorage::read(*encoded, std::nullopt);
    if (second.recovered() || second.settings != first.settings)
        std::abort();
}

void decodeEvent(std::string_view text)
{
    const auto event = json::decode<Event>(text);
    if (!event)
        return;
    const auto encoded = json::encode(*event);
    if (!encoded)
        return; // a number beyond double's range reads as infinite and is refused on the way out
    const auto again = json::decode<Event>(*encoded);
    if (!again || *again != *event)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    readSettings(QByteArray(text.data(), qsizetype(text.size())));
    decodeEvent(text);
    return 0;
}
