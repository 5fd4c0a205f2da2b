/*
 * Checks how a suggested role for the user is accepted or refused on the evidence of an invitation
 * text. The input is first reduced from an event to a limited text and the user's own names and
 * addresses; a proposed role, quote and confidence are then validated against it. An accepted
 * suggestion keeps the quote, which also becomes the reason shown. Lengths count visible
 * characters and not code units, which several cases here separate on purpose.
 */
#include "MeetingBriefs/ParticipationSuggestion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarnwick;

namespace {

using Participation = MeetingBriefReaderDocument::Participation;

// Four characters plus 177 make 181, one more than a quote may have, so its first 180 characters
// give the longest accepted quote.
const QString longQuoteLine = "Ana " + QString(177, 'x'); // 181 characters

// Every quote that is meant to fail for another reason must occur in this text, or it would be
// refused just for not being found. Anastasia and axlee are near misses for the two identities:
// one continues the name, the other has a letter where the address has its dot.
ParticipationSuggestionInput suggestionInput()
{
    return ParticipationSuggestionInput{
        .occurrence = "evt",
        .scope = "scope",
        .invitation = "Agenda for the planning review.\n"
                      "Ana will present the roadmap.\n"
                      "Anastasia takes notes.\n"
                      "All attendees should read the memo.\n"
                      "Everyone is welcome to listen in.\n"
                      "Please forward to a.lee@corp.example and the team.\n"
                      "Copy axlee@corp.example too.\n"
                      "Ana: e\u0301e\u0301e\u0301\n"
            + longQuoteLine,
        .identities = {"Ana", "a.lee@corp.example"},
    };
}

} // namespace

// Covers which parts of an event reach the validation: a shortened detail text and the identities
// of attendees flagged as the current user.
TEST(ParticipationSuggestion, InputKeepsTheInvitationsFirstCharactersAndTheUsersNames)
{
    const auto me = [](QString name, std::optional<QString> email) {
        return Attendee{.name = name, .email = email, .isCurrentUser = true};
    };
    Attendee someoneElse{.name = "Cy Other", .email = "cy@corp.example"};
    Attendee notMe{.name = "Di Other", .email = "di@corp.example", .isCurrentUser = false};
    QString detail;
    // 6001 characters take 12002 code units. The expected size of 12000 is exactly 6000 whole
    // characters, so the limit counts characters and the cut does not separate a letter from its
    // accent.
    for (int i = 0; i < 6001; ++i)
        detail += "e\u0301"; // one character in two code units
    // An absent flag and a false one both leave an attendee out. Of the flagged ones, the first
    // name is trimmed, the two-letter name is dropped while its address stays, and the placeholder
    // name without an address adds nothing.
    const Event event{.id = "evt",
        .attendees = QList<Attendee>{someoneElse, me(" Ana Lee\n", "ana@corp.example"), notMe, me("Bo", "bo@x.example"),
            me("Unnamed participant", std::nullopt)},
        .detail = detail};

    const auto input = ParticipationSuggestionInput::make(event, "scope");
    EXPECT_EQ(input.occurrence, "evt");
    EXPECT_EQ(input.scope, "scope");
    EXPECT_EQ(input.invitation.size(), 12000);
    EXPECT_EQ(input.identities, (QStringList{"Ana Lee", "ana@corp.example", "bo@x.example"}));
    EXPECT_EQ(ParticipationSuggestionInput::make(Event{.id = "evt"}, "scope").invitation, "");
    // Two inputs made separately from the same event must hash alike.
    EXPECT_EQ(qHash(input), qHash(ParticipationSuggestionInput::make(event, "scope")));
}

