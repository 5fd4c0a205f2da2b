#pragma once

#include "AssistantRuntimes/LiveAssistantCallGuard.h"
#include "Support/Instant.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

// The state of the one assistant call guard: pause and resume every call,
// and, in its full form, the run limits of the command-line agents.
class AssistantGuardView final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // None, or `isFixture`: nothing is ever read from or asked of a guard.
        std::shared_ptr<LiveAssistantCallGuard> guard;
        bool isFixture = false;
        bool showsLimits = false;
        std::optional<LiveAssistantCallGuard::Snapshot> initialSnapshot;
        std::function<Instant()> now = Instant::now;
    };

    explicit AssistantGuardView(Options options, QWidget* parent = nullptr);

private:
    Options m_options;
};

} // namespace tarnwick
