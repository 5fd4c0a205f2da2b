/*
 * Builds a two-step welcome page, first connecting a calendar source and then choosing calendars,
 * and keeps it in step with the model. The constructor makes nearly every widget once, top to
 * bottom, and refresh() then decides what is visible, enabled, lit and worded. Clicks on the
 * source, connect, cancel and refresh controls go to m_calendars.connection and change no widget
 * here; the page moves on when a change signal runs refresh() again. The calendar rows are the
 * exception to the fixed widgets: the list is given new calendars when what was read differs. Both
 * footer buttons leave through the same m_finish callback.
 */
#include "SettingsViews/FirstRunView.h"

#include "AppModel/CalendarConnection.h"
#include "AppModel/CalendarFeatureState.h"
#include "AppModel/SettingsPersistence.h"
#include "CalendarSources/CalendarProvider.h"
#include "DomainModel/CalendarGroups.h"
#include "SettingsViews/CalendarListView.h"
#include "SettingsViews/CalendarSelectionRow.h"
#include "SettingsViews/GoogleConnectionView.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/WheelFocusGuard.h"
#include "TimelineViews/TimelineCanvas.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tarnwick {

namespace {

const QString appleSourceValue = QStringLiteral("apple");
const QString googleSourceValue = QStringLiteral("google");
// Ids in m_sourceGroup. They must not be negative, because eventFilter() reads -1 as "not a
// segment" or "no arrow key".
constexpr int welcomeAppleSegment = 0;
constexpr int welcomeGoogleSegment = 1;

QColor welcomeConnectedGreen() { return QColor(0x32, 0xD7, 0x4B); }

// Drawn at twice the size so that it stays sharp on a scaled display.
QPixmap welcomeSymbolPixmap(const QString& symbol, int size, const QColor& color)
{
    QPixmap pixmap = QPixmap::fromImage(TimelineSymbols::image(symbol, size * 2, color));
    // Without this ratio a size of 14 would be laid out 28 wide; with it the 28-pixel image counts
    // as 14 logical pixels.
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

// The colour is baked into the pixmap, so this suits symbols that stay the same. The step symbols
// are plain labels that refreshStepIndicator() paints.
QLabel* welcomeSymbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(welcomeSymbolPixmap(symbol, size, color));
    label->setFixedSize(size, size);
    return label;
}

void welcomeTint(QLabel& label, const QColor& color)
{
    QPalette palette = label.palette();
    // Set without a colour group, so the colour holds for active, inactive and disabled alike; a
    // tinted label does not grey out by itself.
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

QLabel* welcomeText(const QString& text, TextStyle style, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TimelineTypeface::systemFont(style));
    welcomeTint(*label, color);
    return label;
}

// The filled accent button of the window's main actions, at the large size.
void welcomeProminent(QPushButton& button)
{
    QPalette palette = button.palette();
    // Both groups get the accent, so the button keeps its look when the window loses focus. The
    // disabled group is set separately below.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, SettingsStyle::accent());
        palette.setColor(group, QPalette::ButtonText, Qt::white);
    }
    // Opaque: the style paints the button's colour without its alpha.
    const QColor accent = SettingsStyle::accent();
    const QColor window = SettingsStyle::windowPalette().color(QPalette::Window);
    // Takes 35 % of the accent and 65 % of the window colour per channel, in whole numbers: 200
    // over 40 gives (7000 + 2600) / 100 = 96. Two channels within 0 to 255 give a result within 0
    // to 255.
    const auto mixed = [](int a, int b) { return (a * 35 + b * 65) / 100; };
    const QColor dimmed(mixed(accent.red(), window.red()), mixed(accent.green(), window.green()), mixed(accent.blue(), window.blue()));
    palette.setColor(QPalette::Disabled, QPalette::Button, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 110));
    button.setPalette(palette);
    button.setMinimumHeight(32);
}

QProgressBar* welcomeBusyIndicator(QWidget* parent)
{
    auto* busy = new QProgressBar(parent);
    // An empty range makes the bar run without a percentage, since no amount of progress is known
    // here.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(48, 8);
    return busy;
}

