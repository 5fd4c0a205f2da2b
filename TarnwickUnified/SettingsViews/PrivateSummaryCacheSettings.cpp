/*
 * Shows the state of the encrypted summary cache and offers the one button that enables it. A
 * click goes to PreparationLifecycle, whose status and unlocking signals lead back to refresh(),
 * which derives the label, the button and the demo note from the lifecycle's current values. The
 * widget keeps no cache state of its own, so refresh() can be called at any time after
 * construction.
 */
#include "SettingsViews/PrivateSummaryCacheSettings.h"

#include "AppModel/PreparationLifecycle.h"
#include "SettingsViews/SettingsStyle.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QPixmap>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

QLabel* callout(const QString& text, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent); // owned by its parent or the layout it joins
    // Plain text keeps Qt from reading a status that contains markup characters as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TimelineTypeface::systemFont(TextStyle::callout));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

PrivateSummaryCacheSettings::PrivateSummaryCacheSettings(PreparationLifecycle& preparation, bool demo, QWidget* parent)
    : QWidget(parent), m_preparation(preparation), m_demoMode(demo)
{
    auto* column = new QVBoxLayout(this); // owned by the view
    column->setContentsMargins(0, 0, 0, 0);
    auto* group = new SettingsGroup(QStringLiteral("Optional summary cache"), this);
    column->addWidget(group);

    // 1. What stays where by default.
    group->add(callout(QStringLiteral("Summaries stay in memory by default and clear when the app quits. Calendar "
                                      "access, saved meeting briefs and notes are separate."),
        SettingsStyle::secondaryText(), group));

    // 2. The status with its shield, then the button.
    auto* statusRow = new QHBoxLayout; // owned by the group's column
    auto* shield = new QLabel(group);
    // The symbol is rendered in device pixels and then tagged with the ratio, so it keeps its
    // logical size and stays sharp: at a ratio of 2 the 14 becomes a 28 pixel image laid out as
    // 14. Without the tag it would take up 28.
    const qreal scale = devicePixelRatioF();
    QPixmap symbol = QPixmap::fromImage(
        TimelineSymbols::image(QStringLiteral("lock.shield"), int(14 * scale), SettingsStyle::primaryText()));
    symbol.setDevicePixelRatio(scale);
    shield->setPixmap(symbol);
    m_status = callout(QString(), SettingsStyle::primaryText(), group);
    // The status stays on one line beside its shield, and the stretch after it pushes the button
    // to the far end.
    m_status->setWordWrap(false);
    m_enable = new QPushButton(group);
    m_enable->setAutoDefault(false);
    statusRow->addWidget(shield);
    statusRow->addWidget(m_status);
    statusRow->addStretch(1);
    statusRow->addWidget(m_enable);
    group->add(statusRow);

    // 3. Demo mode's own note.
    m_demo = SettingsStyle::caption(
        QStringLiteral("Demo uses temporary synthetic summaries; it never accesses the keyring."), group);
    group->add(m_demo);

    // 4. What enabling keeps, and what a locked keyring does.
    group->add(SettingsStyle::caption(
        QStringLiteral("Optional: keep cached summaries between launches. Once enabled, an accessible saved key is "
                       "reused silently on later launches. If the keyring is locked, summaries stay temporary and "
                       "existing encrypted files are preserved."),
        group));

    connect(m_enable, &QPushButton::clicked, this, [this] {
        // The refresh after the call shows the new state at once, without relying on a signal
        // having been sent during the call.
        m_preparation.unlockPrivateCache();
        refresh();
    });
    // The page refreshes on the model's settings and features; the cache's
    // state is followed here.
    PreparationLifecycle& lifecycle = m_preparation;
    connect(&lifecycle, &PreparationLifecycle::privateCacheStatusChanged, this, &PrivateSummaryCacheSettings::refresh);
    connect(&lifecycle, &PreparationLifecycle::privateCacheUnlockingChanged, this, &PrivateSummaryCacheSettings::refresh);
    refresh();
}

void PrivateSummaryCacheSettings::refresh()
{
    const PreparationLifecycle& lifecycle = m_preparation;
    const QString& status = lifecycle.privateCacheStatus();
    const bool unlocking = lifecycle.privateCacheUnlocking();
    // Texts are written only when they differ, so repeated refreshes leave the label and its
    // accessible name alone.
    if (m_status->text() != status) {
        m_status->setText(status);
        m_status->setAccessibleName(status);
    }
    const QString title = unlocking ? QStringLiteral("Enabling…") : QStringLiteral("Enable encrypted cache…");
    if (m_enable->text() != title) {
        m_enable->setText(title);
        m_enable->setAccessibleName(title);
    }
    // Unlocking disables the button so that a second click cannot start another attempt. The last
    // condition compares the whole status sentence: a change in the lifecycle's wording must be
    // repeated in isFullyEnabled, or the button stays enabled after success.
    m_enable->setEnabled(!m_demoMode && !unlocking && !isFullyEnabled(status));
    m_demo->setVisible(m_demoMode);
}

} // namespace tarnwick
