/*
 * Covers the assistant choice as a view of a BriefConfiguration. Reading the choice gives a tag,
 * selecting a tag returns a changed configuration, and the summary turns a configuration and the
 * last readiness checks into a sentence. All three rest on the order of the writers, in which
 * earlier means preferred.
 */
#include "MeetingBriefs/AssistantPreference.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using W = BriefWriter;

BriefConfiguration preferenceOf(std::vector<BriefWriter> order, std::set<BriefWriter> disabled, bool automatic,
    bool allowCLI = true)
{
    BriefConfiguration configuration;
    configuration.order = std::move(order);
    configuration.disabled = std::move(disabled);
    configuration.automaticAssistantPriority = automatic;
    configuration.allowCLI = allowCLI;
    return configuration;
}

} // namespace

TEST(AssistantPreference, SelectionIsAutomaticOrTheHeadOfTheOrder)
{
    // The automatic flag is looked at first, then the head of the order; the disabled set plays no
    // part. An empty order has no head and also reads as automatic.
    struct Case {
        const char* name;
        BriefConfiguration configuration;
        const char* selection;
    } cases[] = {
        {"automatic whatever the order", preferenceOf({W::codex, W::claude}, {}, true), "automatic"},
        {"the first writer", preferenceOf({W::codex, W::claude}, {}, false), "codex"},
        {"the first writer even when disabled", preferenceOf({W::apple}, {W::apple}, false), "apple"},
        {"an empty order", preferenceOf({}, {}, false), "automatic"},
        {"calendar only matches no option", preferenceOf({W::none, W::claude}, {}, false), "none"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(AssistantPreference::selection(test.configuration), test.selection) << test.name;
    // A calendar-only head yields the tag "none", but no AssistantChoice has that raw value. Code
    // that turns a tag into a choice must expect to get nothing.
    EXPECT_FALSE(enumFromRaw<AssistantChoice>(std::string_view("none")));
}

TEST(AssistantPreference, ChoosingAWriterEnablesItAndPutsItFirstOnce)
{
    // Choosing a writer takes out all its entries, puts one at the front, drops it from the
    // disabled set and turns automatic off. From claude, codex, claude, choosing claude gives
    // claude, codex. Duplicates of other writers are left alone. Choosing automatic only sets the
    // flag, so the earlier order is still there to return to.
    struct Case {
        const char* name;
        BriefConfiguration before;
        const char* tag;
        std::vector<BriefWriter> order;
        std::set<BriefWriter> disabled;
        bool automatic;
    } cases[] = {
        {"codex from claude, codex, apple with codex disabled",
            preferenceOf({W::claude, W::codex, W::apple}, {W::codex}, true), "codex", {W::codex, W::claude, W::apple},
            {}, false},
        {"claude already first", preferenceOf({W::claude, W::codex, W::apple}, {W::codex}, true), "claude",
            {W::claude, W::codex, W::apple}, {W::codex}, false},
        {"a writer listed twice", preferenceOf({W::claude, W::codex, W::claude}, {}, false), "claude",
            {W::claude, W::codex}, {}, false},
        {"another writer's duplicates stay", preferenceOf({W::codex, W::apple, W::codex}, {}, false), "apple",
            {W::apple, W::codex, W::codex}, {}, false},
        {"an empty order", preferenceOf({}, {W::apple}, false), "apple", {W::apple}, {}, false},
        {"automatic keeps the order and the disabled writers",
            preferenceOf({W::codex, W::claude}, {W::claude}, false), "automatic", {W::codex, W::claude}, {W::claude},
            true},
    };
    for (const Case& test : cases) {
        const BriefConfiguration after = AssistantPreference::select(test.before, QString::fromLatin1(test.tag));
        EXPECT_EQ(after.order, test.order) << test.name;
        EXPECT_EQ(after.disabled, test.disabled) << test.name;
        EXPECT_EQ(after.automaticAssistantPriority, test.automatic) << test.name;
        // The three fields that may change are put back to their old values, so the comparison
        // fails if select altered something else.
        BriefConfiguration rest = after;
        rest.order = test.before.order;
        rest.disabled = test.before.disabled;
        rest.automaticAssistantPriority = test.before.automaticAssistantPriority;
        EXPECT_EQ(rest, test.before) << test.name << ": nothing else changes";
    }
}

TEST(AssistantPreference, SummaryNamesTheFirstChoiceItsLastCheckAndTheFallbacks)
{
    // Apple has no entry, which differs from being unavailable: it reads as not yet checked.
    const WriterReadinessMap checked{{W::claude, {true, QStringLiteral("Ready")}},
        {W::codex, {false, QStringLiteral("Signed out")}}};
    // The candidates are the order without none, without disabled writers and, when allowCLI is
    // false, without claude and codex. The first one left is the first choice even if its last
    // check failed, and the others become fallbacks. For example, none, codex, claude with codex
    // disabled leaves claude alone, so the sentence has no fallback part.
    struct Case {
        const char* name;
        BriefConfiguration configuration;
        WriterReadinessMap readiness;
        QString summary;
    } cases[] = {
        {"claude ready with two fallbacks", preferenceOf({W::claude, W::codex, W::apple}, {}, true), checked,
            QStringLiteral("First choice: Claude \u00b7 ready at last check. Fallback: Codex \u2192 On device")},
        {"codex unavailable", preferenceOf({W::codex, W::claude}, {}, true), checked,
            QStringLiteral("First choice: Codex \u00b7 unavailable at last check. Fallback: Claude")},
        {"a later writer's check does not count", preferenceOf({W::apple, W::claude}, {}, true), checked,
            QStringLiteral("First choice: On device \u00b7 availability not yet checked. Fallback: Claude")},
        {"single writer", preferenceOf({W::claude, W::codex, W::apple}, {}, true, false), checked,
            QStringLiteral("First choice: On device \u00b7 availability not yet checked")},
        {"disabled and calendar-only writers are skipped", preferenceOf({W::none, W::codex, W::claude}, {W::codex}, true),
            checked, QStringLiteral("First choice: Claude \u00b7 ready at last check")},
        {"no enabled writer", preferenceOf({W::claude, W::apple}, {W::claude, W::apple}, true), checked,
            QStringLiteral("Calendar only \u00b7 no enabled assistant")},
        {"sharing off and on device disabled", preferenceOf({W::claude, W::codex, W::apple}, {W::apple}, true, false),
            checked, QStringLiteral("Calendar only \u00b7 no enabled assistant")},
        {"an empty order", preferenceOf({}, {}, true), {}, QStringLiteral("Calendar only \u00b7 no enabled assistant")},
    };
    for (const Case& test : cases)
        EXPECT_EQ(AssistantPreference::summary(test.configuration, test.readiness), test.summary) << test.name;
}