// A row without margins in which widgets sit side by side.
QHBoxLayout* welcomeRow(QWidget* owner, int spacing = -1)
{
    // The layout is installed on the owner at once, so the owner must not have a layout yet.
    auto* row = new QHBoxLayout(owner); // owned by the widget
    row->setContentsMargins(0, 0, 0, 0);
    // The default of -1 keeps the style's own spacing, while 0 is a real value: the source
    // segments use it to touch each other.
    if (spacing >= 0)
        row->setSpacing(spacing);
    return row;
}

} // namespace

FirstRunView::FirstRunView(SettingsPageModel model, CalendarPageModel calendars, const SettingsServices& services,
    std::function<void()> finish, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)), m_calendars(std::move(calendars)), m_services(services), m_finish(std::move(finish))
{
    setObjectName(QStringLiteral("first-run-view"));
    SettingsStyle::apply(*this);
    // The role pickers fill the column the user scrolls, as in Settings.
    WheelFocusGuard::install(*this);
    setAutoFillBackground(true);

    auto* root = new QVBoxLayout(this); // owned by the view
    root->setContentsMargins(28, 28, 28, 28);
    root->setSpacing(0);
    // Each build step appends to the root column, so the order of these calls is the order on the
    // page from top to bottom.
    buildHeader(*root);
    buildStepIndicator(*root);
    // The stretch of 1 gives the body all spare height. Only the body scrolls; the steps above and
    // the buttons below stay in sight.
    root->addWidget(buildBody(), 1);

    root->addSpacing(16);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText, QColor(255, 255, 255, 38));
    divider->setPalette(dividerPalette);
    root->addWidget(divider);
    root->addSpacing(16);

    auto* promise = new QWidget(this);
    auto* promiseRow = welcomeRow(promise, 6);
    promiseRow->addWidget(welcomeSymbolLabel(QStringLiteral("lock"), 12, SettingsStyle::secondaryText(), promise));
    promiseRow->addWidget(SettingsStyle::caption(QStringLiteral("Read-only · your calendars are never changed"), promise), 1);
    root->addWidget(promise);
    root->addSpacing(16);
    buildFooter(*root);

    // Connected only after everything is built, because refresh() uses the widgets without testing
    // them for null. One change may arrive by more than one of these paths, so refresh() must bear
    // being run again with nothing new.
    m_model.followChanges(this, [this] { refresh(); });
    connect(&m_model.settings, &SettingsPersistence::settingsChanged, this, &FirstRunView::refresh);
    connect(&m_calendars.state, &CalendarFeatureState::changes, this, &FirstRunView::refresh);
    // The first pass gives the title, the step symbols and the visible blocks their state; until
    // then they are empty or all shown.
    refresh();
}

FirstRunView::~FirstRunView() = default;

bool FirstRunView::calendarConnected(const CalendarPageModel& calendars)
{
    // Only full access counts as connected. With any other permission the page stays on, or goes
    // back to, the first step. The provider is asked each time, so nothing here can go stale.
    return calendars.provider().permission() == CalendarPermission::fullAccess;
}

// ---- Building ---------------------------------------------------------------------------

void FirstRunView::buildHeader(QVBoxLayout& root)
{
    // Made without a parent: root.addLayout() below takes it over. The labels have the view as
    // parent from the start.
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* icon = new QLabel(this);
    icon->setFixedSize(46, 46);
    // The icon source is optional. Without it the label stays blank but keeps its 46 by 46 place,
    // so the titles do not shift. The image is asked for at 92 and shown at ratio 2, which gives
    // 46 logical pixels.
    if (m_services.appIcon) {
        QPixmap pixmap = QPixmap::fromImage(m_services.appIcon(92));
        pixmap.setDevicePixelRatio(2);
        icon->setPixmap(pixmap);
    }
    header->addWidget(icon, 0, Qt::AlignVCenter);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* greeting = new QLabel(QStringLiteral("Your day, beside your panel"), this);
    greeting->setTextFormat(Qt::PlainText);
    greeting->setFont(TimelineTypeface::systemFont(24, FontWeight::semibold));
    titles->addWidget(greeting);
    auto* welcome = new QLabel(QStringLiteral("Welcome to Pellmoor Calendar"), this);
    welcome->setTextFormat(Qt::PlainText);
    welcomeTint(*welcome, SettingsStyle::secondaryText());
    titles->addWidget(welcome);
    header->addLayout(titles, 1);
    root.addLayout(header);
    root.addSpacing(24);
}

