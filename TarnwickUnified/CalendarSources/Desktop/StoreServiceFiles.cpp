/*
 * Finds out from the session bus's service files which versions of the desktop store are
 * installed, without contacting the bus. sessionFolders() builds the search order from the
 * environment, storeNames() collects the store's names from the files in those folders, and
 * needsClientLibrary() compares these names with the two the D-Bus reader speaks.
 */
#include "CalendarSources/Desktop/StoreServiceFiles.h"

#include "CalendarSources/Desktop/EdsSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace tarnwick::StoreServiceFiles {

namespace {

const QLatin1String storePrefix("org.gnome.evolution.dataserver.");

void appendFolders(QStringList& folders, const QString& list)
{
    for (const QString& folder : list.split(u':', Qt::SkipEmptyParts)) {
        // The bus skips relative entries.
        if (QDir::isAbsolutePath(folder))
            folders.append(folder);
    }
}

// The name a service file gives the bus; empty when it is not one.
QString serviceName(const QString& path)
{
    const eds::KeyFilePtr file(g_key_file_new());
    if (!g_key_file_load_from_file(file.get(), QFile::encodeName(path).constData(), G_KEY_FILE_NONE, nullptr))
        return {};
    const eds::CharPtr name(g_key_file_get_string(file.get(), "D-BUS Service", "Name", nullptr));
    return eds::text(name.get()).trimmed();
}

// "Sources" or "Calendar" followed by the version's digits.
bool isService(const QString& name, QLatin1String service)
{
    // Anchored at both ends, so a name without digits, or with more text after them, is no match.
    // For "org.gnome.evolution.dataserver.Calendar8" the captured group is "Calendar", which is
    // then compared with `service`.
    static const QRegularExpression versioned(QStringLiteral("^org\\.gnome\\.evolution\\.dataserver\\.(Sources|Calendar)[0-9]+$"));
    const auto match = versioned.match(name);
    return match.hasMatch() && match.capturedView(1) == service;
}

} // namespace

QStringList sessionFolders()
{
    QStringList folders;
    if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR"); QDir::isAbsolutePath(runtime))
        folders.append(runtime);
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A variable that is set but empty counts as unset, here and for XDG_DATA_DIRS below.
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    appendFolders(folders, dataHome);
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    appendFolders(folders, dataDirs);
    folders.append(QStringLiteral("/usr/share"));
    // Keeps the first of equal entries, so the search order holds. With XDG_DATA_DIRS unset,
    // "/usr/share" is already there from the default and the one just appended goes.
    folders.removeDuplicates();
    return folders;
}

QStringList storeNames(const QStringList& folders)
{
    QStringList names;
    for (const QString& folder : folders) {
        const QDir services(folder + QStringLiteral("/dbus-1/services"));
        // Sorted by name, so the result does not depend on the order in which the file system
        // lists the folder.
        const QStringList files = services.entryList({QStringLiteral("*.service")}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QString& file : files) {
            const QString name = serviceName(services.filePath(file));
            if (name.startsWith(storePrefix) && !names.contains(name))
                names.append(name);
        }
    }
    return names;
}

bool needsClientLibrary(const QStringList& names)
{
    const QString spokenSources = QLatin1String(eds::sourcesService);
    const QString spokenCalendar = QLatin1String(eds::calendarService);
    // Both spoken names together settle it, even when other versions are installed beside them.
    if (names.contains(spokenSources) && names.contains(spokenCalendar))
        return false;
    // With the pair incomplete, one name in another version is enough: the spoken Sources beside a
    // different Calendar gives true, while the spoken Sources with no Calendar at all gives false.
    return std::any_of(names.begin(), names.end(), [&](const QString& name) {
        return (isService(name, QLatin1String("Sources")) && name != spokenSources)
            || (isService(name, QLatin1String("Calendar")) && name != spokenCalendar);
    });
}

} // namespace tarnwick::StoreServiceFiles
