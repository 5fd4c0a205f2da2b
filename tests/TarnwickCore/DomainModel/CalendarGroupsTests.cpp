#include "DomainModel/CalendarGroups.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

CalendarInfo groupedCalendar(const QString& id, const QString& title)
{
    return CalendarInfo{.id = id, .title = title};
}

QStringList groupedIDs(const std::vector<CalendarInfo>& calendars)
{
    QStringList ids;
    for (const CalendarInfo& calendar : calendars)
        ids << calendar.id;
    return ids;
}

} // namespace

TEST(CalendarGroups, SplitsByRoleSortsByTitleAndCounts)
{
    struct Case {
        const char* name;
        std::vector<CalendarInfo> calendars;
        CalendarRoles roles;
        QStringList selected;
        QStringList hidden;
        QString footer;
    };
    const CalendarRoles mixedRoles{{"a", CalendarRole::meeting}, {"b", CalendarRole::disabled}, {"d", CalendarRole::context}};
    const std::vector<Case> cases{
        {"disabled and missing entries are hidden",
            {groupedCalendar("a", "A"), groupedCalendar("b", "B"), groupedCalendar("c", "C"), groupedCalendar("d", "D")},
            mixedRoles, {"a", "d"}, {"b", "c"}, "2 of 4 calendars shown"},
        {"digits by value, case ignored",
            {groupedCalendar("f10", "File 10"), groupedCalendar("f2", "file 2"), groupedCalendar("al", "Alpha")},
            {}, {}, {"al", "f2", "f10"}, "0 of 3 calendars shown"},
        {"equal titles keep the source's order",
            {groupedCalendar("z", "Work"), groupedCalendar("y", "Home"), groupedCalendar("x", "Work")},
            {{"x", CalendarRole::meeting}, {"z", CalendarRole::meeting}, {"y", CalendarRole::meeting}},
            {"y", "z", "x"}, {}, "3 of 3 calendars shown"},
        {"roles of calendars not loaded do not count", {groupedCalendar("a", "A")},
            {{"gone", CalendarRole::meeting}}, {}, {"a"}, "0 of 1 calendars shown"},
        {"no calendars, no footer", {}, mixedRoles, {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CalendarGroups groups = CalendarGroups::of(c.calendars, c.roles);
        EXPECT_EQ(groupedIDs(groups.selected), c.selected);
        EXPECT_EQ(groupedIDs(groups.hidden), c.hidden);
        EXPECT_EQ(groups.shownCount(), c.footer);
    }
}

TEST(CalendarGroups, TitlesSortCaseInsensitivelyWithNumbersByValueAndTiesKeepTheirOrder)
{
    struct Case {
        std::vector<std::pair<QString, QString>> read; // id, title
        QStringList ids;
    };
    const Case cases[] = {
        {{{"a", "Work 10"}, {"b", "work 9"}, {"c", "Home"}}, {"c", "b", "a"}},
        {{{"a", "team"}, {"b", "Team"}, {"c", "Alpha 2"}, {"d", "alpha 12"}}, {"c", "d", "a", "b"}},
        {{{"b", "Team"}, {"a", "team"}}, {"b", "a"}},
    };
    for (const Case& c : cases) {
        std::vector<CalendarInfo> calendars;
        for (const auto& [id, title] : c.read)
            calendars.push_back(groupedCalendar(id, title));
        EXPECT_EQ(groupedIDs(CalendarGroups::byTitle(calendars)), c.ids);
    }
}

TEST(CalendarGroups, ALocaleThatOrdersLettersItsOwnWayOrATitleBeyondPlainAsciiGoesToTheCollator)
{
    const QLocale before;
    struct Case {
        const char* name;
        QLocale locale;
        std::vector<std::pair<QString, QString>> read; // id, title
        QStringList ids;
    };
    const Case cases[] = {
        {"English: y after j", QLocale(QLocale::English), {{"y", "yard"}, {"j", "jam"}}, {"j", "y"}},
        {"Lithuanian: y with i, before j", QLocale(QLocale::Lithuanian), {{"j", "jam"}, {"y", "yard"}}, {"y", "j"}},
        {"an accented title among plain ones", QLocale(QLocale::English),
            {{"b", "Beta"}, {"a", QStringLiteral("Ärzte")}, {"z", "zeta"}}, {"a", "b", "z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLocale::setDefault(c.locale);
        std::vector<CalendarInfo> calendars;
        for (const auto& [id, title] : c.read)
            calendars.push_back(groupedCalendar(id, title));
        EXPECT_EQ(groupedIDs(CalendarGroups::byTitle(calendars)), c.ids);
    }
    QLocale::setDefault(before);
}
