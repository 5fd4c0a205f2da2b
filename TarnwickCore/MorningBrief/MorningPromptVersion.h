#pragma once

#include "Support/Instant.h"
#include "Support/Json.h"

#include <QString>
#include <QUuid>

namespace tarnwick {

// One saved text of the instructions that steer the morning brief. Immutable
// once made: the ledger keeps the versions and the last one is current; a run
// names the version and the hash of the exact text it used.
struct MorningPromptVersion {
    QUuid id;
    QString text; // as the user saved it; never trimmed or rewritten here
    Instant createdAt;
    bool usesDefault = false; // made from `defaultText`, not typed by the user

    // A new version with a fresh random id. It checks nothing: the ledger
    // checks a version when it is added or restored.
    static MorningPromptVersion make(const QString& text, Instant date, bool usesDefault);

    // Lowercase hexadecimal SHA-256 of the UTF-8 bytes of `text`: the text
    // alone decides it.
    QString hash() const;

    // The built-in instructions: 515 UTF-8 bytes with an en dash in
    // "250–350". Changing a character changes every hash made from it.
    static const QString& defaultText();

    bool operator==(const MorningPromptVersion& other) const;
};

} // namespace tarnwick

namespace tarnwick::json {

template <>
struct Codec<MorningPromptVersion> {
    static Value encode(const MorningPromptVersion& version, DateForm dates = DateForm::ReferenceSeconds);
    static MorningPromptVersion decode(const Node& node);
};

} // namespace tarnwick::json
