/*
 * Checks how a local notes file is matched to a meeting and quoted. The meeting's names, title and
 * addresses become keys, a file name is compared with those keys, and a matching file's text is
 * cut to a short excerpt under a label. Names are compared after normalisation and addresses
 * nearly as written, so the tests look closely at where the two differ.
 */
#include "MeetingBriefs/LocalNotesMatch.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

Event notesMatchMeeting(const QString& title, QList<Attendee> attendees)
{
    Event event;
    event.id = QStringLiteral("occ-notes");
    event.title = title;
    event.attendees = std::move(attendees);
    return event;
}

// Without a second argument the address stays unset, which is not the same as the empty one given
// to Alex below.
Attendee notesMatchAttendee(const QString& name, std::optional<QString> email = std::nullopt)
{
    return Attendee{.id = name, .name = name, .email = std::move(email)};
}

} // namespace

TEST(LocalNotesMatch, MatchKeysFoldCaseAndAccentsAndSplitAtEveryNonAlphanumeric)
{
    // A run of separators becomes one blank, and none is left at the ends, so text without letters
    // or digits gives an empty key. Letters outside the Latin script are kept, while the middle
    // dot between them splits like any other sign.
    struct Case {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("Jos\u00E9  O'Neil"), QStringLiteral("jose o neil")},
        {QStringLiteral("jose-o-neil"), QStringLiteral("jose o neil")},
        {QStringLiteral("\u00C9LODIE_Dupont"), QStringLiteral("elodie dupont")},
        {QStringLiteral("Q3 [plan] review"), QStringLiteral("q3 plan review")},
        {QStringLiteral("  --  "), QString()},
        {QStringLiteral("\u6771\u4EAC\u00B7sync 2"), QStringLiteral("\u6771\u4EAC sync 2")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalNotesMatch::normalizedMatchKey(c.text), c.expected) << c.text.toStdString();
}

TEST(LocalNotesMatch, FileLabelsLoseControlCharactersAndBrackets)
{
    EXPECT_EQ(LocalNotesMatch::sanitizedFileLabel(QStringLiteral("Q3 [plan] review.md")), "Q3 plan review.md");
    EXPECT_EQ(LocalNotesMatch::sanitizedFileLabel(QStringLiteral("a\nb\tc\u200Ed\u0007].md")), "abcd.md");
    // Unlike a match key, a label keeps accents, case and characters beyond the 16-bit range.
    EXPECT_EQ(LocalNotesMatch::sanitizedFileLabel(QStringLiteral("Caf\u00E9 \U0001F600.md")), QStringLiteral("Caf\u00E9 \U0001F600.md"));
}

TEST(LocalNotesMatch, KeysTakeNamesOfTwoWordsTheTitleAndTrimmedAddresses)
{
    const Event event = notesMatchMeeting(QStringLiteral("Weekly sync"),
        {notesMatchAttendee(QStringLiteral("Jane Doe"), QStringLiteral(" Jane.Doe@Example.com\n")),
            notesMatchAttendee(QStringLiteral("Alex"), QStringLiteral("")), notesMatchAttendee(QStringLiteral("O'Neil"))});
    // "O'Neil" counts as two words because the apostrophe splits it before the words are counted,
    // while "Alex" stays one and gives no key. The title needs no second word. The address is
    // trimmed and put in lower case but keeps its dot and @, and Alex's empty address is left out.
    EXPECT_EQ(LocalNotesMatch::keys(event),
        (LocalNotesMatch::Keys{.names = {QStringLiteral("jane doe"), QStringLiteral("weekly sync"), QStringLiteral("o neil")},
            .addresses = {QStringLiteral("jane.doe@example.com")}}));

    // An untitled meeting without attendees has nothing to match.
    EXPECT_EQ(LocalNotesMatch::keys(notesMatchMeeting(QStringLiteral(" - "), {})), LocalNotesMatch::Keys{});
}

TEST(LocalNotesMatch, FileNamesMatchByNormalisedNameOrExactAddress)
{
    const auto keys = LocalNotesMatch::keys(notesMatchMeeting(QStringLiteral("Standup"),
        {notesMatchAttendee(QStringLiteral("Jane Doe"), QStringLiteral("jane.doe@example.com")),
            notesMatchAttendee(QStringLiteral("Jane"))}));
    // The extension must be .md, in any case, and what precedes it must match a key as a whole:
    // "jane doe.notes" normalises to "jane doe notes", which is no key. An address isn't
    // normalised, so "jane-doe@example-com" fails although its words are the same, and a bare
    // ".md" has nothing to compare.
    struct Case {
        const char* fileName;
        bool expected;
    } cases[] = {
        {"Jane Doe.md", true},
        {"jane_doe.md", true},
        {"JANE-DOE.MD", true},
        {"jane doe.markdown", false},
        {"jane doe.md.txt", false},
        {"jane doe", false},
        {"jane.md", false},                   // a one-word name gives no key
        {"standup.md", true},                 // the title does, even of one word
        {"Jane.Doe@Example.COM.md", true},    // the address in any case
        {"jane-doe@example-com.md", false},   // but not with its separators normalised
        {" jane.doe@example.com.md", false},  // nor with a blank added
        {".md", false},
        {"jane doe.notes.md", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalNotesMatch::matches(keys, QString::fromUtf8(c.fileName)), c.expected) << c.fileName;
}

TEST(LocalNotesMatch, TheExcerptIsTheLabelLineAndWholeParagraphs)
{
    // The label loses its brackets, and the blank line between the paragraphs is kept.
    EXPECT_EQ(LocalNotesMatch::excerpt(QStringLiteral("Q3 [plan] review.md"), QStringLiteral("First.\n\nSecond.")),
        "Matched local file: Q3 plan review.md\nFirst.\n\nSecond.");

    // The label keeps its first 120 characters.
    const QString longName = QString(130, QLatin1Char('n')) + QStringLiteral(".md");
    // The cut falls inside the 130 letters, so the extension is lost as well.
    EXPECT_EQ(LocalNotesMatch::excerpt(longName, QStringLiteral("x")),
        QStringLiteral("Matched local file: ") + QString(120, QLatin1Char('n')) + QStringLiteral("\nx"));

    // A first paragraph longer than 798 characters leaves the excerpt empty.
    EXPECT_EQ(LocalNotesMatch::excerpt(QStringLiteral("a.md"), QString(799, QLatin1Char('p')) + QStringLiteral("\n\nshort")),
        "Matched local file: a.md\n");
    // The longest first paragraph that still fits. With the blank line and "more" the text would
    // come to 804 characters, so the second paragraph is left out whole, not cut.
    const QString fits = QString(798, QLatin1Char('p'));
    EXPECT_EQ(LocalNotesMatch::excerpt(QStringLiteral("a.md"), fits + QStringLiteral("\n\nmore")),
        QStringLiteral("Matched local file: a.md\n") + fits);
}
