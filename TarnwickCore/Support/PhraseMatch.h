#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

// A literal phrase found only as whole words: not preceded or followed by a
// letter or digit of any script, so "demo" is in "product demo" and
// "demo: new api" but not in "demos" or "demonstration". Matching is exact;
// callers fold both sides (Text::folded) for case- and accent-insensitivity.
// Several phrases make one pattern that finds any of them: one compiled
// expression per list rather than per phrase. Compile once and reuse.
class PhrasePattern {
public:
    explicit PhrasePattern(const QString& phrase);
    explicit PhrasePattern(const QStringList& phrases);

    bool foundIn(const QString& text) const { return m_expression && m_expression->match(text).hasMatch(); }

private:
    std::optional<QRegularExpression> m_expression; // none: no phrases, found nowhere
};

} // namespace tarnwick
