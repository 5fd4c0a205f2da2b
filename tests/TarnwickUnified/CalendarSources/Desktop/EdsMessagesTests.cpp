/*
 * Feeds hand-written GVariant values to EdsMessages and checks that bodies of the expected shape
 * are read and others refused. parsed() turns text into a value, and CriticalCount catches the
 * criticals GLib logs when a value is read as a type it is not. A refusal therefore counts only if
 * it is also quiet: the shape has to be checked before the children are touched.
 */
#include "CalendarSources/Desktop/EdsMessages.h"

#include "CalendarSources/Desktop/EdsSupport.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// A value written in GVariant's text form; null when the text is not one.
eds::VariantPtr parsed(const char* text)
{
    // No type is given, so the text alone decides it. That is why empty containers below carry
    // one, such as @as [] or @a{sv} {}: their type cannot be told from their content.
    GVariant* value = g_variant_parse(nullptr, text, nullptr, nullptr, nullptr);
    return eds::VariantPtr(value ? g_variant_ref_sink(value) : nullptr);
}

// Counts GLib's criticals (a value read as a type it is not) while it lives.
class CriticalCount {
public:
    // The handler keeps the address of count, so the object must stay where it was made until the
    // destructor takes the handler out again. The mask includes the fatal flag, or criticals
    // marked fatal would pass it by.
    CriticalCount()
    {
        m_handler = g_log_set_handler("GLib", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL),
            [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); }, &count);
    }
    ~CriticalCount() { g_log_remove_handler("GLib", m_handler); }
    int count = 0;

private:
    guint m_handler;
};

TEST(EdsMessages, SignalsOfAnyShapeAreReadOnlyWhenTheyHaveTheInterfacesShape)
{
    // Each case goes to both classifiers, so a signal meant for one must also be refused by the
    // other. "Complete" has a well-formed list but a name that stands for no change.
    struct Case {
        const char* signal;
        const char* parameters;
        bool sourcesChanged;
        bool eventsChanged;
    } const cases[] = {
        {"PropertiesChanged", "('org.gnome.evolution.dataserver.Source', {'Data': <'[Data Source]'>}, @as [])", true, false},
        {"PropertiesChanged", "('org.gnome.evolution.dataserver.Source', @a{sv} {}, ['Data'])", true, false},
        // Only the key file says what a reader sees.
        {"PropertiesChanged", "('org.gnome.evolution.dataserver.Source', {'Connected': <true>}, ['Enabled'])", false, false},
        {"PropertiesChanged", "('org.freedesktop.Other', {'Data': <'x'>}, @as [])", false, false},
        // The shapes that crashed the reader: too few children, and strings
        // where the dictionary and the list belong.
        {"PropertiesChanged", "('org.gnome.evolution.dataserver.Source',)", false, false},
        {"PropertiesChanged", "('org.gnome.evolution.dataserver.Source', 'Data', 'Data')", false, false},
        {"PropertiesChanged", "()", false, false},
        {"InterfacesAdded", "(objectpath '/a', @a{sa{sv}} {})", true, false},
        {"InterfacesAdded", "('/a',)", false, false},
        {"InterfacesRemoved", "(objectpath '/a', ['org.gnome.evolution.dataserver.Source'])", true, false},
        {"InterfacesRemoved", "(objectpath '/a', 7)", false, false},
        {"ObjectsAdded", "(['one'],)", false, true},
        {"ObjectsRemoved", "(@as [],)", false, true},
        {"ObjectsModified", "('one',)", false, false},
        {"Complete", "(['one'],)", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signal) + ' ' + c.parameters);
        const eds::VariantPtr parameters = parsed(c.parameters);
        // Without this check a slip in a case's text would reach the readers as null and could
        // pass for a refusal.
        ASSERT_TRUE(parameters);
        // Made anew in each round and after the parsing, so it counts only what the two calls
        // below set off.
        CriticalCount criticals;
        EXPECT_EQ(EdsMessages::sourcesChanged(c.signal, parameters.get()), c.sourcesChanged);
        EXPECT_EQ(EdsMessages::eventsChanged(c.signal, parameters.get()), c.eventsChanged);
        EXPECT_EQ(criticals.count, 0);
    }

    const auto change = EdsMessages::ownerChange(parsed("('org.gnome.evolution.dataserver.Sources5', ':1.4', '')").get());
    ASSERT_TRUE(change);
    EXPECT_EQ(change->name, "org.gnome.evolution.dataserver.Sources5");
    EXPECT_EQ(change->oldOwner, ":1.4");
    EXPECT_TRUE(change->newOwner.isEmpty());
    // One string where three are needed: the number of children is checked as well as their type.
    EXPECT_FALSE(EdsMessages::ownerChange(parsed("('org.gnome.evolution.dataserver.Sources5',)").get()));
}

