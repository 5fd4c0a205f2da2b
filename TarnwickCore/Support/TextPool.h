#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace tarnwick {

// Texts that many records of one read repeat (a colleague's name and
// address in every meeting), held once: an equal text handed out again
// shares the characters of the first. One per read, on one thread.
class TextPool {
public:
    QString shared(const QString& text);
    std::optional<QString> shared(const std::optional<QString>& text)
    {
        return text ? std::optional<QString>(shared(*text)) : std::nullopt;
    }

private:
    QSet<QString> m_texts;
};

} // namespace tarnwick
