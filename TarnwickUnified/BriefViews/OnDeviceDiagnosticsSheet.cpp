/*
 * Builds a dialog that tells whether the on-device model can be used and offers a copyable report
 * of that check. The constructor makes all widgets once, and the first show event supplies a
 * status, either the one handed in or a fresh check. Checking, copying and toggling the details
 * each change the sheet's state and then call showStatus, which rewrites the widgets from it. The
 * report is built on demand from the current status, so the details text and the clipboard come
 * from the same method.
 */
#include "BriefViews/OnDeviceDiagnosticsSheet.h"

#include "DomainModel/Clock.h"
#include "MeetingBriefs/AssistantSetupSteps.h"
#include "OnDevice/MeetingIntelligence.h"
#include "BriefViews/BriefChromeButton.h"
#include "BriefViews/BriefNoticeParts.h"
#include "BriefViews/BriefSheetParts_p.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Used when a status maps to no recovery case, so an unavailable model still comes with a next
// step.
const QString onDeviceGeneralAdvice =
    QStringLiteral("The system did not provide a specific cause. Check On-device AI setup, then check again.");
// This computer has no on-device model: the way forward is an assistant.
QString onDeviceSetupHint()
{
    // The trailing space separates this sentence from the install text appended after it.
    return QStringLiteral("This computer has no on-device AI model; Pellmoor prepares meetings with the Claude or Codex "
                          "command-line assistant. ")
        + AssistantSetupSteps::installEither();
}

// Treats an empty value and the literal "unknown" alike as absent, so the report's environment
// receives no value instead of a placeholder. A value such as "1.4" passes through unchanged.
std::optional<QString> knownBuildValue(const QString& value)
{
    if (value.isEmpty() || value == QLatin1String("unknown"))
        return std::nullopt;
    return value;
}

} // namespace

// A status handed in is only stored here; m_status stays empty until the first show event, so
// status() returns nothing before the sheet has been shown.
OnDeviceDiagnosticsSheet::OnDeviceDiagnosticsSheet(OnDeviceDiagnosticsSources sources,
    std::optional<OnDeviceDiagnosticSnapshot> initialStatus, QWidget* parent)
    : QDialog(parent)
    , m_sources(std::move(sources))
    , m_initialStatus(std::move(initialStatus))
{
    BriefSheetParts::adoptPanelLook(*this, parent, sheetWidth);
    setWindowTitle(QStringLiteral("On-device AI"));
    const QPalette& colors = palette();
    const QColor primary = BriefChromeColors::primary(colors);
    const QColor secondary = BriefChromeColors::secondary(colors);
    const QFont callout = TimelineTypeface::systemFont(TextStyle::callout);
    const QFont caption = TimelineTypeface::systemFont(TextStyle::caption);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(10);
    column->addWidget(BriefSheetParts::label(QStringLiteral("On-device AI"), BriefSheetParts::title2Semibold(), primary, this));

    // The status, shown once a check has answered.
    m_statusBox = new QWidget(this);
    // Everything that needs a status lives inside this box, so hiding the box hides it all at
    // once. The title, the copy button and Done belong to the sheet itself and stay visible.
    auto* status = new QVBoxLayout(m_statusBox);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(8);
    auto* headline = new QHBoxLayout;
    headline->setSpacing(6);
    // Both marks share the headline row, and showStatus makes exactly one of them visible.
    m_readyMark = new BriefSymbolView(QStringLiteral("checkmark.circle"), 16, QColor(0x32, 0xD7, 0x4B), m_statusBox);
    m_unavailableMark = new BriefSymbolView(QStringLiteral("info.circle"), 16, BriefChromeColors::orange(colors), m_statusBox);
    headline->addWidget(m_readyMark);
    headline->addWidget(m_unavailableMark);
    m_headline = BriefSheetParts::label({}, TimelineTypeface::systemFont(TextStyle::headline), primary, m_statusBox);
    headline->addWidget(m_headline, 1);
    status->addLayout(headline);
    m_reason = BriefSheetParts::label({}, callout, primary, m_statusBox, true);
    status->addWidget(m_reason);
    m_checked = BriefSheetParts::label({}, caption, secondary, m_statusBox);
    status->addWidget(m_checked);
    m_advice = BriefSheetParts::label({}, callout, primary, m_statusBox);
    status->addWidget(m_advice);
    status->addWidget(BriefSheetParts::label(onDeviceSetupHint(), caption, secondary, m_statusBox));

    auto* checkRow = new QHBoxLayout;
    auto* check = new BriefChromeButton(QStringLiteral("Check again"), {}, m_statusBox);
    check->setFocusPolicy(Qt::StrongFocus);
    connect(check, &QAbstractButton::clicked, this, &OnDeviceDiagnosticsSheet::refreshStatus);
    checkRow->addWidget(check);
    checkRow->addStretch(1);
    status->addLayout(checkRow);

    m_detailsToggle = new QToolButton(m_statusBox);
    m_detailsToggle->setText(QStringLiteral("System details"));
    m_detailsToggle->setAccessibleName(QStringLiteral("System details"));
    // The arrow set in showStatus takes the place of the icon, so this style is what lets arrow
    // and text appear together.
    m_detailsToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_detailsToggle->setAutoRaise(true);
    m_detailsToggle->setFont(callout);
    m_detailsToggle->setFocusPolicy(Qt::StrongFocus);
    connect(m_detailsToggle, &QToolButton::clicked, this, [this] { setDetailsExpanded(!m_detailsExpanded); });
    status->addWidget(m_detailsToggle, 0, Qt::AlignLeft);
    m_report = BriefSheetParts::label({}, BriefSheetParts::monospacedCaption(), primary, m_statusBox, true);
    m_report->setContentsMargins(0, 6, 0, 0);
    status->addWidget(m_report);

    auto* divider = new QFrame(m_statusBox);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette dividerColors = divider->palette();
    // A plain frame line is drawn in the WindowText colour, so the faint tint has to be set on
    // that role.
    dividerColors.setColor(QPalette::WindowText, BriefChromeColors::withOpacity(primary, 0.15));
    divider->setPalette(dividerColors);
    status->addWidget(divider);
    column->addWidget(m_statusBox);

    auto* bottom = new QHBoxLayout;
    m_copy = new BriefSymbolChromeButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy diagnostics"), this);
    m_copy->setFocusPolicy(Qt::StrongFocus);
    connect(m_copy, &QAbstractButton::clicked, this, &OnDeviceDiagnosticsSheet::copyDiagnostics);
    bottom->addWidget(m_copy);
    bottom->addStretch(1);
    auto* done = new BriefChromeButton(QStringLiteral("Done"), {.emphasized = true}, this);
    done->setFocusPolicy(Qt::StrongFocus);
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    bottom->addWidget(done);
    column->addLayout(bottom);

    // No status exists yet, so this call hides the status box and disables copying until the first
    // show event.
    showStatus();
}