TEST(ParticipationSuggestion, AcceptsOnlyAConfidentVerbatimQuoteThatNamesTheUser)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Confidence counts from 0.85 to 1.0 with both ends included, and NaN fails. A quote needs 8
    // to 180 characters on one line: the accented sample has five plain characters and three
    // accented ones, so 8 characters in 11 code units pass, while 7 in 9 do not. Wording addressed
    // to everyone supports a listener, but an owner must be named.
    struct Case {
        const char* what;
        const char* role;
        QString quote;
        double confidence;
        bool accepted;
    } cases[] = {
        {"owner named in the quote", "owner", "Ana will present the roadmap.", 0.9, true},
        {"the lowest confidence", "contributor", "Ana will present the roadmap.", 0.85, true},
        {"full confidence", "contributor", "Ana will present the roadmap.", 1.0, true},
        {"just below the lowest confidence", "contributor", "Ana will present the roadmap.", 0.849, false},
        {"above full confidence", "contributor", "Ana will present the roadmap.", 1.0001, false},
        {"no confidence at all", "contributor", "Ana will present the roadmap.", nan, false},
        {"unknown is no suggestion", "unknown", "Ana will present the roadmap.", 0.9, false},
        {"roles are exact", "Owner", "Ana will present the roadmap.", 0.9, false},
        {"8 characters", "owner", "Ana will", 0.9, true},
        {"7 characters", "owner", "Ana wil", 0.9, false},
        {"8 characters in 11 code units", "owner", "Ana: e\u0301e\u0301e\u0301", 0.9, true},
        {"7 characters in 9 code units", "owner", "Ana: e\u0301e\u0301", 0.9, false},
        {"180 characters", "owner", longQuoteLine.left(180), 0.9, true},
        {"181 characters", "owner", longQuoteLine, 0.9, false},
        {"two lines", "owner", "Ana will present the roadmap.\nAnastasia", 0.9, false},
        {"another letter case than the invitation's", "owner", "ana will present the roadmap.", 0.9, false},
        {"the name only begins a longer word", "owner", "Anastasia takes notes.", 0.9, false},
        {"an address matched with its dots", "contributor", "Please forward to a.lee@corp.example", 0.9, true},
        {"an address whose dot is another letter", "contributor", "Copy axlee@corp.example too.", 0.9, false},
        {"a listener among all attendees", "listener", "All attendees should read the memo.", 0.9, true},
        {"a listener among everyone", "listener", "Everyone is welcome to listen in.", 0.9, true},
        {"a listener named in the quote", "listener", "Ana will present the roadmap.", 0.9, true},
        {"everyone makes no owner", "owner", "Everyone is welcome to listen in.", 0.9, false},
        {"a listener neither named nor invited with everyone", "listener", "Agenda for the planning review.", 0.9, false},
    };
    // All rows share one input, so acceptance depends on role, quote and confidence alone.
    const auto input = suggestionInput();
    for (const auto& c : cases) {
        const auto suggestion = ParticipationSuggestion::validated(c.role, c.quote, c.confidence, input);
        EXPECT_EQ(suggestion.has_value(), c.accepted) << c.what;
        if (suggestion) {
            EXPECT_EQ(suggestion->quote, c.quote) << c.what;
        }
    }
}

TEST(ParticipationSuggestion, KeepsTheTrimmedQuoteAsWrittenAndGivesItAsTheReason)
{
    // The surrounding blanks do not occur in the invitation and the line break would count as a
    // second line, so trimming has to come before both checks.
    const auto suggestion = ParticipationSuggestion::validated("owner", "  Ana will present the roadmap.\n", 0.95, suggestionInput());
    ASSERT_TRUE(suggestion);
    EXPECT_EQ(*suggestion, (ParticipationSuggestion{.role = Participation::owner, .quote = "Ana will present the roadmap."}));
    EXPECT_EQ(suggestion->reason(), "Invitation: \u201CAna will present the roadmap.\u201D");
}

// The quote occurs in the invitation and contains spaces, so an identity of one blank would match
// it if it were searched for literally.
TEST(ParticipationSuggestion, ABlankIdentityNamesNoOne)
{
    // Only a hand-made input can hold one; the input's own rules drop it.
    auto input = suggestionInput();
    input.identities = {"", " "};
    EXPECT_EQ(ParticipationSuggestion::validated("owner", "Agenda for the planning review.", 0.9, input), std::nullopt);
}
