#pragma once

#include "Support/Json.h"

#include <QString>

namespace tarnwick {

struct Event;

// The bounded summary of one event that the on-device purpose classifier
// sees. Its JSON, under exactly these keys, is the whole prompt, so nothing
// else of the event reaches the model.
struct ClassificationInput {
    static constexpr qsizetype titleLimit = 300;  // user-perceived characters
    static constexpr qsizetype agendaLimit = 1200; // UTF-8 bytes when cleaned, then characters

    QString title;
    QString agenda;     // the cleaned description; empty when the event has none
    int duration = 0;   // whole minutes, truncated toward zero; negative when the event ends before it starts
    bool recurring = false;
    int attendeeCount = 0; // entries of the guest list as the source gave it, groups counted once

    bool operator==(const ClassificationInput&) const = default;

    static ClassificationInput make(const Event& event);
};

namespace json {
template <>
struct Codec<ClassificationInput> {
    static Value encode(const ClassificationInput& input);
    static ClassificationInput decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
