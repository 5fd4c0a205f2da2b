#include "MeetingJoin/ConferencePresentation.h"

#include "TestSupport/Links.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::meetLink;
using tarnwick::testing::webLink;

namespace {

Event meeting(std::vector<WebLink> links, std::optional<QString> detail = std::nullopt)
{
    return Event{.id = "e1", .title = "Sync", .links = std::move(links), .detail = std::move(detail),
        .attachments = std::vector<EventAttachment>{}};
}

} // namespace

TEST(ConferencePresentation, Reminders)
{
    EXPECT_EQ(ConferencePresentation::reminder(0), "At start");
    EXPECT_EQ(ConferencePresentation::reminder(1), "1 minute before");
    EXPECT_EQ(ConferencePresentation::reminder(2), "2 minutes before");
    EXPECT_EQ(ConferencePresentation::reminder(-1), "-1 minutes before");
}

TEST(ConferencePresentation, ProviderNameFollowsTheFirstLink)
{
    struct Case {
        std::vector<WebLink> links;
        bool demo;
        bool demoJoinable;
        const char* name;
    } cases[] = {
        {{meetLink, webLink("https://zoom.us/j/1")}, false, false, "Google Meet"},
        {{webLink("https://acme.zoom.us/j/1")}, false, false, "Zoom"},
        {{webLink("https://teams.microsoft.com/l/x")}, false, false, "Teams"},
        {{webLink("https://acme.webex.com/meet/x")}, false, false, "Webex"},
        {{}, true, true, "Google Meet"},
        {{}, true, false, "conference"},
        {{}, false, true, "conference"},
        {{webLink("https:/j/1")}, true, true, "Google Meet"},
    };
    for (const auto& c : cases) {
        Event event = meeting(c.links);
        event.demoJoinable = c.demoJoinable;
        EXPECT_EQ(ConferencePresentation::providerName(event, c.demo), c.name) << c.name;
    }
}

TEST(ConferencePresentation, LinkLabel)
{
    EXPECT_EQ(ConferencePresentation::linkLabel(webLink("https://zoom.us/j/123?pwd=x")), "zoom.us/j/123");
    EXPECT_EQ(ConferencePresentation::linkLabel(webLink("https://Acme.Zoom.us:443/j/123")), "Acme.Zoom.us/j/123");
    EXPECT_EQ(ConferencePresentation::linkLabel(webLink("https:/j/123")), "conference/j/123");
    EXPECT_EQ(ConferencePresentation::linkLabel(webLink("https://z\u043E\u043Em.us/j/123")), "xn--zm-fmca.us/j/123");
}

TEST(ConferencePresentation, NotesDropInvitationBoilerplate)
{
    struct Case {
        const char* detail;
        std::optional<QString> notes;
        std::optional<QString> preview;
    } cases[] = {
        {"Join with Google Meet: https://meet.google.com/abc-defg-hij\n"
         "Or dial: (US) +1 555-0100 PIN: 123\n"
         "More phone numbers: https://tel.meet/abc\n"
         "Learn more about Meet at: https://support.google.com/a/users/answer/9282720\n"
         "https://support.google.com/meet/?hl=en\n"
         "Please do not edit this section.\n"
         "-::~:~::~:~:~::~:~::-\n"
         "https://meet.google.com/abc-defg-hij\n",
            QString(), std::nullopt},
        {"  Agenda\n\n- item one\n────\n7\n  ", "Agenda\n\n- item one\n7", "Agenda\n- item one\n7"},
        {"Video call link: x\n\tjoin with google meet: kept\n", "join with google meet: kept", "join with google meet: kept"},
        {"Notes\r\nMore", "Notes\n\nMore", "Notes\nMore"},
        {"one\ntwo\n\nthree\nfour\nfive", "one\ntwo\n\nthree\nfour\nfive", "one\ntwo\nthree"},
    };
    for (const auto& c : cases) {
        const Event event = meeting({meetLink}, QString::fromUtf8(c.detail));
        EXPECT_EQ(ConferencePresentation::notes(event), c.notes) << c.detail;
        EXPECT_EQ(ConferencePresentation::notesPreview(event), c.preview) << c.detail;
    }
    EXPECT_EQ(ConferencePresentation::notes(meeting({meetLink})), std::nullopt);
    EXPECT_EQ(ConferencePresentation::notesPreview(meeting({meetLink})), std::nullopt);
}

TEST(ConferencePresentation, NotesDropTheConferenceLinkAsItIsWritten)
{
    const Event event = meeting({webLink("https://Meet.Google.com/abc-defg-hij")},
        "Agenda\nhttps://Meet.Google.com/abc-defg-hij\nhttps://meet.google.com/abc-defg-hij");
    EXPECT_EQ(ConferencePresentation::notes(event), "Agenda\nhttps://meet.google.com/abc-defg-hij");
}

TEST(ConferencePresentation, PreviewIsCutTo240Characters)
{
    const Event event = meeting({}, QString(300, u'x'));
    EXPECT_EQ(ConferencePresentation::notesPreview(event), QString(240, u'x'));
}
