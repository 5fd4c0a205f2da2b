/*
 * Drives the About page and the legal sheet it opens, from the version label to the links inside
 * the rendered documents. AboutPages supplies the page's services and records the addresses passed
 * to openLink, so the tests compare URLs and need no browser. The sheet tests leave the page out:
 * they build a LegalSheet with a recording callback of their own, or call LegalSheet::render on a
 * bare QTextDocument and read the formats back. Expected block counts and texts come from
 * LegalDocuments, while titles, button labels and addresses are written out here.
 */
#include "SettingsViews/AboutPage.h"

#include "DomainModel/LegalDocuments.h"
#include "SettingsViews/LegalSheet.h"
#include "TarnwickUnified/SettingsViews/SettingsPagesFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The callback captures this, so the object must stay where it was built: a copy's openLink would
// still record into the first object. Declare it before the page, so that it is destroyed after
// it.
struct AboutPages {
    AboutPages()
    {
        services.openLink = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
    }

    SettingsServices services;
    std::vector<QUrl> opened;
};

// The anchors of a block, in order.
QStringList legalBlockLinks(const QTextBlock& block)
{
    // Qt splits a block into fragments wherever the character format changes. A link whose label
    // mixes formats would therefore be listed once for each fragment.
    QStringList links;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isAnchor())
            links << it.fragment().charFormat().anchorHref();
    return links;
}

} // namespace

TEST(AboutPage, VersionIsTheBuildsOrUnknown)
{
    AboutPages pages;
    {
        // Built while the version is still unset, and destroyed before the services change. The
        // second page is new, so the test does not depend on a living page noticing a later
        // version.
        AboutPage page(pages.services);
        EXPECT_EQ(page.versionLabel().text(), QStringLiteral("Unknown"));
    }
    pages.services.version = QStringLiteral("1.4.2");
    AboutPage page(pages.services);
    EXPECT_EQ(page.versionLabel().text(), QStringLiteral("1.4.2"));
}

TEST(AboutPage, AuthorLinkOpensTheWebsiteRoot)
{
    AboutPages pages;
    AboutPage page(pages.services);
    EXPECT_EQ(page.websiteLink().text(), QStringLiteral("pellmoor-calendar.example"));
    page.websiteLink().click();
    EXPECT_EQ(pages.opened, (std::vector{QUrl(QStringLiteral("https://pellmoor-calendar.example/"))}));
}

TEST(AboutPage, LegalButtonsOpenTheSheetOnTheirDocumentAndEscapeClosesIt)
{
    struct Case {
        const char* button;
        const char* title;
        const std::vector<LegalDocuments::Block>& document;
        const char* latest;
    };
    const Case cases[] = {
        {"Privacy Policy…", "Privacy Policy", LegalDocuments::privacy(), "https://pellmoor-calendar.example/privacy/"},
        {"Terms of Service…", "Terms of Service", LegalDocuments::terms(), "https://pellmoor-calendar.example/terms/"},
    };
    AboutPages pages;
    AboutPage page(pages.services);
    page.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The prefix only picks the button; the next check compares the whole label, ellipsis
        // included. Both cases share one page, so the second also checks that a closed sheet
        // reopens on another document.
        QPushButton& button = QString::fromUtf8(c.button).startsWith("Privacy") ? page.privacyButton() : page.termsButton();
        EXPECT_EQ(button.text(), QString::fromUtf8(c.button));
        button.click();
        // Read straight after the click with no event processing between, so the click itself must
        // create and show the sheet.
        LegalSheet& sheet = *page.legalSheet();
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet.legalPage(), QString::fromUtf8(c.title));
        EXPECT_EQ(sheet.title(), QString::fromUtf8(c.title));
        // An empty QTextDocument already has one block. The counts match only if rendering fills
        // that one first and leaves no blank block at the end.
        EXPECT_EQ(sheet.text().document()->blockCount(), int(c.document.size()));
        EXPECT_EQ(sheet.latestAddress(), QUrl(QString::fromUtf8(c.latest)));
        // Lets queued layout and scrolling run first, so a late jump away from the top would be
        // seen.
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet.text().verticalScrollBar()->value(), 0) << "opens at the first line";

        // Sent directly to the sheet, so the result does not depend on which widget has the
        // keyboard focus.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&sheet, &escape);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(sheet.legalPage(), std::nullopt);
    }
}

