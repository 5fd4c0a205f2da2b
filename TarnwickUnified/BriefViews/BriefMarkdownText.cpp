#include "BriefViews/BriefMarkdownText.h"

#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefTextDocument.h"
#include "MeetingBriefs/BriefMarkdownCost.h"
#include "Support/LinkSafety.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QMimeData>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QTextOption>
#include <QUrl>

#include <cmath>
#include <vector>

namespace tarnwick {

namespace {

struct MarkdownImageRun {
    int position = 0;
    int length = 0;
    QString altText;
};

// Anchors whose target is not a safe https link: the check before saving
// reads the whole brief, but a view renders pieces of it, and a cut tag or
// lead can make a link of what the whole kept as text.
std::vector<std::pair<int, int>> unsafeAnchorRuns(const QTextDocument& document)
{
    std::vector<std::pair<int, int>> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if ((format.isAnchor() || !format.anchorHref().isEmpty())
                && !LinkResolver::safeHTTPS(QUrl(format.anchorHref(), QUrl::StrictMode)))
                runs.emplace_back(it.fragment().position(), it.fragment().length());
        }
    return runs;
}

constexpr QChar breakOpportunity(0x200B); // zero-width space

// Every `BriefMarkdownCost::runLimit` / 2 characters of a run without white
// space, outside links, a zero-width space: a line may break there without
// the layout searching the whole run for a word's end at every line.
void breakLongRuns(QTextDocument& document)
{
    constexpr int step = BriefMarkdownCost::runLimit / 2;
    std::vector<int> breaks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        int run = 0;
        for (int i = 0; i < text.size(); ++i) {
            run = text[i].isSpace() || text[i] == breakOpportunity ? 0 : run + 1;
            if (run > 0 && run % step == 0)
                breaks.push_back(block.position() + i + 1);
        }
    }
    for (auto it = breaks.rbegin(); it != breaks.rend(); ++it) {
        QTextCursor cursor(&document);
        cursor.setPosition(*it);
        if (!cursor.charFormat().isAnchor())
            cursor.insertText(QString(breakOpportunity));
    }
}

std::vector<MarkdownImageRun> markdownImageRuns(const QTextDocument& document)
{
    std::vector<MarkdownImageRun> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isImageFormat())
                runs.push_back({fragment.position(), fragment.length(),
                                fragment.charFormat().property(QTextFormat::ImageAltText).toString()});
        }
    return runs;
}

} // namespace

BriefMarkdownText::BriefMarkdownText(const QString& markdown, OpenBriefLink openLink, QWidget* parent)
    : QTextBrowser(parent), m_markdown(markdown), m_openLink(std::move(openLink)),
      m_document(new BriefTextDocument(this))
{
    m_document->setDocumentMargin(0);
    m_document->setDefaultFont(TimelineTypeface::systemFont(TextStyle::callout));
    render(*m_document, markdown);
    const QTextOption::WrapMode wrap = m_document->defaultTextOption().wrapMode();
    setDocument(m_document);
    setWordWrapMode(wrap);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setSelectable(true);
    followTone();
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (m_openLink)
            m_openLink(url);
    });
}

void BriefMarkdownText::render(QTextDocument& document, const QString& markdown)
{
    // Past what lays out in a moment, the text as written; a run longer
    // than any word broken anywhere.
    const BriefMarkdownCost cost = BriefMarkdownCost::of(markdown);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(cost.breaksAnywhere() ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    if (!cost.affordable()) {
        document.setPlainText(markdown);
        if (cost.breaksAnywhere())
            breakLongRuns(document);
        return;
    }
    document.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub
                                                                   | QTextDocument::MarkdownNoHTML));
    // From the end, so that earlier positions stay valid.
    const std::vector<MarkdownImageRun> images = markdownImageRuns(document);
    for (auto it = images.rbegin(); it != images.rend(); ++it) {
        QTextCursor cursor(&document);
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        cursor.insertText(it->altText, QTextCharFormat());
    }
    // Only safe https anchors stay, so neither a click nor a copy (whose HTML
    // carries every href) can carry another.
    for (const auto& [position, length] : unsafeAnchorRuns(document)) {
        QTextCursor cursor(&document);
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        QTextCharFormat plain = cursor.charFormat();
        plain.setAnchor(false);
        plain.clearProperty(QTextFormat::AnchorHref);
        plain.clearProperty(QTextFormat::AnchorName);
        plain.setFontUnderline(false);
        plain.clearForeground();
        cursor.setCharFormat(plain);
    }
    if (cost.breaksAnywhere())
        breakLongRuns(document);
}

