#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>
#include <vector>

// The real agents' output, recorded once as fake-agent scripts under
// "recorded/". Only the standard-output lines ("out TEXT") and the exit
// status matter to the stream readers.
namespace tarnwick::recorded_agents {

struct RecordedRun {
    std::vector<QByteArray> lines; // standard output, one record each
    std::vector<QByteArray> errorLines;
    int exitStatus = 0;
};

// The script text escapes \n \r \t \\ and \xHH.
inline QByteArray unescaped(QByteArrayView text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            bytes.append(c);
            continue;
        }
        const char next = text[++i];
        if (next == 'n')
            bytes.append('\n');
        else if (next == 'r')
            bytes.append('\r');
        else if (next == 't')
            bytes.append('\t');
        else if (next == 'x' && i + 2 < text.size()) {
            bytes.append(char(QByteArray(text.sliced(i + 1, 2).toByteArray()).toInt(nullptr, 16)));
            i += 2;
        } else
            bytes.append(next);
    }
    return bytes;
}

inline std::optional<RecordedRun> readRecorded(const QString& name)
{
    QFile file(QStringLiteral(PELLMOOR_RECORDED_AGENTS "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    RecordedRun run;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        if (raw.startsWith("out "))
            run.lines.push_back(unescaped(QByteArrayView(raw).sliced(4)));
        else if (raw.startsWith("err "))
            run.errorLines.push_back(unescaped(QByteArrayView(raw).sliced(4)));
        else if (raw.startsWith("exit "))
            run.exitStatus = raw.sliced(5).toInt();
    }
    return run;
}

} // namespace tarnwick::recorded_agents
