// Qt's own dialogs open in the program's dark look, wherever they come from.

#include "AppShell/StockDialogLook.h"

#include "SettingsViews/SettingsStyle.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;

namespace {

const QColor programWindow = SettingsStyle::windowPalette().color(QPalette::Window);

// The window colour of the modal dialog that `open` runs, read while it shows.
QColor modalWindowColour(const std::function<void()>& open)
{
    QColor seen;
    QTimer::singleShot(0, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            seen = dialog->palette().color(QPalette::Window);
            dialog->close();
        }
    });
    open();
    return seen;
}

} // namespace

TEST(StockDialogLook, StockDialogsTakeTheProgramsPaletteAndAreQtsOwn)
{
    const StockDialogLook look;
    QWidget light; // a parent with Qt's light default, as the prep panel and the editors have
    ASSERT_NE(light.palette().color(QPalette::Window), programWindow);

    // The calendar colour well opens this one, not modal.
    QPointer<QColorDialog> colours = new QColorDialog(Qt::red, &light);
    colours->show();
    EXPECT_EQ(colours->palette().color(QPalette::Window), programWindow);
    EXPECT_TRUE(colours->testOption(QColorDialog::DontUseNativeDialog) || QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
    delete colours;

    // The recipe editor's and the settings' file choosers, and their questions.
    EXPECT_EQ(modalWindowColour([&] { QFileDialog::getOpenFileName(&light, QStringLiteral("Import recipe draft")); }),
        programWindow);
    EXPECT_EQ(modalWindowColour([&] { QFileDialog::getExistingDirectory(&light); }), programWindow);
    EXPECT_EQ(modalWindowColour([&] { QMessageBox::question(&light, QStringLiteral("Replace"), QStringLiteral("Replace it?")); }),
        programWindow);

    // Our own windows keep their own look.
    QWidget own;
    own.show();
    EXPECT_NE(own.palette().color(QPalette::Window), programWindow);
}
