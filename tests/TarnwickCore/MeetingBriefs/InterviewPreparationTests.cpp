#include "MeetingBriefs/InterviewPreparation.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

const Instant now = Instant::fromDateTime(QDateTime(QDate(2025, 3, 10), QTime(12, 0), Qt::UTC));
constexpr double day = 86400;

Event interview(const QString& title, std::optional<QString> detail = std::nullopt)
{
    return Event{.id = QStringLiteral("meeting"), .title = title, .start = now + day, .end = now + day + 3600, .detail = std::move(detail)};
}

Event pastInterview(const QString& id, double daysAgo, const QString& detail)
{
    return Event{.id = id,
                 .title = QStringLiteral("Interview"),
                 .start = now - daysAgo * day,
                 .end = now - daysAgo * day + 3600,
                 .detail = detail};
}

// A question line of exactly `length` characters.
QString question(qsizetype length)
{
    return QString(length - 1, QLatin1Char('q')) + QLatin1Char('?');
}

} // namespace

TEST(InterviewPreparation, SelectorsComeFromLabelLinesElseFromOneTitleKeyword)
{
    struct Case {
        const char* title;
        const char* detail;
        std::optional<QString> role;
        std::optional<QString> level;
        std::optional<QString> stage;
    } cases[] = {
        {"Senior Software Engineer Interview", nullptr, "Software Engineer", "Senior", std::nullopt},
        {"Senior / Principal Engineer", nullptr, std::nullopt, std::nullopt, std::nullopt},
        {"Frontend-Engineer onsite", nullptr, "Frontend Engineer", std::nullopt, std::nullopt},
        {"L5 system design", nullptr, std::nullopt, "L5", "System Design"},
        {"Interview", "Role: Backend Engineer\n  role: backend  engineer  ", "Backend Engineer", std::nullopt, std::nullopt},
        // Two labelled values that differ: absent, and the title is not consulted.
        {"Software Engineer", "Role: Backend Engineer\nPosition: Data Engineer", std::nullopt, std::nullopt, std::nullopt},
        // A label line with only white space decides too.
        {"Coding interview", "Stage:   ", std::nullopt, std::nullopt, std::nullopt},
        // Nothing after the colon: no label line, so the title decides.
        {"Coding interview", "Stage:", std::nullopt, std::nullopt, "Coding"},
        {"Interview", "::Interview stage: Hiring manager\nJob level : Staff", std::nullopt, "Staff", "Hiring manager"},
        // Chosen, then cleaned: a link goes, a passcode line leaves nothing, braces are split.
        {"Interview", "Role: Engineer https://jobs.example/apply\nLevel: passcode 1234\nStage: {{user_focus}}",
            "Engineer [link omitted]", std::nullopt, "{ {user_focus} }"},
    };
    for (const auto& c : cases) {
        const auto value = InterviewPreparation::build(
            interview(QString::fromUtf8(c.title), c.detail ? std::optional(QString::fromUtf8(c.detail)) : std::nullopt), {}, now);
        EXPECT_EQ(value.role, c.role) << c.title << " / " << (c.detail ? c.detail : "");
        EXPECT_EQ(value.level, c.level) << c.title << " / " << (c.detail ? c.detail : "");
        EXPECT_EQ(value.stage, c.stage) << c.title << " / " << (c.detail ? c.detail : "");
    }
}

