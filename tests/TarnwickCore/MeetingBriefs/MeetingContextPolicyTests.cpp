#include "MeetingBriefs/MeetingContextPolicy.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

Event keyedOccurrence(QString calendar, QString id, double startUnix, double endUnix)
{
    return Event{.id = std::move(id), .calendarID = std::move(calendar), .start = Instant::fromUnixSeconds(startUnix),
                 .end = Instant::fromUnixSeconds(endUnix)};
}

} // namespace

TEST(MeetingContextPolicy, NamespaceIsTheIdentifierOfThePrefixedBinding)
{
    const QString binding = QStringLiteral("google:account-v2:0a1b");
    EXPECT_EQ(MeetingContextPolicy::namespaceID(binding), MeetingContextPolicy::identifier("meeting-context-v1:" + binding));
    EXPECT_NE(MeetingContextPolicy::namespaceID(binding), MeetingContextPolicy::identifier(binding));
    EXPECT_NE(MeetingContextPolicy::namespaceID(binding), MeetingContextPolicy::namespaceID(binding + " "));
}

TEST(MeetingContextPolicy, OccurrenceKeyIsTheIdentifierOfTheLengthPrefixedParts)
{
    const Event base = keyedOccurrence("cal", "evt-1", 0, 1800.5);
    const QString key = MeetingContextPolicy::occurrenceKey(base, "b");
    EXPECT_EQ(key, MeetingContextPolicy::identifierText("1:b3:cal5:evt-13:0.06:1800.5"));
    EXPECT_EQ(key.size(), 36);
    EXPECT_EQ(key, key.toUpper());
    // Whole seconds end in ".0", times before 1970 carry a minus sign, and
    // the lengths count UTF-8 bytes.
    EXPECT_EQ(MeetingContextPolicy::occurrenceKey(keyedOccurrence("k\u00e4l", "", -90, 1700000000), ""),
              MeetingContextPolicy::identifierText("0:4:k\u00e4l0:5:-90.012:1700000000.0"));

    struct Case {
        const char* name;
        Event event;
        QString binding;
    } changes[] = {
        {"other occurrence of the series", keyedOccurrence("cal", "evt-2", 0, 1800.5), "b"},
        {"moved by one second", keyedOccurrence("cal", "evt-1", 1, 1801.5), "b"},
        {"longer", keyedOccurrence("cal", "evt-1", 0, 1801.5), "b"},
        {"other calendar", keyedOccurrence("cal2", "evt-1", 0, 1800.5), "b"},
        {"other binding", base, "b2"},
    };
    for (const auto& c : changes)
        EXPECT_NE(MeetingContextPolicy::occurrenceKey(c.event, c.binding), key) << c.name;

    EXPECT_NE(MeetingContextPolicy::occurrenceKey(keyedOccurrence("c", "e", 0, 1), "ab"),
              MeetingContextPolicy::occurrenceKey(keyedOccurrence("bc", "e", 0, 1), "a"));
}