TEST(EdsMessages, RepliesOfAnotherShapeAreNoAnswer)
{
    CriticalCount criticals;
    // None of these fits any of the five readers called below. soleString is tested apart, because
    // "('x',)" is just what it reads.
    for (const char* wrong : {"()", "('x',)", "(['x'], 'y')", "(uint32 1,)", "({'x': <1>},)"}) {
        SCOPED_TRACE(wrong);
        const eds::VariantPtr reply = parsed(wrong);
        ASSERT_TRUE(reply);
        EXPECT_FALSE(EdsMessages::registryEntries(reply.get()));
        EXPECT_FALSE(EdsMessages::openedCalendar(reply.get()));
        EXPECT_FALSE(EdsMessages::backendProperties(reply.get()));
        EXPECT_FALSE(EdsMessages::stringList(reply.get()));
        EXPECT_FALSE(EdsMessages::soleObjectPath(reply.get()));
    }
    EXPECT_FALSE(EdsMessages::soleString(parsed("(['x'],)").get()));
    EXPECT_FALSE(EdsMessages::registryEntries(nullptr));
    // A factory that names no object or no bus name opened nothing.
    EXPECT_FALSE(EdsMessages::openedCalendar(parsed("('not a path', 'org.example.Calendar')").get()));
    // Both values are pairs of strings, so the type alone does not give them away; the content has
    // to be checked too.
    EXPECT_FALSE(EdsMessages::openedCalendar(parsed("('/a/b', '')").get()));
    EXPECT_EQ(criticals.count, 0);
}

TEST(EdsMessages, RepliesOfTheRightShapeAreRead)
{
    // Of three objects only /s/0 counts: /s/1 has a number as its UID and /s/2 carries another
    // interface.
    const auto entries = EdsMessages::registryEntries(parsed(
        "({objectpath '/s/0': {'org.gnome.evolution.dataserver.Source': {'UID': <'team'>, 'Data': <'[Data Source]'>}},"
        " objectpath '/s/1': {'org.gnome.evolution.dataserver.Source': {'UID': <42>, 'Data': <'[Data Source]'>}},"
        " objectpath '/s/2': {'org.freedesktop.Other': {'UID': <'other'>, 'Data': <'x'>}}},)")
                                                               .get());
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u); // an identifier of another type names nothing
    EXPECT_EQ(entries->front().uid, QStringLiteral("team"));
    EXPECT_EQ(entries->front().keyFile, "[Data Source]");

    const auto opened = EdsMessages::openedCalendar(parsed("('/org/gnome/Calendar/1', ':1.7')").get());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->path, "/org/gnome/Calendar/1");
    EXPECT_EQ(opened->service, ":1.7");

    // A flat list of names and values in turn, each value again in GVariant's text form: "'r1'"
    // gives r1, while '7' gives a number. The last name, 'odd', has no value and must not be read
    // past the end.
    const auto properties = EdsMessages::backendProperties(parsed(
        "(['revision', \"'r1'\", 'capabilities', \"['no-transparency']\", 'cal-email-address', '7', 'odd'],)")
                                                                   .get());
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->revision, "r1");
    EXPECT_EQ(properties->capabilities, QStringList{QStringLiteral("no-transparency")});
    EXPECT_TRUE(properties->calendarAddress.isEmpty()); // a number where the address belongs

    // The texts are compared as string_views, which own nothing, so the reply is held in a
    // variable until they have been checked.
    const eds::VariantPtr list = parsed("(['BEGIN:VEVENT', ''],)");
    const auto texts = EdsMessages::stringList(list.get());
    ASSERT_TRUE(texts);
    EXPECT_EQ(*texts, (std::vector<std::string_view>{"BEGIN:VEVENT", ""}));
    EXPECT_EQ(EdsMessages::soleObjectPath(parsed("(objectpath '/v/3',)").get()), QByteArray("/v/3"));
}

} // namespace
} // namespace tarnwick
