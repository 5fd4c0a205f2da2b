#include "TitleColorPolicy/MemoryTitleKindClassifier.h"

namespace tarnwick {

struct MemoryTitleKindClassifier::Gate {
    MemoryTitleKindClassifier& classifier;

    bool await_ready() const noexcept { return !classifier.holdAnswers || classifier.m_closing; }
    void await_suspend(std::coroutine_handle<> waiting) { classifier.m_held.push_back(waiting); }
    void await_resume() const noexcept {}
};

MemoryTitleKindClassifier::~MemoryTitleKindClassifier()
{
    m_closing = true;
    releaseAll();
}

QCoro::Task<TitleClassification> MemoryTitleKindClassifier::classify(QString titleKey)
{
    requests.append(titleKey);
    co_await Gate{*this};
    if (m_closing)
        co_return Failure{TitleClassificationError::failed};
    if (!available)
        co_return Failure{TitleClassificationError::unavailable};
    const auto answer = answers.find(titleKey);
    if (answer == answers.end())
        co_return Failure{TitleClassificationError::failed};
    co_return answer->second;
}

bool MemoryTitleKindClassifier::releaseNext()
{
    if (m_held.empty())
        return false;
    const auto next = m_held.front();
    m_held.pop_front();
    next.resume();
    return true;
}

void MemoryTitleKindClassifier::releaseAll()
{
    while (releaseNext()) {
    }
}

} // namespace tarnwick
