/*
 * Builds the pair of callbacks that ask the user where to export the history and what to restore.
 * Each blocks in a modal dialog and returns one path, or nullopt when the user cancels or no
 * QApplication is running, so a caller can't tell these cases apart. Nothing is read or written
 * here.
 */
#include "Morning/MorningBriefFeature.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace tarnwick {

namespace {

// Qt's own dialog over folders that also accepts one file, since a restore
// takes either an exported file or an extracted folder.
class FileOrFolderDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // In Directory mode the base accept closes only on a folder, so a single file is remembered
    // and closes the dialog through QDialog directly, skipping that check.
    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1 && QFileInfo(chosen.front()).isFile()) {
            m_file = chosen.front();
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

    std::optional<QString> chosen() const
    {
        // Set only when a file was accepted; otherwise the selection must be exactly one folder.
        if (m_file)
            return m_file;
        const QStringList folders = selectedFiles();
        if (folders.size() != 1)
            return std::nullopt;
        return folders.front();
    }

private:
    std::optional<QString> m_file;
};

} // namespace

MorningHistoryDialogs MorningHistoryDialogs::native()
{
    return MorningHistoryDialogs{
        .chooseExport = [](const QString& name, const QString& message) -> std::optional<QString> {
            // Widgets can't be created under a plain QCoreApplication.
            if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
                return std::nullopt;
            // The path carries both the start folder and the suggested name: "a.json" opens the
            // home folder with a.json filled in.
            QFileDialog dialog(QApplication::activeWindow(), message, QDir::home().filePath(name));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Export"));
            dialog.setWindowModality(Qt::WindowModal);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().size() != 1)
                return std::nullopt;
            return dialog.selectedFiles().front();
        },
        .chooseRestore = [](const QString& message) -> std::optional<QString> {
            if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
                return std::nullopt;
            FileOrFolderDialog dialog(QApplication::activeWindow(), message, QDir::homePath());
            dialog.setFileMode(QFileDialog::Directory);
            // A native dialog would not run the accept override, so files could not be chosen.
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            // Files have to be listed beside the folders to be selectable.
            dialog.setOption(QFileDialog::ShowDirsOnly, false);
            dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Restore"));
            dialog.setLabelText(QFileDialog::FileName, QStringLiteral("File or folder:"));
            dialog.setWindowModality(Qt::WindowModal);
            if (dialog.exec() != QDialog::Accepted)
                return std::nullopt;
            return dialog.chosen();
        },
    };
}

} // namespace tarnwick
