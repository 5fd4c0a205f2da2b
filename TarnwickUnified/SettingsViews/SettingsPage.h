#pragma once

#include "Support/Enum.h"

#include <QString>

#include <array>
#include <string_view>

namespace tarnwick {

// The settings window's pages. Nine have a row in the sidebar; the other
// five are sub-pages entered from a page, shown with their parent's row
// highlighted.
enum class SettingsPage {
    app, calendars, widget, widgetAppearance, about, assistant, meetingPrep, morningBrief, automation,
    assistantUsage, assistantAdvanced, assistantLimits, briefCustomization, briefHistory,
};

namespace SettingsPages {

// One page: its title (also its raw value), its symbol, the one-sentence
// subtitle under the header, the sidebar's shorter title where it has one,
// and the sidebar row that stands for it.
struct Row {
    SettingsPage page;
    std::string_view title;
    std::string_view symbol;
    std::string_view subtitle;
    std::string_view sidebarTitle; // empty: the title
    SettingsPage sidebarRow;
    bool assistantSubpage = false; // indented under "AI Assistant"
};

// The one table of the pages, in declaration order.
inline constexpr std::array rows{
    Row{SettingsPage::app, "General", "gearshape", "Startup and preferences.", {}, SettingsPage::app},
    Row{SettingsPage::calendars, "Calendars", "calendar", "Choose which calendars appear in your timeline.", {},
        SettingsPage::calendars},
    Row{SettingsPage::widget, "Widget", "display", "Fit Pellmoor Calendar beside your existing panel.", {},
        SettingsPage::widget},
    Row{SettingsPage::widgetAppearance, "Widget appearance", "display", "Fine-tune meeting blocks and popovers.", {},
        SettingsPage::widget},
    Row{SettingsPage::about, "About", "info.circle", "About Pellmoor Calendar.", {}, SettingsPage::about},
    Row{SettingsPage::assistant, "AI Assistant", "sparkles", "Meeting preparation, ready when you need it.", {},
        SettingsPage::assistant},
    Row{SettingsPage::meetingPrep, "Meeting prep", "doc.text", "Briefs for your next meetings.", {},
        SettingsPage::meetingPrep, true},
    Row{SettingsPage::morningBrief, "Morning brief", "sun.horizon", "Your priorities and preparation for the day.", {},
        SettingsPage::morningBrief, true},
    Row{SettingsPage::automation, "Schedule & reminders", "clock",
        "Schedules and reminders while Pellmoor Calendar runs.", "Schedule", SettingsPage::automation, true},
    Row{SettingsPage::assistantUsage, "Activity", "chart.bar.xaxis", "Understand preparation activity on this computer.",
        {}, SettingsPage::assistantUsage, true},
    Row{SettingsPage::assistantAdvanced, "Advanced settings", "slider.horizontal.3",
        "Assistant models, sources and troubleshooting.", {}, SettingsPage::assistant},
    Row{SettingsPage::assistantLimits, "Usage limits", "slider.horizontal.3",
        "Bound assistant runs and prevent repeated retries.", {}, SettingsPage::assistantUsage},
    Row{SettingsPage::briefCustomization, "Customize morning brief", "text.alignleft", "Adjust your brief’s instructions.",
        {}, SettingsPage::morningBrief},
    Row{SettingsPage::briefHistory, "Saved morning briefs", "clock.arrow.circlepath",
        "Review and manage your saved briefs.", {}, SettingsPage::morningBrief},
};

// The sidebar's rows, in order: the same whatever the settings.
inline constexpr std::array sidebar{SettingsPage::app, SettingsPage::calendars, SettingsPage::widget,
    SettingsPage::assistant, SettingsPage::meetingPrep, SettingsPage::morningBrief, SettingsPage::automation,
    SettingsPage::assistantUsage, SettingsPage::about};

const Row& row(SettingsPage page);
QString title(SettingsPage page);
QString symbol(SettingsPage page);
QString subtitle(SettingsPage page);
QString sidebarTitle(SettingsPage page);
// What a screen reader hears for the page's sidebar row: the full title,
// and ", AI Assistant subpage" for the rows indented under it.
QString sidebarAccessibleName(SettingsPage page);

} // namespace SettingsPages

namespace settings_page_detail {
constexpr auto entries()
{
    std::array<EnumEntry<SettingsPage>, SettingsPages::rows.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = EnumEntry<SettingsPage>{SettingsPages::rows[i].page, SettingsPages::rows[i].title};
    return out;
}
} // namespace settings_page_detail

// The raw value is the page's title; any other text names no page.
template <>
struct EnumTraits<SettingsPage> {
    static constexpr auto entries = settings_page_detail::entries();
};

} // namespace tarnwick
