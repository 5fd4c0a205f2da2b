#include "SettingsViews/AssistantAvailabilitySection.h"

#include "BriefViews/BriefDiagnosticParts.h"
#include "Briefs/BriefFeature.h"
#include "SettingsViews/AgentPrepSettings.h"
#include "SettingsViews/AssistantWayForward.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/SettingsSwitch.h"
#include "TimelineViews/PlainText.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr int shortestTimeout = 20;
constexpr int longestTimeout = 300;

QToolButton* moveButton(const QString& symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent); // owned by the row
    const qreal scale = parent->devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(TimelineSymbols::image(symbol, int(14 * scale), SettingsStyle::primaryText()));
    pixmap.setDevicePixelRatio(scale);
    button->setIcon(QIcon(pixmap));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// Where the writer's program was found: the discovery's path, else the
// executable its last check ran; none when neither is known.
std::optional<QString> resolvedPath(const BriefFeature& feature, BriefWriter writer)
{
    if (const auto found = feature.resolvedPaths().find(writer); found != feature.resolvedPaths().end())
        return found->second;
    if (const auto record = feature.readiness().find(writer); record != feature.readiness().end())
        return record->second.executable;
    return std::nullopt;
}

} // namespace

AssistantAvailabilitySection::AssistantAvailabilitySection(
    const MakeAgentPrep& makeAgentPrep, BriefFeature& feature, QWidget* parent)
    : BriefSettingsSection(parent), m_feature(feature)
{
    auto* column = new QVBoxLayout(this); // owned by the section
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The fallback order: two notes, then one row per writer of the order.
    auto* fallback = new SettingsGroup(QStringLiteral("Fallback order"), this);
    fallback->content().setSpacing(12);
    fallback->add(SettingsStyle::caption(QStringLiteral("Automatic uses saved session counts as a hint. It does not "
                                                        "enable sharing or a disabled writer."),
        fallback));
    fallback->add(SettingsStyle::caption(
        QStringLiteral("Try enabled writers in order. If none is ready, show a calendar-only brief."), fallback));
    m_fallback = new QWidget(fallback);
    m_rowColumn = new QVBoxLayout(m_fallback); // owned by the rows' host
    m_rowColumn->setContentsMargins(0, 0, 0, 0);
    m_rowColumn->setSpacing(12);
    fallback->add(m_fallback);
    column->addWidget(fallback);

    // The command-line programs, their time limit and what research may use.
    auto* paths = new SettingsGroup(QStringLiteral("CLI paths & connected sources"), this);
    QVBoxLayout& pathColumn = paths->content();
    m_paths.push_back(pathRow(BriefWriter::claude, QStringLiteral("Claude executable (empty discovers login-shell PATH)"),
        &BriefConfiguration::claudePath, pathColumn, paths));
    m_paths.push_back(pathRow(BriefWriter::codex, QStringLiteral("Codex executable (empty discovers login-shell PATH)"),
        &BriefConfiguration::codexPath, pathColumn, paths));
    m_timeout = new QSpinBox(paths);
    m_timeout->setRange(shortestTimeout, longestTimeout);
    m_timeout->setSingleStep(10);
    m_timeout->setPrefix(QStringLiteral("CLI timeout: "));
    m_timeout->setSuffix(QStringLiteral(" seconds"));
    // Typed digits are stored once the field commits them, not one by one.
    m_timeout->setKeyboardTracking(false);
    m_timeout->setAccessibleName(QStringLiteral("CLI timeout"));
    m_timeout->setFont(TimelineTypeface::systemFont(TextStyle::body));
    paths->add(m_timeout);
    paths->add(SettingsStyle::caption(
        QStringLiteral("Claude research uses approved Slack and Granola read tools, including tools exposed through "
                       "Runlayer. Tool names are restricted. Date ranges and result limits are requests to Claude; the "
                       "router does not enforce them. Codex requires a reviewed profile. No API keys are added for prep."),
        paths));
    // The external assistant's profile, which the pane edits apart from the configuration.
    auto* workContext = new SettingsGroup(QStringLiteral("Work context and compatibility"), paths);
    m_agentPrep = makeAgentPrep(workContext);
    workContext->add(m_agentPrep);
    paths->add(workContext);
    column->addWidget(paths);

    connect(m_timeout, &QSpinBox::valueChanged, this,
        [this](int seconds) { change([seconds](BriefConfiguration& c) { c.timeout = seconds; }); });
    refresh();
}

