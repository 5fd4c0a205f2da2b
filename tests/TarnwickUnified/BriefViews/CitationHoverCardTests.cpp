/*
 * Checks what a hover card for a cited source derives from that source: the service label, date
 * text, note, link button and mark, and then the pixels it paints. Two helpers build the sources,
 * and tables of cases run them through the label function and the card's constructor. The URL
 * decides first: where its link is accepted, the host gives the label and the button; otherwise
 * the source's own service gives the label, there is no button and the note says that the link is
 * unavailable.
 */
#include "BriefViews/BriefDateText.h"
#include "BriefViews/CitationHoverCard.h"

#include <QAbstractButton>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using CardSource = MeetingBriefReaderDocument::Source;

// An empty URL becomes an absent link, not an empty QUrl, which lets the cases write "" for a
// source without one.
CardSource cardSource(const QString& url, std::optional<QString> service = std::nullopt)
{
    return CardSource{.id = QStringLiteral("s1"), .scopeID = QStringLiteral("scope"), .title = QStringLiteral("Launch thread"),
                      .originalURL = url.isEmpty() ? std::nullopt : std::optional(QUrl(url)), .service = std::move(service)};
}

// Takes the source by value and hands the changed copy back, so that a case can wrap cardSource()
// in a single expression.
CardSource cardWithDates(CardSource source, std::optional<Instant> updatedAt, std::optional<QString> dateLabel)
{
    source.updatedAt = updatedAt;
    source.dateLabel = std::move(dateLabel);
    return source;
}

} // namespace

TEST(CitationHoverCard, ServiceLabelComesFromTheHostOfASafeLink)
{
    const struct Case {
        QString url;
        // Counts only when the URL gives no host to go by: "Confluence" loses to wiki.example.com,
        // while "Granola" is used for the link with port 8443.
        std::optional<QString> service;
        QString label;
    } cases[] = {
        {"https://ACME-TEAM.SLACK.COM/archives/C1", std::nullopt, "Slack"},
        {"https://slack.com/archives/C1", std::nullopt, "Slack"},
        {"https://notslack.com/a", std::nullopt, "notslack.com"},
        // A look-alike of a service's host (a Cyrillic "а") takes neither its name nor its look.
        {"https://app.sl\u0430ck.com/archives/C1", std::nullopt, "app.xn--slck-63d.com"},
        {"https://sl\u0430ck.com/archives/C1", std::nullopt, "xn--slck-63d.com"},
        {"https://notes.granola.ai/n/1", std::nullopt, "Granola"},
        {"https://docs.google.com/document/d/1", std::nullopt, "Google Drive"},
        {"https://drive.google.com/file/d/1", std::nullopt, "Google Drive"},
        {"https://eu.docs.google.com/document/d/1", std::nullopt, "eu.docs.google.com"},
        {"https://www.notion.so/page", std::nullopt, "Notion"},
        {"https://acme.notion.site/page", std::nullopt, "Notion"},
        {"https://Wiki.Example.COM/page", "Confluence", "wiki.example.com"},
        // No safe link: the source's own service, else "Source".
        {"https://team.slack.com:8443/archives/C1", std::nullopt, "Source"},
        {"https://team.slack.com:8443/archives/C1", "Granola", "Granola"},
        {"http://team.slack.com/archives/C1", std::nullopt, "Source"},
        {"https://someone@team.slack.com/archives/C1", std::nullopt, "Source"},
        {"", "Slack", "Slack"},
        {"", std::nullopt, "Source"},
    };
    // Hosts are matched by whole labels, whatever their case: notslack.com is not a subdomain of
    // slack.com, and eu.docs.google.com is not docs.google.com. Comparing std::string makes a
    // failure print as readable text.
    for (const Case& c : cases)
        EXPECT_EQ(sourceServiceLabel(cardSource(c.url, c.service)).toStdString(), c.label.toStdString()) << c.url.toStdString();
}