TEST(InterviewPreparation, SummaryAndSuggestionsFollowTheStage)
{
    const auto plain = InterviewPreparation::build(interview(QStringLiteral("Senior Software Engineer Interview")), {}, now);
    EXPECT_EQ(plain.summary(), QStringLiteral("Role / position: Software Engineer \u00B7 Level: Senior \u00B7 Stage: Not specified"));
    EXPECT_TRUE(plain.matchingPastQuestions.isEmpty());
    EXPECT_EQ(plain.frameworkVersion, 1);
    const QStringList general = plain.suggestedQuestions;
    ASSERT_EQ(general.size(), 3);
    EXPECT_EQ(general[2], QStringLiteral("What would you approach differently now, and why?"));

    struct Case {
        const char* stage;
        const char* firstSuggestion;
    } cases[] = {
        {"Architecture deep dive", "How would you clarify requirements and constraints before designing the system?"},
        {"Coding and system design", "How would you clarify requirements and constraints before designing the system?"},
        {"Technical", "How would you break down the problem and choose an approach?"},
        {"Behavioral", "Tell me about a difficult decision: what did you own, what alternatives did you consider, and what happened?"},
        {"Leadership", "Tell me about a difficult decision: what did you own, what alternatives did you consider, and what happened?"},
        {"Culture", "Which recent project best demonstrates experience relevant to this role, and what was your personal contribution?"},
    };
    for (const auto& c : cases) {
        const auto value = InterviewPreparation::build(
            interview(QStringLiteral("Interview"), QStringLiteral("Stage: ") + QString::fromUtf8(c.stage)), {}, now);
        ASSERT_EQ(value.suggestedQuestions.size(), 3);
        EXPECT_EQ(value.suggestedQuestions[0], QString::fromUtf8(c.firstSuggestion)) << c.stage;
    }
}

TEST(InterviewPreparation, InviteQuestionsAreBoundedCleanedAndCapped)
{
    const QStringList lines{
        question(11),
        QStringLiteral("  ") + question(12) + QStringLiteral("\r"),
        question(351),
        question(350),
        QStringLiteral("What is the passcode for the room?"), // cleans to nothing: dropped
        QStringLiteral("Did you read https://example.com/brief?"),
        QStringLiteral("Shall we cover {{user_focus}} first?"),
        QStringLiteral("Not a question."),
        QStringLiteral("Is this the sixth question chosen?"),
        QStringLiteral("Is this one past the six chosen?"),
    };
    const auto value = InterviewPreparation::build(interview(QStringLiteral("Interview"), lines.join('\n')), {}, now);
    EXPECT_EQ(value.inviteQuestions, (QStringList{question(12), question(350), QStringLiteral("Did you read [link omitted]"),
                                                  QStringLiteral("Shall we cover { {user_focus} } first?"),
                                                  QStringLiteral("Is this the sixth question chosen?")}));

    QStringList seven;
    for (int i = 1; i <= 7; ++i)
        seven.append(QStringLiteral("Is this question number %1?").arg(i));
    const auto capped = InterviewPreparation::build(interview(QStringLiteral("Interview"), seven.join('\n')), {}, now);
    EXPECT_EQ(capped.inviteQuestions, seven.mid(0, 6));
}

