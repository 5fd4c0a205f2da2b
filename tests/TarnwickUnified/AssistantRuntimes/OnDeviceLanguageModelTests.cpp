/*
 * Exercises the language model interface through two models: the platform's own, whose sessions
 * answer with an error, and a synthetic one that plays back a script. Between them come the values
 * a session works with: GeneratedContent, read by property name and C++ type, and
 * GenerationSchema, rendered as JSON Schema. A call to respond is asynchronous, so it goes through
 * testing::await, which yields a Result holding either content or a LanguageModelError. Each test
 * builds its own objects and shares no state with the others.
 */
#include "AssistantRuntimes/OnDeviceLanguageModel.h"

#include "TestSupport/AwaitTask.h"
#include "TestSupport/SyntheticLanguageModel.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace tarnwick::on_device_language_model_tests {

using Answer = Result<GeneratedContent, LanguageModelError>;

TEST(OnDeviceLanguageModel, ThisPlatformsModelIsNeverAvailableAndItsSessionsFail)
{
    UnavailableLanguageModel model;
    EXPECT_EQ(model.availability(), (LanguageModelAvailability{.unavailable = LanguageModelUnavailability::deviceNotEligible}));
    EXPECT_FALSE(model.availability().available());
    EXPECT_EQ(enumTitle(*model.availability().unavailable), "device not eligible");
    EXPECT_FALSE(model.supportsLocale(QLocale(QLocale::English)));

    // An unavailable model still hands out a session that can be called; the failure arrives as
    // the answer's error, not as a null session.
    auto session = model.makeSession("Answer briefly.");
    const Answer answer = testing::await(session->respond("Hello", GenerationSchema::value(GenerationValueType::string), {}));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, LanguageModelError::Kind::other);
}

TEST(OnDeviceLanguageModel, AnAnswerIsReadByNamedPropertyAndAnUnreadableOneIsAnError)
{
    // The score is a number so that reading it as a string below meets a property that exists but
    // has the wrong type.
    const GeneratedContent content(json::Value::parse(R"({"title":"Weekly sync","points":["a","b"],"score":3})"));
    EXPECT_EQ(content.value<QString>("title").valueOr(QString()), "Weekly sync");
    EXPECT_EQ(content.value<QStringList>("points").valueOr(QStringList()), (QStringList{"a", "b"}));

    struct Case {
        const char* name;
        Result<QString, LanguageModelError> read;
    };
    const Case cases[] = {
        {"a missing property", content.value<QString>("summary")},
        {"a property of another type", content.value<QString>("score")},
        {"an object read as a plain string", content.value<QString>()},
    };
    // The assertion comes first because error() is only meaningful on a failed Result; the name
    // tells which case broke.
    for (const auto& c : cases) {
        ASSERT_FALSE(c.read) << c.name;
        EXPECT_EQ(c.read.error().kind, LanguageModelError::Kind::unreadableContent) << c.name;
    }
    // Without a property name the whole value is read, so a bare JSON string succeeds where the
    // object above failed.
    EXPECT_EQ(GeneratedContent(json::Value("plain")).value<QString>().valueOr(QString()), "plain");
}

TEST(OnDeviceLanguageModel, ASchemaGoesIntoThePromptAsJsonSchema)
{
    // Only note is optional, so "required" lists kind and points. The description of points is
    // given on the property, yet it lands beside the array's own keys, after the limits 1 and 4.
    const auto schema = GenerationSchema::object(
        "NativeBriefFields", {},
        {
            {.name = "kind", .schema = GenerationSchema::choice("Kind", "The meeting's kind", {"review", "planning"})},
            {.name = "points", .description = "Talking points",
             .schema = GenerationSchema::array(GenerationSchema::value(GenerationValueType::string), 1, 4)},
            {.name = "note", .schema = GenerationSchema::value(GenerationValueType::string), .optional = true},
        });
    EXPECT_EQ(schema.jsonSchema(), json::Value::parse(R"({
        "title":"NativeBriefFields","type":"object",
        "properties":{
            "kind":{"title":"Kind","description":"The meeting's kind","type":"string","enum":["review","planning"]},
            "points":{"type":"array","items":{"type":"string"},"minItems":1,"maxItems":4,"description":"Talking points"},
            "note":{"type":"string"}},
        "required":["kind","points"],"additionalProperties":false})"));
}

TEST(OnDeviceLanguageModel, TheSyntheticModelAnswersFromItsScriptAndStopsWhenAsked)
{
    testing::SyntheticLanguageModel model;
    // Each respond call takes the next entry in order: content, an error, then an answer held back
    // for 30 seconds.
    model.script.push_back({.result = json::Value::parse(R"({"name":"Ada"})")});
    model.script.push_back({.result = LanguageModelError{.kind = LanguageModelError::Kind::rateLimited}});
    model.script.push_back({.result = json::Value("late"), .delay = std::chrono::seconds(30)});
    auto session = model.makeSession("Find the given name.");
    const auto schema = GenerationSchema::value(GenerationValueType::string);

    const Answer first = testing::await(session->respond("Ada Lovelace", schema, {.sampling = SamplingMode::greedy, .maximumResponseTokens = 24}));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value<QString>("name").valueOr(QString()), "Ada");
    const Answer second = testing::await(session->respond("again", schema, {}));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, LanguageModelError::Kind::rateLimited);

    std::stop_source stop;
    // The timer fires on this thread's event loop, so the stop request only comes if await keeps
    // that loop running. It is due after 20 ms; the 5 second bound then proves the 30 second delay
    // was cut short.
    QTimer::singleShot(20, [&] { stop.request_stop(); });
    const auto started = std::chrono::steady_clock::now();
    const Answer third = testing::await(session->respond("slow", schema, {}, stop.get_token()));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().kind, LanguageModelError::Kind::cancelled);

    // Failed and cancelled calls are recorded too, hence three. The assertion guards the indexing
    // below it.
    ASSERT_EQ(model.requests.size(), 3u);
    EXPECT_EQ(model.requests[0].instructions, "Find the given name.");
    EXPECT_EQ(model.requests[0].options, (GenerationOptions{.sampling = SamplingMode::greedy, .maximumResponseTokens = 24}));
    EXPECT_EQ(model.mostRunning, 1);
}

} // namespace tarnwick::on_device_language_model_tests