void FirstRunView::buildStepIndicator(QVBoxLayout& root)
{
    m_stepIndicator = new QWidget(this);
    m_stepIndicator->setObjectName(QStringLiteral("welcomeSteps"));
    auto* row = welcomeRow(m_stepIndicator, 8);
    const QFont font = TimelineTypeface::systemFont(TextStyle::callout, FontWeight::medium);
    const auto stepText = [&](const QString& text) {
        auto* label = new QLabel(text, m_stepIndicator);
        label->setTextFormat(Qt::PlainText);
        label->setFont(font);
        return label;
    };
    // The two symbols and the two step texts get their pictures, colours and spoken names in
    // refreshStepIndicator(), as these depend on the connection.
    m_connectSymbol = new QLabel(m_stepIndicator);
    m_connectStep = stepText(QStringLiteral("Connect"));
    m_chooseSymbol = new QLabel(m_stepIndicator);
    m_chooseStep = stepText(QStringLiteral("Choose calendars"));
    row->addWidget(m_connectSymbol);
    row->addWidget(m_connectStep);
    row->addWidget(welcomeSymbolLabel(QStringLiteral("chevron.right"), 10, SettingsStyle::tertiaryText(), m_stepIndicator));
    row->addWidget(m_chooseSymbol);
    row->addWidget(m_chooseStep);
    row->addStretch(1);
    root.addWidget(m_stepIndicator);
    root.addSpacing(18);
}

