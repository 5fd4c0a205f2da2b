#pragma once

#include <QString>

namespace tarnwick {

// The adaptive layer's view of one meeting occurrence.
struct AdaptiveScope {
    // The person key of an e-mail address: composed (NFC), then lower-cased
    // with the fixed locale. Nothing is trimmed, so addresses that differ only
    // in surrounding blanks stay different people.
    static QString person(const QString& email);
};

} // namespace tarnwick
