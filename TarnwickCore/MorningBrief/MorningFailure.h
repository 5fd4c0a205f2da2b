#pragma once

#include <QString>

namespace tarnwick {

// Why a morning record was refused: one complete sentence, shown to the user
// as it is and handed back to the assistant in a repair request. Every check
// of the morning brief fails with it.
struct MorningFailure {
    QString sentence;

    QString description() const { return sentence; }
    bool operator==(const MorningFailure&) const = default;
};

} // namespace tarnwick
