/*
 * Lays out a notice for one on-device recovery case and reports the user's clicks as signals. The
 * constructor fixes the title, the guidance and whether a check button exists, all from the
 * recovery value. After that, setState changes only the retention line, the calendar-only link and
 * the check button. The notice neither runs a check nor hides itself, so its owner has to answer
 * the signals and pass the new state back.
 */
#include "BriefViews/OnDeviceRecoveryNotice.h"

#include "BriefViews/BriefChromeButton.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefNoticeParts.h"
#include "BriefViews/BriefPlainLabel.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QBoxLayout>
#include <QLabel>

namespace tarnwick {

namespace {

QLabel* makeRecoveryLabel(const QString& text, TextStyle style, const QColor& color, QWidget* parent)
{
    return makePlainBriefLabel(text, TimelineTypeface::systemFont(style), color, parent);
}

} // namespace

QString OnDeviceRecoveryNotice::checkTitle(bool checking)
{
    return checking ? QStringLiteral("Checking…") : QStringLiteral("Check again");
}

OnDeviceRecoveryNotice::OnDeviceRecoveryNotice(OnDeviceRecovery recovery, QWidget* parent)
    : QWidget(parent)
    , m_recovery(recovery)
{
    const QPalette& colors = palette();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    // Header: the mark, the title and the dismiss button.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // Top alignment keeps the mark and the dismiss button level with the start of the title if the
    // header row grows taller.
    header->addWidget(new BriefSymbolView(QStringLiteral("info.circle"), 16, BriefChromeColors::orange(colors), this), 0,
        Qt::AlignTop);
    auto* title = makeRecoveryLabel(OnDeviceRecoveries::title(recovery), TextStyle::headline,
        BriefChromeColors::primary(colors), this);
    header->addWidget(title, 1, Qt::AlignTop);
    auto* dismiss = new BriefPlainSymbolButton(QStringLiteral("xmark"), QSize(20, 20),
        QStringLiteral("Dismiss preparation notice"), this);
    dismiss->setToolTip(QStringLiteral("Dismiss preparation notice"));
    connect(dismiss, &QAbstractButton::clicked, this, &OnDeviceRecoveryNotice::dismissRequested);
    header->addWidget(dismiss, 0, Qt::AlignTop);
    column->addLayout(header);

    column->addWidget(makeRecoveryLabel(OnDeviceRecoveries::guidance(recovery), TextStyle::callout,
        BriefChromeColors::primary(colors), this));

    m_retention = makeRecoveryLabel({}, TextStyle::caption, BriefChromeColors::secondary(colors), this);
    column->addWidget(m_retention);

    // Actions: only checking again; there is no settings page to open here.
    if (OnDeviceRecoveries::offersRecheck(recovery)) {
        m_check = new BriefChromeButton(checkTitle(false), {}, this);
        m_check->setFocusPolicy(Qt::StrongFocus);
        connect(m_check, &QAbstractButton::clicked, this, &OnDeviceRecoveryNotice::recheckRequested);
        column->addWidget(m_check, 0, Qt::AlignLeft);
    }

    // Links: the calendar-only preparation and the troubleshooting sheet.
    auto* links = new QHBoxLayout;
    links->setSpacing(0);
    m_calendarOnly = new BriefUnderlinedButton(QStringLiteral("Show calendar-only prep"), this);
    m_calendarOnly->setToolTip(QStringLiteral("Dismiss this notice to read the calendar-only preparation below"));
    // Emits the same signal as the cross in the header, so a receiver cannot tell the two apart.
    connect(m_calendarOnly, &QAbstractButton::clicked, this, &OnDeviceRecoveryNotice::dismissRequested);
    links->addWidget(m_calendarOnly);
    links->addStretch(1);
    links->addSpacing(8);
    auto* troubleshooting = new BriefUnderlinedButton(QStringLiteral("Troubleshooting"), this);
    connect(troubleshooting, &QAbstractButton::clicked, this, &OnDeviceRecoveryNotice::troubleshootRequested);
    links->addWidget(troubleshooting);
    column->addLayout(links);

    // Applies the default state, which hides the empty retention line and the calendar-only link
    // before the owner's first update.
    setState({});
}

void OnDeviceRecoveryNotice::setState(const State& state)
{
    m_state = state;
    m_retention->setText(state.retention.value_or(QString()));
    // The calendar-only link takes precedence: with both a retention text and calendarOnly set,
    // only the link is visible.
    m_retention->setVisible(state.retention.has_value() && !state.calendarOnly);
    m_calendarOnly->setVisible(state.calendarOnly);
    if (m_check) {
        m_check->setLabel(checkTitle(state.checking));
        // Either flag alone disables the button. A running check shows "Checking…" greyed out,
        // while recheckDisabled by itself shows "Check again" greyed out.
        m_check->setEnabled(!state.checking && !state.recheckDisabled);
        // The two titles differ in width, so the layout is told to ask for the button's size
        // again.
        m_check->updateGeometry();
    }
}

} // namespace tarnwick