QWidget* FirstRunView::buildBody()
{
    // The blocks for both sources and both steps are all made here in one column. refresh() shows
    // and hides them, so a change of state does not rebuild the page.
    QScrollArea* scroll = SettingsStyle::verticalScroll(this); // owned by the view
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body); // owned by the body
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(16);

    m_title = new QLabel(body);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setFont(TimelineTypeface::systemFont(TextStyle::title3, FontWeight::semibold));
    column->addWidget(m_title);
    column->addWidget(welcomeText(
        QStringLiteral("Meetings stay in your calendar. Pellmoor gives you a quiet timeline and meeting details."),
        TextStyle::callout, SettingsStyle::secondaryText(), body));
    m_resizeHint = welcomeText(QStringLiteral("Drag the widget’s left, right, top or bottom edge to adjust its size. "
                                              "Edges respond immediately during your first five minutes; afterward, "
                                              "hover briefly to resize."),
        TextStyle::callout, SettingsStyle::secondaryText(), body);
    column->addWidget(m_resizeHint);
    // Said once, here: with no tray the strip's right-click is the menu.
    m_statusMenuHint = welcomeText(TimelineCanvas::statusMenuHelp + u'.', TextStyle::callout, SettingsStyle::secondaryText(), body);
    m_statusMenuHint->setObjectName(QStringLiteral("welcomeStatusMenuHint"));
    column->addWidget(m_statusMenuHint);

    // Two segments: arrow keys move between them, as in any exclusive group.
    m_sourcePicker = new QWidget(body);
    m_sourcePicker->setObjectName(QStringLiteral("welcomeSource"));
    m_sourcePicker->setAccessibleName(QStringLiteral("Calendar source"));
    auto* segments = welcomeRow(m_sourcePicker, 0);
    m_sourceGroup = new QButtonGroup(m_sourcePicker);
    // refresh() relies on this: checking one segment unchecks the other.
    m_sourceGroup->setExclusive(true);
    for (const auto& [id, text] : {std::pair{welcomeAppleSegment, QStringLiteral("Calendars on this computer")},
             std::pair{welcomeGoogleSegment, QStringLiteral("Google · direct")}}) {
        auto* segment = new QPushButton(text, m_sourcePicker);
        segment->setCheckable(true);
        segment->setAccessibleName(text);
        segment->setFocusPolicy(Qt::StrongFocus);
        // The view sees the segment's key presses before the button does. eventFilter() looks the
        // segment up in m_sourceGroup, so the group has to exist before this line.
        segment->installEventFilter(this);
        m_sourceGroup->addButton(segment, id);
        segments->addWidget(segment);
    }
    segments->addStretch(1);
    // Sent for clicks, also for a click on the segment already chosen, but not for setChecked().
    // That is why refresh() can light a segment without setting the source again.
    connect(m_sourceGroup, &QButtonGroup::idClicked, this, [this](int id) {
        m_calendars.connection.setSource(id == welcomeGoogleSegment ? googleSourceValue : appleSourceValue);
    });
    column->addWidget(m_sourcePicker);

    m_googleBlock = new GoogleConnectionView(m_calendars, body);
    m_googleBlock->setObjectName(QStringLiteral("welcomeGoogleSource"));
    column->addWidget(m_googleBlock);
    m_desktopBlock = buildDesktopBlock(body);
    column->addWidget(m_desktopBlock);

    m_refreshingRow = new QWidget(body);
    m_refreshingRow->setObjectName(QStringLiteral("welcomeRefreshing"));
    auto* refreshing = welcomeRow(m_refreshingRow);
    refreshing->addWidget(welcomeBusyIndicator(m_refreshingRow));
    m_refreshingText = SettingsStyle::caption({}, m_refreshingRow);
    refreshing->addWidget(m_refreshingText, 1);
    column->addWidget(m_refreshingRow);

    m_noCalendars = new QWidget(body);
    m_noCalendars->setObjectName(QStringLiteral("welcomeNoCalendars"));
    auto* empty = new QVBoxLayout(m_noCalendars); // owned by its widget
    empty->setContentsMargins(0, 0, 0, 0);
    empty->addWidget(welcomeText(QStringLiteral("No calendars found yet. Add an account in Settings → Online Accounts "
                                                "(or in Evolution), or choose Google direct above."),
        TextStyle::callout, SettingsStyle::secondaryText(), m_noCalendars));
    // Tested once, while building: if the service becomes available later, no button appears. The
    // click handler calls open() without a test of its own and so depends on this one.
    if (m_services.onlineAccounts && m_services.onlineAccounts->available()) {
        auto* accounts = new QPushButton(QStringLiteral("Open Online Accounts…"), m_noCalendars);
        accounts->setObjectName(QStringLiteral("welcomeOnlineAccounts"));
        accounts->setAccessibleName(accounts->text());
        connect(accounts, &QPushButton::clicked, this, [this] { m_services.onlineAccounts->open(); });
        empty->addWidget(accounts, 0, Qt::AlignLeft);
    }
    column->addWidget(m_noCalendars);

    // Called by the list for a calendar that needs a row. It holds its own copy of m_model and
    // does not use the view; the bool it is passed makes no difference to the row.
    const auto makeRow = [model = m_model](const CalendarInfo& calendar, bool, QWidget* parent) -> QWidget* {
        auto* row = new CalendarSelectionRow(model, calendar, parent); // owned by the list's view
        row->setObjectName(QStringLiteral("welcomeCalendar-") + calendar.id);
        return row;
    };
    m_calendarList = new CalendarListView(m_model, makeRow, 10, {}, body); // 5 above and below each row
    m_calendarList->setObjectName(QStringLiteral("welcomeCalendars"));
    column->addWidget(m_calendarList);
    m_meetingsNote = SettingsStyle::caption(QStringLiteral("Select at least one Meetings calendar. Use Context for lunch "
                                                           "or focus blocks. You can change these in Settings anytime."),
        body);
    m_meetingsNote->setObjectName(QStringLiteral("welcomeMeetingsNote"));
    column->addWidget(m_meetingsNote);

    // Both the factory and the widget it returns are optional; with either absent the column
    // simply goes on.
    if (m_services.welcomeAssistant) {
        if (std::unique_ptr<QWidget> assistant = m_services.welcomeAssistant())
            column->addWidget(assistant.release()); // owned by the body
    }
    // Takes up the spare height when the content is shorter than the scroll area, so the blocks
    // stay at the top instead of spreading out.
    column->addStretch(1);
    // Comes last because a scroll area needs the widget's layout in place when it takes the
    // widget. From here the scroll area owns the body.
    scroll->setWidget(body);
    return scroll;
}

