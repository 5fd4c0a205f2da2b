/*
 * Checks the "{{name}}" placeholders in a prompt text against a fixed list of names. It validates
 * and does not substitute anything.
 */
#include "AdaptivePrep/PromptPlaceholders.h"

#include <QRegularExpression>

namespace tarnwick::PromptCompiler {

const QStringList& variables()
{
    static const QStringList names{
        QStringLiteral("meeting.title"),
        QStringLiteral("meeting.start_local"),
        QStringLiteral("meeting.duration_minutes"),
        QStringLiteral("meeting.type"),
        QStringLiteral("relationship.label"),
        QStringLiteral("previous_meeting.date"),
        QStringLiteral("followups.summary"),
        QStringLiteral("user_focus"),
    };
    return names;
}

Result<void, AdaptiveError> validatePlaceholders(const QString& text)
{
    // Lazy, and the dot crosses line breaks, so "{{a}} x {{b}}" is two names.
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{(.*?)\\}\\}"),
                                                QRegularExpression::DotMatchesEverythingOption);
    QString rest;
    qsizetype from = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        // Compared as captured, so "{{ user_focus }}" fails for its spaces and "{{}}" for its
        // empty name.
        if (!variables().contains(match.captured(1)))
            return Failure{AdaptiveError::placeholder};
        // Collects the text outside the placeholders, so that the braces of accepted ones are not
        // mistaken for strays.
        rest += text.mid(from, match.capturedStart() - from);
        from = match.capturedEnd();
    }
    rest += text.mid(from);
    // For "{{user_focus}} and }}" the rest is " and }}", which is refused.
    if (rest.contains(QLatin1String("{{")) || rest.contains(QLatin1String("}}")))
        return Failure{AdaptiveError::placeholder};
    return Success{};
}

} // namespace tarnwick::PromptCompiler
