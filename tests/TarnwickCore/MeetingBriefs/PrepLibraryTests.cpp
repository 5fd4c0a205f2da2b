/*
 * Checks the library of preparation templates: the bundled set, the choice of one template for an
 * event, and the decoding of the resource. The choice goes from an override id to the first
 * keyword found in the title, then to the template called general and last to a built-in one, so
 * there is a result even for an empty list. Most choice cases pass their own small list to stay
 * independent of the bundle.
 */
#include "MeetingBriefs/PrepLibrary.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// The summary is derived from the id, so two templates with the same id can be told apart only by
// their keywords.
PrepTemplate keyedTemplate(const char* id, QStringList keywords)
{
    return PrepTemplate{.id = id, .title = id, .keywords = std::move(keywords), .summary = QStringLiteral("%1 summary").arg(id)};
}

Event titled(const char* title) { return Event{.id = "e", .title = QString::fromUtf8(title)}; }

} // namespace

TEST(PrepLibrary, TheBundleHoldsTheTenTemplates)
{
    const auto& templates = PrepLibrary::templates();
    ASSERT_EQ(templates.size(), 10u);
    // The same address twice means the list is kept and handed out by reference, not built anew
    // for each call.
    EXPECT_EQ(&templates, &PrepLibrary::templates());
    EXPECT_EQ(templates.front().id, "general");
    EXPECT_EQ(PrepLibrary::templateFor(titled("Weekly 1:1 with Ada")).id, "one-to-one");
    EXPECT_EQ(PrepLibrary::templateFor(titled("Quarterly Roadmap")).id, "planning");
    EXPECT_EQ(PrepLibrary::templateFor(titled("Coffee")).id, "general");
}

TEST(PrepLibrary, ChoiceTakesTheOverrideThenAKeywordThenTheGeneralTemplate)
{
    // General stands first on purpose: its keyword sync would win for Sync review if it were
    // searched like the others. The second review is there for the duplicate id check below.
    const std::vector<PrepTemplate> templates{
        keyedTemplate("general", {"sync"}),
        keyedTemplate("standup", {"standup", "Daily", "r\u00e9sum\u00e9"}),
        keyedTemplate("review", {"review", "standup"}),
        keyedTemplate("review", {"other"}),
    };
    struct Case {
        const char* name;
        const char* title;
        std::optional<QString> overrideID;
        QString id;
        QString summary;
    } cases[] = {
        {"keyword in a longer title", "Team standup", std::nullopt, "standup", "standup summary"},
        {"capitals and accents folded in the title", "\u00c7a ST\u00c4NDUP", std::nullopt, "standup", "standup summary"},
        {"first template in file order", "Standup review", std::nullopt, "standup", "standup summary"},
        {"the general template's keywords never choose it", "Sync review", std::nullopt, "review", "review summary"},
        {"a keyword with a capital never matches", "Daily notes", std::nullopt, "general", "general summary"},
        {"a keyword with an accent never matches", "R\u00e9sum\u00e9 talk", std::nullopt, "general", "general summary"},
        {"override first", "Team standup", "review", "review", "review summary"},
        {"override of the general template", "Team standup", "general", "general", "general summary"},
        {"unknown override falls through", "Team standup", "nope", "standup", "standup summary"},
    };
    // The title is folded to plain lower-case letters but the keywords are compared as written.
    // Daily notes becomes daily notes and no longer contains the keyword Daily, so keywords have
    // to be stored in lower case and without accents.
    for (const auto& c : cases) {
        const auto chosen = PrepLibrary::templateFor(titled(c.title), c.overrideID, templates);
        EXPECT_EQ(chosen.id, c.id) << c.name;
        EXPECT_EQ(chosen.summary, c.summary) << c.name;
    }

    // With two templates of the same id, the override takes the first in the list.
    EXPECT_EQ(PrepLibrary::templateFor(titled("standup"), "review", templates).keywords, (QStringList{"review", "standup"}));
    // No keyword matches and the list has no general template, so the built-in one has to step in.
    EXPECT_EQ(PrepLibrary::templateFor(titled("Coffee"), std::nullopt, {keyedTemplate("standup", {"standup"})}), PrepLibrary::builtInGeneral());
    for (const std::optional<QString>& overrideID : {std::optional<QString>(), std::optional<QString>("general"), std::optional<QString>("standup")})
        EXPECT_EQ(PrepLibrary::templateFor(titled("Team standup"), overrideID, {}), PrepLibrary::builtInGeneral());
    EXPECT_EQ(PrepLibrary::builtInGeneral().summary, "Clarify the purpose and agree on next steps.");
}

TEST(PrepLibrary, AnyFaultInTheResourceLeavesNoTemplates)
{
    // Left open after the comma so that each case can add its own sources and close the object.
    // Chopping that comma off gives a well-formed template that merely lacks the key.
    const QByteArray whole = R"({"id":"a","title":"A","keywords":["x"],"summary":"S","topics":[],"questions":[],)";
    EXPECT_EQ(PrepLibrary::decode(whole + R"("sources":[{"title":"Doc","url":"https://docs.example/a"}]}])").size(), 0u); // no opening bracket
    const auto decoded = PrepLibrary::decode("[" + whole + R"("sources":[{"title":"Doc","url":"https://docs.example/a"}]}])");
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].sources.at(0).url.text(), "https://docs.example/a");

    struct Case {
        const char* name;
        QByteArray resource;
    } faults[] = {
        {"a template without sources", "[" + whole.chopped(1) + "}]"},
        {"a source without url", "[" + whole + R"("sources":[{"title":"Doc"}]}])"},
        {"a url that does not parse", "[" + whole + R"("sources":[{"title":"Doc","url":"https://[bad"}]}])"},
        {"an empty url", "[" + whole + R"("sources":[{"title":"Doc","url":""}]}])"},
        {"not an array", "{}"},
        {"not JSON", ""},
    };
    // A fault yields an empty list, not an error, and a source with a missing, empty or malformed
    // url is enough to lose the template that holds it.
    for (const auto& c : faults)
        EXPECT_TRUE(PrepLibrary::decode(c.resource).empty()) << c.name;
}
