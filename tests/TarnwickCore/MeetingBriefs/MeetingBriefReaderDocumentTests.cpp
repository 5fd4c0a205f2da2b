#include "MeetingBriefs/MeetingBriefReaderDocument.h"

#include "Support/Json.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using Document = MeetingBriefReaderDocument;
using Participation = Document::Participation;

Document::Item citing(QStringList sourceIDs)
{
    return {.id = QStringLiteral("item"), .body = QStringLiteral("text"), .sourceIDs = std::move(sourceIDs)};
}

Document::Source readerSource(QString id, QString title = QStringLiteral("Thread"))
{
    return {.id = std::move(id), .scopeID = QStringLiteral("scope"), .title = std::move(title)};
}

Document documentCiting(std::vector<Document::Item> items, std::vector<Document::Source> sources)
{
    return {.scopeID = QStringLiteral("scope"),
        .sections = {{.id = QStringLiteral("s"), .items = std::move(items)}},
        .sources = std::move(sources)};
}

QStringList ids(const std::vector<Document::Source>& sources)
{
    QStringList result;
    for (const auto& source : sources)
        result.append(source.id);
    return result;
}

QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("word"));
    return list.join(u' ');
}

Instant utcInstant(int year, int month, int day, int hour, int minute)
{
    return Instant::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC));
}

} // namespace

TEST(MeetingBriefReaderDocument, ParticipationIsItsRawTextWithATitle)
{
    EXPECT_EQ(allCases<Participation>(),
        (std::vector{Participation::unknown, Participation::listener, Participation::contributor, Participation::owner}));
    const QStringList titles{"Not specified", "Listening", "Contributing", "Leading"};
    const QStringList raws{"unknown", "listener", "contributor", "owner"};
    for (const Participation participation : allCases<Participation>()) {
        EXPECT_EQ(enumTitle(participation), titles[qsizetype(participation)]);
        EXPECT_EQ(rawText(participation), raws[qsizetype(participation)]);
        EXPECT_EQ(*json::decode<Participation>(*json::encode(participation)), participation);
    }
    EXPECT_EQ(enumFromRaw<Participation>("owner"), Participation::owner);
    EXPECT_EQ(enumFromRaw<Participation>("Owner"), std::nullopt);
    EXPECT_EQ(enumFromRaw<Document::Annotation>("suggestion"), Document::Annotation::suggestion);
    EXPECT_EQ(enumFromRaw<Document::Annotation>("Calendar"), std::nullopt);
}

TEST(MeetingBriefReaderDocument, FailedStatusesDifferByTheirMessage)
{
    EXPECT_EQ(Document::Status::failed("Offline"), Document::Status::failed("Offline"));
    EXPECT_NE(Document::Status::failed("Offline"), Document::Status::failed("Timed out"));
    EXPECT_NE(Document::Status::failed("Offline"), Document::Status());
    EXPECT_EQ(Document::Status(), Document::Status::Kind::ready);
    EXPECT_NE(Document::Status(Document::Status::Kind::stale), Document::Status::Kind::loading);
}

TEST(MeetingBriefReaderDocument, IndentationIsClampedToFourLevels)
{
    const struct {
        qint64 given;
        qint64 kept;
    } cases[] = {{-3, 0}, {0, 0}, {2, 2}, {4, 4}, {9, 4}, {std::numeric_limits<qint64>::min(), 0}};
    for (const auto& c : cases) {
        Document::Item item{.indentation = c.given};
        EXPECT_EQ(qint64(item.indentation), c.kept) << c.given;
        item.indentation = c.given;
        EXPECT_EQ(qint64(item.indentation), c.kept) << c.given;
    }
}

TEST(MeetingBriefReaderDocument, VisibleSourcesFollowTheFirstCitationEachOnce)
{
    const auto document = documentCiting(
        {citing({"b", "a", "b"}), citing({"a", "c", "missing"}), citing({"other-scope", "blank-title", "c"})},
        {readerSource("a"), readerSource("b"), readerSource("c"), readerSource("never-cited"),
            {.id = "other-scope", .scopeID = "scope-2", .title = "Thread"}, readerSource("blank-title", " \n\t")});
    EXPECT_EQ(ids(document.visibleSources()), (QStringList{"b", "a", "c"}));

    EXPECT_TRUE(Document{}.visibleSources().empty());
    EXPECT_TRUE(Document{}.sourceServices().isEmpty());
    EXPECT_TRUE(documentCiting({citing({"a"})}, {readerSource(" ")}).visibleSources().empty());
}

TEST(MeetingBriefReaderDocument, AnIdNamingTwoDifferentSourcesShowsNothing)
{
    auto excerpted = readerSource("a");
    excerpted.excerpt = QStringLiteral("only here");
    const auto twoSources = documentCiting({citing({"a", "b"})},
        {readerSource("a"), excerpted, readerSource("b"), readerSource("b"), readerSource("b")});
    EXPECT_EQ(ids(twoSources.visibleSources()), QStringList{"b"});

    // A copy in another scope is not a candidate and so makes nothing ambiguous.
    auto elsewhere = excerpted;
    elsewhere.scopeID = QStringLiteral("scope-2");
    EXPECT_EQ(ids(documentCiting({citing({"a"})}, {readerSource("a"), elsewhere}).visibleSources()), QStringList{"a"});
}