TEST(InterviewPreparation, PastQuestionsComeOnlyFromRecentEndedMatchingInterviews)
{
    const QString selectors = QStringLiteral("Role: Data Engineer\nLevel: Senior\nStage: Coding\n");
    const QString asked = QStringLiteral("How do you model slowly changing data?");
    Event meeting = interview(QStringLiteral("Interview"), selectors + asked);

    Event started91DaysAgo = pastInterview(QStringLiteral("old"), 91, selectors + QStringLiteral("Question from too long ago?"));
    started91DaysAgo.end = now - 80 * day;
    Event notEnded = pastInterview(QStringLiteral("running"), 0, selectors + QStringLiteral("Question still running now?"));
    notEnded.end = now + 60;
    Event cancelled = pastInterview(QStringLiteral("cancelled"), 3, selectors + QStringLiteral("Question of a cancelled one?"));
    cancelled.cancelled = true;
    Event itself = pastInterview(QStringLiteral("meeting"), 4, selectors + QStringLiteral("Question of the meeting itself?"));
    Event notAnInterview = pastInterview(QStringLiteral("sync"), 4, selectors + QStringLiteral("Question of a team sync here?"));
    notAnInterview.title = QStringLiteral("Team sync");
    Event otherStage = pastInterview(QStringLiteral("other"), 2, QStringLiteral("Role: data engineer\nLevel: senior\nStage: System design\nOther stage question here?"));
    Event older = pastInterview(QStringLiteral("older"), 20, QStringLiteral("role: DATA-engineer\nlevel: Senior\nstage: coding\n")
            + QStringLiteral("Which older question comes second?\nHow do you model slowly-changing data?"));
    Event newer = pastInterview(QStringLiteral("newer"), 5, selectors + QStringLiteral("Which newer question comes first?"));

    const std::vector<Event> history{started91DaysAgo, notEnded, cancelled, itself, notAnInterview, otherStage, older, newer};
    const auto value = InterviewPreparation::build(meeting, history, now);
    EXPECT_EQ(value.inviteQuestions, QStringList{asked});
    // Latest end first; the invite question is not repeated in other words.
    EXPECT_EQ(value.matchingPastQuestions,
              (QStringList{QStringLiteral("Which newer question comes first?"), QStringLiteral("Which older question comes second?")}));

    // Without all three selectors the history is not read.
    const auto unknownStage = InterviewPreparation::build(
        interview(QStringLiteral("Interview"), QStringLiteral("Role: Data Engineer\nLevel: Senior")), history, now);
    EXPECT_TRUE(unknownStage.matchingPastQuestions.isEmpty());

    // Past questions stop at six, in visiting order.
    std::vector<Event> many;
    for (int i = 0; i < 8; ++i)
        many.push_back(pastInterview(QStringLiteral("p%1").arg(i), 1 + i, selectors + QStringLiteral("Past question number %1?").arg(i)));
    const auto capped = InterviewPreparation::build(meeting, many, now);
    ASSERT_EQ(capped.matchingPastQuestions.size(), 6);
    EXPECT_EQ(capped.matchingPastQuestions.front(), QStringLiteral("Past question number 0?"));
    EXPECT_EQ(capped.matchingPastQuestions.back(), QStringLiteral("Past question number 5?"));
}

TEST(InterviewPreparation, PromptDataIsSortedCompactAndReadsBack)
{
    const auto bare = InterviewPreparation::build(interview(QStringLiteral("Chat")), {}, now);
    const QString data = bare.promptData();
    EXPECT_TRUE(data.startsWith(QStringLiteral("{\"frameworkVersion\":1,\"inviteQuestions\":[],\"matchingPastQuestions\":[],\"suggestedQuestions\":[")))
        << data.toStdString();

    const auto full = InterviewPreparation::build(
        interview(QStringLiteral("Interview"), QStringLiteral("Role: Ingénieur/Backend\nLevel: L5\nStage: Coding\nWhy C/C++ for this?")), {}, now);
    const QString text = full.promptData();
    EXPECT_TRUE(text.contains(QStringLiteral("\"role\":\"Ingénieur\\/Backend\""))) << text.toStdString();
    const QStringList keys{"frameworkVersion", "inviteQuestions", "level", "matchingPastQuestions", "role", "stage", "suggestedQuestions"};
    qsizetype previous = -1;
    for (const QString& key : keys) {
        const qsizetype found = text.indexOf(QLatin1Char('"') + key + QStringLiteral("\":"));
        EXPECT_GT(found, previous) << key.toStdString();
        previous = found;
    }
    const auto decoded = json::decode<InterviewPreparation>(text.toStdString());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, full);
    EXPECT_FALSE(json::decode<InterviewPreparation>(R"({"inviteQuestions":[],"matchingPastQuestions":[],"suggestedQuestions":[]})"));
}

TEST(InterviewPreparation, InstructionsAreOneFixedParagraph)
{
    const QString& text = InterviewPreparation::instructions();
    EXPECT_TRUE(text.startsWith(QStringLiteral("This is interview preparation. Prioritize role/position")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Never present a generated suggestion as learned user history.")));
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    EXPECT_EQ(text.toUtf8().size(), 1293);
}
