/*
 * Defines the enumerations that recipes, rules and guidance are written in, and pairs each with a
 * table of its texts. The enumerators are what the code compares; the EnumTraits tables hold the
 * strings that stand for them outside the program. wordLimit is the one piece of logic, turning a
 * length into a number of words.
 */
#pragma once

#include "Support/Enum.h"

#include <array>

namespace tarnwick {

// The closed vocabulary of adaptive preparation. Each is stored and synced as
// its raw text; any other text refuses the whole record.

enum class PrepPurpose {
    // Declaration order also orders a std::set of purposes, such as the catalogue's supported();
    // moving an enumerator changes that iteration but no stored text.
    daily_scrum,
    sprint_planning,
    sprint_review,
    backlog_refinement,
    flow_review,
    replenishment,
    delivery_planning,
    sales_conversation,
    pitch,
    product_demo,
    presentation,
    office_hours,
    one_on_one,
    project_review,
    stakeholder_alignment,
    team_coordination,
    interview,
    decision_review,
    retrospective,
    general,
    context_only,
    unknown,
};

// An enumerator can be renamed freely, but its text cannot: records already written with the old
// text would be refused. A new purpose needs both an enumerator and an entry here, as the compiler
// does not check that the two lists match.
template <>
struct EnumTraits<PrepPurpose> {
    static constexpr std::array entries{
        EnumEntry<PrepPurpose>{PrepPurpose::daily_scrum, "daily_scrum"},
        EnumEntry<PrepPurpose>{PrepPurpose::sprint_planning, "sprint_planning"},
        EnumEntry<PrepPurpose>{PrepPurpose::sprint_review, "sprint_review"},
        EnumEntry<PrepPurpose>{PrepPurpose::backlog_refinement, "backlog_refinement"},
        EnumEntry<PrepPurpose>{PrepPurpose::flow_review, "flow_review"},
        EnumEntry<PrepPurpose>{PrepPurpose::replenishment, "replenishment"},
        EnumEntry<PrepPurpose>{PrepPurpose::delivery_planning, "delivery_planning"},
        EnumEntry<PrepPurpose>{PrepPurpose::sales_conversation, "sales_conversation"},
        EnumEntry<PrepPurpose>{PrepPurpose::pitch, "pitch"},
        EnumEntry<PrepPurpose>{PrepPurpose::product_demo, "product_demo"},
        EnumEntry<PrepPurpose>{PrepPurpose::presentation, "presentation"},
        EnumEntry<PrepPurpose>{PrepPurpose::office_hours, "office_hours"},
        EnumEntry<PrepPurpose>{PrepPurpose::one_on_one, "one_on_one"},
        EnumEntry<PrepPurpose>{PrepPurpose::project_review, "project_review"},
        EnumEntry<PrepPurpose>{PrepPurpose::stakeholder_alignment, "stakeholder_alignment"},
        EnumEntry<PrepPurpose>{PrepPurpose::team_coordination, "team_coordination"},
        EnumEntry<PrepPurpose>{PrepPurpose::interview, "interview"},
        EnumEntry<PrepPurpose>{PrepPurpose::decision_review, "decision_review"},
        EnumEntry<PrepPurpose>{PrepPurpose::retrospective, "retrospective"},
        EnumEntry<PrepPurpose>{PrepPurpose::general, "general"},
        EnumEntry<PrepPurpose>{PrepPurpose::context_only, "context_only"},
        EnumEntry<PrepPurpose>{PrepPurpose::unknown, "unknown"},
    };
};

// The role a person plays for the user.
enum class PrepRelationship { direct_report, my_manager, peer, stakeholder, candidate, other, unknown };

template <>
struct EnumTraits<PrepRelationship> {
    static constexpr std::array entries{
        EnumEntry<PrepRelationship>{PrepRelationship::direct_report, "direct_report"},
        EnumEntry<PrepRelationship>{PrepRelationship::my_manager, "my_manager"},
        EnumEntry<PrepRelationship>{PrepRelationship::peer, "peer"},
        EnumEntry<PrepRelationship>{PrepRelationship::stakeholder, "stakeholder"},
        EnumEntry<PrepRelationship>{PrepRelationship::candidate, "candidate"},
        EnumEntry<PrepRelationship>{PrepRelationship::other, "other"},
        EnumEntry<PrepRelationship>{PrepRelationship::unknown, "unknown"},
    };
};

// The underscore is there because short is a C++ keyword; the stored text is plain "short".
enum class PrepLength { short_, standard, detailed };

template <>
struct EnumTraits<PrepLength> {
    static constexpr std::array entries{
        EnumEntry<PrepLength>{PrepLength::short_, "short"},
        EnumEntry<PrepLength>{PrepLength::standard, "standard"},
        EnumEntry<PrepLength>{PrepLength::detailed, "detailed"},
    };
};

// The most words the writer may use for an answer of this length.
constexpr int wordLimit(PrepLength length)
{
    // Without a default label, compilers can warn when a new length has no case here.
    switch (length) {
    case PrepLength::short_: return 300;
    case PrepLength::standard: return 650;
    case PrepLength::detailed: return 900;
    }
    // Reached just by a value outside the enumerators, such as a cast integer; it gets the
    // standard limit.
    return 650;
}

// How a recipe or the preferences may learn from feedback.
enum class PrepLearning { off, suggest, autoTuneApprovedPreferences };

// These texts are in camel case, unlike the snake case of the purposes, and must stay so to match
// stored records.
template <>
struct EnumTraits<PrepLearning> {
    static constexpr std::array entries{
        EnumEntry<PrepLearning>{PrepLearning::off, "off"},
        EnumEntry<PrepLearning>{PrepLearning::suggest, "suggest"},
        EnumEntry<PrepLearning>{PrepLearning::autoTuneApprovedPreferences, "autoTuneApprovedPreferences"},
    };
};

} // namespace tarnwick
