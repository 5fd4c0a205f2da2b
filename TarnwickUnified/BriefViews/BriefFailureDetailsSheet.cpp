/*
 * Shows a failed preparation as a short summary with selectable technical details, and opens the
 * sheet that suits a given failure. The failure text is split once, at construction, and both the
 * labels and the copy action read those parts. openFailureDetails picks between this sheet and the
 * on-device one, hooks up the caller's callback and then opens the sheet without waiting for it to
 * close.
 */
#include "BriefViews/BriefFailureDetailsSheet.h"

#include "BriefViews/BriefChromeButton.h"
#include "BriefViews/BriefNoticeParts.h"
#include "BriefViews/BriefSheetParts_p.h"
#include "OnDevice/OnDeviceRecovery.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace tarnwick {

BriefFailureDetailsSheet::BriefFailureDetailsSheet(const QString& failure, bool demo, QWidget* parent)
    : QDialog(parent)
    , m_parts(readableParts(failure))
    , m_demo(demo)
{
    BriefSheetParts::adoptPanelLook(*this, parent, sheetWidth);
    setWindowTitle(QStringLiteral("Agenda failure details"));
    // Read after adoptPanelLook, so the labels take their colours from the palette as it stands
    // after that call.
    const QPalette& colors = palette();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(10);
    column->addWidget(BriefSheetParts::label(QStringLiteral("Agenda failure details"), BriefSheetParts::title2Semibold(),
        BriefChromeColors::primary(colors), this));
    column->addWidget(BriefSheetParts::label(m_parts.summary, TimelineTypeface::systemFont(TextStyle::callout),
        BriefChromeColors::primary(colors), this, true));
    auto* details = BriefSheetParts::label(m_parts.details, BriefSheetParts::monospacedCaption(),
        BriefChromeColors::primary(colors), this, true);
    details->setObjectName(QStringLiteral("brief-failure-details"));
    column->addWidget(details);
    column->addWidget(BriefSheetParts::label(
        QStringLiteral("Diagnostics exclude meeting content, prompts, credentials and tool arguments."),
        TimelineTypeface::systemFont(TextStyle::caption), BriefChromeColors::secondary(colors), this));

    auto* row = new QHBoxLayout;
    auto* copy = new BriefSymbolChromeButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy redacted diagnostics"), this);
    copy->setFocusPolicy(Qt::StrongFocus);
    connect(copy, &QAbstractButton::clicked, this, &BriefFailureDetailsSheet::copyDiagnostics);
    row->addWidget(copy);
    row->addStretch(1);
    auto* done = new BriefChromeButton(QStringLiteral("Done"), {.emphasized = true}, this);
    done->setFocusPolicy(Qt::StrongFocus);
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    row->addWidget(done);
    column->addLayout(row);
    // Puts the keyboard on Done when the sheet opens, not on the copy button that comes before it.
    done->setFocus();
}

void BriefFailureDetailsSheet::copyDiagnostics()
{
    // A demo leaves the clipboard as it was, since the return comes before the clear.
    if (m_demo)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_parts.details);
}

// Return is "Done" wherever the focus is, as the default button would be.
void BriefFailureDetailsSheet::keyPressEvent(QKeyEvent* event)
{
    // Key_Enter is the one on the keypad. Other keys go on to QDialog, where Escape rejects the
    // sheet.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QDialog* openFailureDetails(QWidget* panel, const QString& failure, BriefFeature&,
    OnDeviceDiagnosticsSources sources, std::function<void()> closed)
{
    QDialog* sheet = nullptr;
    // Only whether a recovery is found matters here. `sources` is used up by the on-device sheet
    // and left alone otherwise.
    if (OnDeviceRecoveries::fromMessage(failure))
        sheet = new OnDeviceDiagnosticsSheet(std::move(sources), std::nullopt, panel);
    else
        sheet = new BriefFailureDetailsSheet(failure, false, panel); // the window mode runs no demo
    // An empty std::function would throw when called, so it is not connected. `finished` comes
    // after accept and reject alike, so Done, Return and Escape all reach the callback.
    if (closed)
        QObject::connect(sheet, &QDialog::finished, sheet, [closed = std::move(closed)] { closed(); });
    sheet->open();
    return sheet;
}

} // namespace tarnwick
