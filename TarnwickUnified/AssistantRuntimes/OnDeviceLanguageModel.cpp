/*
 * Turns answer shapes into JSON Schema, puts failed requests into sentences and implements the
 * model that is never available. The factory functions fill the fields their kind uses, and
 * jsonSchema() walks the resulting tree recursively, choosing the keywords by kind. The decoding
 * templates of GeneratedContent get their error from here when a property is missing or does not
 * decode. The unavailable model gives the same reason through availability() and through each
 * session's answer, so a caller that skips the check still gets an ordinary failure.
 */
#include "AssistantRuntimes/OnDeviceLanguageModel.h"

namespace tarnwick {

namespace {

std::string_view generationTypeName(GenerationValueType type)
{
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when one is added. The last return is reached only by a value outside the enumeration.
    switch (type) {
    case GenerationValueType::string:
        return "string";
    case GenerationValueType::integer:
        return "integer";
    case GenerationValueType::number:
        return "number";
    case GenerationValueType::boolean:
        return "boolean";
    }
    return "string";
}

// Every request of a session of the missing model fails the same way.
class UnavailableLanguageModelSession final : public LanguageModelSession {
public:
    void prewarm() override {}
    QCoro::Task<Result<GeneratedContent, LanguageModelError>> respond(QString, GenerationSchema, GenerationOptions, std::stop_token) override
    {
        // Nothing is awaited and the stop token is not looked at, so even a request already
        // cancelled reports `other` here, not `cancelled`.
        co_return Failure{LanguageModelError{
            .kind = LanguageModelError::Kind::other,
            .detail = enumTitle(LanguageModelUnavailability::deviceNotEligible),
        }};
    }
};

} // namespace

GenerationSchema GenerationSchema::object(QString name, QString description, std::vector<GenerationProperty> properties)
{
    return {.kind = Kind::object, .name = std::move(name), .description = std::move(description), .properties = std::move(properties)};
}

GenerationSchema GenerationSchema::choice(QString name, QString description, QStringList choices)
{
    return {.kind = Kind::choice, .name = std::move(name), .description = std::move(description), .choices = std::move(choices)};
}

GenerationSchema GenerationSchema::value(GenerationValueType type)
{
    return {.kind = Kind::value, .type = type};
}

GenerationSchema GenerationSchema::array(GenerationSchema element, std::optional<int> minimumElements, std::optional<int> maximumElements)
{
    GenerationSchema schema{.kind = Kind::array, .minimumElements = minimumElements, .maximumElements = maximumElements};
    // A schema cannot hold another schema by value, hence the vector. Moving the element in
    // afterwards avoids the copy of its whole subtree that an initializer list would make.
    schema.element.push_back(std::move(element));
    return schema;
}

json::Value GenerationSchema::jsonSchema() const
{
    json::Value schema = json::Value::object();
    if (!name.isEmpty())
        schema["title"] = name.toStdString();
    if (!description.isEmpty())
        schema["description"] = description.toStdString();
    switch (kind) {
    case Kind::object: {
        schema["type"] = "object";
        json::Value members = json::Value::object();
        json::Value required = json::Value::array();
        for (const auto& property : properties) {
            json::Value member = property.schema.jsonSchema();
            // Replaces the description the member's own schema may have set: a choice described as
            // "Tone", used by a property described as "Tone of the reply", is written with the
            // latter.
            if (!property.description.isEmpty())
                member["description"] = property.description.toStdString();
            members[property.name.toStdString()] = std::move(member);
            // `required` is written even when it stays empty, which is the case when every
            // property is optional.
            if (!property.optional)
                required.push_back(property.name.toStdString());
        }
        schema["properties"] = std::move(members);
        schema["required"] = std::move(required);
        schema["additionalProperties"] = false;
        break;
    }
    case Kind::choice:
        schema["type"] = "string";
        schema["enum"] = json::toValue(choices);
        break;
    case Kind::value:
        schema["type"] = std::string(generationTypeName(type));
        break;
    case Kind::array:
        schema["type"] = "array";
        // A schema filled in without array() may have no element; `items` is then left out, which
        // in JSON Schema permits elements of any type.
        if (!element.empty())
            schema["items"] = element.front().jsonSchema();
        // Tests for presence, not for the number, so a bound of 0 is still written.
        if (minimumElements)
            schema["minItems"] = *minimumElements;
        if (maximumElements)
            schema["maxItems"] = *maximumElements;
        break;
    }
    return schema;
}

QString LanguageModelError::description() const
{
    QString what;
    switch (kind) {
    case Kind::exceededContextWindowSize:
        what = QStringLiteral("The request exceeded the model's context window.");
        break;
    case Kind::rateLimited:
        what = QStringLiteral("The model is rate limited.");
        break;
    case Kind::unreadableContent:
        what = QStringLiteral("The model's answer could not be read.");
        break;
    case Kind::cancelled:
        what = QStringLiteral("The request was cancelled.");
        break;
    case Kind::other:
        what = QStringLiteral("The model could not answer.");
        break;
    }
    return detail.isEmpty() ? what : what + QLatin1Char(' ') + detail;
}

LanguageModelError GeneratedContent::unreadable(std::string_view property, const QString& why)
{
    // A string_view need not end in a zero byte, so its size goes along. "title" with "missing"
    // gives "title: missing"; decoding the whole answer passes no name and leaves the reason
    // alone.
    const QString name = QString::fromUtf8(property.data(), qsizetype(property.size()));
    return {
        .kind = LanguageModelError::Kind::unreadableContent,
        .detail = name.isEmpty() ? why : QStringLiteral("%1: %2").arg(name, why),
    };
}

LanguageModelAvailability UnavailableLanguageModel::availability() const
{
    return {.unavailable = LanguageModelUnavailability::deviceNotEligible};
}

bool UnavailableLanguageModel::supportsLocale(const QLocale&) const
{
    return false;
}

// The instructions are dropped, but the result is never null, so callers need no special case for
// this model.
std::unique_ptr<LanguageModelSession> UnavailableLanguageModel::makeSession(QString)
{
    return std::make_unique<UnavailableLanguageModelSession>();
}

} // namespace tarnwick
