#include "AdaptivePrep/PrepFeedback.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

PrepFeedback make(const QString& text)
{
    return PrepFeedback::make("series:s", QUuid("{0A000000-0000-4000-8000-000000000000}"),
                              QUuid("{0B000000-0000-4000-8000-000000000000}"), FeedbackSignal::too_long, Instant{42}, text);
}

} // namespace

TEST(PrepFeedback, TextIsCutAtAThousandCharacters)
{
    EXPECT_EQ(make(QString(1500, 'x')).text, QString(1000, 'x'));
    EXPECT_EQ(make("").text, "");
    EXPECT_NE(make("same"), make("same"));
}

TEST(PrepFeedback, JsonRoundTripsAndRefusesBadSignalsAndMissingText)
{
    const auto feedback = make(" kept as written ");
    const auto bytes = json::encode(feedback).value();
    EXPECT_NE(bytes.find(R"("signal":"too_long")"), std::string::npos);
    EXPECT_EQ(json::decode<PrepFeedback>(bytes).value(), feedback);
    EXPECT_EQ(json::encode(json::decode<PrepFeedback>(bytes).value()).value(), bytes);

    auto value = json::toValue(feedback);
    value["signal"] = "too long";
    EXPECT_FALSE(json::fromValue<PrepFeedback>(value));
    value = json::toValue(feedback);
    value.erase("text");
    EXPECT_EQ(json::fromValue<PrepFeedback>(value).error().kind, json::DecodeError::Kind::MissingKey);

    value = json::toValue(feedback);
    value["text"] = std::string(1200, 'y'); // decoding never shortens
    EXPECT_EQ(json::fromValue<PrepFeedback>(value).value().text.size(), 1200);
}
