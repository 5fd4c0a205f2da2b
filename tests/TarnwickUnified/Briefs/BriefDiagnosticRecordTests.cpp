/*
 * Checks how a diagnostic record is built from a run's error, judged against closed lists of
 * values, written as one line of JSON and read back. The quick reader and the JSON reader are held
 * against each other: the first takes just the writer's exact bytes, the second also other
 * spellings of the same record. The tests of writing, reading and validity start from one sample
 * and change a little of it per row, so a failed row points at its change. The tests of errors go
 * through a helper that fixes the writer, time, build and version, which leaves the error and the
 * phase to each row.
 */
#include "Briefs/BriefDiagnosticRecord.h"

#include "AssistantRuntimes/BriefCLI.h"
#include "Briefs/BriefStorageError.h"
#include "Support/Iso8601.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tarnwick::diagnostic_record_tests {

namespace {

// Falls on a whole second on purpose: the written form carries no fractions, so a record with this
// time can be compared for equality after a round trip.
const Instant quarterPast = *Iso8601::dateTime("2026-01-31T09:15:00Z");

// A valid record, the same one on each call, id included, so two calls compare equal. The counts
// are listed with "denied" before "calls", while the written line must have them in sorted order.
BriefDiagnosticRecord sample()
{
    return BriefDiagnosticRecord{
        .id = QUuid("{6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8}"),
        .time = quarterPast,
        .build = "412",
        .version = "1.2.3",
        .provider = BriefWriter::codex,
        .phase = "retrieval",
        .outcome = "failure",
        .code = "READ_DENIED",
        .stage = "retrieval",
        .counts = {{"denied", 2}, {"calls", 3}},
    };
}

// Takes the general failure type, so a test can pass any kind of error it converts from. The id is
// not an argument: the record gets its own.
BriefDiagnosticRecord failureOf(const BriefRunFailure& error, const QString& phase = "retrieval")
{
    return BriefDiagnosticRecord::failure(error, BriefWriter::claude, phase, quarterPast, "412", "1.2.3");
}

} // namespace

