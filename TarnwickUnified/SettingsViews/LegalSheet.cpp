/*
 * Shows one of two built-in documents in a fixed-size dialog. present() stores the page name,
 * showPage() derives the title, the document and the web address from it, and render() turns the
 * document's blocks into formatted text. Links in the text pass opensLink() twice, when they are
 * formatted and again when clicked, before the constructor's callback gets them. Closing the sheet
 * forgets the page but leaves its text in place until the next present().
 */
#include "SettingsViews/LegalSheet.h"

#include "BriefViews/BriefInlineMarkdown.h"
#include "SettingsViews/ProductWebsite.h"
#include "SettingsViews/SettingsStyle.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

QFont legalBlockFont(const QString& kind)
{
    if (kind == QLatin1String("h1"))
        return TimelineTypeface::systemFont(TextStyle::title2);
    if (kind == QLatin1String("h2"))
        return TimelineTypeface::systemFont(TextStyle::headline);
    // List items and unknown kinds end up here too.
    return TimelineTypeface::systemFont(TextStyle::body);
}

// A line break stays inside its block: a paragraph break would split one
// document block in two.
QString legalKeptLines(QString text) { return text.replace(QLatin1Char('\n'), QChar::LineSeparator); }

QTextCharFormat legalRunFormat(const QTextCharFormat& base, const BriefInlineMarkdown::Run& run)
{
    // Starts from a copy and tests each mark on its own, so a run can be bold and a link at once
    // and leaves nothing behind for the next run. A link that opensLink() refuses keeps its words
    // but gets no anchor.
    QTextCharFormat format = base;
    if (run.strong)
        format.setFontWeight(QFont::Bold);
    if (run.emphasis)
        format.setFontItalic(true);
    // Only the family is taken from the fixed font; the size stays that of the block.
    if (run.code)
        format.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    if (run.link && LegalSheet::opensLink(QUrl(*run.link))) {
        format.setAnchor(true);
        format.setAnchorHref(*run.link);
        format.setFontUnderline(true);
        format.setForeground(SettingsStyle::accent());
    }
    return format;
}

} // namespace

LegalSheet::LegalSheet(OpenLink openLink, QWidget* parent) : QDialog(parent), m_openLink(std::move(openLink))
{
    // A window of its own takes no palette from the settings window.
    SettingsStyle::apply(*this);
    setFixedSize(660, 600);
    auto* column = new QVBoxLayout(this); // owned by the sheet
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    m_title = new QLabel(this);
    // A label otherwise guesses whether its text is rich text, and the title is whatever string
    // present() was given.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(TimelineTypeface::systemFont(TextStyle::title2, FontWeight::semibold));
    header->addWidget(m_title, 1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setAutoDefault(false);
    header->addWidget(done);
    column->addLayout(header);
    column->addWidget(SettingsStyle::caption(
        QStringLiteral("Included with this app version. The website has the latest published policy."), this));

    m_text = new QTextBrowser(this);
    // Stops the browser from loading a clicked address in place of the document; anchorClicked is
    // still sent and the handler below decides.
    m_text->setOpenLinks(false);
    m_text->setOpenExternalLinks(false);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
        | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_text->setAccessibleName(QStringLiteral("Document text"));
    column->addWidget(m_text, 1);

    m_latestLink = new QPushButton(this);
    m_latestLink->setFlat(true);
    m_latestLink->setCursor(Qt::PointingHandCursor);
    QPalette linkPalette = m_latestLink->palette();
    linkPalette.setColor(QPalette::ButtonText, SettingsStyle::accent());
    m_latestLink->setPalette(linkPalette);
    column->addWidget(m_latestLink, 0, Qt::AlignLeft);

    connect(done, &QPushButton::clicked, this, &QDialog::reject);
    // finished comes after every way of closing the dialog, so the page is reset for Escape as
    // well as for Done.
    connect(this, &QDialog::finished, this, [this] { m_legalPage.reset(); });
    connect(m_text, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (opensLink(url) && m_openLink)
            m_openLink(url);
    });
    // m_latest is read at the click, so the button follows the page shown last.
    connect(m_latestLink, &QPushButton::clicked, this, [this] {
        if (m_openLink)
            m_openLink(m_latest);
    });
    // No page is set yet, so this fills the sheet with the terms under "Legal".
    showPage();
}

bool LegalSheet::opensLink(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // A mailto address has no host and passes on its scheme alone, while https without a host is
    // refused, as are http and addresses without a scheme.
    return (scheme == QLatin1String("https") && !url.host().isEmpty()) || scheme == QLatin1String("mailto");
}

QString LegalSheet::title() const { return m_title->text(); }

void LegalSheet::present(const QString& page)
{
    m_legalPage = page;
    // Reads m_legalPage, so the page must be stored first. open() then returns at once, without
    // waiting for the sheet to close.
    showPage();
    open();
}

void LegalSheet::showPage()
{
    // Anything but the privacy notice, none included, shows the terms.
    const bool privacy = m_legalPage == QLatin1String(privacyPage);
    const QString title = m_legalPage.value_or(QStringLiteral("Legal"));
    m_title->setText(title);
    setWindowTitle(title);
    render(*m_text->document(), privacy ? LegalDocuments::privacy() : LegalDocuments::terms());
    // A document opens at its first line, not where the last one was read.
    m_text->setTextCursor(QTextCursor(m_text->document()));
    m_text->verticalScrollBar()->setValue(0);
    m_latest = ProductWebsite::page(privacy ? QStringLiteral("privacy/") : QStringLiteral("terms/"));
    const QString latest = QStringLiteral("Read latest on %1 ↗").arg(ProductWebsite::host());
    m_latestLink->setText(latest);
    m_latestLink->setAccessibleName(latest);
}

void LegalSheet::render(QTextDocument& document, const std::vector<LegalDocuments::Block>& blocks)
{
    document.clear();
    QTextCursor cursor(&document);
    QTextBlockFormat spaced;
    spaced.setBottomMargin(14);
    bool first = true;
    for (const LegalDocuments::Block& block : blocks) {
        // A cleared document still holds one empty block. The first block takes it over, as
        // inserting one would leave a blank paragraph on top: three blocks need only two
        // insertions.
        if (first)
            cursor.setBlockFormat(spaced);
        else
            cursor.insertBlock(spaced);
        first = false;
        QTextCharFormat base;
        base.setFont(legalBlockFont(block.kind));
        base.setForeground(SettingsStyle::primaryText());
        // A list item is a plain block that begins with a bullet, not a Qt list: "One" is read as
        // "• One".
        const QString prefix = block.kind == QLatin1String("li") ? QStringLiteral("• ") : QString();
        const auto runs = BriefInlineMarkdown::read(prefix + block.text);
        // Unreadable text shows as written, without the bullet.
        if (!runs) {
            cursor.insertText(legalKeptLines(block.text), base);
            continue;
        }
        for (const BriefInlineMarkdown::Run& run : *runs)
            cursor.insertText(legalKeptLines(run.text), legalRunFormat(base, run));
    }
}

} // namespace tarnwick
