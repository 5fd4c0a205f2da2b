#include "BriefViews/BriefDiagnosticParts.h"

#include <QRegularExpression>

namespace tarnwick {

namespace {

// Spaces and tabs only: a line break after a tag stays part of the summary.
QString trimmedOfBlanks(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

} // namespace

BriefDiagnosticParts diagnosticParts(const QString& message)
{
    // 1. Summary first, then every diagnostics line.
    QStringList pieces = message.split(QStringLiteral("\nDiagnostics: "));
    QString summary = pieces.takeFirst();

    // 2. Leading tags, each up to its first "]"; a "[" never closed stays text.
    QStringList tags;
    while (summary.startsWith(QLatin1Char('[')) && summary.contains(QLatin1Char(']'))) {
        const qsizetype close = summary.indexOf(QLatin1Char(']'));
        tags.append(summary.left(close + 1));
        summary = trimmedOfBlanks(summary.mid(close + 1));
    }

    // 3. Details: the tags, then the diagnostics.
    return {.summary = summary, .tags = tags, .details = (tags + pieces).join(QLatin1Char('\n'))};
}

BriefDiagnosticParts readableParts(const QString& message)
{
    BriefDiagnosticParts parts = diagnosticParts(message);
    // A machine code with its stage, as failures write them: "[CODE · stage]".
    static const QRegularExpression code(QStringLiteral("\\[[A-Z][A-Z0-9_]* \u00b7 [a-z]+\\][ \t]*"));
    QStringList inner;
    for (const QRegularExpressionMatch& found : code.globalMatch(parts.summary))
        inner.append(trimmedOfBlanks(found.captured(0)));
    if (inner.isEmpty())
        return parts;
    parts.summary = trimmedOfBlanks(QString(parts.summary).remove(code));
    parts.tags += inner;
    QStringList pieces = message.split(QStringLiteral("\nDiagnostics: "));
    pieces.removeFirst();
    parts.details = (parts.tags + pieces).join(QLatin1Char('\n'));
    return parts;
}

QString readableSentence(const QString& message)
{
    QString summary = readableParts(message).summary;
    return summary.isEmpty() ? message : summary;
}

} // namespace tarnwick
