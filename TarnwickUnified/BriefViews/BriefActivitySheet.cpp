#include "BriefViews/BriefActivitySheet.h"

#include "BriefViews/BriefChromeButton.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefDateText.h"
#include "BriefViews/BriefPlainLabel.h"
#include "BriefViews/BriefPreparationProgress.h"
#include "BriefViews/BriefSheetPalette.h"
#include "Briefs/BriefFeature.h"
#include "Platform/NameOnlyFileIcons.h"
#include "Support/Enum.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tarnwick {

namespace {

// Plain text always: a run's message or reason is never read as markup.
QLabel* activityLabel(const QString& text, TextStyle style, QWidget* parent)
{
    return makePlainBriefLabel(text, TimelineTypeface::systemFont(style), std::nullopt, parent);
}

void tintActivityLabel(QLabel* label, const QColor& colour) { tintBriefLabel(*label, colour); }

QFrame* activityDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, BriefChromeColors::withOpacity(BriefChromeColors::primary(palette), 0.12));
    line->setPalette(palette);
    return line;
}

void clearActivityLayout(QVBoxLayout* layout)
{
    while (auto* item = layout->takeAt(0)) {
        // Later: the row's own Cancel button may be what emptied it.
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

BriefActivitySheet* BriefActivitySheet::open(QWidget* panel, BriefFeature& feature, Sources sources)
{
    const auto event = feature.selectedEvent();
    auto* sheet = new BriefActivitySheet(panel, feature, std::move(sources),
        event ? std::optional<QString>(event->id) : std::nullopt);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    feature.setShowActivity(true);
    sheet->QDialog::open();
    return sheet;
}

BriefActivitySheet::BriefActivitySheet(QWidget* panel, BriefFeature& feature, Sources sources,
    std::optional<QString> eventID, Options options)
    : QDialog(panel)
    , m_feature(feature)
    , m_sources(std::move(sources))
    , m_eventID(std::move(eventID))
    , m_options(std::move(options))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Preparation activity"));
    setAccessibleName(QStringLiteral("Preparation activity"));
    setPalette(briefSheetPalette(palette()));
    setAutoFillBackground(true);
    setFixedSize(sheetWidth, sheetHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);

    // Header: the title, then Done at the far end.
    auto* header = new QHBoxLayout;
    header->addWidget(activityLabel(QStringLiteral("Preparation activity"), TextStyle::title2, this));
    header->addStretch(1);
    auto* done = new BriefChromeButton(QStringLiteral("Done"), {}, this);
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    layout->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    m_currentState = new QVBoxLayout;
    column->addLayout(m_currentState);

    auto* disclosure = new QToolButton(content);
    disclosure->setText(QStringLiteral("Previous attempts · diagnostics"));
    disclosure->setAccessibleName(disclosure->text());
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setCheckable(true);
    disclosure->setAutoRaise(true);
    // A disclosure title, not a toggle: no sunken frame while expanded.
    disclosure->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px 0; }"));
    disclosure->setFocusPolicy(Qt::StrongFocus);
    m_disclosure = disclosure;
    column->addWidget(disclosure);

    m_diagnostics = new QWidget(content);
    auto* diagnostics = new QVBoxLayout(m_diagnostics);
    diagnostics->setContentsMargins(0, 0, 0, 0);
    auto* note = activityLabel(QStringLiteral("Recent attempts for this meeting only. No prompts or attendee lists."),
        TextStyle::caption, m_diagnostics);
    tintActivityLabel(note, BriefChromeColors::secondary(palette()));
    diagnostics->addWidget(note);
    m_runs = new QVBoxLayout;
    diagnostics->addLayout(m_runs);
    m_export = new BriefChromeButton(QStringLiteral("Export meeting diagnostics…"), {}, m_diagnostics);
    connect(m_export, &QAbstractButton::clicked, this, &BriefActivitySheet::exportDiagnostics);
    auto* exportRow = new QHBoxLayout;
    exportRow->addWidget(m_export);
    exportRow->addStretch(1);
    diagnostics->addLayout(exportRow);
    column->addWidget(m_diagnostics);
    column->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    // The group's state lives in the feature, so it outlasts this sheet.
    connect(disclosure, &QToolButton::toggled, this, [this](bool on) { m_feature.setActivityDiagnosticsExpanded(on); });
    connect(&m_feature, &BriefFeature::activityDiagnosticsExpandedChanged, this, &BriefActivitySheet::syncExpanded);
    connect(&m_feature, &BriefFeature::runningChanged, this, &BriefActivitySheet::rebuildCurrentState);
    connect(&m_feature, &BriefFeature::queueChanged, this, &BriefActivitySheet::rebuildCurrentState);
    connect(&m_feature, &BriefFeature::diskPausedChanged, this, &BriefActivitySheet::rebuildCurrentState);
    connect(&m_feature, &BriefFeature::progressChanged, this, &BriefActivitySheet::rebuildCurrentState);
    connect(&m_feature, &BriefFeature::activityChanged, this, &BriefActivitySheet::rebuildRuns);
    connect(&m_feature, &BriefFeature::showActivityChanged, this, [this] {
        if (!m_feature.showActivity() && isVisible())
            reject();
    });
    connect(this, &QDialog::finished, this, [this] { m_feature.setShowActivity(false); });

    syncExpanded();
    rebuildCurrentState();
    rebuildRuns();
}

