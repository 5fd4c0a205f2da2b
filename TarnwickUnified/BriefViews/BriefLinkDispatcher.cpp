/*
 * Turns a clicked link into one action. The link is parsed into a target, and the target's type
 * picks a callback, the participation menu, the checked browser opener or the view's own source
 * handling. Callbacks may be empty and are tested before each call, so an unset one makes its link
 * do nothing. The menu works later than the click: it carries each role as raw text in its action
 * and turns it back into a role when one is chosen.
 */
#include "BriefViews/BriefLinkDispatcher.h"

#include "BriefViews/BriefLinkOpener.h"

#include "BriefViews/BriefDocumentTextView.h"
#include "BriefViews/BriefLink.h"
#include "Platform/BrowserWorkspace.h"

#include <QMenu>

#include <array>

namespace tarnwick {

namespace {

// One row of the menu. The title is a plain character pointer so that the whole table can be a
// compile-time constant.
struct ParticipationMenuEntry {
    Participation role;
    const char* title;
};

// In the order the menu lists them.
constexpr std::array participationMenuEntries{
    ParticipationMenuEntry{Participation::unknown, "Choose role…"},
    ParticipationMenuEntry{Participation::listener, "Listener"},
    ParticipationMenuEntry{Participation::contributor, "Contributor"},
    ParticipationMenuEntry{Participation::owner, "Owner"},
};

} // namespace

void BriefLinkDispatcher::handle(const QString& href, BriefDocumentTextView& view, int characterIndex) const
{
    const std::optional<BriefLink::Target> target = BriefLink::parse(href);
    if (!target)
        return;
    if (std::holds_alternative<BriefLink::Calendar>(*target)) {
        if (onCalendar)
            onCalendar();
    } else if (const auto* detail = std::get_if<BriefLink::Detail>(&*target)) {
        if (toggleDetail)
            toggleDetail(detail->rowID);
    } else if (std::holds_alternative<BriefLink::Participation>(*target)) {
        openParticipationMenu(view, characterIndex);
    } else if (const auto* web = std::get_if<BriefLink::Web>(&*target)) {
        // The text may be an assistant's output: only what the program's own
        // opener accepts leaves it, and only where the host view allows it.
        if (allowsExternalLinks)
            openCheckedBriefLink(browser, web->url);
    } else if (const auto* source = std::get_if<BriefLink::Source>(&*target)) {
        // The parser accepts any integer, so both ends are checked here: with three sources, 0 to
        // 2 pass, while -1 and 3 do nothing.
        if (source->index < 0 || source->index >= int(sources.size()))
            return;
        // The view gets the same list the index was checked against before it is asked to open
        // that index.
        view.setPreviewSources(sources);
        view.openSource(source->index);
    }
}

QMenu* BriefLinkDispatcher::makeParticipationMenu(QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    // Closing the menu deletes it, so the pointer must not be kept past that; the parent deletes
    // it if it goes first.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTitle(participationMenuTitle);
    menu->setWindowTitle(participationMenuTitle);
    // Without options no role is known, and "Choose role…" is the checked entry.
    const Participation current = compact ? compact->participation : Participation::unknown;
    for (const auto& entry : participationMenuEntries) {
        // The titles are narrow literals and one holds an ellipsis outside ASCII, hence the UTF-8
        // decoding.
        QAction* action = menu->addAction(QString::fromUtf8(entry.title));
        action->setCheckable(true);
        action->setChecked(entry.role == current);
        action->setData(rawText(entry.role));
    }
    // The callback is copied: the menu may outlive this value's next update.
    QObject::connect(menu, &QMenu::triggered, menu, [choose = onParticipation](QAction* action) {
        // An action without text data, an empty callback or a text that names no role ends here
        // without a call.
        const QVariant raw = action->data();
        if (raw.typeId() != QMetaType::QString || !choose)
            return;
        if (const auto role = enumFromRaw<Participation>(raw.toString()))
            choose(*role);
    });
    return menu;
}

void BriefLinkDispatcher::openParticipationMenu(BriefDocumentTextView& view, int characterIndex) const
{
    // This check comes before the menu is built, so a brief whose role may not be edited never
    // creates one.
    if (!compact || !compact->participationEnabled)
        return;
    view.popUpMenu(makeParticipationMenu(&view), characterIndex);
}

} // namespace tarnwick
