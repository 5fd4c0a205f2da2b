#include "AppShell/WhatsNewView.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent); // owned by its parent
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.6);
    label->setFont(font);
    label->setAccessibleName(text);
    return label;
}

} // namespace

WhatsNewView::WhatsNewView(QString version, QStringList notes, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(heading(QStringLiteral("What’s New"), this));
    auto* versionLabel = new QLabel(QStringLiteral("Pellmoor Calendar ") + version, this);
    versionLabel->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(versionLabel);
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setSpacing(12);
    rows->setContentsMargins(0, 0, 0, 0);
    for (const QString& note : notes) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* bullet = new QLabel(QStringLiteral("•"), list);
        bullet->setForegroundRole(QPalette::PlaceholderText);
        bullet->setAccessibleName(QString()); // decoration only
        bullet->setAlignment(Qt::AlignTop);
        auto* text = new QLabel(note, list);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(bullet);
        row->addWidget(text, 1);
        rows->addLayout(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, [dismiss = std::move(dismiss)] {
        if (dismiss)
            dismiss();
    });
    column->addWidget(buttons);
}

} // namespace tarnwick
