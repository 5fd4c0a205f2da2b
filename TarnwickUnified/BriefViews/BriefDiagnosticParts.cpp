#include "BriefViews/BriefDiagnosticParts.h"

namespace tarnwick {

namespace {

// Spaces and tabs only: a line break inside the summary is the message's own.
QString trimmedOfBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

} // namespace

BriefDiagnosticParts diagnosticParts(const QString& message)
{
    // 1. Cut at every line break followed by "Diagnostics: ".
    QStringList pieces = message.split(QStringLiteral("\nDiagnostics: "));
    QString working = pieces.takeFirst();

    // 2. Peel leading bracketed codes off the summary.
    BriefDiagnosticParts parts;
    while (working.startsWith(QLatin1Char('['))) {
        const qsizetype close = working.indexOf(QLatin1Char(']'));
        if (close < 0)
            break;
        parts.tags.append(working.left(close + 1));
        working = trimmedOfBlanks(working.mid(close + 1));
    }

    // 3. What remains is read; the tags and diagnostic lines are the details.
    parts.summary = working;
    parts.details = (parts.tags + pieces).join(QLatin1Char('\n'));
    return parts;
}

} // namespace tarnwick
