/*
 * Answers questions about a settings page by looking up its row in the constexpr table and
 * converting the UTF-8 text found there.
 */
#include "SettingsViews/SettingsPage.h"

namespace tarnwick::SettingsPages {

namespace {

QString text(std::string_view value) { return QString::fromUtf8(value.data(), qsizetype(value.size())); }

} // namespace

const Row& row(SettingsPage page)
{
    for (const Row& candidate : rows) {
        if (candidate.page == page)
            return candidate;
    }
    // A page without a table entry gets the first row, General, so callers always receive a valid
    // reference.
    return rows.front();
}

QString title(SettingsPage page) { return text(row(page).title); }

QString symbol(SettingsPage page) { return text(row(page).symbol); }

QString subtitle(SettingsPage page) { return text(row(page).subtitle); }

QString sidebarTitle(SettingsPage page)
{
    const Row& found = row(page);
    // The automation page gives "Schedule" here, while calendars falls back to "Calendars".
    return text(found.sidebarTitle.empty() ? found.title : found.sidebarTitle);
}

QString sidebarAccessibleName(SettingsPage page)
{
    const Row& found = row(page);
    return found.assistantSubpage ? text(found.title) + QStringLiteral(", AI Assistant subpage") : text(found.title);
}

} // namespace tarnwick::SettingsPages
