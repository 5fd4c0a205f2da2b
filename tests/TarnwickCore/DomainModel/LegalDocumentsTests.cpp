#include "DomainModel/LegalDocuments.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tarnwick;
using LegalDocuments::Block;

namespace {

QStringList headings(const std::vector<Block>& document)
{
    QStringList out;
    for (const auto& block : document) {
        if (block.kind == "h2")
            out << block.text;
    }
    return out;
}

QString kinds(const std::vector<Block>& document)
{
    QStringList out;
    for (const auto& block : document)
        out << block.kind;
    return out.join(' ');
}

} // namespace

TEST(LegalDocuments, PrivacyNoticeHasItsSections)
{
    const auto& privacy = LegalDocuments::privacy();
    ASSERT_EQ(privacy.size(), 45u);
    EXPECT_EQ(privacy[0], (Block{"p", QString::fromUtf8("Privacy \xc2\xb7 updated 6 November 2026")}));
    EXPECT_EQ(privacy[1], (Block{"h1", "Know what connects where."}));
    EXPECT_EQ(kinds(privacy),
        "p h1 p h2 p h2 p h2 p p p h2 p p p p h2 p h2 p p h2 p p p h2 p p p h2 li li li li h2 p p p h2 p h2 p p h2 p");
    const auto sections = headings(privacy);
    ASSERT_EQ(sections.size(), 13);
    for (const auto& [index, heading] : std::vector<std::pair<int, QString>>{
             {0, "Publisher and contact"}, {1, "This website"}, {2, "Optional website analytics"},
             {3, "App usage statistics and diagnostics"}, {4, "Read-only calendar access"},
             {5, "Optional Google connection"}, {7, "Who receives Google user data"},
             {8, "How Google and other sensitive data are protected"}, {9, "Local storage and retention"},
             {10, "Google data commitments"}, {11, "Updates, links and support"}, {12, "Your choices and changes"}})
        EXPECT_EQ(sections[index], heading);

    bool pausesSharing = false;
    for (const auto& block : privacy)
        pausesSharing |= block.text.contains("If your saved settings cannot be read, sharing is paused");
    EXPECT_TRUE(pausesSharing);
}

TEST(LegalDocuments, TermsHaveTheirSections)
{
    const auto& terms = LegalDocuments::terms();
    ASSERT_EQ(terms.size(), 13u);
    EXPECT_EQ(terms[0].text, QString::fromUtf8("Beta terms \xc2\xb7 updated 5 November 2026"));
    EXPECT_EQ(terms[1], (Block{"h1", "A small app. A few clear terms."}));
    EXPECT_EQ(kinds(terms), "p h1 p h2 p h2 p h2 p h2 p h2 p");
    const auto sections = headings(terms);
    EXPECT_EQ(sections[0], "Using the beta");
    EXPECT_EQ(sections[2], "Beta limitations");
    EXPECT_EQ(sections[3], "Calendars and updates");
    EXPECT_EQ(sections[4], "Privacy and support");
}

TEST(LegalDocuments, LinksAreWellFormedAndNothingNamesAnotherPlatform)
{
    static const QRegularExpression link(QStringLiteral(R"(\[([^\]]+)\]\(([^)\s]+)\))"));
    static const QRegularExpression foreign(QStringLiteral(R"(\bMacs?\b|macOS|Keychain|Apple silicon|\{\w+\})"));
    for (const auto* document : {&LegalDocuments::privacy(), &LegalDocuments::terms()}) {
        for (const auto& block : *document) {
            EXPECT_FALSE(foreign.match(block.text).hasMatch()) << block.text.toStdString();
            EXPECT_EQ(block.text.count(u'['), block.text.count(u']')) << block.text.toStdString();
            for (auto it = link.globalMatch(block.text); it.hasNext();) {
                const auto target = it.next().captured(2);
                EXPECT_TRUE(target.startsWith("https://") || target.startsWith("mailto:")) << target.toStdString();
            }
        }
    }
}
