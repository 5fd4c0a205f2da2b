#pragma once

// A temporary folder holding the stand-in agent as "claude" and "codex", with
// the script each replays and the record each leaves. The script language is
// described at the top of FakeAgent.c.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <optional>

#ifndef PELLMOOR_FAKE_AGENT
#error "The test program's CMake names the fake agent program"
#endif

namespace tarnwick::testing {

// What the agent saw when its script said "record".
struct FakeAgentRecord {
    QByteArray argv0;
    QList<QByteArray> arguments;
    QByteArray directory;
    QList<QByteArray> environment; // "NAME=VALUE", in the child's own order
    QByteArray input;
    std::int64_t pid = 0;
    std::int64_t group = 0;
    std::uint64_t blocked = 0; // SigBlk of /proc/self/status
    std::uint64_t ignored = 0; // SigIgn
    std::uint64_t caught = 0; // SigCgt
    std::optional<std::int64_t> grandchild; // absent: none was started
};

inline QString environmentLine(const QString& line) { return line; }
inline QString environmentLine(const QByteArray& line) { return QString::fromUtf8(line); }

// Takes the mark of its run, which every agent sees, out of `environment`, so
// that the rest compares with what the caller gave; true when there was
// exactly one and it was well formed.
template <typename Lines>
bool takeRunMark(Lines& environment)
{
    static const QRegularExpression wellFormed(QStringLiteral("^PELLMOOR_AGENT_RUN=[0-9a-f]{32}$"));
    const auto marked = [](const auto& line) { return environmentLine(line).startsWith(QLatin1String("PELLMOOR_AGENT_RUN=")); };
    qsizetype marks = 0;
    bool formed = true;
    for (const auto& line : environment) {
        if (marked(line)) {
            ++marks;
            formed = formed && wellFormed.match(environmentLine(line)).hasMatch();
        }
    }
    environment.removeIf(marked);
    return marks == 1 && formed;
}

class FakeAgentFolder {
public:
    FakeAgentFolder()
    {
        for (const char* name : {"claude", "codex"}) {
            const QString target = program(QLatin1String(name));
            QFile::copy(QStringLiteral(PELLMOOR_FAKE_AGENT), target);
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }

    bool isValid() const { return m_root.isValid() && QFile::exists(program(QStringLiteral("claude"))); }
    QString path() const { return m_root.path(); }
    QString filePath(const QString& name) const { return m_root.filePath(name); }
    // The absolute path of "claude" or "codex".
    QString program(const QString& name) const { return m_root.filePath(name); }
    // Where the script of `name` should say "record".
    QString recordPath(const QString& name) const { return m_root.filePath(name + QStringLiteral(".record")); }

    void setScript(const QString& name, const QByteArray& script) const
    {
        QFile file(program(name) + QStringLiteral(".script"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(script);
    }

    std::optional<FakeAgentRecord> record(const QString& name) const { return readRecord(recordPath(name)); }

    // Bytes as script TEXT: everything outside printable ASCII, and the
    // backslash, as \xHH.
    static QByteArray escape(const QByteArray& bytes)
    {
        QByteArray out;
        for (const char c : bytes) {
            const auto u = static_cast<unsigned char>(c);
            if (u >= 0x20 && u < 0x7f && c != '\\')
                out += c;
            else
                out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        }
        return out;
    }

    static QByteArray unescape(const QByteArray& text)
    {
        QByteArray out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
                out += static_cast<char>(text.mid(i + 2, 2).toInt(nullptr, 16));
                i += 3;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    static std::optional<FakeAgentRecord> readRecord(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        FakeAgentRecord record;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype gap = line.indexOf(' ');
            const QByteArray key = line.left(gap);
            const QByteArray value = gap < 0 ? QByteArray() : line.mid(gap + 1);
            const QByteArray text = unescape(value);
            if (key == "argv0")
                record.argv0 = text;
            else if (key == "arg")
                record.arguments.append(text);
            else if (key == "cwd")
                record.directory = text;
            else if (key == "env")
                record.environment.append(text);
            else if (key == "input")
                record.input = text;
            else if (key == "pid")
                record.pid = text.toLongLong();
            else if (key == "pgid")
                record.group = text.toLongLong();
            else if (key == "grandchild")
                record.grandchild = text.toLongLong();
            else if (line.startsWith("SigBlk:"))
                record.blocked = line.mid(7).trimmed().toULongLong(nullptr, 16);
            else if (line.startsWith("SigIgn:"))
                record.ignored = line.mid(7).trimmed().toULongLong(nullptr, 16);
            else if (line.startsWith("SigCgt:"))
                record.caught = line.mid(7).trimmed().toULongLong(nullptr, 16);
        }
        return record;
    }

private:
    QTemporaryDir m_root;
};

} // namespace tarnwick::testing
