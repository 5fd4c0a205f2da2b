#pragma once

#include "Support/Enum.h"
#include "Support/Json.h"
#include "Support/Result.h"
#include "Support/ThreadAffinity.h"

#include <QByteArrayView>
#include <QStringList>

#include <variant>

namespace tarnwick {

// Not a failure: the tool inventory has been read and the discovery run may
// stop reading.
enum class BriefDiscoveryStop { initialized };

template <>
struct EnumTraits<BriefDiscoveryStop> {
    static constexpr std::array entries{EnumEntry<BriefDiscoveryStop>{BriefDiscoveryStop::initialized, "initialized"}};
};

// Why `observe` stopped: the inventory arrived, or the line was not JSON.
using BriefProbeInterruption = std::variant<BriefDiscoveryStop, json::DecodeError>;

// Reads the tool inventory that the Claude agent announces in its init event
// ("type" "system", "subtype" "init", "tools"). Every event before it is
// ignored; the first one fills `names` and stops the read. One probe per
// discovery run, used on the thread that made it.
class BriefCapabilityProbe {
public:
    // One line of the agent's standard output.
    Result<void, BriefProbeInterruption> observe(QByteArrayView line);

    // The announced tool names; empty until the init event, and empty when
    // its "tools" is missing or holds anything but strings.
    const QStringList& names() const { return m_names; }

private:
    QStringList m_names;
    ThreadAffinity m_thread;
};

} // namespace tarnwick