BriefActivitySheet::~BriefActivitySheet() = default;

QString BriefActivitySheet::runHeadline(const BriefRun& run)
{
    QString status = run.status;
    status.replace(QLatin1Char('_'), QLatin1Char(' '));
    return enumTitle(run.provider) + QStringLiteral(" · ") + status;
}

QString BriefActivitySheet::runCaption(const BriefRun& run, const QTimeZone& zone, const QLocale& locale)
{
    const double elapsed = run.end - run.start;
    const auto seconds = std::isfinite(elapsed) ? static_cast<long long>(std::trunc(elapsed)) : 0LL;
    return QStringList{BriefDateText::shortDateTime(run.start, zone, locale), QString::number(seconds) + QStringLiteral(" s"),
        run.reason}
        .join(QStringLiteral(" · "));
}

void BriefActivitySheet::exportDiagnostics()
{
    // A model that has gone is treated like demo mode: nothing is written.
    const bool demo = !m_sources.owner || !m_sources.demo || m_sources.demo();
    const auto exportTo = [this, demo](const BriefDiagnosticsExport::Chooser& chooser) {
        if (const auto message = BriefDiagnosticsExport::run(m_feature.activity(m_eventID), demo, chooser))
            m_feature.setMessage(*message);
    };
    if (demo || m_options.chooser)
        return exportTo(m_options.chooser);
    // Opened, not run in a loop of its own: the sheet may close while the
    // dialog is up, and the dialog goes with it.
    auto* dialog = new QFileDialog(this);
    nameFileTypesOnly(*dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(BriefDiagnosticsExport::proposedName);
    connect(dialog, &QFileDialog::fileSelected, this, [exportTo](const QString& path) {
        exportTo([path](const QString&) { return std::optional(path); });
    });
    dialog->open();
}

void BriefActivitySheet::syncExpanded()
{
    const bool expanded = m_feature.activityDiagnosticsExpanded();
    const QSignalBlocker block(m_disclosure);
    m_disclosure->setChecked(expanded);
    m_disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_diagnostics->setVisible(expanded);
}

void BriefActivitySheet::rebuildCurrentState()
{
    clearActivityLayout(m_currentState);
    QWidget* row = nullptr;
    if (m_eventID) {
        if (m_options.progressRow) {
            row = m_options.progressRow(m_feature, *m_eventID, this);
        } else if (m_sources.owner && m_sources.clock
            && (m_feature.runningEvent() == *m_eventID || m_feature.queuePosition(*m_eventID))) {
            // The running or queued row with its steps and Cancel, as the reading view shows it.
            row = new BriefPreparationProgress(m_feature, *m_sources.clock, *m_eventID, this);
        }
    }
    if (!row) {
        auto* idle = activityLabel(noPreparationText, TextStyle::body, this);
        tintActivityLabel(idle, BriefChromeColors::secondary(palette()));
        row = idle;
    }
    m_currentState->addWidget(row);
}

void BriefActivitySheet::rebuildRuns()
{
    clearActivityLayout(m_runs);
    const auto runs = m_feature.activity(m_eventID);
    m_export->setEnabled(!runs.empty());
    if (runs.empty()) {
        m_runs->addWidget(activityLabel(noAttemptsText, TextStyle::caption, m_diagnostics));
        return;
    }
    const QTimeZone zone = m_sources.owner && m_sources.zone ? m_sources.zone() : QTimeZone::systemTimeZone();
    for (const auto& run : runs) {
        auto* block = new QWidget(m_diagnostics);
        auto* lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->addWidget(activityLabel(runHeadline(run), TextStyle::headline, block));
        auto* caption = activityLabel(runCaption(run, zone), TextStyle::caption, block);
        tintActivityLabel(caption, BriefChromeColors::secondary(palette()));
        lines->addWidget(caption);
        if (!run.message.isEmpty()) {
            auto* message = activityLabel(run.message, TextStyle::caption, block);
            tintActivityLabel(message, BriefChromeColors::orange(palette()));
            lines->addWidget(message);
        }
        lines->addWidget(activityDivider(block));
        m_runs->addWidget(block);
    }
}

} // namespace tarnwick
