#pragma once

#include "AssistantRuntimes/OnDeviceLanguageModel.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <deque>
#include <memory>
#include <variant>
#include <vector>

namespace tarnwick::testing {

// An on-device model that answers from a script: each request takes the
// next scripted answer, after its delay, or ends early with `cancelled` when
// its stop token is triggered. It records every request and how many ran at
// once. Sessions point at the model, which must outlive them. Main thread.
class SyntheticLanguageModel final : public OnDeviceLanguageModel {
public:
    struct Answer {
        std::variant<json::Value, LanguageModelError> result;
        std::chrono::milliseconds delay{0};
    };
    struct Request {
        QString instructions;
        QString prompt;
        GenerationSchema schema;
        GenerationOptions options;
    };

    LanguageModelAvailability modelAvailability;
    bool localeSupported = true;
    std::deque<Answer> script; // an empty script fails each request with `other`
    std::vector<Request> requests;
    int prewarms = 0;
    int running = 0;     // requests under way now
    int mostRunning = 0; // the most that were ever under way at once

    LanguageModelAvailability availability() const override { return modelAvailability; }
    bool supportsLocale(const QLocale&) const override { return localeSupported; }
    std::unique_ptr<LanguageModelSession> makeSession(QString instructions) override
    {
        return std::make_unique<Session>(*this, std::move(instructions));
    }

private:
    class Session final : public LanguageModelSession {
    public:
        Session(SyntheticLanguageModel& model, QString instructions) : m_model(model), m_instructions(std::move(instructions)) {}

        void prewarm() override { ++m_model.prewarms; }

        QCoro::Task<Result<GeneratedContent, LanguageModelError>> respond(
            QString prompt, GenerationSchema schema, GenerationOptions options, std::stop_token stop) override
        {
            SyntheticLanguageModel& model = m_model;
            model.requests.push_back({.instructions = m_instructions, .prompt = prompt, .schema = schema, .options = options});
            if (model.script.empty())
                co_return Failure{LanguageModelError{.kind = LanguageModelError::Kind::other, .detail = QStringLiteral("no scripted answer")}};
            Answer answer = std::move(model.script.front());
            model.script.pop_front();

            ++model.running;
            model.mostRunning = std::max(model.mostRunning, model.running);
            const auto until = std::chrono::steady_clock::now() + answer.delay;
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            --model.running;

            if (stop.stop_requested())
                co_return Failure{LanguageModelError{.kind = LanguageModelError::Kind::cancelled}};
            if (auto* error = std::get_if<LanguageModelError>(&answer.result))
                co_return Failure{*error};
            co_return GeneratedContent(std::get<json::Value>(std::move(answer.result)));
        }

    private:
        SyntheticLanguageModel& m_model;
        QString m_instructions;
    };
};

} // namespace tarnwick::testing
