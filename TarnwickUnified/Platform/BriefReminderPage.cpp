#include "Platform/BriefReminderPage.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace tarnwick {

BriefReminderPage::BriefReminderPage(const QString& title, const QString& body) : m_writer(&m_output)
{
    m_output.open(QIODevice::WriteOnly);
    m_writer.setResolution(72);
    m_writer.setCreator(QStringLiteral("Pellmoor Calendar"));
    m_writer.setTitle(title);
    m_document.documentLayout()->setPaintDevice(&m_writer);
    QFont font = QGuiApplication::font();
    font.setPointSizeF(12);
    m_document.setDefaultFont(font);
    m_document.setDocumentMargin(inset);
    m_document.setTextWidth(width);
    m_document.setPlainText(title + QStringLiteral("\n\n") + body);
    // A block's layout drops its shaped glyphs once laid out unless told to
    // keep them, and drawing would then shape the whole text a second time.
    for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next())
        block.layout()->setCacheEnabled(true);
    // The document's size holds the inset on both sides: the used height of
    // the text plus 48 points, which asking for it lays out in full.
    m_height = std::max(minimumHeight, m_document.size().height());
}

QByteArray BriefReminderPage::write() &&
{
    const QPageSize size(QSizeF(width, m_height), QPageSize::Point, QString(), QPageSize::ExactMatch);
    m_writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(), QPageLayout::Point));
    QPainter painter(&m_writer);
    // The blocks' layouts already stand where the document put them, so
    // drawing them directly skips the document layout's per-block format and
    // selection work and its page-sized clip; the glyphs come out the same.
    for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next())
        block.layout()->draw(&painter, QPointF());
    painter.end();
    m_output.close();
    return m_output.data();
}

} // namespace tarnwick
