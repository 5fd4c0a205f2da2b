/*
 * Builds a dialog once, in its constructor: a heading and a Done button above a scroll area that
 * holds the adaptive preparation content. Done accepts the dialog. The content and the button are
 * owned by the widget tree, and the pointers kept to them serve the accessors.
 */
#include "PrepViews/AdaptiveControlsSheet.h"

#include "AdaptiveViews/AdaptiveSheetBinding.h"
#include "AdaptiveViews/AdaptivePrepContent.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnwick {

AdaptiveControlsSheet::AdaptiveControlsSheet(const AdaptiveViewSources& sources, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("adaptiveControlsSheet"));
    AdaptiveSheetBinding::adoptLook(*this, title, parent);
    setMinimumSize(480, 440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);

    auto* header = new QHBoxLayout;
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(TimelineTypeface::systemFont(TextStyle::headline));
    header->addWidget(heading);
    header->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setAccessibleName(done->text());
    // Return in the note editor types a line; Done is reached with Tab.
    done->setAutoDefault(false);
    m_done = done;
    header->addWidget(done);
    column->addLayout(header);
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);

    auto* scroll = new QScrollArea(this);
    // The content follows the width of the viewport, which matters because there is no horizontal
    // bar to reach anything wider.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always present, the content keeps its width when its height grows or shrinks.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_content = new AdaptivePrepContent(sources, true, scroll);
    scroll->setWidget(m_content);
    column->addWidget(scroll, 1);
}

} // namespace tarnwick
