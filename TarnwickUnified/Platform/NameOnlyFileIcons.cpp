#include "Platform/NameOnlyFileIcons.h"

#include <QFileDialog>
#include <QMimeDatabase>

#include <memory>

namespace tarnwick {

QIcon NameOnlyFileIconProvider::icon(const QFileInfo& info) const
{
    // The desktop theme's generic icons, which need no widget style either.
    return QAbstractFileIconProvider::icon(info.isDir() ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
}

QString NameOnlyFileIconProvider::type(const QFileInfo& info) const
{
    if (info.isDir())
        return QStringLiteral("Folder");
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

void nameFileTypesOnly(QFileDialog& dialog)
{
    // Freed with the dialog's connections, after its file model (a child,
    // deleted first) has stopped asking.
    auto provider = std::make_shared<NameOnlyFileIconProvider>();
    dialog.setIconProvider(provider.get());
    QObject::connect(&dialog, &QObject::destroyed, [provider] {});
}

} // namespace tarnwick
