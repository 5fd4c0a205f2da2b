/*
 * Builds the block's widgets once in a fixed column, then only shows, hides and refills them. A
 * change in the calendar state or in the load timings runs refresh(), which gathers the inputs,
 * lets GoogleConnectionState::read decide what they mean and copies the answer into the widgets.
 * Clicks on the three account buttons go to the connection model and change no widget here; the
 * block follows when the model reports back. Whether the timings are open is kept in the toggle
 * button alone.
 */
#include "SettingsViews/GoogleConnectionView.h"

#include "AppModel/CalendarConnection.h"
#include "AppModel/CalendarFeatureState.h"
#include "AppModel/CalendarRefresh.h"
#include "CalendarSources/Google/GoogleCalendarProvider.h"
#include "SettingsViews/GoogleConnectionState.h"
#include "SettingsViews/SettingsStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

QProgressBar* googleBusyIndicator(QWidget* parent)
{
    auto* indicator = new QProgressBar(parent); // owned by its parent
    // An empty range makes the bar run as a busy indicator, with no progress value to set.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setFixedSize(48, 8);
    return indicator;
}

QPushButton* googleActionButton(GoogleConnectionAction action, QWidget* parent)
{
    auto* button = new QPushButton(GoogleConnectionState::actionTitle(action), parent); // owned by its parent
    button->setAccessibleName(button->text());
    // In a dialog push buttons are auto-default, so Enter pressed in another field could trigger
    // this one.
    button->setAutoDefault(false);
    return button;
}

// The accent fill of the one prominent button; disabled, it takes the
// window's grey.
void makeGoogleButtonProminent(QPushButton& button)
{
    QPalette palette = button.palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, SettingsStyle::accent());
        palette.setColor(group, QPalette::ButtonText, Qt::white);
    }
    button.setPalette(palette);
}

void showGoogleStatusLine(QLabel& label, const std::optional<GoogleConnectionState::StatusLine>& status)
{
    // With no status the hidden label keeps its old text; the next status overwrites it.
    label.setVisible(status.has_value());
    if (!status)
        return;
    label.setText(status->text);
    // Set on each call, because one label serves both kinds: a plain line after a selectable one
    // must lose the selection flags.
    label.setTextInteractionFlags(status->selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                                     : Qt::NoTextInteraction);
}

} // namespace

GoogleConnectionView::GoogleConnectionView(CalendarPageModel calendars, QWidget* parent)
    : QWidget(parent), m_calendars(std::move(calendars))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // 1. The button row: exactly one of the three buttons shows.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    m_signingIn = googleBusyIndicator(this);
    m_cancel = googleActionButton(GoogleConnectionAction::cancelSignIn, this);
    m_disconnect = googleActionButton(GoogleConnectionAction::disconnect, this);
    m_connect = googleActionButton(GoogleConnectionAction::connect, this);
    makeGoogleButtonProminent(*m_connect);
    row->addWidget(m_signingIn, 0, Qt::AlignVCenter);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    row->addWidget(m_disconnect, 0, Qt::AlignVCenter);
    row->addWidget(m_connect, 0, Qt::AlignVCenter);
    row->addStretch(1);
    column->addLayout(row);
    QObject::connect(m_connect, &QPushButton::clicked, this, [this] { m_calendars.connection.connect(false); });
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { m_calendars.connection.cancel(); });
    QObject::connect(m_disconnect, &QPushButton::clicked, this, [this] { m_calendars.connection.disconnectGoogle(); });

    // 2. The loading indicator.
    m_loading = googleBusyIndicator(this);
    m_loading->setAccessibleName(QStringLiteral("Loading calendar details"));
    column->addWidget(m_loading);

    // 3. The status line.
    m_status = SettingsStyle::caption(QString(), this);
    column->addWidget(m_status);

    // 4. The timings, collapsed until the user opens them.
    m_timingsToggle = new QToolButton(this);
    m_timingsToggle->setText(QStringLiteral("Loading timings"));
    m_timingsToggle->setAccessibleName(QStringLiteral("Loading timings"));
    m_timingsToggle->setCheckable(true);
    m_timingsToggle->setAutoRaise(true);
    m_timingsToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_timingsToggle->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(m_timingsToggle);
    m_timings = new QWidget(this);
    auto* timingsColumn = new QVBoxLayout(m_timings);
    timingsColumn->setContentsMargins(16, 0, 0, 0);
    timingsColumn->setSpacing(4);
    // The lines get a layout of their own above the privacy caption, so labels added later never
    // land below it.
    m_timingLines = new QVBoxLayout;
    m_timingLines->setSpacing(2);
    timingsColumn->addLayout(m_timingLines);
    timingsColumn->addWidget(SettingsStyle::caption(
        QStringLiteral("Durations only; no calendar titles, account addresses or access tokens are recorded."), m_timings));
    column->addWidget(m_timings);
    QObject::connect(m_timingsToggle, &QToolButton::toggled, this, [this](bool expanded) { setTimingsExpanded(expanded); });
    // The toggle starts unchecked and so sends no signal; this call sets the first arrow and hides
    // the timings.
    setTimingsExpanded(false);

    // 5. The credential note.
    m_credentialNote = SettingsStyle::caption(QString(), this);
    column->addWidget(m_credentialNote);

    // Both values are primed before the first refresh(), which asks for the credentials only when
    // it sees a sign-in end.
    m_sessionOnly = m_calendars.google().credentialsKeptForSessionOnly();
    m_wasConnecting = m_calendars.state.connecting();
    QObject::connect(&m_calendars.state, &CalendarFeatureState::changes, this, [this] { refresh(); });
    QObject::connect(&m_calendars.refresh, &CalendarRefresh::loadTimingsChanged, this, [this] { refresh(); });
    refresh();
}

