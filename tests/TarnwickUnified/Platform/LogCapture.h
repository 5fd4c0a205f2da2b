/*
 * Gathers Qt log messages while an object lives, then restores the previous handler. Qt takes a
 * plain function, so the list is reached through a static pointer and captures must not overlap.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tarnwick::testing {

// Collects what a test's code logs.
class LogCapture {
public:
    LogCapture() { s_lines = &m_lines; m_previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(m_previous); s_lines = nullptr; }
    const QStringList& lines() const { return m_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) { s_lines->push_back(message); }
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace tarnwick::testing
