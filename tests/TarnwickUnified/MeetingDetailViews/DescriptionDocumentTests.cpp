#include "MeetingDetailViews/DescriptionDocument.h"
#include "MeetingDetailViews/MeetingDescription.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFont>
#include <QObject>
#include <QTemporaryFile>
#include <QTextBlock>

#include <vector>

namespace tarnwick {
namespace {

using namespace Qt::StringLiterals;

TEST(DescriptionDocument, LoadsNoResourceThatMarkupNames)
{
    QTemporaryFile secret;
    ASSERT_TRUE(secret.open());
    secret.write("secret");
    secret.flush();
    const QUrl local = QUrl::fromLocalFile(secret.fileName());

    // A plain text document reads a local file named as an image: the fault
    // this document exists to prevent.
    QTextDocument plain;
    ASSERT_TRUE(plain.resource(QTextDocument::ImageResource, local).isValid());

    DescriptionDocument document;
    for (int type : {int(QTextDocument::ImageResource), int(QTextDocument::StyleSheetResource),
                     int(QTextDocument::HtmlResource), int(QTextDocument::MarkdownResource)}) {
        EXPECT_FALSE(document.resource(type, local).isValid()) << type;
        EXPECT_FALSE(document.resource(type, QUrl(u"file:///etc/passwd"_s)).isValid()) << type;
    }
}

TEST(DescriptionDocument, ShowsAnImageInvitationAsTextOnly)
{
    DescriptionDocument document;
    document.setStyledText(MeetingDescription::render(
        u"<p>Look <img src=\"file:///etc/passwd\"> here</p><link rel=stylesheet href=\"file:///etc/passwd\">"_s,
        true));
    EXPECT_EQ(document.toPlainText(), u"Look here"_s);
    EXPECT_FALSE(document.toPlainText().contains(QChar::ObjectReplacementCharacter));
    EXPECT_FALSE(document.resource(QTextDocument::ImageResource, QUrl(u"file:///etc/passwd"_s)).isValid());
}

TEST(DescriptionDocument, RunsKeepTheirOrderAndLineBreaks)
{
    DescriptionDocument document;
    document.setStyledText(MeetingDescription::render(u"<p>One</p><p><b>Two</b></p>"_s, true));
    EXPECT_EQ(document.toPlainText(), u"One\n\nTwo"_s);
    EXPECT_EQ(document.blockCount(), 3);
    const QTextBlock last = document.lastBlock();
    EXPECT_EQ(last.begin().fragment().charFormat().fontWeight(), QFont::Bold);
}

TEST(DescriptionDocument, MapsRunAttributesToCharacterFormats)
{
    const QUrl link(u"https://example.com/a?b=1&c=2"_s);
    const auto format = DescriptionDocument::charFormat(StyledRun{
        .text = u"x"_s,
        .intent = InlinePresentationIntent::stronglyEmphasized | InlinePresentationIntent::emphasized |
                  InlinePresentationIntent::strikethrough | InlinePresentationIntent::code,
        .underline = true,
        .link = link,
    });
    EXPECT_EQ(format.fontWeight(), QFont::Bold);
    EXPECT_TRUE(format.fontItalic());
    EXPECT_TRUE(format.fontStrikeOut());
    EXPECT_TRUE(format.fontFixedPitch());
    EXPECT_EQ(format.underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_TRUE(format.isAnchor());
    EXPECT_EQ(QUrl(format.anchorHref()), link);

    const auto plain = DescriptionDocument::charFormat(StyledRun{.text = u"x"_s});
    EXPECT_NE(plain.fontWeight(), QFont::Bold);
    EXPECT_FALSE(plain.fontItalic());
    EXPECT_FALSE(plain.fontUnderline());
    EXPECT_FALSE(plain.isAnchor());
}

// Stands in for the desktop's handlers, so no browser starts.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.push_back(url); }
};

TEST(DescriptionDocument, OpensOnlySafeHttpsLinks)
{
    OpenedLinks opened;
    const QString schemes[] = {u"https"_s, u"http"_s, u"file"_s, u"mailto"_s, u"javascript"_s, u"ftp"_s};
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &opened, "open");

    const QUrl refused[] = {
        QUrl(u"http://example.com/"_s),         QUrl(u"file:///etc/passwd"_s),
        QUrl(u"mailto:a@example.com"_s),        QUrl(u"javascript:alert(1)"_s),
        QUrl(u"https://u:p@example.com/"_s),    QUrl(u"https://example.com:8443/"_s),
        QUrl(u"ftp://example.com/"_s),          QUrl(u"/relative"_s),
    };
    for (const QUrl& url : refused)
        EXPECT_FALSE(DescriptionDocument::openLink(url)) << url.toString().toStdString();
    EXPECT_TRUE(opened.urls.empty());

    const QUrl safe(u"https://example.com/x?a=1&b=2"_s);
    EXPECT_TRUE(DescriptionDocument::openLink(safe));
    EXPECT_EQ(opened.urls, std::vector<QUrl>{safe});

    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

} // namespace
} // namespace tarnwick

#include "DescriptionDocumentTests.moc"
