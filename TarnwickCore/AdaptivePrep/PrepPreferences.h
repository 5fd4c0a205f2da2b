#pragma once

#include "AdaptivePrep/AdaptiveError.h"
#include "AdaptivePrep/PrepVocabulary.h"
#include "Support/Instant.h"
#include "Support/JsonSet.h"
#include "Support/JsonUuid.h"
#include "Support/Result.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <set>
#include <variant>

namespace tarnwick {

enum class PreferenceField { lengthPreset, questionCount, questionStyle, sectionOrder };

template <>
struct EnumTraits<PreferenceField> {
    static constexpr std::array entries{
        EnumEntry<PreferenceField>{PreferenceField::lengthPreset, "lengthPreset"},
        EnumEntry<PreferenceField>{PreferenceField::questionCount, "questionCount"},
        EnumEntry<PreferenceField>{PreferenceField::questionStyle, "questionStyle"},
        EnumEntry<PreferenceField>{PreferenceField::sectionOrder, "sectionOrder"},
    };
};

// How preparations of one instruction scope are shaped, and how they may
// learn. Every accepted change is a new revision naming its parent.
struct PrepPreferences {
    QString scopeID;
    QUuid revisionID = QUuid::createUuid();
    std::optional<QUuid> parentRevisionID;
    PrepLength lengthPreset = PrepLength::standard;
    int questionCount = 3;
    QString questionStyle = QStringLiteral("mixed");
    QStringList sectionOrder = defaultSectionOrder();
    std::set<PreferenceField> allowedAutomatic;
    PrepLearning learningMode = PrepLearning::off;
    bool paused = false;
    std::optional<Instant> acceptedAt;
    std::set<QUuid> consumedFeedback; // feedback already used by a revision or a dismissed proposal
    int negativeAfterChange = 0;

    bool operator==(const PrepPreferences&) const = default;

    static QStringList defaultSectionOrder();
};

// One checked change of one preference field.
struct PreferencePatch {
    struct Length {
        PrepLength value;
        bool operator==(const Length&) const = default;
    };
    struct Questions {
        int value;
        bool operator==(const Questions&) const = default;
    };
    struct Style {
        QString value;
        bool operator==(const Style&) const = default;
    };
    struct Order {
        QStringList value;
        bool operator==(const Order&) const = default;
    };
    std::variant<Length, Questions, Style, Order> change;

    bool operator==(const PreferencePatch&) const = default;

    PreferenceField field() const;

    // Changes only the patch's own field; a value outside the accepted ones
    // fails with `invalidRecipe` and leaves the preferences as they were.
    Result<void, AdaptiveError> apply(PrepPreferences& preferences) const;
};

namespace json {
template <>
struct Codec<PrepPreferences> {
    static Value encode(const PrepPreferences& preferences);
    static PrepPreferences decode(const Node& node);
};
// {"questions": {"_0": 2}}: one key naming the case, its value under "_0".
template <>
struct Codec<PreferencePatch> {
    static Value encode(const PreferencePatch& patch);
    static PreferencePatch decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
