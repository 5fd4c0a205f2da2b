#pragma once

// A pointer click on a link of a brief's Markdown text, as a reader makes
// it, and a browser that remembers what it was asked to open.

#include "BriefViews/BriefMarkdownText.h"
#include "Platform/BrowserWorkspace.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>

namespace tarnwick::testing {

class LinkRecordingBrowser final : public BrowserWorkspace {
public:
    bool open(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

// Clicks the first character of the first link whose text is `linkText`
// (any link when empty); false when there is none.
inline bool clickMarkdownLink(BriefMarkdownText& text, const QString& linkText = {})
{
    QTextDocument* document = text.document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isAnchor() || (!linkText.isEmpty() && fragment.text() != linkText))
                continue;
            QTextCursor cursor(document);
            cursor.setPosition(fragment.position() + 1);
            const QPoint point = text.cursorRect(cursor).center() - QPoint(2, 0);
            const QPointF global = text.viewport()->mapToGlobal(QPointF(point));
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(point), global, Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(point), global, Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(text.viewport(), &press);
            QApplication::sendEvent(text.viewport(), &release);
            return true;
        }
    return false;
}

} // namespace tarnwick::testing
