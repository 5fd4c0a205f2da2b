#include "PrepViews/MorningDetailsSheet.h"

#include "Morning/MorningBriefFeature.h"
#include "PrepViews/MorningSurfaceStyle.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnwick {

MorningDetailsSheet::MorningDetailsSheet(MorningBriefFeature* feature, QWidget* parent)
    : QDialog(parent)
    , m_feature(feature)
{
    setWindowTitle(QStringLiteral("Preparation details"));
    setWindowModality(Qt::WindowModal);
    MorningSurfaceStyle::applySheetPalette(*this);
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this); // owned by this
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    auto* heading = new QLabel(QStringLiteral("Preparation details"), this); // owned by this
    heading->setFont(TimelineTypeface::systemFont(TextStyle::headline));
    column->addWidget(heading);

    auto* scroll = new QScrollArea(this); // owned by this
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(360);
    // The surface's faint thumb, not the style's light bar, on the dark sheet.
    scroll->setVerticalScrollBar(new MorningScrollBar(scroll)); // owned by the scroll area
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* texts = new QWidget(scroll); // owned by the scroll area
    auto* stack = new QVBoxLayout(texts); // owned by texts
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    m_message = new QLabel(texts); // owned by texts
    m_details = new QLabel(texts); // owned by texts
    m_details->setFont(TimelineTypeface::systemFont(TextStyle::caption));
    for (QLabel* label : {m_message, m_details}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        MorningSurfaceStyle::makeSelectable(*label);
        stack->addWidget(label);
    }
    stack->addStretch(1);
    scroll->setWidget(texts);
    column->addWidget(scroll);

    auto* buttons = new QHBoxLayout; // owned by the column
    m_copy = new MorningTextButton(QStringLiteral("Copy details"), true, this); // owned by this
    m_done = new MorningTextButton(QStringLiteral("Done"), true, this); // owned by this
    m_done->setDefault(true);
    buttons->addWidget(m_copy);
    buttons->addStretch(1);
    buttons->addWidget(m_done);
    column->addLayout(buttons);

    connect(m_copy, &QAbstractButton::clicked, this, &MorningDetailsSheet::copy);
    // Escape rejects a dialog, so Done, Escape and closing end it the same way.
    connect(m_done, &QAbstractButton::clicked, this, &QDialog::reject);
    if (m_feature) {
        connect(m_feature, &MorningBriefFeature::messageChanged, this, &MorningDetailsSheet::present);
        connect(m_feature, &MorningBriefFeature::failureDetailsChanged, this, &MorningDetailsSheet::present);
    }
    present();
}

QString MorningDetailsSheet::copiedText(const QString& message, const std::optional<QString>& details)
{
    return message + QLatin1Char('\n') + details.value_or(QString());
}

void MorningDetailsSheet::present()
{
    MorningSurfaceStyle::setText(*m_message, m_feature ? m_feature->message() : QString());
    MorningSurfaceStyle::setText(*m_details, m_feature ? m_feature->failureDetails().value_or(QString()) : QString());
}

void MorningDetailsSheet::copy()
{
    if (!m_feature)
        return;
    // setText replaces whatever the clipboard held.
    QGuiApplication::clipboard()->setText(copiedText(m_feature->message(), m_feature->failureDetails()));
}

} // namespace tarnwick