QWidget* FirstRunView::buildDesktopBlock(QWidget* parent)
{
    // Holds the three states of the desktop source one below the other: waiting, connected and not
    // connected. refreshDesktopBlock() shows exactly one of them at a time.
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("welcomeDesktopSource"));
    auto* column = new QVBoxLayout(block); // owned by the block
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(welcomeText(
        QStringLiteral("Includes Google, Exchange, Nextcloud and other accounts added in Online Accounts or Evolution."),
        TextStyle::callout, SettingsStyle::secondaryText(), block));

    m_waitingRow = new QWidget(block);
    auto* waiting = welcomeRow(m_waitingRow);
    waiting->addWidget(welcomeBusyIndicator(m_waitingRow));
    waiting->addWidget(SettingsStyle::body(QStringLiteral("Waiting for calendar access…"), m_waitingRow));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_waitingRow);
    cancel->setObjectName(QStringLiteral("welcomeCancel"));
    cancel->setAccessibleName(cancel->text());
    // The waiting row is not hidden here. It goes when refresh() finds that the state is no longer
    // connecting.
    connect(cancel, &QPushButton::clicked, this, [this] { m_calendars.connection.cancel(); });
    waiting->addWidget(cancel);
    waiting->addStretch(1);
    column->addWidget(m_waitingRow);

    m_connectedRow = new QWidget(block);
    auto* connected = new QVBoxLayout(m_connectedRow); // owned by its widget
    connected->setContentsMargins(0, 0, 0, 0);
    auto* connectedLabel = new QWidget(m_connectedRow);
    auto* connectedLine = welcomeRow(connectedLabel, 6);
    connectedLine->addWidget(
        welcomeSymbolLabel(QStringLiteral("checkmark.circle.fill"), 14, welcomeConnectedGreen(), connectedLabel));
    auto* connectedText = SettingsStyle::body(QStringLiteral("Calendar access connected"), connectedLabel);
    welcomeTint(*connectedText, welcomeConnectedGreen());
    connectedLine->addWidget(connectedText, 1);
    connected->addWidget(connectedLabel);
    m_refreshButton = new QPushButton(QStringLiteral("Refresh calendars"), m_connectedRow);
    m_refreshButton->setObjectName(QStringLiteral("welcomeRefresh"));
    m_refreshButton->setAccessibleName(m_refreshButton->text());
    m_refreshButton->setIcon(welcomeSymbolPixmap(QStringLiteral("arrow.clockwise"), 14, SettingsStyle::primaryText()));
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { m_calendars.connection.refreshNow(); });
    connected->addWidget(m_refreshButton, 0, Qt::AlignLeft);
    column->addWidget(m_connectedRow);

    m_connectButton = new QPushButton(QStringLiteral("Connect calendars on this computer"), block);
    m_connectButton->setObjectName(QStringLiteral("welcomeConnect"));
    m_connectButton->setAccessibleName(m_connectButton->text());
    m_connectButton->setIcon(welcomeSymbolPixmap(QStringLiteral("calendar.badge.plus"), 16, Qt::white));
    welcomeProminent(*m_connectButton);
    // false: the user gives the roles here, no calendar is switched on for them.
    connect(m_connectButton, &QPushButton::clicked, this, [this] { m_calendars.connection.connect(false); });
    column->addWidget(m_connectButton, 0, Qt::AlignLeft);
    m_accessHint = SettingsStyle::caption(
        QStringLiteral("Make sure the desktop calendar service (Evolution Data Server) is installed and running, then try again."),
        block);
    column->addWidget(m_accessHint);

    m_readState = SettingsStyle::selectableCaption({}, block);
    m_readState->setObjectName(QStringLiteral("welcomeReadState"));
    column->addWidget(m_readState);
    return block;
}

