/*
 * Builds a two-column dialog and keeps it in step with the feature's comparison through signals.
 * The constructor creates the widgets, connects comparisonChanged to refresh() and then calls
 * refresh() once to fill them. Closing emits finished, whose handler sets the comparison to
 * nullopt. When the comparison is cleared first, refresh() rejects the dialog and the same handler
 * runs.
 */
#include "BriefViews/BriefCompareSheet.h"

#include "BriefViews/BriefChromeButton.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefPlainLabel.h"
#include "BriefViews/BriefSheetPalette.h"
#include "Briefs/BriefFeature.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

QLabel* compareLabel(const QString& text, TextStyle style, QWidget* parent)
{
    return makePlainBriefLabel(text, TimelineTypeface::systemFont(style), std::nullopt, parent);
}

// Read-only and selectable, scrolling on its own; plain text, so a brief's
// markup is shown as written and nothing in it is loaded or opened.
QPlainTextEdit* compareText(const QString& name, QWidget* parent)
{
    auto* text = new QPlainTextEdit(parent);
    text->setReadOnly(true);
    // Comes after setReadOnly(), which sets the interaction flags itself and would replace these.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFrameShape(QFrame::NoFrame);
    // The bar takes its width whether or not the text overflows, so a short and a long preparation
    // wrap at the same width.
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setFont(TimelineTypeface::systemFont(TextStyle::callout));
    text->setAccessibleName(name);
    return text;
}

void showCompareText(QPlainTextEdit* edit, const QString& text)
{
    // Unchanged text keeps its scroll position and selection.
    if (edit->toPlainText() != text)
        edit->setPlainText(text);
}

} // namespace

BriefCompareSheet* BriefCompareSheet::open(QWidget* panel, BriefFeature& feature)
{
    // `panel` becomes the parent, and WA_DeleteOnClose frees the sheet earlier, on closing. The
    // returned pointer must not be used after that.
    auto* sheet = new BriefCompareSheet(panel, feature);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->QDialog::open();
    return sheet;
}

BriefCompareSheet::BriefCompareSheet(QWidget* panel, BriefFeature& feature)
    : QDialog(panel)
    , m_feature(feature)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Compare preparation"));
    setAccessibleName(QStringLiteral("Compare preparation"));
    // Set before the children exist: the secondary tint and the divider's line colour are both
    // computed from this palette further down.
    setPalette(briefSheetPalette(palette()));
    setAutoFillBackground(true);
    setFixedSize(sheetWidth, sheetHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addWidget(compareLabel(QStringLiteral("Compare preparation"), TextStyle::title2, this));

    // Previous, a divider, Current: neither column has a fixed width.
    const QColor secondary = BriefChromeColors::secondary(palette());
    // Takes the member pointers by reference and fills them in, so both must have gone through
    // here before refresh() runs. The returned layout has no parent until addLayout() takes it
    // over.
    const auto column = [&](const QString& heading, QLabel*& origin, QPlainTextEdit*& text) {
        auto* stack = new QVBoxLayout;
        stack->addWidget(compareLabel(heading, TextStyle::headline, this));
        origin = compareLabel(QString(), TextStyle::caption, this);
        QPalette tinted = origin->palette();
        tinted.setColor(QPalette::WindowText, secondary);
        origin->setPalette(tinted);
        stack->addWidget(origin);
        text = compareText(heading, this);
        stack->addWidget(text, 1);
        return stack;
    };
    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
    // Both columns get a stretch of 1 and the divider none, so they share the remaining width
    // evenly.
    columns->addLayout(column(QStringLiteral("Previous"), m_previousOrigin, m_previousText), 1);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette dividerPalette = divider->palette();
    // A plain frame line is drawn in the WindowText colour, so fading that role fades the divider.
    dividerPalette.setColor(QPalette::WindowText,
        BriefChromeColors::withOpacity(BriefChromeColors::primary(dividerPalette), 0.12));
    divider->setPalette(dividerPalette);
    columns->addWidget(divider);
    columns->addLayout(column(QStringLiteral("Current"), m_currentOrigin, m_currentText), 1);
    layout->addLayout(columns, 1);

    auto* done = new BriefChromeButton(QStringLiteral("Done"), {}, this);
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    auto* footer = new QHBoxLayout;
    footer->addWidget(done);
    footer->addStretch(1);
    layout->addLayout(footer);

    connect(&m_feature, &BriefFeature::comparisonChanged, this, &BriefCompareSheet::refresh);
    // Any way of closing clears the comparison, so reopening needs the compare action again.
    connect(this, &QDialog::finished, this, [this] { m_feature.setComparison(std::nullopt); });
    refresh();
}

BriefCompareSheet::~BriefCompareSheet() = default;

void BriefCompareSheet::refresh()
{
    if (!m_feature.comparison()) {
        // The visibility test covers two cases. The constructor's own call comes before the dialog
        // is shown, so it cannot reject it. On closing, the dialog is already hidden when finished
        // clears the comparison, so a refresh() caused by that does not close it a second time.
        if (isVisible())
            reject();
        return;
    }
    showCompareText(m_previousText, *m_feature.comparison());
    showCompareText(m_currentText, m_feature.comparisonCurrent());
    m_previousOrigin->setText(m_feature.comparisonPreviousOrigin());
    m_currentOrigin->setText(m_feature.comparisonCurrentOrigin());
}

} // namespace tarnwick
