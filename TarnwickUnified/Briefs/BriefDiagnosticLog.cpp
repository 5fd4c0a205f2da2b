#include "Briefs/BriefDiagnosticLog.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>
#include <QUuid>

#include <nlohmann/json.hpp>

namespace tarnwick {

BriefDiagnosticRecord BriefDiagnosticRecord::of(
    const std::optional<DiagnosticFailure>& failure, BriefWriter provider, const QString& phase, Instant time)
{
    BriefDiagnosticRecord record{
        .id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
        .time = time,
        .provider = provider,
        .phase = phase,
    };
    if (failure) {
        record.outcome = QStringLiteral("failure");
        record.code = failure->code;
        record.stage = failure->stage;
    } else {
        record.outcome = QStringLiteral("completed");
        record.code = QStringLiteral("STAGE_COMPLETE");
        record.stage = phase;
    }
    return record;
}

QByteArray BriefDiagnosticRecord::line() const
{
    const auto text = [](const QString& value) { return value.toStdString(); };
    nlohmann::json counted = nlohmann::json::object();
    for (const auto& [name, value] : counts)
        counted[text(name)] = value;
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(qint64(std::floor(time.unixSeconds())), Qt::UTC); // written with "Z"
    // nlohmann's objects keep their keys sorted.
    const nlohmann::json json{
        {"id", text(id)},
        {"time", text(stamp.toString(Qt::ISODate))},
        {"build", text(build)},
        {"version", text(version)},
        {"provider", text(rawText(provider))},
        {"phase", text(phase)},
        {"outcome", text(outcome)},
        {"code", text(code)},
        {"stage", text(stage)},
        {"counts", counted},
    };
    return QByteArray::fromStdString(json.dump()) + '\n';
}

std::optional<QString> BriefDiagnosticLog::filePath() const
{
    if (!m_folder)
        return std::nullopt;
    return QDir(*m_folder).filePath(QStringLiteral("meeting-prep.jsonl"));
}

Result<void, PrivateFiles::FileError> BriefDiagnosticLog::append(const BriefDiagnosticRecord& record)
{
    if (const auto path = filePath())
        return PrivateFiles::append(*path, record.line());
    m_memory.push_back(record);
    if (m_memory.size() > 200)
        m_memory.erase(m_memory.begin());
    return Success{};
}

} // namespace tarnwick