TEST(CitationHoverCard, OffersALinkOnlyForASafeSourceAndFallsBackForTheDate)
{
    const Instant updated = Instant::fromUnixSeconds(1'750'000'000);
    const struct Case {
        const char* name;
        CardSource source;
        // Does not depend on a link: a source without a URL still gets the mark from its service,
        // whereas the link with port 8443 and no service gets none.
        bool slackMark;
        // updatedAt wins over dateLabel, which is why the first case calls its label "ignored";
        // with neither the card reads "Date unavailable".
        QString date;
        std::optional<QString> link; // the button's text; absent: no button
        QString note;
    } cases[] = {
        {"slack subdomain", cardWithDates(cardSource("https://ACME.slack.com/archives/C1"), updated, "ignored"), true,
         BriefDateText::date(updated), "Open in Slack", "Opens externally in your browser or app"},
        {"slack without a link", cardWithDates(cardSource("", "Slack"), std::nullopt, "Last week"), true, "Last week", std::nullopt,
         "Source link unavailable"},
        {"unknown host", cardSource("https://Wiki.Example.com/p"), false, "Date unavailable", "Open in wiki.example.com",
         "Opens externally in your browser or app"},
        {"a look-alike of Slack's host", cardSource("https://app.sl\u0430ck.com/archives/C1"), false, "Date unavailable",
         "Open in app.xn--slck-63d.com", "Opens externally in your browser or app"},
        {"port 8443", cardSource("https://acme.slack.com:8443/archives/C1"), false, "Date unavailable", std::nullopt,
         "Source link unavailable"},
    };
    for (const Case& c : cases) {
        const CitationHoverCard card(c.source);
        EXPECT_EQ(card.showsSlackMark(), c.slackMark) << c.name;
        EXPECT_EQ(card.dateText().toStdString(), c.date.toStdString()) << c.name;
        EXPECT_EQ(card.note().toStdString(), c.note.toStdString()) << c.name;
        // Stops the test here on a mismatch, since the lines below would otherwise call through a
        // null button.
        ASSERT_EQ(card.linkButton() != nullptr, c.link.has_value()) << c.name;
        if (c.link) {
            EXPECT_EQ(card.linkButton()->accessibleName().toStdString(), c.link->toStdString()) << c.name;
            EXPECT_EQ(card.linkButton()->focusPolicy(), Qt::NoFocus) << c.name;
        }
    }
}

TEST(CitationHoverCard, LinkOpensTheSourceAndLongTitlesStopAfterTwoLines)
{
    CardSource source = cardSource("https://team.slack.com/archives/C1");
    source.title = QStringLiteral("Quarterly planning notes with every decision the group took about the launch, the budget "
                                  "and the hiring plan, and who owns each follow-up");
    CitationHoverCard card(source);
    int opened = 0;
    QObject::connect(&card, &CitationHoverCard::openRequested, [&] { ++opened; });
    card.linkButton()->click();
    EXPECT_EQ(opened, 1);
    // The title is too long for two lines, so the second is cut with an ellipsis; the size has to
    // hold before at(1) is read.
    ASSERT_EQ(card.titleLines().size(), 2);
    EXPECT_TRUE(card.titleLines().at(1).endsWith(u'…'));
    EXPECT_EQ(CitationHoverCard(cardSource("")).titleLines(), QStringList{"Launch thread"});
}

TEST(CitationHoverCard, SlackMarkKeepsToTheSquareOfItsGrid)
{
    // One cell of a 24-cell grid over a 16-point square: 16 / 24 = 2/3. The mark spans 22 cells
    // from cell 1, so its bounds start at 0.67 and are 14.67 wide.
    const double unit = 2.0 / 3.0;
    const struct Case {
        QRectF rect;
        QRectF bounds;
    } cases[] = {
        {QRectF(0, 0, 16, 16), QRectF(unit, unit, 22 * unit, 22 * unit)},
        // Not centred: a wide rectangle keeps the mark in its left square.
        {QRectF(10, 5, 32, 16), QRectF(10 + unit, 5 + unit, 22 * unit, 22 * unit)},
    };
    for (const Case& c : cases) {
        const QPainterPath mark = slackSourceMark(c.rect);
        const QRectF bounds = mark.boundingRect();
        EXPECT_NEAR(bounds.left(), c.bounds.left(), 1e-9);
        EXPECT_NEAR(bounds.top(), c.bounds.top(), 1e-9);
        EXPECT_NEAR(bounds.width(), c.bounds.width(), 1e-9);
        EXPECT_NEAR(bounds.height(), c.bounds.height(), 1e-9);
        EXPECT_EQ(mark.fillRule(), Qt::WindingFill);
        EXPECT_EQ(mark.toSubpathPolygons().size(), 8);
    }
}

TEST(CitationHoverCard, RendersDarkWithItsMarkTitleAndLink)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // render() paints the widget and its children straight into the image, so the card is never
    // shown. The magenta fill marks what it leaves unpainted.
    const auto render = [&](CitationHoverCard& card, const QString& name) {
        QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::magenta);
        card.render(&image);
        image.save(folder.filePath(name));
        return image;
    };
    const auto count = [](const QImage& image, const QRect& area, auto&& test) {
        int found = 0;
        // QRect's bottom() and right() are the last row and column inside, hence <= in both loops.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                found += test(image.pixel(x, y)) ? 1 : 0;
        return found;
    };
    const auto dark = [](QRgb p) { return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60; };
    const auto light = [](QRgb p) { return qGray(p) > 90; };
    const auto white = [](QRgb p) { return qGray(p) > 200; };
    const auto blue = [](QRgb p) { return qBlue(p) > 170 && qRed(p) < 120; };

    CitationHoverCard linked(cardSource("https://team.slack.com/archives/C1"));
    const QImage image = render(linked, "linked.png");
    EXPECT_EQ(image.size(), QSize(286, 132));
    EXPECT_TRUE(dark(image.pixel(4, 4)));
    EXPECT_TRUE(dark(image.pixel(280, 126)));
    EXPECT_EQ(count(image, image.rect(), [](QRgb p) { return p == QColor(Qt::magenta).rgba(); }), 0) << "every pixel painted";
    // The areas for the mark, title and note are fixed places in the 286 by 132 card. The
    // thresholds ask for some ink only, which leaves room for fonts that draw differently.
    EXPECT_GT(count(image, QRect(12, 12, 16, 16), light), 20) << "the mark";
    EXPECT_GT(count(image, QRect(12, 36, 200, 18), white), 20) << "the title";
    EXPECT_GT(count(image, linked.linkButton()->geometry(), blue), 20) << "the link";

    CitationHoverCard unlinked(cardSource("", "Notes"));
    const QImage plain = render(unlinked, "unlinked.png");
    EXPECT_GT(count(plain, QRect(12, 12, 16, 16), light), 10) << "the document symbol";
    EXPECT_EQ(count(plain, plain.rect(), blue), 0) << "no link";
    EXPECT_GT(count(plain, QRect(12, 60, 200, 20), light), 20) << "the note in place of the link";
}