QString OnDeviceDiagnosticsSheet::advice(const OnDeviceDiagnosticSnapshot& status)
{
    const auto recovery = status.recovery();
    return recovery ? OnDeviceRecoveries::detail(*recovery) : onDeviceGeneralAdvice;
}

void OnDeviceDiagnosticsSheet::showEvent(QShowEvent* event)
{
    // A widget can be shown more than once. Later shows return at the flag and keep the latest
    // status, including one obtained with the check button.
    QDialog::showEvent(event);
    if (m_started)
        return;
    // Once per sheet: a known status is shown as it is, else the model is asked.
    m_started = true;
    // The given status keeps its own check time, so the sheet shows when that check was made and
    // not when the sheet was opened.
    if (m_initialStatus) {
        m_status = m_initialStatus;
        showStatus();
        return;
    }
    refreshStatus();
}

void OnDeviceDiagnosticsSheet::refreshStatus()
{
    // The whole snapshot is replaced in one step, so availability, reason and time always belong
    // to the same check.
    MeetingIntelligence& intelligence = m_sources.intelligence();
    m_status = OnDeviceDiagnosticSnapshot{
        .ready = intelligence.available(), .reason = intelligence.statusText(), .checked = m_sources.clock.now()};
    // The clipboard would hold the report of the earlier check, so the button must stop saying
    // "Copied".
    m_copied = false;
    showStatus();
}

QString OnDeviceDiagnosticsSheet::report() const
{
    // Without a status there is nothing to report, and the result is an empty string.
    if (!m_status)
        return {};
    const DiagnosticBuild& build = m_sources.build;
    return m_status->report(
        OnDeviceDiagnosticEnvironment::current(knownBuildValue(build.version), knownBuildValue(build.build)));
}

void OnDeviceDiagnosticsSheet::copyDiagnostics()
{
    // Both conditions return before the clipboard is touched, so its contents and the button's
    // label stay as they were.
    if (m_sources.checkRun || !m_status)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(report());
    m_copied = true;
    showStatus();
}

void OnDeviceDiagnosticsSheet::setDetailsExpanded(bool expanded)
{
    m_detailsExpanded = expanded;
    showStatus();
}

// Brings every changing widget in line with the current members. Code that changes one of these
// members has to call this afterwards, or the sheet keeps showing the old state.
void OnDeviceDiagnosticsSheet::showStatus()
{
    m_statusBox->setVisible(m_status.has_value());
    m_copy->setLabel(m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy diagnostics"));
    m_copy->setEnabled(m_status.has_value());
    m_detailsToggle->setArrowType(m_detailsExpanded ? Qt::DownArrow : Qt::RightArrow);
    // The widgets below read the status, so the method ends here without one, after shrinking the
    // sheet to its title and buttons.
    if (!m_status) {
        adjustSize();
        return;
    }
    const bool ready = m_status->ready;
    m_readyMark->setVisible(ready);
    m_unavailableMark->setVisible(!ready);
    m_headline->setText(ready ? QStringLiteral("On-device model ready") : QStringLiteral("On-device model unavailable"));
    // Starts from the label's own palette so that only the text colour changes, matching the mark
    // beside it.
    QPalette headlineColors = m_headline->palette();
    headlineColors.setColor(QPalette::WindowText,
        ready ? QColor(0x32, 0xD7, 0x4B) : BriefChromeColors::orange(palette()));
    m_headline->setPalette(headlineColors);
    m_reason->setText(m_status->reason);
    // An unset zone function falls back to the system's zone. The conversion keeps the instant and
    // changes only the wall time: a check at 14:05:09 UTC reads "Checked 16:05:09" in a zone two
    // hours ahead.
    const QDateTime checked = m_status->checked.toDateTime().toTimeZone(m_sources.zone ? m_sources.zone() : QTimeZone::systemTimeZone());
    m_checked->setText(QStringLiteral("Checked ") + checked.toString(QStringLiteral("HH:mm:ss")));
    m_advice->setText(advice(*m_status));
    // The advice explains a failure, so it is hidden for a ready model although its text is still
    // set.
    m_advice->setVisible(!ready);
    m_report->setText(report());
    m_report->setVisible(m_detailsExpanded);
    // Rows have appeared, vanished or changed their text, so the sheet is fitted to its contents
    // again.
    adjustSize();
}

// Return is "Done" wherever the focus is, as the default button would be.
void OnDeviceDiagnosticsSheet::keyPressEvent(QKeyEvent* event)
{
    // Qt reports the main key as Key_Return and the keypad's as Key_Enter. Other keys go on to
    // QDialog, which closes the sheet on Escape.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace tarnwick
