#pragma once

#include "TitleColorPolicy/TitleKindClassifier.h"

#include <QStringList>

#include <coroutine>
#include <deque>
#include <map>

namespace tarnwick {

// An in-memory classifier for tests and demos: answers from a table (a key
// without an answer fails) and, while `holdAnswers` is set, keeps each call
// suspended until it is released, so callers can act in between.
class MemoryTitleKindClassifier final : public TitleKindClassifier {
public:
    MemoryTitleKindClassifier() = default;
    explicit MemoryTitleKindClassifier(std::map<QString, TitleColorKind> answers) : answers(std::move(answers)) {}
    MemoryTitleKindClassifier(const MemoryTitleKindClassifier&) = delete;
    MemoryTitleKindClassifier& operator=(const MemoryTitleKindClassifier&) = delete;
    // Held calls are released as failures so that no caller stays suspended.
    ~MemoryTitleKindClassifier() override;

    std::map<QString, TitleColorKind> answers;
    bool available = true;
    bool holdAnswers = false;
    // Every key asked for, in call order.
    QStringList requests;

    bool isAvailable() const override { return available; }
    QCoro::Task<TitleClassification> classify(QString titleKey) override;

    qsizetype heldCount() const { return qsizetype(m_held.size()); }
    // Resumes the oldest held call; false when none is held.
    bool releaseNext();
    void releaseAll();

private:
    struct Gate;

    std::deque<std::coroutine_handle<>> m_held;
    bool m_closing = false;
};

} // namespace tarnwick
