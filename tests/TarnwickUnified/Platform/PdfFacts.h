#pragma once

#include "TestSupport/ProcessRun.h"

#include <QRegularExpression>
#include <QSizeF>
#include <QStandardPaths>
#include <QString>

#include <optional>

namespace tarnwick::testing {

// A PDF file as poppler's tools read it: its page count, the size of its
// first page in points and its text.
struct PdfFacts {
    int pages = 0;
    QSizeF pageSize;
    QString text;
};

inline bool hasPdfTools()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}

// None when the tools refuse the file.
inline std::optional<PdfFacts> readPdf(const QString& path)
{
    const auto info = runProcess(QStringLiteral("pdfinfo"), {path});
    const auto text = runProcess(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!info.finished || info.exitCode != 0 || !text.finished || text.exitCode != 0)
        return std::nullopt;
    const QString described = QString::fromUtf8(info.standardOutput);
    const auto pages = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption).match(described);
    const auto size = QRegularExpression(QStringLiteral("^Page size:\\s+([\\d.]+) x ([\\d.]+) pts"),
        QRegularExpression::MultilineOption).match(described);
    if (!pages.hasMatch() || !size.hasMatch())
        return std::nullopt;
    return PdfFacts{.pages = pages.captured(1).toInt(),
        .pageSize = QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble()),
        .text = QString::fromUtf8(text.standardOutput)};
}

} // namespace tarnwick::testing
