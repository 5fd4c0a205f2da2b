#pragma once

#include <QRegularExpression>
#include <QString>

namespace tarnwick {

// A literal phrase found only as whole words: not preceded or followed by a
// letter or digit of any script, so "demo" is in "product demo" and
// "demo: new api" but not in "demos" or "demonstration". Matching is exact;
// callers fold both sides (Text::folded) for case- and accent-insensitivity.
// Compile once and reuse.
class PhrasePattern {
public:
    explicit PhrasePattern(const QString& phrase);

    bool foundIn(const QString& text) const { return m_expression.match(text).hasMatch(); }
    const QString& phrase() const { return m_phrase; }

private:
    QString m_phrase;
    QRegularExpression m_expression;
};

} // namespace tarnwick
