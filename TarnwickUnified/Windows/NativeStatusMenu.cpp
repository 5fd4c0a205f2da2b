/*
 * Turns the app's state into a status menu in three stages. StatusMenuState::read() gathers texts,
 * flags and events, describe() turns them into a plain list of items, and fill() brings a QMenu
 * into line with that list. Titles may be shortened to a pixel width on the way, while tooltips
 * keep the full text. fill() can run repeatedly on the same menu: it matches old entries to new
 * items by a key that leaves out the title, so a changed text updates an entry instead of
 * replacing it.
 */
#include "Windows/NativeStatusMenu.h"

#include "AppModel/CalendarFeatureState.h"
#include "AppModel/StatusTexts.h"
#include "CalendarSources/CalendarProvider.h"
#include "DomainModel/Settings.h"
#include "TimelineGeometry/TimelineEngine.h"
#include "TimelineViews/PlainText.h"

#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace tarnwick {

namespace {

// fittedTitle() searches for this exact string, spaces included; a title joined in another way is
// shortened as one piece.
const QString separator = QStringLiteral(" · ");
const QString ellipsis = QStringLiteral("…");

StatusMenuItem separatorItem()
{
    return StatusMenuItem{.kind = StatusMenuItem::Kind::separator};
}

// A `QAction` reads "&" as a mnemonic and a tab as the start of a shortcut.
QString actionText(const QString& title)
{
    // The title "R&D", a tab and "Sync" become "R&&D Sync", which the menu shows with a single
    // "&".
    QString text = title;
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

bool isBlankInLine(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Only the end is trimmed: a cut tail begins with " · ", whose space must
// stay between the title and the tail.
QString trimmedAtEnd(const QString& text)
{
    qsizetype to = text.size();
    while (to > 0 && isBlankInLine(text.at(to - 1)))
        --to;
    return text.left(to);
}

// The offsets after each grapheme cluster.
std::vector<qsizetype> clusterEnds(const QString& text)
{
    // The start of the text is not listed and the last entry is its length. An "e" with a
    // combining accent followed by "x" gives 2 and 3; empty text gives an empty list.
    std::vector<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        ends.push_back(finder.position());
    return ends;
}

} // namespace

StatusMenuState StatusMenuState::read(const StatusInputs& in, bool morningPreparationEnabled, QStringList notices,
    bool updateCanCheck, bool updateInstallationPaused)
{
    // The first of these supplies the event that the details entry opens; with none, the ID stays
    // unset and describe() disables that entry.
    const std::vector<Event> next = TimelineEngine::next(in.eligibleEvents(), in.now);
    StatusMenuState state{
        .nowTitle = StatusTexts::nowMenuTitle(in),
        .nextTitle = StatusTexts::nextMeetingMenuTitle(in),
        .nextDetail = StatusTexts::nextMeetingMenuDetail(in),
        .nextMeetingID = next.empty() ? std::nullopt : std::optional<QString>(next.front().id),
        .modelStopped = in.isStopped,
        .readState = in.readState,
        .showsCalendarFreshness = StatusTexts::showsCalendarFreshness(in),
        .joinTitle = StatusTexts::joinMenuTitle(in),
        .joinTargets = in.isStopped ? std::vector<Event>{} : TimelineEngine::launchTargets(in.eligibleEvents(), in.now),
        .morningPreparationEnabled = morningPreparationEnabled,
        .refreshing = false,
        .calendarAccess = in.permission == CalendarPermission::fullAccess,
        .notices = std::move(notices),
        .updateInstallationPaused = updateInstallationPaused,
        .updateCanCheck = updateCanCheck,
    };
    return state;
}

StatusMenuState StatusMenuState::read(const StatusInputs& inputs, const Settings& settings,
    const CalendarFeatureState& calendar, QStringList notices, bool updateCanCheck, bool updateInstallationPaused)
{
    StatusMenuState state
        = read(inputs, settings.morningPreparationEnabled(), std::move(notices), updateCanCheck, updateInstallationPaused);
    // The other overload does not see the calendar state and leaves this false.
    state.refreshing = calendar.isRefreshing();
    return state;
}

namespace NativeStatusMenu {

std::vector<StatusMenuItem> describe(const StatusMenuState& state, const StatusMenuSetup& setup,
    const std::function<QString(const QString&)>& fit)
{
    // An empty `fit` leaves titles at full length.
    const auto fitted = [&](const QString& title) { return fit ? fit(title) : title; };
    // For fixed wording, which skips `fit` and repeats the title as its tooltip.
    const auto plain = [](QString title, StatusMenuAction action, QString shortcut = {}) {
        return StatusMenuItem{.title = title, .toolTip = title, .action = action, .shortcut = std::move(shortcut)};
    };
    std::vector<StatusMenuItem> items;

    // The status line: information only, so never enabled.
    items.push_back({.title = fitted(state.nowTitle), .toolTip = state.nowTitle, .action = StatusMenuAction::live,
        .enabled = false});
    // The event ID travels in the item, so the handler opens the meeting that was described, even
    // if a later one has become next.
    items.push_back({.title = fitted(state.nextTitle),
        .toolTip = state.nextTitle + separator + state.nextDetail,
        .action = StatusMenuAction::nextMeetingDetails,
        .enabled = state.nextMeetingID.has_value() && !state.modelStopped,
        .eventID = state.nextMeetingID});
    // Listed even when it is not to be seen, so fill() keeps one entry and just switches its
    // visibility.
    items.push_back({.title = fitted(state.readState), .toolTip = state.readState, .identifier = QStringLiteral("calendarFreshness"),
        .enabled = false, .visible = state.showsCalendarFreshness});
    // Notices share one identifier and so one key; fill() pairs them by order. Going from two
    // notices to one rewrites the first entry and drops the second.
    for (const QString& notice : state.notices)
        items.push_back({.title = fitted(notice), .toolTip = notice, .identifier = QStringLiteral("settingsNotice"), .enabled = false});

    // False for an empty list, which is what read() supplies when the model is stopped.
    const bool joinable = std::any_of(state.joinTargets.begin(), state.joinTargets.end(), [](const Event& event) { return event.joinable(); });
    items.push_back({.title = fitted(state.joinTitle), .toolTip = state.joinTitle, .action = StatusMenuAction::joinMeeting,
        .shortcut = QStringLiteral("Ctrl+Return"), .enabled = joinable});
    StatusMenuItem morning = plain(QStringLiteral("Morning brief"), StatusMenuAction::morningBrief);
    morning.enabled = state.morningPreparationEnabled && !state.modelStopped;
    items.push_back(morning);
    items.push_back(separatorItem());

    // The wording changes during a refresh but the key does not, so the same entry is relabelled
    // and disabled.
    const QString refresh = state.refreshing ? QStringLiteral("Refreshing Calendars…") : QStringLiteral("Refresh Calendars");
    items.push_back({.title = fitted(refresh), .toolTip = refresh, .action = StatusMenuAction::refreshCalendars,
        .shortcut = QStringLiteral("Ctrl+R"), .enabled = !state.refreshing && state.calendarAccess});
    items.push_back(separatorItem());

    items.push_back(plain(QStringLiteral("Settings…"), StatusMenuAction::settings, QStringLiteral("Ctrl+,")));
    items.push_back(plain(QStringLiteral("About Pellmoor Calendar"), StatusMenuAction::about));
    if (setup.whatsNew)
        items.push_back({.title = QStringLiteral("What’s New…"), .action = StatusMenuAction::showWhatsNew});
    if (setup.updatesAvailable) {
        // A paused installation keeps this enabled even when no check is possible. Both wordings
        // carry the same action, so the handler has to tell them apart by other means.
        items.push_back({.title = state.updateInstallationPaused ? QStringLiteral("Retry Update Installation…")
                                                                 : QStringLiteral("Check for Updates…"),
            .action = StatusMenuAction::checkForUpdates,
            .enabled = state.updateCanCheck || state.updateInstallationPaused});
    }
    // A version of 2.1 reads "v2.1"; an empty one reads "vDevelopment".
    const QString version = QStringLiteral("v") + (setup.version.isEmpty() ? QStringLiteral("Development") : setup.version);
    items.push_back({.title = fitted(version), .toolTip = version, .identifier = QStringLiteral("appBuild"), .enabled = false});
    items.push_back(separatorItem());
    items.push_back({.title = QStringLiteral("Quit Pellmoor Calendar"), .action = StatusMenuAction::quit,
        .shortcut = QStringLiteral("Ctrl+Q")});
    return items;
}

QString truncated(const QString& text, const QFontMetricsF& font, double maxWidth)
{
    if (font.horizontalAdvance(text) <= maxWidth)
        return text;
    // Cutting at cluster ends keeps an accented letter or an emoji made of several code units
    // whole.
    const std::vector<qsizetype> ends = clusterEnds(text);
    const auto prefix = [&](std::size_t count) { return count == 0 ? QString() : text.left(ends[count - 1]); };
    // The largest count of whole characters that fits with the ellipsis.
    std::size_t lower = 0;
    // A binary search: `lower` is the largest count known to fit, and counts above `upper` are
    // ruled out. It relies on the width growing with the count.
    std::size_t upper = ends.size();
    while (lower < upper) {
        // Rounded up so that the search ends: with 3 and 4 left it tries 4, whereas rounding down
        // would try 3 again without progress.
        const std::size_t probe = (lower + upper + 1) / 2;
        if (font.horizontalAdvance(prefix(probe) + ellipsis) <= maxWidth)
            lower = probe;
        else
            upper = probe - 1;
    }
    // The ellipsis is the least that is returned, even if it is itself wider than maxWidth.
    if (lower == 0)
        return ellipsis;
    return trimmedAtEnd(prefix(lower)) + ellipsis;
}

QString fittedTitle(const QString& title, const QFontMetricsF& font)
{
    if (font.horizontalAdvance(title) <= fittedWidth)
        return title;
    // The first separator decides, so with several of them everything from the first one on
    // belongs to the tail.
    const qsizetype split = title.indexOf(separator);
    if (split < 0)
        return truncated(title, font, fittedWidth);
    // The tail (a short time phrase) survives; the title in front gives way.
    const QString tail = truncated(title.mid(split), font, fittedWidth / 2);
    // The tail takes at most half the width and the head gets what is left. If fittedWidth were
    // 300, a tail of 80 would leave 220 for the head.
    const QString head = truncated(title.left(split), font, fittedWidth - font.horizontalAdvance(tail));
    return head + tail;
}

QFontMetricsF menuFont()
{
    return QFontMetricsF(QApplication::font("QMenu"));
}

namespace {

// What an entry is, whatever it says at the moment: an entry of the same
// kind, action and identifier is the same entry from one fill to the next.
const char* const entryKey = "pellmoorStatusEntry";

// The event ID is left out as well as the title, so the entry for the next meeting survives a
// change of meeting.
QString keyOf(const StatusMenuItem& item)
{
    return QString::number(int(item.kind)) + QLatin1Char('/') + rawText(item.action)
        + QLatin1Char('/') + item.identifier;
}

void fillAction(QMenu& menu, QAction& action, const StatusMenuItem& item,
    const std::function<void(const StatusMenuItem&)>& chosen)
{
    // A kept action still carries the values of the previous fill, so even empty ones are written.
    action.setText(actionText(item.title));
    action.setObjectName(item.identifier);
    action.setData(rawText(item.action));
    action.setToolTip(item.toolTip.isEmpty() ? QString() : PlainText::toolTip(item.toolTip));
    action.setShortcut(item.shortcut.isEmpty() ? QKeySequence() : QKeySequence(item.shortcut, QKeySequence::PortableText));
    action.setEnabled(item.enabled);
    action.setVisible(item.visible);
    // An item without a `checked` value gets no check mark at all, unlike one whose value is
    // false.
    action.setCheckable(item.checked.has_value());
    if (item.checked)
        action.setChecked(*item.checked);
    // Without this a kept action would call back once for every fill so far, with outdated items.
    // It removes the connections that have the menu as context, as the one below does.
    QObject::disconnect(&action, &QAction::triggered, &menu, nullptr);
    // The item is captured by value, because the list passed to fill() may be gone when the user
    // clicks.
    if (item.action != StatusMenuAction::none && chosen)
        QObject::connect(&action, &QAction::triggered, &menu, [chosen, item] { chosen(item); });
}

QAction* makeEntry(QMenu& menu, const StatusMenuItem& item)
{
    QAction* action = nullptr;
    if (item.kind == StatusMenuItem::Kind::submenu) {
        action = (new QMenu(&menu))->menuAction(); // the submenu is a child of the menu
    } else {
        action = new QAction(&menu); // owned by the menu
        action->setSeparator(item.kind == StatusMenuItem::Kind::separator);
    }
    // Stored on the action so that the next fill can recognise it.
    action->setProperty(entryKey, keyOf(item));
    return action;
}

void dropEntry(QMenu& menu, QAction* action)
{
    menu.removeAction(action);
    if (QMenu* submenu = action->menu())
        delete submenu; // its action goes with it
    else
        delete action;
}

} // namespace

void fill(QMenu& menu, const std::vector<StatusMenuItem>& items, const std::function<void(const StatusMenuItem&)>& chosen)
{
    menu.setToolTipsVisible(true);
    // An entry that stays keeps its action, so a tray host that read the
    // menu before this fill still reaches it by the id it was given.
    const QList<QAction*> old = menu.actions();
    const std::size_t n = std::size_t(old.size());
    const std::size_t m = items.size();
    std::vector<QString> oldKeys(n);
    // An action that makeEntry() did not create has no such property and reads as an empty key.
    // This matches no item, whose key contains slashes, so the action is dropped.
    for (std::size_t i = 0; i < n; ++i)
        oldKeys[i] = old[qsizetype(i)]->property(entryKey).toString();
    // The longest run of entries both fills share, in order.
    std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
    // Filled from the end, as a cell needs its neighbours below and to the right. The extra row
    // and column of zeros stand for an exhausted list.
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            common[i][j] = oldKeys[i] == keyOf(items[j]) ? common[i + 1][j + 1] + 1
                                                          : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    std::vector<QAction*> kept(m, nullptr);
    std::vector<bool> keep(n, false);
    // Old A B C against new A C D keeps A, skips B because C can still be matched, then keeps C. B
    // is dropped below and D is created.
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        if (oldKeys[i] == keyOf(items[j])) {
            kept[j++] = old[qsizetype(i)];
            keep[i++] = true;
        } else if (common[i + 1][j] >= common[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!keep[i])
            dropEntry(menu, old[qsizetype(i)]);
    }
    for (std::size_t j = 0; j < m; ++j) {
        const StatusMenuItem& item = items[j];
        QAction* action = kept[j];
        if (!action) {
            action = makeEntry(menu, item);
            // A new entry goes before the next kept one, or at the end if there is none. Items are
            // handled in order, so X and Y, both new before a kept C, end up as X Y C.
            QAction* before = nullptr;
            for (std::size_t k = j + 1; k < m && !before; ++k)
                before = kept[k];
            menu.insertAction(before, action);
        }
        switch (item.kind) {
        case StatusMenuItem::Kind::separator:
            break;
        case StatusMenuItem::Kind::submenu:
            action->setText(actionText(item.title));
            action->setEnabled(item.enabled);
            action->setVisible(item.visible);
            // The key includes the kind, so a kept entry here does have a submenu, and its
            // contents are matched in the same way.
            fill(*action->menu(), item.submenu, chosen);
            break;
        case StatusMenuItem::Kind::action:
            fillAction(menu, *action, item, chosen);
            break;
        }
    }
}

} // namespace NativeStatusMenu

} // namespace tarnwick