void FirstRunView::buildFooter(QVBoxLayout& root)
{
    auto* footer = new QHBoxLayout;
    auto* later = new QPushButton(QStringLiteral("Set up later"), this);
    later->setObjectName(QStringLiteral("welcomeLater"));
    later->setAccessibleName(later->text());
    // In a dialog a focused auto-default button takes over the Enter key. Switched off, so that
    // Enter stays with the default button, "Show my calendar".
    later->setAutoDefault(false);
    connect(later, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and then the click does nothing. It is the same call as for
        // the finish button, so the receiver is not told which of the two was pressed.
        if (m_finish)
            m_finish();
    });
    footer->addWidget(later);
    footer->addStretch(1);
    m_finishButton = new QPushButton(QStringLiteral("Show my calendar"), this);
    m_finishButton->setObjectName(QStringLiteral("welcomeFinish"));
    m_finishButton->setAccessibleName(m_finishButton->text());
    m_finishButton->setDefault(true);
    welcomeProminent(*m_finishButton);
    connect(m_finishButton, &QPushButton::clicked, this, [this] {
        if (m_finish)
            m_finish();
    });
    footer->addWidget(m_finishButton);
    root.addLayout(footer);
}

bool FirstRunView::eventFilter(QObject* watched, QEvent* event)
{
    // The arrow keys choose the other segment, as in a segmented control.
    auto* segment = qobject_cast<QAbstractButton*>(watched);
    // The order of the tests matters: the cast gives null for an object that is not a button, and
    // id() gives -1 for a button outside the group. The event type is checked here too, which
    // makes the cast to QKeyEvent below valid.
    if (event->type() != QEvent::KeyPress || !segment || m_sourceGroup->id(segment) < 0)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    int to = -1;
    // Left and Up lead to the first segment, Right and Down to the second, with no wrapping: Left
    // on the first segment stays there.
    if (key == Qt::Key_Left || key == Qt::Key_Up)
        to = welcomeAppleSegment;
    else if (key == Qt::Key_Right || key == Qt::Key_Down)
        to = welcomeGoogleSegment;
    // Other keys, such as Tab and Space, go on to the button as usual.
    if (to < 0)
        return QWidget::eventFilter(watched, event);
    QAbstractButton* target = m_sourceGroup->button(to);
    // click() rather than setChecked(), because only a click makes the group send idClicked and so
    // sets the source. Right on the desktop segment gives id 1, whose click passes "google" to
    // setSource(). A segment already checked is not clicked again.
    if (target && target->isEnabled() && !target->isChecked())
        target->click();
    if (target)
        target->setFocus(Qt::TabFocusReason);
    // The key is used up even when nothing changed, so the button's own arrow handling does not
    // move the choice a second time.
    return true;
}

// ---- Following the model ---------------------------------------------------------------

void FirstRunView::refresh()
{
    // Everything is read afresh from the model on each run, so it does not matter which signal
    // came or how many were missed in between.
    const bool connected = calendarConnected(m_calendars);
    refreshStepIndicator(connected);

    m_title->setText(connected ? QStringLiteral("Choose what appears in your timeline") : QStringLiteral("Connect your calendars"));
    m_resizeHint->setVisible(connected);
    // With no way to ask about the tray the hint stays hidden; it shows only on a clear answer
    // that there is none.
    m_statusMenuHint->setVisible(m_services.trayAvailable && !m_services.trayAvailable());

    // Any source other than Google is treated as the desktop one, so one segment is always the
    // chosen one.
    const bool google = m_model.settings.settings().calendarSource == CalendarSourceName::google;
    if (QAbstractButton* segment = m_sourceGroup->button(google ? welcomeGoogleSegment : welcomeAppleSegment))
        segment->setChecked(true); // no click: nothing is written back
    // The chosen segment lit, as a segmented control shows it.
    for (QAbstractButton* segment : m_sourceGroup->buttons()) {
        // Starts from the picker's palette, not the segment's own. Otherwise a segment that is no
        // longer chosen would keep its accent colours.
        QPalette palette = m_sourcePicker->palette();
        if (segment->isChecked()) {
            palette.setColor(QPalette::Button, SettingsStyle::accent());
            palette.setColor(QPalette::ButtonText, Qt::white);
        }
        segment->setPalette(palette);
    }
    // The source cannot be switched while a connection is being made. Disabling the picker
    // disables its segments too, which the arrow keys respect through isEnabled().
    m_sourcePicker->setEnabled(!m_calendars.state.connecting());
    m_googleBlock->setVisible(google);
    m_desktopBlock->setVisible(!google);
    // The desktop block is left as it was while Google is chosen. It is brought up to date in the
    // same pass that shows it again.
    if (!google)
        refreshDesktopBlock(connected);

    refreshCalendarList(connected);
    // Read again on each pass, so the button can also be disabled again if the setup stops being
    // complete.
    m_finishButton->setEnabled(m_calendars.setupComplete());
}

