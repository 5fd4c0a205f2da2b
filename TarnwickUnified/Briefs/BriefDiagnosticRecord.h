#pragma once

#include "AssistantRuntimes/BriefManagedResearchPolicy.h"
#include "AssistantRuntimes/BriefResearchFailure.h"
#include "MeetingBriefs/BriefError.h"
#include "MeetingBriefs/BriefWriter.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "Support/Instant.h"
#include "Support/Json.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <type_traits>
#include <variant>

namespace tarnwick {

// The version text a record keeps: 1 to 32 characters, each an ASCII digit
// or "."; anything else is "unknown".
QString diagnosticVersionText(const QString& text);

// The program's build number and short version as its diagnostics record
// them; "unknown" where the program was not told.
struct DiagnosticBuild {
    QString build = QStringLiteral("unknown");
    QString version = QStringLiteral("unknown");

    bool operator==(const DiagnosticBuild&) const = default;
};

// What a failed step of the program itself (not a writer's error) reports:
// a code such as "CALENDAR_ACCESS_DENIED" and the stage it failed in.
struct DiagnosticFailure {
    QString code;
    QString stage;

    bool operator==(const DiagnosticFailure&) const = default;
};

// The error kinds a failure record tells apart; `std::monostate` stands for
// every other error.
using DiagnosticCause = std::variant<std::monostate, BriefResearchFailure, AgentPrepFailure, BriefManagedPolicyFailure, BriefError>;

// Any error as a `DiagnosticCause`. Errors travel as the variants their steps
// return (`BriefRunFailure`, `BriefStorageError` and the like); a variant is
// looked into, so a `BriefError` inside one keeps its code.
template <class Error>
DiagnosticCause diagnosticCause(const Error& error)
{
    if constexpr (std::is_same_v<Error, BriefResearchFailure> || std::is_same_v<Error, AgentPrepFailure>
                  || std::is_same_v<Error, BriefManagedPolicyFailure> || std::is_same_v<Error, BriefError>)
        return error;
    else
        return std::monostate{};
}

template <class... Errors>
DiagnosticCause diagnosticCause(const std::variant<Errors...>& error)
{
    return std::visit([](const auto& alternative) { return diagnosticCause(alternative); }, error);
}

// One line of the preparation diagnostic log: codes, stages, writer names and
// counters only, never meeting content, names, prompts or credentials.
struct BriefDiagnosticRecord {
    QUuid id;
    Instant time; // kept to the whole second on disk
    QString build = QStringLiteral("unknown");
    QString version = QStringLiteral("unknown");
    BriefWriter provider = BriefWriter::none;
    QString phase;   // a stage name
    QString outcome; // "failure", "recovered" or "completed"
    QString code;    // UPPER_SNAKE, from the closed list of codes
    QString stage;
    std::map<QString, qint64> counts; // known names only, each 0...1000000

    bool operator==(const BriefDiagnosticRecord&) const = default;

    // Every field within its closed list: the stages, the outcomes, the codes
    // (the fixed ones and "CLI_" with each agent failure in capitals), the
    // count names and range, version texts `diagnosticVersionText` keeps, and
    // a finite time.
    bool isValid() const;

    // The failure record of an error: a new id, `phase` when it is a stage
    // name (else "generation"), and the error's code and stage. Not checked:
    // the code may still be outside the list.
    static BriefDiagnosticRecord failure(const DiagnosticCause& cause, BriefWriter provider, const QString& phase,
        Instant time, const QString& build, const QString& version);
    template <class Error>
    static BriefDiagnosticRecord failure(const Error& error, BriefWriter provider, const QString& phase, Instant time,
        const QString& build, const QString& version)
    {
        return failure(diagnosticCause(error), provider, phase, time, build, version);
    }

    // The record of a step of the program itself: its failure, or with none
    // its completion ("completed", "STAGE_COMPLETE", the phase as stage).
    static BriefDiagnosticRecord of(const std::optional<DiagnosticFailure>& failure, BriefWriter provider,
        const QString& phase, Instant time, const QString& build = QStringLiteral("unknown"),
        const QString& version = QStringLiteral("unknown"));

    // The record after `failure` of the same writer and phase: "recovered",
    // "RECOVERED", the phase as stage.
    static BriefDiagnosticRecord recovery(BriefWriter provider, const QString& phase, Instant time,
        const QString& build, const QString& version);

    // One log line: keys sorted (those of "counts" too), the time in ISO 8601
    // UTC with whole seconds, ending in a line feed.
    QByteArray line() const;
    // A line without its line feed; all ten keys are required, others ignored.
    static Result<BriefDiagnosticRecord, json::DecodeError> fromLine(QByteArrayView line);
    // The record of a line exactly as `line` writes it, without its line
    // feed; none for any other line, even one `fromLine` reads. Not checked.
    // Texts equal to those of `previous` share their storage.
    static std::optional<BriefDiagnosticRecord> fromWrittenLine(QByteArrayView line,
        const BriefDiagnosticRecord* previous = nullptr);

    // What a log needs to keep or drop a line: its record's id and time.
    struct Key {
        QUuid id;
        Instant time;
    };
    // The key of a line `fromWrittenLine` reads whose record is valid; none
    // for any other. Makes no texts: a log decodes the rest when asked for.
    static std::optional<Key> keyOfWrittenLine(QByteArrayView line);
};

namespace json {

template <>
struct Codec<BriefDiagnosticRecord> {
    static Value encode(const BriefDiagnosticRecord& record);
    static BriefDiagnosticRecord decode(const Node& node);
};

} // namespace json

} // namespace tarnwick