TEST(LegalSheet, WithoutAPageShowsTheTermsUnderLegal)
{
    std::vector<QUrl> opened;
    LegalSheet sheet([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    // Only the title falls back to a neutral word; the text and the address are those of the
    // terms.
    EXPECT_EQ(sheet.title(), QStringLiteral("Legal"));
    EXPECT_EQ(sheet.text().document()->blockCount(), int(LegalDocuments::terms().size()));
    EXPECT_EQ(sheet.text().document()->firstBlock().text(), LegalDocuments::terms().front().text);
    EXPECT_EQ(sheet.latestAddress(), QUrl(QStringLiteral("https://pellmoor-calendar.example/terms/")));
    QPushButton* latest = nullptr;
    for (QPushButton* button : sheet.findChildren<QPushButton*>())
        if (button->text().startsWith(QStringLiteral("Read latest on ")))
            latest = button;
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->text(), QStringLiteral("Read latest on pellmoor-calendar.example ↗"));
    latest->click();
    EXPECT_EQ(opened, (std::vector{QUrl(QStringLiteral("https://pellmoor-calendar.example/terms/"))}));

    // The text can be selected and copied.
    sheet.text().selectAll();
    sheet.text().copy();
    EXPECT_TRUE(QApplication::clipboard()->text().contains(LegalDocuments::terms().front().text));
}

TEST(LegalSheet, RendersBlocksWithTheirKindsAndInlineMarkdown)
{
    // The last entry puts in one paragraph what must not become a link or a new block: http and
    // file addresses, raw tags and a newline. Four entries must give four blocks; a newline taken
    // as a paragraph break would give five.
    const std::vector<LegalDocuments::Block> blocks{
        {"h1", "Know what connects where."},
        {"h2", "Your choices"},
        {"li", "Write to [us](mailto:privacy@example.org) or see the [help](https://example.org/help)."},
        {"p", "**Bold** and *soft* with `code`, [plain web](http://example.org), [a file](file:///etc/passwd) "
              "and <b>tags</b>.\nSecond line."},
    };
    QTextDocument document;
    LegalSheet::render(document, blocks);
    ASSERT_EQ(document.blockCount(), 4);

    const QTextBlock h1 = document.findBlockByNumber(0);
    const QTextBlock h2 = document.findBlockByNumber(1);
    const QTextBlock li = document.findBlockByNumber(2);
    const QTextBlock p = document.findBlockByNumber(3);
    EXPECT_EQ(h1.begin().fragment().charFormat().fontWeight(), QFont::Normal);
    EXPECT_GT(h1.begin().fragment().charFormat().fontPointSize(), h2.begin().fragment().charFormat().fontPointSize());
    EXPECT_EQ(h2.begin().fragment().charFormat().fontWeight(), QFont::DemiBold);
    EXPECT_TRUE(li.text().startsWith(QStringLiteral("• Write to us or see the help")));
    EXPECT_EQ(legalBlockLinks(li),
        (QStringList{QStringLiteral("mailto:privacy@example.org"), QStringLiteral("https://example.org/help")}));

    EXPECT_TRUE(legalBlockLinks(p).isEmpty()) << "only https and mailto are links";
    EXPECT_EQ(p.text(), QStringLiteral("Bold and soft with code, plain web, a file and <b>tags</b>.")
            + QChar(QChar::LineSeparator) + QStringLiteral("Second line."))
        << "HTML stays text; a line break stays in its block";
    // The first fragment ends where the bold format ends, so this shows both that the asterisks
    // are gone and that the weight does not spread to the following words.
    EXPECT_EQ(p.begin().fragment().text(), QStringLiteral("Bold"));
    EXPECT_EQ(p.begin().fragment().charFormat().fontWeight(), QFont::Bold);
}

TEST(LegalSheet, LinksOpenOnlyForHttpsAndMail)
{
    std::vector<QUrl> opened;
    LegalSheet sheet([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    // Emitting the signal by hand skips rendering, so the click handler's own check is tested
    // apart from the renderer's. The last address has an accepted scheme but no host; two of the
    // six get through, in order.
    for (const char* address : {"https://example.org/a", "mailto:a@example.org", "http://example.org", "file:///etc",
             "javascript:alert(1)", "https:nohost"})
        Q_EMIT sheet.text().anchorClicked(QUrl(QString::fromUtf8(address)));
    EXPECT_EQ(opened,
        (std::vector{QUrl(QStringLiteral("https://example.org/a")), QUrl(QStringLiteral("mailto:a@example.org"))}));
}

TEST(LegalSheet, ThePrivacyNoticeHasItsBulletsHeadingsAndLinks)
{
    QTextDocument document;
    LegalSheet::render(document, LegalDocuments::privacy());
    int links = 0;
    for (int i = 0; i < document.blockCount(); ++i) {
        // Rendered block i is compared with source block i, which relies on render making exactly
        // one block per entry.
        const LegalDocuments::Block& source = LegalDocuments::privacy()[std::size_t(i)];
        const QTextBlock block = document.findBlockByNumber(i);
        SCOPED_TRACE(source.text.toStdString());
        // An equality, so it fails for a list item without a bullet and for a bullet on anything
        // else.
        EXPECT_EQ(block.text().startsWith(QStringLiteral("• ")), source.kind == QLatin1String("li"));
        EXPECT_FALSE(block.text().contains(QStringLiteral("**"))) << "strong spans are read";
        links += int(legalBlockLinks(block).size());
    }
    EXPECT_GE(links, 2) << "a mail address and web addresses";
}