void GoogleConnectionView::refresh()
{
    GoogleCalendarProvider& google = m_calendars.google();
    const bool connecting = m_calendars.state.connecting();
    // Acts on the change from connecting to not connecting, whether the sign-in succeeded, failed
    // or was cancelled. True then true asks nothing; true then false asks once, since the next
    // line stores the new value.
    if (m_wasConnecting && !connecting)
        m_sessionOnly = google.credentialsKeptForSessionOnly();
    m_wasConnecting = connecting;

    // The named fields must stay in the order GoogleConnectionInputs declares them, or this does
    // not compile.
    const GoogleConnectionState state = GoogleConnectionState::read({
        .connecting = connecting,
        .refreshing = m_calendars.state.isRefreshing(),
        .available = google.isAvailable(),
        .permission = google.permission(),
        .error = m_calendars.state.googleConnectionError(),
        .readState = m_calendars.state.readState(),
        .sessionOnly = m_sessionOnly,
    });
    m_signingIn->setVisible(state.action == GoogleConnectionAction::cancelSignIn);
    m_cancel->setVisible(state.action == GoogleConnectionAction::cancelSignIn);
    m_disconnect->setVisible(state.action == GoogleConnectionAction::disconnect);
    m_connect->setVisible(state.action == GoogleConnectionAction::connect);
    // Only the connect button can be disabled; cancel and disconnect stay usable whenever they
    // show.
    m_connect->setEnabled(state.actionEnabled);
    m_loading->setVisible(state.loading);
    showGoogleStatusLine(*m_status, state.status);
    showTimings(m_calendars.refresh.loadTimings());
    m_credentialNote->setText(state.credentialNote);
}

void GoogleConnectionView::showTimings(const std::vector<LoadTiming>& timings)
{
    m_timingsToggle->setVisible(!timings.empty());
    // The toggle stays checked while the list is empty, so timings the user had opened come back
    // open when new ones arrive.
    m_timings->setVisible(!timings.empty() && m_timingsToggle->isChecked());
    // Lines are reused by position; only a longer or shorter list adds or
    // removes labels.
    while (m_timingLabels.size() > timings.size()) {
        // Deleting a label also takes it out of its layout, so only the stored pointer is left to
        // drop. With five labels and three timings, the last two go.
        delete m_timingLabels.back();
        m_timingLabels.pop_back();
    }
    while (m_timingLabels.size() < timings.size()) {
        QLabel* line = SettingsStyle::selectableCaption(QString(), m_timings);
        QPalette palette = line->palette();
        palette.setColor(QPalette::WindowText, SettingsStyle::primaryText());
        line->setPalette(palette);
        m_timingLines->addWidget(line);
        m_timingLabels.push_back(line);
    }
    for (std::size_t i = 0; i < timings.size(); ++i)
        m_timingLabels[i]->setText(GoogleConnectionState::timingLine(timings[i]));
}

void GoogleConnectionView::setTimingsExpanded(bool expanded)
{
    // Tests the list just as showTimings() does, so expanding never reveals the caption without
    // timings.
    m_timingsToggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_timings->setVisible(expanded && !m_calendars.refresh.loadTimings().empty());
}

} // namespace tarnwick
