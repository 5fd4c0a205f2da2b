#pragma once

#include <QFileIconProvider>

class QFileDialog;

namespace tarnwick {

// Tells a file's type and icon from its name alone. The file dialogs' own
// provider reads a file's first bytes to tell its type, and a special file
// such as /proc/kmsg never answers that read: browsing past one would freeze
// the program.
class NameOnlyFileIconProvider final : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};

// Gives the dialog a name-only provider that lives as long as the dialog.
void nameFileTypesOnly(QFileDialog& dialog);

} // namespace tarnwick