QMimeData* BriefMarkdownText::createMimeDataFromSelection() const
{
    // The breaks added for the layout are not the brief's.
    QMimeData* data = QTextBrowser::createMimeDataFromSelection();
    if (data && data->hasText())
        data->setText(data->text().remove(breakOpportunity));
    if (data && data->hasHtml())
        data->setHtml(data->html().remove(breakOpportunity));
    return data;
}

void BriefMarkdownText::setTextFont(const QFont& font)
{
    m_document->setDefaultFont(font);
    setFont(font);
    updateGeometry();
}

void BriefMarkdownText::setTone(Tone tone)
{
    m_tone = tone;
    followTone();
}

void BriefMarkdownText::followTone()
{
    const QColor color = m_tone == Tone::primary ? BriefChromeColors::primary(palette())
                                                 : BriefChromeColors::secondary(palette());
    const QColor link = BriefChromeColors::link(palette());
    // Only when it differs: setting the palette sends another palette change.
    if (palette().color(QPalette::Text) != color || palette().color(QPalette::Base) != Qt::transparent) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Text, color);
        palette.setColor(QPalette::Base, Qt::transparent);
        setPalette(palette);
    }
    // The importer coloured links with the application's palette. Ranges
    // first: recolouring splits and merges fragments.
    std::vector<std::pair<int, int>> stale;
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isAnchor() && fragment.charFormat().foreground().color() != link)
                stale.emplace_back(fragment.position(), fragment.position() + fragment.length());
        }
    QTextCharFormat linkFormat;
    linkFormat.setForeground(link);
    for (const auto& [start, end] : stale) {
        QTextCursor cursor(m_document);
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(linkFormat);
    }
}

void BriefMarkdownText::changeEvent(QEvent* event)
{
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        followTone();
}

void BriefMarkdownText::setSelectable(bool on)
{
    m_selectable = on;
    followLinks();
}

bool BriefMarkdownText::hasLinks() const
{
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                return true;
    return false;
}

void BriefMarkdownText::followLinks()
{
    Qt::TextInteractionFlags flags = Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard;
    if (m_selectable)
        flags |= Qt::TextSelectableByMouse;
    setTextInteractionFlags(flags);
    // Plain text is no control: only text with links joins the Tab chain.
    setFocusPolicy(hasLinks() ? Qt::StrongFocus : (m_selectable ? Qt::ClickFocus : Qt::NoFocus));
}

int BriefMarkdownText::heightForWidth(int width) const
{
    // Measured at `width`, then laid out again at the width it is shown at.
    const double shownWidth = m_document->textWidth();
    const auto restore = qScopeGuard([&] { m_document->setTextWidth(shownWidth); });
    m_document->setTextWidth(std::max(width, 1));
    return int(std::ceil(m_document->size().height()));
}

QSize BriefMarkdownText::sizeHint() const
{
    const double shownWidth = m_document->textWidth();
    const auto restore = qScopeGuard([&] { m_document->setTextWidth(shownWidth); });
    m_document->setTextWidth(-1);
    const int idealWidth = int(std::ceil(m_document->idealWidth()));
    const int width = std::max(1, idealWidth);
    return {width, heightForWidth(width)};
}

QSize BriefMarkdownText::minimumSizeHint() const
{
    return {1, heightForWidth(std::max(width(), 1))};
}

void BriefMarkdownText::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    m_document->setTextWidth(viewport()->width());
    if (event->oldSize().width() != event->size().width())
        updateGeometry();
}

} // namespace tarnwick
