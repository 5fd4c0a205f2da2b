#pragma once

#include "MeetingBriefs/MeetingBriefReaderDocument.h"

#include <QPainterPath>
#include <QRectF>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <optional>

class QAbstractButton;

namespace tarnwick {

// The name of the service a source comes from, read from the host of its
// safe link: "Slack" for slack.com and its subdomains, "Granola" for
// granola.ai and its subdomains, "Google Drive" for exactly docs.google.com
// or drive.google.com, "Notion" for notion.so, notion.site and their
// subdomains, otherwise the host itself in lower case. Without a safe link
// it is the source's own service, or "Source".
QString sourceServiceLabel(const MeetingBriefReaderDocument::Source& source);

// The Slack mark: eight rounded bars on a 24-unit grid whose origin is the
// top-left corner of `rect`, a unit being the shorter side / 24, so in a
// rectangle that is not square the mark keeps to its left or top square.
// Filled with the non-zero rule.
QPainterPath slackSourceMark(const QRectF& rect);

// What the preview of a citation shows: the service with its mark, the date,
// the title and a link that opens the source, or a note that it cannot be
// opened. Always dark, whatever the desktop's scheme. It never takes focus;
// the text view hosts it in a tool window under the citation. Main thread.
class CitationHoverCard final : public QWidget {
    Q_OBJECT
public:
    using Source = MeetingBriefReaderDocument::Source;

    static constexpr int cardWidth = 286;
    static constexpr int cardHeight = 132;

    explicit CitationHoverCard(Source source, QWidget* parent = nullptr);

    // The source's `originalURL` when it passes the safe https test.
    static std::optional<QUrl> safeLink(const Source& source);

    const Source& source() const { return m_source; }
    const QString& serviceLabel() const { return m_label; }
    bool showsSlackMark() const { return m_label == QStringLiteral("Slack"); }
    // The updated date, else the source's date label, else "Date unavailable".
    const QString& dateText() const { return m_date; }
    // The title as drawn: at most two lines, the second cut with "…".
    const QStringList& titleLines() const { return m_titleLines; }
    // "Open in <service>", or null when the source has no safe link.
    QAbstractButton* linkButton() const { return m_link; }
    // The line under the title: the note under the link, or why there is none.
    const QString& note() const { return m_note; }

Q_SIGNALS:
    // The link was pressed.
    void openRequested();
    // The pointer entered (true) or left (false) the card.
    void hoverChanged(bool inside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Source m_source;
    QString m_label;
    QString m_date;
    QStringList m_titleLines;
    QString m_note;
    QAbstractButton* m_link = nullptr;
    QRectF m_noteRect;
};

} // namespace tarnwick
