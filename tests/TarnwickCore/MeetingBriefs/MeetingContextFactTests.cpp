#include "MeetingBriefs/MeetingContextFact.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace tarnwick;

namespace {

MeetingContextFact validFact()
{
    return MeetingContextFact::explicitEntry(MeetingContextSubject::series, "series-1", "prefers", "Short agenda", Instant{100}, std::nullopt);
}

} // namespace

TEST(MeetingContextFact, AnExplicitEntryNormalisesOnlyAPersonsKey)
{
    const auto person = MeetingContextFact::explicitEntry(MeetingContextSubject::person, "  Ada.Lovelace@Example.COM\n", " likes ", "Tea ",
                                                          Instant{42}, Instant{99});
    EXPECT_EQ(person.subjectKey, "ada.lovelace@example.com");
    EXPECT_EQ(person.predicate, " likes ");
    EXPECT_EQ(person.value, "Tea ");
    EXPECT_EQ(person.confidence, 1);
    EXPECT_EQ(person.status, MeetingContextFactStatus::active);
    EXPECT_EQ(person.validUntil, Instant{99});
    ASSERT_EQ(person.evidence.size(), 1u);
    EXPECT_EQ(person.evidence[0].source, MeetingContextEvidence::Source::user);
    EXPECT_EQ(person.evidence[0].locator, "Explicit user entry");
    EXPECT_EQ(person.evidence[0].observedAt, Instant{42});
    EXPECT_NE(person.id, person.revision);

    const auto project = MeetingContextFact::explicitEntry(MeetingContextSubject::project, "  Ada.Lovelace@Example.COM\n", "p", "v",
                                                           Instant{42}, std::nullopt);
    EXPECT_EQ(project.subjectKey, "  Ada.Lovelace@Example.COM\n");
}

TEST(MeetingContextFact, ValidationChecksTextsConfidenceKeyEvidenceAndDates)
{
    const auto bytes = [](qsizetype count) { return QString("x").repeated(count); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto evidence = [](qsizetype count, QString locator = "Invite", Instant at = Instant{1}) {
        std::vector<MeetingContextEvidence> items;
        for (qsizetype i = 0; i < count; ++i)
            items.push_back(MeetingContextEvidence::make(MeetingContextEvidence::Source::calendar, locator, at));
        return items;
    };
    struct Case {
        const char* name;
        std::function<void(MeetingContextFact&)> change;
        bool valid;
    } cases[] = {
        {"as made", [](auto&) {}, true},
        {"predicate of spaces", [](auto& f) { f.predicate = " \n "; }, false},
        {"predicate of 100 bytes", [&](auto& f) { f.predicate = bytes(100); }, true},
        {"predicate of 101 bytes", [&](auto& f) { f.predicate = bytes(101); }, false},
        {"empty value", [](auto& f) { f.value = "\t"; }, false},
        {"value of 1000 bytes", [&](auto& f) { f.value = bytes(1000); }, true},
        {"value of 1001 bytes", [&](auto& f) { f.value = bytes(1001); }, false},
        {"key of 256 bytes", [&](auto& f) { f.subjectKey = bytes(256); }, true},
        {"key of 257 bytes", [&](auto& f) { f.subjectKey = bytes(257); }, false},
        {"confidence 0", [](auto& f) { f.confidence = 0; }, true},
        {"confidence 1", [](auto& f) { f.confidence = 1; }, true},
        {"negative confidence", [](auto& f) { f.confidence = -0.01; }, false},
        {"confidence 1.0001", [](auto& f) { f.confidence = 1.0001; }, false},
        {"confidence NaN", [&](auto& f) { f.confidence = nan; }, false},
        {"user fact without key", [](auto& f) { f.subject = MeetingContextSubject::user; f.subjectKey.clear(); }, true},
        {"series fact without key", [](auto& f) { f.subjectKey.clear(); }, false},
        {"no evidence", [&](auto& f) { f.evidence = evidence(0); }, false},
        {"eight pieces of evidence", [&](auto& f) { f.evidence = evidence(8); }, true},
        {"nine pieces of evidence", [&](auto& f) { f.evidence = evidence(9); }, false},
        {"locator of 500 bytes", [&](auto& f) { f.evidence = evidence(1, bytes(500)); }, true},
        {"locator of 501 bytes", [&](auto& f) { f.evidence = evidence(1, bytes(501)); }, false},
        {"empty locator", [&](auto& f) { f.evidence = evidence(1, ""); }, false},
        {"evidence without a time", [&](auto& f) { f.evidence = evidence(1, "Invite", Instant{nan}); }, false},
        {"endless validity", [&](auto& f) { f.validUntil = Instant{inf}; }, false},
        // Status, sources and future evidence are the assembly's matter.
        {"rejected, generated, in the future", [&](auto& f) {
             f.status = MeetingContextFactStatus::rejected;
             f.evidence = {MeetingContextEvidence::make(MeetingContextEvidence::Source::generated, "Guess", Instant{1e9})};
         }, true},
    };
    for (const auto& c : cases) {
        auto fact = validFact();
        c.change(fact);
        const auto result = fact.validated();
        EXPECT_EQ(bool(result), c.valid) << c.name;
        if (result)
            EXPECT_EQ(*result, fact) << c.name;
        else
            EXPECT_EQ(result.error(), MeetingContextError::invalid) << c.name;
    }
}

TEST(MeetingContextFact, JsonLeavesOutAbsentValidityAndNeedsEveryOtherKey)
{
    auto fact = validFact();
    fact.confidence = 0.8;
    const auto encoded = QString::fromStdString(*json::encode(fact));
    EXPECT_FALSE(encoded.contains("validUntil"));
    EXPECT_TRUE(encoded.contains(R"("subject":"series")"));
    const auto read = json::decode<MeetingContextFact>(encoded.toStdString());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, fact);

    fact.validUntil = Instant{7200};
    EXPECT_EQ(*json::decode<MeetingContextFact>(*json::encode(fact)), fact);
    auto withNull = encoded;
    withNull.replace(R"("status":"active")", R"("status":"active","validUntil":null)");
    EXPECT_EQ(json::decode<MeetingContextFact>(withNull.toStdString())->validUntil, std::nullopt);

    auto withoutRevision = encoded;
    withoutRevision.remove(QRegularExpression(R"("revision":"[^"]*",)"));
    EXPECT_FALSE(json::decode<MeetingContextFact>(withoutRevision.toStdString()));
}