AssistantAvailabilitySection::PathRow AssistantAvailabilitySection::pathRow(BriefWriter writer, const QString& label,
    QString BriefConfiguration::*path, QVBoxLayout& column, QWidget* parent)
{
    QLabel* title = SettingsStyle::body(label, parent);
    auto* field = new QLineEdit(parent); // owned by the group
    field->setAccessibleName(label);
    title->setBuddy(field);
    QLabel* resolved = SettingsStyle::selectableCaption(QString(), parent);
    QPalette palette = resolved->palette();
    palette.setColor(QPalette::WindowText, SettingsStyle::primaryText());
    resolved->setPalette(palette);
    column.addWidget(title);
    column.addWidget(field);
    column.addWidget(resolved);
    // Every keystroke is stored as typed: empty means the search path.
    connect(field, &QLineEdit::textEdited, this,
        [this, path](const QString& text) { change([path, text](BriefConfiguration& c) { c.*path = text; }); });
    return PathRow{writer, field, resolved};
}

AssistantAvailabilitySection::WriterRow AssistantAvailabilitySection::makeRow(BriefWriter writer)
{
    const QString title = enumTitle(writer);
    WriterRow made{.writer = writer};
    made.row = new QWidget(m_fallback); // owned by the rows' host
    auto* line = new QHBoxLayout(made.row); // owned by the row
    line->setContentsMargins(0, 0, 0, 0);
    auto* label = new QVBoxLayout; // owned by the line
    label->setSpacing(3);
    made.enabled = new SettingsSwitch(title, SettingsSwitch::Title::visible, made.row);
    made.enabled->setFont(TimelineTypeface::systemFont(TextStyle::subheadline, FontWeight::medium));
    made.status = SettingsStyle::caption(QString(), made.row);
    made.reason = SettingsStyle::selectableCaption(QString(), made.row);
    made.reason->setWordWrap(true);
    label->addWidget(made.enabled);
    label->addWidget(made.status);
    label->addWidget(made.reason);
    // While the page settles after the reason hides, the row keeps its old
    // height for a moment: the spare room goes here, not into the status.
    label->addStretch(1);
    line->addLayout(label, 1);
    made.earlier = moveButton(QStringLiteral("arrow.up"), made.row);
    made.later = moveButton(QStringLiteral("arrow.down"), made.row);
    const QString earlier = QStringLiteral("Move %1 earlier in fallback order").arg(title);
    const QString later = QStringLiteral("Move %1 later in fallback order").arg(title);
    made.earlier->setToolTip(earlier);
    made.earlier->setAccessibleName(earlier);
    made.later->setToolTip(later);
    made.later->setAccessibleName(later);
    line->addWidget(made.earlier, 0, Qt::AlignTop);
    line->addWidget(made.later, 0, Qt::AlignTop);

    connect(made.enabled, &QCheckBox::toggled, this, [this, writer](bool on) { setWriterEnabled(writer, on); });
    // The row's place is read at the click: moves reorder rows in place.
    QWidget* row = made.row;
    connect(made.earlier, &QToolButton::clicked, this, [this, row] {
        if (const int index = indexOf(row); index > 0)
            move(index, index - 1);
    });
    connect(made.later, &QToolButton::clicked, this, [this, row] {
        if (const int index = indexOf(row); index >= 0 && index + 1 < int(m_rows.size()))
            move(index, index + 1);
    });
    return made;
}

void AssistantAvailabilitySection::arrangeRows(const std::vector<BriefWriter>& order)
{
    const bool same = std::ranges::equal(order, m_rows, {}, {}, &WriterRow::writer);
    if (same)
        return;
    // 1. Take each writer's row from those shown, making one only for a writer new to the list.
    std::vector<WriterRow> unused = std::move(m_rows);
    std::vector<WriterRow> arranged;
    arranged.reserve(order.size());
    for (const BriefWriter writer : order) {
        const auto kept = std::ranges::find(unused, writer, &WriterRow::writer);
        if (kept != unused.end()) {
            arranged.push_back(*kept);
            unused.erase(kept);
        } else {
            arranged.push_back(makeRow(writer));
        }
    }
    // 2. Rows of writers no longer listed go.
    for (const WriterRow& gone : unused) {
        m_rowColumn->removeWidget(gone.row);
        gone.row->hide();
        gone.row->deleteLater(); // owned by the rows' host until then
    }
    // 3. The layout in the new order; moving a row keeps its focus.
    for (const WriterRow& row : arranged)
        m_rowColumn->removeWidget(row.row);
    for (const WriterRow& row : arranged)
        m_rowColumn->addWidget(row.row);
    m_rows = std::move(arranged);
    // Tab follows the rows' order.
    QWidget* previous = nullptr;
    for (const WriterRow& row : m_rows) {
        for (QWidget* next : {static_cast<QWidget*>(row.enabled), static_cast<QWidget*>(row.earlier),
                 static_cast<QWidget*>(row.later)}) {
            if (previous)
                setTabOrder(previous, next);
            previous = next;
        }
    }
}

