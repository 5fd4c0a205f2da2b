/*
 * Lays out a caption, two switches and a button in one column and keeps them in step with the
 * update controller. Clicks go out through the controller's setters and its check, and its
 * `changed` signal brings the controls up to date through `refresh`. The view keeps no copy of the
 * update state, so each refresh reads it all anew.
 */
#include "Updates/UpdateSettingsView.h"

#include "Updates/UpdateController.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

UpdateSettingsView::UpdateSettingsView(UpdateController& updates, QWidget* parent)
    : QWidget(parent),
      m_updates(updates),
      // Owned by this view.
      m_status(new QLabel(this)),
      m_checks(new QCheckBox(QStringLiteral("Automatically check for updates"), this)),
      m_downloads(new QCheckBox(QStringLiteral("Download updates automatically and install when I quit"), this)),
      m_check(new QPushButton(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // The caption: smaller, in the secondary text colour.
    QFont caption = m_status->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_status->setFont(caption);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    m_status->setWordWrap(true);
    column->addWidget(m_status);
    column->addWidget(m_checks);
    column->addWidget(m_downloads);
    // Without an alignment the layout would stretch the button across the whole column.
    column->addWidget(m_check, 0, Qt::AlignLeading);

    // Only a person's toggle writes the switch back.
    connect(m_checks, &QCheckBox::clicked, this, [this](bool on) { m_updates.setAutomaticallyChecks(on); });
    connect(m_downloads, &QCheckBox::clicked, this, [this](bool on) { m_updates.setAutomaticallyDownloads(on); });
    connect(m_check, &QPushButton::clicked, this, [this] { m_updates.checkForUpdates(); });
    connect(&m_updates, &UpdateController::changed, this, &UpdateSettingsView::refresh);
    // The signal announces only later changes, so the first state is read here; until then the
    // button has no title.
    refresh();
}

QString UpdateSettingsView::checkTitle(bool installationPaused)
{
    return installationPaused ? QStringLiteral("Retry Update Installation…") : QStringLiteral("Check for Updates…");
}

void UpdateSettingsView::refresh()
{
    m_status->setText(m_updates.status());
    const bool available = m_updates.available();
    // The caption stays out of this loop, so the status text still shows while updates are
    // unavailable.
    for (QWidget* control : {static_cast<QWidget*>(m_checks), static_cast<QWidget*>(m_downloads), static_cast<QWidget*>(m_check)})
        control->setVisible(available);
    // `setChecked` emits `toggled` but not `clicked`, so following the controller here does not
    // write back to it.
    m_checks->setChecked(m_updates.automaticallyChecks());
    m_downloads->setChecked(m_updates.automaticallyDownloads());
    m_check->setText(checkTitle(m_updates.installationPaused()));
    m_check->setEnabled(checkEnabled(m_updates.canCheck(), m_updates.installationPaused()));
}

} // namespace tarnwick
