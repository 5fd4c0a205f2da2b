/*
 * Feeds byte chunks to a JSONLFramer and checks the records that come back. A partial line waits
 * in the framer for later calls, and the eof flag releases what is left. Other tests provoke the
 * malformed and overflow failures and count the bytes searched. Since a framer carries state
 * between calls, each case starts with a fresh one.
 */
#include "PreparationContract/JSONLFramer.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarnwick;

namespace {

// A JSON object line of exactly `bytes` bytes, without its line feed.
std::string objectOfSize(std::size_t bytes)
{
    // The fixed parts take 6 and 2 bytes, so `bytes` must be at least 8 or the unsigned
    // subtraction wraps. For 4095 the filler is 4087 characters.
    const std::string head = R"({"t":")", tail = R"("})";
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

std::vector<std::string> texts(const std::vector<QByteArray>& records)
{
    std::vector<std::string> out;
    for (const auto& r : records)
        out.push_back(r.toStdString());
    return out;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(JSONLFramer, CutsRecordsAcrossChunks)
{
    struct Step {
        std::string chunk;
        bool eof;
        Lines records;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"line feed completes a record", {{R"({"a":1})", false, {}}, {"\n", false, {R"({"a":1})"}}}},
        {"two in one chunk", {{"{\"a\":1}\n{\"b\":2}\n", false, {R"({"a":1})", R"({"b":2})"}}}},
        {"partial line kept", {{"{\"a\":1}\n{\"b\"", false, {R"({"a":1})"}}, {":2}\n", false, {R"({"b":2})"}}}},
        {"blank lines dropped", {{"\n\n{}\n\n", false, {"{}"}}}},
        {"carriage return before the feed stays", {{"{\"a\":1}\r\n", false, {"{\"a\":1}\r"}}}},
        {"last line only at the end", {{R"({"z":0})", false, {}}, {"", true, {R"({"z":0})"}}}},
        {"end with nothing pending", {{"{}\n", false, {"{}"}}, {"", true, {}}}},
    };
    for (const auto& c : cases) {
        JSONLFramer framer;
        for (const auto& step : c.steps) {
            const auto records = framer.feed(step.chunk, step.eof);
            ASSERT_TRUE(records) << c.name;
            EXPECT_EQ(texts(*records), step.records) << c.name;
        }
    }
}

TEST(JSONLFramer, RecordsThatAreNotJsonObjectsAreMalformed)
{
    using namespace std::string_literals;
    // A lone carriage return does not count as a blank line, \xC3\x28 is invalid UTF-8, and the s
    // suffix keeps the bytes after the embedded NUL, which a plain literal would cut off.
    const std::string records[] = {"[1]", "1", "\"text\"", "\r", "{\"a\":\"\xC3\x28\"}", "{\"a\":1", "{\"a\":1}\0{}"s, "{} {}"};
    for (const auto& record : records) {
        JSONLFramer framer;
        const std::string line = record + "\n";
        const auto result = framer.feed(line);
        ASSERT_FALSE(result) << record;
        EXPECT_EQ(result.error(), AgentPrepFailure::malformed) << record;
    }
    // The other records of the failing call are lost with it.
    JSONLFramer framer;
    EXPECT_FALSE(framer.feed("{}\n[1]\n"));
    // A malformed record does not end the stream: the same framer goes on with the next line.
    EXPECT_EQ(texts(*framer.feed("{\"next\":1}\n")), Lines{"{\"next\":1}"});
}

TEST(JSONLFramer, RecordLimit)
{
    // The limit counts a record without its line feed, and an unterminated line fails as soon as
    // it passes the limit, without waiting for its end.
    const auto limit = std::size_t(LineFramer::defaultRecordLimit);
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        bool passes;
    } cases[] = {
        {"exactly the limit", {objectOfSize(limit) + "\n"}, true},
        {"limit, feed in the next chunk", {objectOfSize(limit), "\n"}, true},
        {"one byte more, terminated", {objectOfSize(limit + 1) + "\n"}, false},
        {"one byte more, unterminated", {objectOfSize(limit + 1)}, false},
        {"one byte more, arriving in pieces", {objectOfSize(limit + 1).substr(0, limit), "x"}, false},
    };
    for (const auto& c : cases) {
        JSONLFramer framer;
        bool ok = true;
        std::size_t released = 0;
        for (const auto& chunk : c.chunks) {
            const auto result = framer.feed(chunk);
            if (!result) {
                EXPECT_EQ(result.error(), AgentPrepFailure::overflow) << c.name;
                ok = false;
                break;
            }
            released += result->size();
        }
        EXPECT_EQ(ok, c.passes) << c.name;
        if (c.passes) {
            EXPECT_EQ(released, 1u) << c.name;
        }
    }
}

TEST(JSONLFramer, StreamLimitCountsEveryByteAndStaysExceeded)
{
    const auto limit = std::size_t(LineFramer::defaultStreamLimit);
    // Each line is 4095 + 1 = 4096 bytes. The equality checks below need the limit to be a
    // multiple of that, so that whole lines land exactly on it.
    const std::string line = objectOfSize(4095) + "\n";
    JSONLFramer framer;
    std::size_t records = 0;
    for (std::size_t sent = 0; sent < limit; sent += line.size())
        records += framer.feed(line)->size();
    EXPECT_EQ(records, limit / line.size());
    EXPECT_EQ(framer.total(), std::int64_t(limit));
    // A blank line would give no record, yet its one byte exceeds the limit. The empty feed after
    // it adds nothing and still fails.
    EXPECT_EQ(framer.feed("\n").error(), AgentPrepFailure::overflow);
    EXPECT_EQ(framer.feed("").error(), AgentPrepFailure::overflow);
}

TEST(JSONLFramer, LongLineIsSearchedOnce)
{
    JSONLFramer framer;
    const std::string line = objectOfSize(100000);
    for (std::size_t at = 0; at < line.size(); at += 1000) {
        ASSERT_TRUE(framer.feed(std::string_view(line).substr(at, 1000)));
        // The count grows by the new bytes alone. Searching the pending line again for each chunk
        // would give 1000, 3000, 6000 and so on.
        EXPECT_EQ(framer.scannedBytes(), std::int64_t(std::min(line.size(), at + 1000)));
    }
    EXPECT_EQ(framer.feed("\n{}")->size(), 1u);
    // With the long line released, the count covers just the new pending rest, the 2 bytes of {}.
    EXPECT_EQ(framer.scannedBytes(), 2);
}
