#pragma once

#include <QFlags>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace tarnwick {

// Inline emphasis of a run. The values are fixed: they are those of the
// platform's inline presentation intent, so styled text keeps one meaning
// wherever it is shown.
enum class InlinePresentationIntent : unsigned {
    emphasized = 1,
    stronglyEmphasized = 2,
    code = 4,
    strikethrough = 32,
};
Q_DECLARE_FLAGS(InlinePresentationIntents, InlinePresentationIntent)
Q_DECLARE_OPERATORS_FOR_FLAGS(InlinePresentationIntents)

// One run of styled text. An empty intent set means the run has no intent.
struct StyledRun {
    QString text;
    InlinePresentationIntents intent{};
    bool underline = false; // a single-line underline
    std::optional<QUrl> link;

    bool operator==(const StyledRun&) const = default;
};

// Runs in reading order.
using StyledText = std::vector<StyledRun>;

} // namespace tarnwick