int AssistantAvailabilitySection::indexOf(const QWidget* widget) const
{
    const auto found = std::ranges::find(m_rows, widget, &WriterRow::row);
    return found == m_rows.end() ? -1 : int(found - m_rows.begin());
}

void AssistantAvailabilitySection::setWriterEnabled(BriefWriter writer, bool on)
{
    // Enabling does not allow sharing: a command-line writer stays "Sharing off" until it is allowed.
    change([writer, on](BriefConfiguration& c) {
        if (on)
            c.disabled.erase(writer);
        else
            c.disabled.insert(writer);
    });
}

void AssistantAvailabilitySection::move(int from, int to)
{
    // 1. A manual order ends the automatic priority, stored on its own first.
    change([](BriefConfiguration& c) { c.automaticAssistantPriority = false; });
    // 2. Then the swap, on the configuration as it is now.
    change([from, to](BriefConfiguration& c) {
        if (std::max(from, to) < int(c.order.size()))
            std::swap(c.order[std::size_t(from)], c.order[std::size_t(to)]);
    });
    refresh();
}

void AssistantAvailabilitySection::change(const std::function<void(BriefConfiguration&)>& edit)
{
    BriefConfiguration configuration = m_feature.configuration();
    edit(configuration);
    m_feature.setConfiguration(configuration);
}

void AssistantAvailabilitySection::refresh()
{
    const BriefConfiguration& configuration = m_feature.configuration();
    arrangeRows(configuration.order);
    const int count = int(m_rows.size());
    for (int index = 0; index < count; ++index) {
        const WriterRow& row = m_rows[std::size_t(index)];
        row.enabled->setCheckedQuietly(!configuration.disabled.contains(row.writer));
        const QString status = m_feature.readinessLabel(row.writer);
        SettingsStyle::setText(*row.status, status);
        // The last check's reason explains the status; without one the status
        // stands. Its codes stay in the tooltip; a screen reader hears the sentence.
        const auto record = m_feature.readiness().find(row.writer);
        const QString help = record != m_feature.readiness().end() && !record->second.reason.isEmpty()
            ? record->second.reason
            : status;
        const QString spoken = readableParts(help).summary;
        PlainText::setToolTip(*row.status, help, spoken.isEmpty() ? status : spoken);
        // The reason is the way forward, so it is shown, not only hovered.
        const QString reason = record != m_feature.readiness().end() && status != QStringLiteral("Disabled")
            ? AssistantWayForward::reason(row.writer, record->second)
            : QString();
        SettingsStyle::setText(*row.reason, reason);
        row.reason->setVisible(!reason.isEmpty());
        row.earlier->setEnabled(index > 0);
        row.later->setEnabled(index + 1 < count);
    }

    for (const PathRow& path : m_paths) {
        const QString& stored = path.writer == BriefWriter::claude ? configuration.claudePath : configuration.codexPath;
        if (path.field->text() != stored)
            path.field->setText(stored);
        const std::optional<QString> resolved = resolvedPath(m_feature, path.writer);
        if (resolved)
            SettingsStyle::setText(*path.resolved, QStringLiteral("Resolved: ") + *resolved);
        path.resolved->setVisible(resolved.has_value());
    }

    // The spin box redraws on every setValue, even of the value it shows.
    if (const int seconds = int(std::clamp<std::int64_t>(configuration.timeout, shortestTimeout, longestTimeout));
        m_timeout->value() != seconds) {
        const QSignalBlocker quiet(m_timeout);
        m_timeout->setValue(seconds);
    }
    m_agentPrep->refresh();
}

} // namespace tarnwick
