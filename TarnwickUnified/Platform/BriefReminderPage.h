#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QPdfWriter>
#include <QString>
#include <QTextDocument>

namespace tarnwick {

// A reminder's whole brief as one PDF page, for the notification to carry:
// the meeting's title, a blank line and the brief's body as plain text in
// the program's default font at 12 points, laid out 540 points wide inside a
// 24-point inset. The page is as tall as the text plus both insets, and never
// shorter than 720 points, so a long brief is one tall page rather than
// several. Points throughout: the text is laid out on the PDF writer itself
// at 72 dots per inch. Needs a GUI application for its fonts; main thread.
class BriefReminderPage {
public:
    static constexpr double width = 540;
    static constexpr double inset = 24;
    static constexpr double minimumHeight = 720;

    // Lays out the whole text at once.
    BriefReminderPage(const QString& title, const QString& body);

    BriefReminderPage(const BriefReminderPage&) = delete;
    BriefReminderPage& operator=(const BriefReminderPage&) = delete;

    double height() const { return m_height; }

    // The PDF file's bytes. A page is written once.
    QByteArray write() &&;

private:
    QBuffer m_output;
    QPdfWriter m_writer;
    QTextDocument m_document; // laid out on m_writer, so after it
    double m_height = minimumHeight;
};

} // namespace tarnwick