void FirstRunView::refreshStepIndicator(bool connected)
{
    // The model announces often; the symbols are drawn only when the step changes.
    if (m_shownStep == connected)
        return;
    m_shownStep = connected;
    // The accent marks the current step. Not connected: "1" is in accent and "2" in the secondary
    // colour. Connected: the first turns into a secondary tick and "2" takes the accent.
    const QColor connectColor = connected ? SettingsStyle::secondaryText() : SettingsStyle::accent();
    const QColor chooseColor = connected ? SettingsStyle::accent() : SettingsStyle::secondaryText();
    m_connectSymbol->setPixmap(welcomeSymbolPixmap(
        connected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("1.circle.fill"), 14, connectColor));
    m_chooseSymbol->setPixmap(welcomeSymbolPixmap(QStringLiteral("2.circle.fill"), 14, chooseColor));
    welcomeTint(*m_connectStep, connectColor);
    welcomeTint(*m_chooseStep, chooseColor);
    // What the colours say, for a screen reader.
    m_connectStep->setAccessibleName(connected ? QStringLiteral("Connect, done") : QStringLiteral("Connect, current step"));
    m_chooseStep->setAccessibleName(
        connected ? QStringLiteral("Choose calendars, current step") : QStringLiteral("Choose calendars, next step"));
    m_stepIndicator->setAccessibleName(connected ? QStringLiteral("Step 2 of 2: Choose calendars")
                                                 : QStringLiteral("Step 1 of 2: Connect"));
}

void FirstRunView::refreshDesktopBlock(bool connected)
{
    const bool connecting = m_calendars.state.connecting();
    // True for any settled answer, a refusal included. Before the first question only the connect
    // button shows; after a refusal the button is joined by the hint and the read state; while
    // connecting there is just the waiting row with the read state. In demo mode the read state
    // stays hidden throughout.
    const bool asked = m_calendars.provider().permission() != CalendarPermission::notDetermined;
    m_waitingRow->setVisible(connecting);
    m_connectedRow->setVisible(!connecting && connected);
    // Stays visible but cannot be pressed while a refresh is running.
    m_refreshButton->setEnabled(!m_calendars.state.isRefreshing());
    m_connectButton->setVisible(!connecting && !connected);
    m_accessHint->setVisible(!connecting && !connected && asked);
    m_readState->setText(m_calendars.state.readState());
    m_readState->setVisible(!m_model.demo && (asked || connecting));
}

void FirstRunView::refreshCalendarList(bool connected)
{
    // Runs for both sources. When connected, a refresh with nothing read yet shows only the busy
    // row, so "No calendars found" is not said too early; a refresh with calendars keeps the old
    // list below the busy row.
    const bool refreshing = m_calendars.state.isRefreshing();
    const bool empty = m_calendars.state.calendars().empty();
    m_refreshingRow->setVisible(connected && refreshing);
    m_refreshingText->setText(m_calendars.state.readState());
    m_refreshingRow->setAccessibleName(m_calendars.state.readState());
    m_noCalendars->setVisible(connected && !refreshing && empty);
    m_calendarList->setVisible(connected && !empty);
    m_meetingsNote->setVisible(connected && !empty);
    // The list is hidden but keeps its rows, and m_read is kept with it. Connecting again with the
    // same calendars therefore builds nothing.
    if (!connected)
        return;

    // A row holds its calendar as it was: a new title or colour needs a new row.
    if (m_calendars.state.calendars() == m_read)
        return;
    // Kept in the order it was read, not sorted. A sorted copy here could differ from the state
    // each time and defeat the test above.
    m_read = m_calendars.state.calendars();
    std::vector<CalendarInfo> ordered = CalendarGroups::byTitle(m_read);
    // A second test, on the sorted list: if [B, A] is now read as [A, B] with different titles,
    // both sort to the same list and the rows stay.
    if (ordered != m_calendarList->calendars())
        m_calendarList->setCalendars(std::move(ordered));
}

} // namespace tarnwick