TEST(BriefDiagnosticRecord, VersionTextsAreDigitsAndDotsOrUnknown)
{
    struct Case {
        QString text;
        QString kept;
    };
    // A text is kept whole or replaced whole, never trimmed or cut: 32 nines stay, 33 become
    // "unknown". The Arabic-Indic and full-width rows hold characters that QChar::isDigit accepts,
    // so the check has to compare with '0' to '9' itself. "unknown" maps to itself, so a second
    // pass changes nothing.
    const std::vector<Case> cases{
        {"1.2.3", "1.2.3"},
        {"412", "412"},
        {QString(32, '9'), QString(32, '9')},
        {"", "unknown"},
        {"1.2.3-beta", "unknown"},
        {QString(33, '9'), "unknown"},
        {QString::fromUtf8("\u0661.\u0662"), "unknown"}, // Arabic-Indic digits
        {QString::fromUtf8("\uFF11.2"), "unknown"},      // a full-width one
        {"unknown", "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diagnosticVersionText(c.text), c.kept) << c.text.toStdString();
}

TEST(BriefDiagnosticRecord, ALineHasEveryKeySortedAndReadsBackToTheWholeSecond)
{
    BriefDiagnosticRecord record = sample();
    // The fraction is dropped, not rounded: 09:15:00.75 is written as 09:15:00Z and not as
    // 09:15:01Z.
    record.time = Instant{quarterPast.secondsSinceReferenceDate + 0.75};
    // Compares whole bytes, which fixes the key order, the absence of blanks, the upper-case id
    // without braces and the newline at the end. The quick reader depends on this exact form.
    EXPECT_EQ(record.line(),
        "{\"build\":\"412\",\"code\":\"READ_DENIED\",\"counts\":{\"calls\":3,\"denied\":2},"
        "\"id\":\"6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8\",\"outcome\":\"failure\",\"phase\":\"retrieval\","
        "\"provider\":\"codex\",\"stage\":\"retrieval\",\"time\":\"2026-01-31T09:15:00Z\",\"version\":\"1.2.3\"}\n");

    // Empty values still write their keys, because the reader refuses a line that lacks one. An
    // empty code is not valid, yet the line below reads back: reading a line and judging its
    // values are separate steps.
    record.code.clear();
    record.stage.clear();
    record.counts.clear();
    const QByteArray line = record.line();
    EXPECT_TRUE(line.contains("\"code\":\"\",\"counts\":{},")) << line.toStdString();
    EXPECT_TRUE(line.contains("\"stage\":\"\",")) << line.toStdString();
    const auto back = BriefDiagnosticRecord::fromLine(line.chopped(1));
    ASSERT_TRUE(back) << back.error().description().toStdString();
    // The fraction was lost in writing, so the expected copy goes back to the whole second before
    // the two are compared.
    BriefDiagnosticRecord expected = record;
    expected.time = quarterPast;
    EXPECT_EQ(*back, expected);
}

TEST(BriefDiagnosticRecord, ReadingNeedsAllTenKeysAndIgnoresOthers)
{
    const std::string line = sample().line().chopped(1).toStdString();
    // Takes one key at a time out of an otherwise good line, which shows that each is needed by
    // itself.
    for (const char* key : {"id", "time", "build", "version", "provider", "phase", "outcome", "code", "stage", "counts"}) {
        auto json = nlohmann::json::parse(line);
        json.erase(key);
        EXPECT_FALSE(BriefDiagnosticRecord::fromLine(QByteArray::fromStdString(json.dump()))) << key;
    }
    struct Case {
        const char* name;
        const char* key;
        nlohmann::json value;
        bool reads;
    };
    const std::vector<Case> cases{
        {"an unknown key besides", "note", "ignored", true},
        {"a time with an offset", "time", "2026-01-31T10:15:00+01:00", true},
        {"a time with fractions", "time", "2026-01-31T09:15:00.5Z", false},
        {"a time in seconds", "time", 791543700, false},
        {"an unknown writer", "provider", "gemini", false},
        {"a braced id", "id", "{6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8}", false},
        {"a count as text", "counts", nlohmann::json{{"calls", "3"}}, false},
    };
    for (const auto& c : cases) {
        auto json = nlohmann::json::parse(line);
        // Replaces the value of a key that is there and adds one that is not, so the same loop
        // serves the "note" row and the "time" rows.
        json[c.key] = c.value;
        const auto read = BriefDiagnosticRecord::fromLine(QByteArray::fromStdString(json.dump()));
        EXPECT_EQ(bool(read), c.reads) << c.name;
        // A row that reads must still give the same instant: 10:15 at +01:00 is 09:15 in UTC.
        if (read) {
            EXPECT_EQ(read->time, quarterPast) << c.name;
        }
    }
}

// The quick reader takes only the exact form the writer gives; any other
// spelling of the same record goes through the JSON decoder and reads the same.
TEST(BriefDiagnosticRecord, OnlyALineAsWrittenIsReadWithoutTheDecoder)
{
    const QByteArray written = sample().line().chopped(1);
    const auto own = BriefDiagnosticRecord::fromWrittenLine(written);
    ASSERT_TRUE(own);
    EXPECT_EQ(*own, sample());
    // Writing the record again must give the same bytes, so the quick read loses nothing.
    EXPECT_EQ(own->line().chopped(1), written);
    const BriefDiagnosticRecord previous = sample();
    // Handing over an earlier record must not change the result; here it equals the one on the
    // line.
    EXPECT_EQ(BriefDiagnosticRecord::fromWrittenLine(written, &previous), sample());

    struct Case {
        const char* name;
        const char* from;
        const char* to;
    };
    const std::vector<Case> cases{
        {"a lower-case id", "6F1C2B3A", "6f1c2b3a"},
        {"a time with an offset", "09:15:00Z", "10:15:00+01:00"},
        {"a blank after a colon", "\"build\":\"412\"", "\"build\": \"412\""},
        {"counts out of order", "\"calls\":3,\"denied\":2", "\"denied\":2,\"calls\":3"},
        {"a count with a leading zero", "\"calls\":3", "\"calls\":03"},
        {"an escaped character", "READ_DENIED", "READ\\u005FDENIED"},
        {"a key besides", "\"version\"", "\"note\":\"x\",\"version\""},
    };
    for (const auto& c : cases) {
        QByteArray line = written;
        line.replace(c.from, c.to);
        // Guards the table: if a "from" text no longer occurs in the sample's line, the
        // replacement does nothing and the row would test the line as written.
        ASSERT_NE(line, written) << c.name;
        EXPECT_FALSE(BriefDiagnosticRecord::fromWrittenLine(line)) << c.name;
        const auto read = BriefDiagnosticRecord::fromLine(line);
        // The string_view makes this compare characters; == on two plain char pointers would
        // compare addresses. JSON allows no extra zero in front of a number, so the decoder
        // refuses 03 as well and there is no record to check.
        if (std::string_view(c.name) == "a count with a leading zero") {
            EXPECT_FALSE(read) << c.name; // not JSON
            continue;
        }
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->time, quarterPast) << c.name;
        EXPECT_EQ(read->code, QStringLiteral("READ_DENIED")) << c.name;
    }
}

TEST(BriefDiagnosticRecord, OnlyValuesOfTheClosedListsAreValid)
{
    using Change = std::function<void(BriefDiagnosticRecord&)>;
    struct Case {
        const char* name;
        Change change;
        bool valid;
    };
    // Values are matched exactly, case included. Counts are checked for both name and range:
    // 1000000 passes, 1000001 and -1 do not. "unknown" is a valid build because it is what the
    // version text falls back to, while an empty version is not.
    const std::vector<Case> cases{
        {"the sample", [](auto&) {}, true},
        {"a completed morning stage",
            [](auto& r) {
                r.phase = r.stage = "morning";
                r.outcome = "completed";
                r.code = "STAGE_COMPLETE";
            },
            true},
        {"an agent failure's code", [](auto& r) { r.code = "CLI_CACHEUNAVAILABLE"; }, true},
        {"a paused request's code", [](auto& r) { r.code = "CLI_SAFETYPAUSED"; }, true},
        {"an on-device trouble's code", [](auto& r) { r.code = "APPLE_UNSUPPORTED"; }, true},
        {"an unknown code", [](auto& r) { r.code = "READ_REFUSED"; }, false},
        {"a code in lower case", [](auto& r) { r.code = "read_denied"; }, false},
        {"an empty code", [](auto& r) { r.code.clear(); }, false},
        {"an unknown stage", [](auto& r) { r.stage = "tool"; }, false},
        {"an unknown phase", [](auto& r) { r.phase = "Retrieval"; }, false},
        {"an unknown outcome", [](auto& r) { r.outcome = "failed"; }, false},
        {"an unknown count", [](auto& r) { r.counts["tokens"] = 1; }, false},
        {"the largest count", [](auto& r) { r.counts["durationMs"] = 1000000; }, true},
        {"a count too large", [](auto& r) { r.counts["durationMs"] = 1000001; }, false},
        {"a negative count", [](auto& r) { r.counts["exit"] = -1; }, false},
        {"an unknown build", [](auto& r) { r.build = "unknown"; }, true},
        {"a build with letters", [](auto& r) { r.build = "412b"; }, false},
        {"an empty version", [](auto& r) { r.version.clear(); }, false},
        {"a time that is not a number", [](auto& r) { r.time = Instant{std::nan("")}; }, false},
    };
    for (const auto& c : cases) {
        BriefDiagnosticRecord record = sample();
        c.change(record);
        EXPECT_EQ(record.isValid(), c.valid) << c.name;
        // A log keeps a line by its key alone, so the key reads only a valid record's.
        const auto key = BriefDiagnosticRecord::keyOfWrittenLine(record.line().chopped(1));
        // line() is called for the invalid rows too, so the refusal has to come from the reader of
        // the key.
        EXPECT_EQ(bool(key), c.valid) << c.name;
        if (key) {
            EXPECT_EQ(key->id, record.id) << c.name;
            // Exact equality works here because the sample's time has no fraction to lose.
            EXPECT_EQ(key->time, record.time) << c.name;
        }
    }
}

TEST(BriefDiagnosticRecord, APreflightSummaryNamesTheCheckThatFailed)
{
    // The bracketed start of the summary names the check that really failed, and its code and
    // stage win over PREFLIGHT_FAILED and preflight; the phase stays as passed. Of the counts,
    // "denied = 2" survives its blanks, while foo (an unknown name) and exit=-1 (below the range)
    // are dropped without harming the rest.
    const BriefResearchFailure failure{
        .code = "PREFLIGHT_FAILED",
        .stage = "preflight",
        .summary = QString::fromUtf8("[READ_DENIED \u00B7 retrieval] Claude could not read a source."),
        .counts = "calls=3, denied = 2,foo=1,exit=-1",
    };
    const auto record = failureOf(failure, "preflight");
    EXPECT_EQ(record.code, "READ_DENIED");
    EXPECT_EQ(record.stage, "retrieval");
    EXPECT_EQ(record.phase, "preflight");
    EXPECT_EQ(record.counts, (std::map<QString, qint64>{{"calls", 3}, {"denied", 2}}));
    EXPECT_EQ(record.outcome, "failure");
    EXPECT_EQ(record.provider, BriefWriter::claude);
    EXPECT_EQ(record.time, quarterPast);
    EXPECT_EQ(record.build, "412");
    EXPECT_EQ(record.version, "1.2.3");
    EXPECT_FALSE(record.id.isNull());
    // The same failure recorded twice gives two records with different ids.
    EXPECT_NE(failureOf(failure).id, record.id);
    EXPECT_TRUE(record.isValid());
}

TEST(BriefDiagnosticRecord, EachErrorGivesItsCodeAndStage)
{
    const auto research = [](const char* code, const char* stage, const char* summary = "", const char* counts = "") {
        return BriefResearchFailure{.code = code, .stage = stage, .summary = summary, .counts = counts};
    };
    struct Case {
        const char* name;
        BriefRunFailure error;
        QString phase;
        QString code;
        QString stage;
        QString recordedPhase;
    };
    // Code, stage and phase fall back separately. An unknown phase becomes generation, and an
    // unknown stage becomes the recorded phase: "tool" in "discovery" gives discovery, "tool" in
    // "prep" gives generation for both. In brackets, an unknown code leaves PREFLIGHT_FAILED but
    // its known stage login still counts; three parts give the code but no stage. Agent failures
    // become CLI_ and the upper-case name, so safetyPaused gives CLI_SAFETYPAUSED.
    const std::vector<Case> cases{
        {"a known code and stage", research("READ_FAILED", "login"), "retrieval", "READ_FAILED", "login", "retrieval"},
        {"an unknown code", research("READ_REFUSED", "login"), "retrieval", "UNKNOWN_FAILURE", "login", "retrieval"},
        {"an unknown stage", research("READ_FAILED", "tool"), "discovery", "READ_FAILED", "discovery", "discovery"},
        {"the on-device writer's failed check", research("APPLE_UNSUPPORTED", "connections"), "generation",
            "APPLE_UNSUPPORTED", "connections", "generation"},
        {"an unknown stage and phase", research("READ_FAILED", "tool"), "prep", "READ_FAILED", "generation", "generation"},
        {"a preflight without brackets", research("PREFLIGHT_FAILED", "preflight", "Check failed."), "preflight",
            "PREFLIGHT_FAILED", "preflight", "preflight"},
        {"a preflight naming an unknown code",
            research("PREFLIGHT_FAILED", "preflight", "[READ_REFUSED \u00B7 login] No."), "preflight", "PREFLIGHT_FAILED",
            "login", "preflight"},
        {"a preflight naming a code alone", research("PREFLIGHT_FAILED", "preflight", "[AUTH_REQUIRED] Sign in."),
            "preflight", "AUTH_REQUIRED", "preflight", "preflight"},
        {"a preflight naming three parts",
            research("PREFLIGHT_FAILED", "preflight", "[AUTH_REQUIRED \u00B7 login \u00B7 x] Sign in."), "preflight",
            "AUTH_REQUIRED", "preflight", "preflight"},
        {"an agent failure", AgentPrepFailure::deadline, "generation", "CLI_DEADLINE", "process", "generation"},
        {"a paused request", AgentPrepFailure::safetyPaused, "generation", "CLI_SAFETYPAUSED", "process", "generation"},
        {"the managed policy", BriefManagedPolicyFailure{"No."}, "generation", "MANAGED_POLICY", "preflight", "generation"},
        {"a bad brief", BriefError::badOutput, "generation", "BAD_OUTPUT", "validation", "generation"},
        {"the storage", BriefError::storage, "generation", "STORAGE", "storage", "generation"},
        {"the policy", BriefError::policy, "retrieval", "POLICY", "retrieval", "retrieval"},
        {"a changed context", BriefError::contextChanged, "retrieval", "UNAVAILABLE", "retrieval", "retrieval"},
        {"the policy in an unknown phase", BriefError::policy, "writing", "POLICY", "generation", "generation"},
        {"a file error", PrivateFiles::FileError{}, "storage", "UNKNOWN_FAILURE", "storage", "storage"},
        {"a JSON error", json::DecodeError{}, "validation", "UNKNOWN_FAILURE", "validation", "validation"},
    };
    for (const auto& c : cases) {
        const auto record = failureOf(c.error, c.phase);
        EXPECT_EQ(record.code, c.code) << c.name;
        EXPECT_EQ(record.stage, c.stage) << c.name;
        EXPECT_EQ(record.phase, c.recordedPhase) << c.name;
        EXPECT_TRUE(record.counts.empty()) << c.name;
        // The fallback values must themselves be on the closed lists, so even a row with unknown
        // input ends as a valid record.
        EXPECT_TRUE(record.isValid()) << c.name;
    }

    // Errors come in whatever variant their step returns.
    const BriefStorageError storage = BriefError::storage;
    EXPECT_EQ(BriefDiagnosticRecord::failure(storage, BriefWriter::none, "storage", quarterPast, "", "").code, "STORAGE");
    // The dash in "1-2" is neither digit nor dot, so the whole build text is replaced, not just
    // the dash.
    EXPECT_EQ(BriefDiagnosticRecord::failure(BriefError::badOutput, BriefWriter::none, "x", quarterPast, "1-2", "").build,
        "unknown");
}

TEST(BriefDiagnosticRecord, CountsKeepKnownNamesWithWholeValuesInRange)
{
    struct Case {
        const char* counts;
        std::map<QString, qint64> kept;
    };
    // Pieces are split at commas and blanks round a name or value are ignored. A repeated name
    // keeps its last value, so calls=3,calls=4 gives 4. A value over the limit is dropped, not
    // lowered to it: agendaWords=1000001 vanishes. In "calls==3" the value is "=3", which is no
    // number, and names are case-sensitive, so "Calls" is unknown.
    const std::vector<Case> cases{
        {"calls=3,calls=4", {{"calls", 4}}},
        {"\tschemas\t=\t7\t,,", {{"schemas", 7}}},
        {"durationMs=1000000,agendaWords=1000001", {{"durationMs", 1000000}}},
        {"exit=+2,denied=-0", {{"exit", 2}, {"denied", 0}}},
        {"calls=1.5,denied=2x,exit= ,schemas", {}},
        {"calls==3,=4,denied=", {}},
        {"Calls=3", {}},
    };
    for (const auto& c : cases) {
        const auto record = failureOf(BriefResearchFailure{.code = "READ_FAILED", .stage = "retrieval", .counts = c.counts});
        EXPECT_EQ(record.counts, c.kept) << c.counts;
    }
}

} // namespace tarnwick::diagnostic_record_tests