TEST(MeetingBriefReaderDocument, OnlySafeHttpsLinksStayWithAVisibleSource)
{
    const struct {
        const char* link;
        bool kept;
    } cases[] = {
        {"https://example.slack.com/archives/C1/p1", true},
        {"HTTPS://example.slack.com/archives/C1/p1", true},
        {"https://example.slack.com:443/archives", true},
        {"http://example.slack.com/archives/C1/p1", false},
        {"https://example.slack.com:8443/archives", false},
        {"ftp://example.com/file", false},
        {"https:///path-without-host", false},
        {"https://user@example.com/a", false},
        {"https://user:secret@example.com/a", false},
        {"example.com/no-scheme", false},
    };
    for (const auto& c : cases) {
        auto source = readerSource("a");
        source.originalURL = QUrl(QString::fromUtf8(c.link));
        const auto visible = documentCiting({citing({"a"})}, {source}).visibleSources();
        ASSERT_EQ(visible.size(), 1u) << c.link;
        EXPECT_EQ(visible[0].originalURL.has_value(), c.kept) << c.link;
        if (c.kept) {
            EXPECT_EQ(visible[0].originalURL, source.originalURL);
        }
        auto withoutLink = visible[0];
        withoutLink.originalURL.reset();
        source.originalURL.reset();
        EXPECT_EQ(withoutLink, source) << "nothing but the link changes";
    }
}

TEST(MeetingBriefReaderDocument, SourceServicesListEachServiceOnceInCitationOrder)
{
    const auto service = [](QString id, std::optional<QString> name) {
        auto source = readerSource(std::move(id));
        source.service = std::move(name);
        return source;
    };
    const auto document = documentCiting({citing({"1", "2", "3", "4", "5"})},
        {service("1", "A"), service("2", "A"), service("3", std::nullopt), service("4", "B"), service("5", "a")});
    EXPECT_EQ(document.sourceServices(), (QStringList{"A", "B", "a"}));
}

TEST(MeetingBriefReaderDocument, ReadingTimeCountsLabelsLeadsAndBodiesAt200WordsAMinute)
{
    const auto minutes = [](std::vector<Document::Item> items) {
        Document document;
        document.title = words(500);
        document.metadata = words(500);
        document.sections = {{.id = "s", .heading = words(500), .items = std::move(items)}};
        return document.readingMinutes();
    };
    EXPECT_EQ(Document{}.readingMinutes(), 1);
    EXPECT_EQ(minutes({}), 1);
    EXPECT_EQ(minutes({{.body = words(200)}}), 1);
    EXPECT_EQ(minutes({{.body = words(201)}}), 2);
    EXPECT_EQ(minutes({{.body = words(100)}, {.body = words(101)}}), 2);
    EXPECT_EQ(minutes({{.body = words(401)}}), 3);
    // Any white space separates words, line breaks and runs included.
    EXPECT_EQ(minutes({{.body = words(199) + "\n\u2028\t  last "}}), 1);
    EXPECT_EQ(minutes({{.body = words(199) + "\nlast\u3000one"}}), 2);
    // One-word label and lead and a two-word body are four words.
    EXPECT_EQ(minutes({{.label = "Ask", .lead = "Dana", .body = "two words"}, {.body = words(196)}}), 1);
    EXPECT_EQ(minutes({{.label = "Ask", .lead = "Dana", .body = "two words"}, {.body = words(197)}}), 2);
}

TEST(MeetingBriefReaderDocument, MetadataLineNamesTheDayAndTimesInTheLocaleAndZone)
{
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone newYork("America/New_York");
    const struct {
        Instant start;
        Instant end;
        QTimeZone zone;
        QLocale locale;
        QString expected;
    } cases[] = {
        {utcInstant(2024, 5, 6, 7, 30), utcInstant(2024, 5, 6, 8, 0), berlin, QLocale("de_DE"), "Mo., 6. Mai · 09:30–10:00"},
        {utcInstant(2024, 5, 6, 7, 30), utcInstant(2024, 5, 6, 8, 0), berlin, QLocale("en_GB"), "Mon, 6 May · 09:30–10:00"},
        // The day is the start's day in the zone given, not in UTC.
        {utcInstant(2024, 5, 7, 1, 30), utcInstant(2024, 5, 7, 2, 0), newYork, QLocale("en_US"), "Mon, May 6 · 9:30 PM–10:00 PM"},
        // An end on the next day shows only its time.
        {utcInstant(2024, 5, 6, 21, 0), utcInstant(2024, 5, 6, 23, 0), berlin, QLocale("de_DE"), "Mo., 6. Mai · 23:00–01:00"},
        // Never seconds, though the C locale's short form holds them.
        {utcInstant(2024, 5, 6, 7, 30), utcInstant(2024, 5, 6, 8, 0), berlin, QLocale::c(), "Mon, May 6 · 09:30–10:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Document::metadataLine(c.start, c.end, c.zone, c.locale), c.expected) << c.expected.toStdString();
}
