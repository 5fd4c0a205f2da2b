#pragma once

#include "Support/Enum.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace tarnwick {

// Why the on-device model cannot answer now.
// `systemTooOld`: the system predates the model interface altogether.
enum class LanguageModelUnavailability { systemTooOld, deviceNotEligible, intelligenceNotEnabled, modelNotReady, other };

template <>
struct EnumTraits<LanguageModelUnavailability> {
    static constexpr std::array entries{
        EnumEntry<LanguageModelUnavailability>{LanguageModelUnavailability::systemTooOld, "systemTooOld", "system too old"},
        EnumEntry<LanguageModelUnavailability>{LanguageModelUnavailability::deviceNotEligible, "deviceNotEligible", "device not eligible"},
        EnumEntry<LanguageModelUnavailability>{LanguageModelUnavailability::intelligenceNotEnabled, "intelligenceNotEnabled",
                                               "on-device intelligence not enabled"},
        EnumEntry<LanguageModelUnavailability>{LanguageModelUnavailability::modelNotReady, "modelNotReady", "model not ready"},
        EnumEntry<LanguageModelUnavailability>{LanguageModelUnavailability::other, "other", "other"},
    };
};

// Read on the main thread before every request: a model that was ready a
// moment ago may be downloading or switched off now.
struct LanguageModelAvailability {
    std::optional<LanguageModelUnavailability> unavailable; // absent: the model can answer

    bool available() const { return !unavailable; }
    bool operator==(const LanguageModelAvailability&) const = default;
};

// The kinds of a value the model generates.
enum class GenerationValueType { string, integer, number, boolean };

struct GenerationProperty;

// The shape of a structured answer. A schema is one of: an object of named
// properties, a choice among fixed strings, a plain value of one type, or an
// array of one element schema with optional bounds. The model is asked to
// answer in this shape, and the schema is included in its prompt.
struct GenerationSchema {
    enum class Kind { object, choice, value, array };

    Kind kind = Kind::value;
    QString name;        // objects and choices; empty for the others
    QString description; // objects and choices; may be empty
    std::vector<GenerationProperty> properties; // objects: in the order the answer should give them
    QStringList choices;                        // choices: the only strings allowed
    GenerationValueType type = GenerationValueType::string; // plain values
    std::vector<GenerationSchema> element;      // arrays: exactly one, the schema of every element
    std::optional<int> minimumElements;         // arrays; absent: no lower bound
    std::optional<int> maximumElements;         // arrays; absent: no upper bound

    static GenerationSchema object(QString name, QString description, std::vector<GenerationProperty> properties);
    static GenerationSchema choice(QString name, QString description, QStringList choices);
    static GenerationSchema value(GenerationValueType type);
    static GenerationSchema array(GenerationSchema element, std::optional<int> minimumElements, std::optional<int> maximumElements);

    // The schema as a JSON Schema object, the form that goes into a prompt.
    json::Value jsonSchema() const;

    bool operator==(const GenerationSchema&) const = default;
};

struct GenerationProperty {
    QString name;
    QString description;
    GenerationSchema schema;
    bool optional = false; // the answer may leave it out

    bool operator==(const GenerationProperty&) const = default;
};

enum class SamplingMode { greedy, random };

// How one answer is generated. Every absent value lets the model choose.
struct GenerationOptions {
    std::optional<SamplingMode> sampling;
    std::optional<double> temperature;
    std::optional<int> maximumResponseTokens;

    bool operator==(const GenerationOptions&) const = default;
};

// A failed request. Callers act on the context-window overflow (they retry
// with a shorter prompt) and on rate limiting (they wait and retry); every
// other failure is passed on as it came.
struct LanguageModelError {
    enum class Kind {
        exceededContextWindowSize,
        rateLimited,
        unreadableContent, // an answer without a property the caller reads, or of another type
        cancelled,         // the request's stop token was triggered
        other,
    };
    Kind kind = Kind::other;
    QString detail; // the model's own words, when it gave any

    QString description() const;
    bool operator==(const LanguageModelError&) const = default;
};

// A structured answer, as the model produced it.
class GeneratedContent {
public:
    GeneratedContent() = default;
    explicit GeneratedContent(json::Value value) : m_value(std::move(value)) {}

    const json::Value& json() const { return m_value; }

    // A named property of an object answer, decoded as T.
    template <class T>
    Result<T, LanguageModelError> value(std::string_view property) const
    {
        if (!m_value.is_object() || !m_value.contains(property))
            return Failure{unreadable(property, QStringLiteral("missing"))};
        auto decoded = json::fromValue<T>(m_value[std::string(property)]);
        if (!decoded)
            return Failure{unreadable(property, decoded.error().description())};
        return std::move(*decoded);
    }

    // The whole answer, decoded as T (a plain string answer, say).
    template <class T>
    Result<T, LanguageModelError> value() const
    {
        auto decoded = json::fromValue<T>(m_value);
        if (!decoded)
            return Failure{unreadable({}, decoded.error().description())};
        return std::move(*decoded);
    }

    bool operator==(const GeneratedContent&) const = default;

private:
    static LanguageModelError unreadable(std::string_view property, const QString& why);

    json::Value m_value;
};

// One request's conversation with the model: made fresh for every request,
// with no tools and the operation's instructions. Main thread.
class LanguageModelSession {
public:
    virtual ~LanguageModelSession() = default;

    // Loads what the model needs ahead of a request; no prompt prefix.
    virtual void prewarm() = 0;
    // One structured answer to `prompt`, shaped by `schema`, which is also
    // included in the prompt. The session must outlive the task. `stop`
    // ends the request early with `cancelled`.
    virtual QCoro::Task<Result<GeneratedContent, LanguageModelError>> respond(
        QString prompt, GenerationSchema schema, GenerationOptions options, std::stop_token stop = {}) = 0;
};

// The on-device language model. Every request goes through the call guard's
// on-device pool (`guardedOnDeviceResponse`). Main thread.
class OnDeviceLanguageModel {
public:
    virtual ~OnDeviceLanguageModel() = default;

    virtual LanguageModelAvailability availability() const = 0;
    virtual bool supportsLocale(const QLocale& locale) const = 0;
    virtual std::unique_ptr<LanguageModelSession> makeSession(QString instructions) = 0;
};

// The model of this platform: there is none, so it is never available, and
// a session made anyway answers every request with a failure.
class UnavailableLanguageModel final : public OnDeviceLanguageModel {
public:
    LanguageModelAvailability availability() const override;
    bool supportsLocale(const QLocale& locale) const override;
    std::unique_ptr<LanguageModelSession> makeSession(QString instructions) override;
};

} // namespace tarnwick
