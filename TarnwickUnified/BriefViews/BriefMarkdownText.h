#pragma once

// A piece of brief Markdown shown as read-only text:
//   auto* text = new BriefMarkdownText(QStringLiteral("See [notes](https://x.test)"), openLink, parent);
//   text->setTextFont(TimelineTypeface::systemFont(TextStyle::callout));
// Clicked links go to `openLink` and nowhere else.

#include "BriefViews/BriefLinkOpener.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextBrowser>

class QTextDocument;

namespace tarnwick {

class BriefTextDocument;

// Brief Markdown comes from an assistant or a shared file, so the text it
// becomes loads nothing and runs nothing: raw HTML stays literal text, an
// image becomes its alt text (Qt would otherwise read an image named by a
// local path straight from disk when the document has no resource for it),
// and every link is handed to the owner's opener, which decides whether it
// may open. The widget grows to the height of its text at its width.
// Main thread.
class BriefMarkdownText final : public QTextBrowser {
    Q_OBJECT
public:
    // The text colour, followed from the palette's text colour as it changes.
    enum class Tone { primary, secondary };

    BriefMarkdownText(const QString& markdown, OpenBriefLink openLink, QWidget* parent = nullptr);

    // Fills `document` with `markdown` read as CommonMark with the GitHub
    // extensions and no HTML, every image replaced by its alt text and only
    // safe https anchors kept; as plain text when laying out its spans
    // would cost more than `BriefMarkdownCost` affords.
    static void render(QTextDocument& document, const QString& markdown);

    const QString& markdown() const { return m_markdown; }
    void setTextFont(const QFont& font);
    Tone tone() const { return m_tone; }
    void setTone(Tone tone);
    // Selectable text takes focus on click; links are reachable by Tab either way.
    void setSelectable(bool on);
    // Where a click on a link goes; the owner may wrap the opener it gave.
    void setOpenLink(OpenBriefLink openLink) { m_openLink = std::move(openLink); }
    bool hasLinks() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void followLinks();
    void followTone();

    QString m_markdown;
    OpenBriefLink m_openLink;
    BriefTextDocument* m_document;
    bool m_selectable = true;
    Tone m_tone = Tone::primary;
};

} // namespace tarnwick
