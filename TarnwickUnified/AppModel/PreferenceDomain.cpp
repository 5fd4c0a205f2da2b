/*
 * Keeps preferences as one JSON object in a private file. A write takes the folder lock, reads the
 * whole document, applies its entries and replaces the file atomically, so the keys it does not
 * name survive. Content that does not parse as an object is first copied beside the file under a
 * UTC-stamped name, and the oldest such copies are pruned. Single values are looked up by reading
 * the file afresh, as nothing is cached between calls.
 */
#include "AppModel/PreferenceDomain.h"

#include "Support/AppStorageNamespace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <sys/stat.h>

namespace tarnwick {

namespace {

// Far above anything the program stores; a larger file is not ours.
constexpr qint64 maximumSize = 16 * 1024 * 1024;

// A kept copy's place in time: its UTC stamp, then its counter.
using KeptAsideOrder = std::pair<QString, int>;

// "20250310T090000Z" or "20250310T090000Z-2"; anything else is not a kept copy.
std::optional<KeptAsideOrder> keptAsideOrder(const QString& suffix)
{
    // The counter has at most nine digits, so it always fits an int, and it cannot start with
    // zero.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{8}T\\d{6}Z)(?:-([1-9]\\d{0,8}))?$"));
    const auto match = pattern.match(suffix);
    if (!match.hasMatch())
        return std::nullopt;
    // A stamp without a counter is the first copy of its second and sorts as 1, ahead of "-2".
    return KeptAsideOrder{match.captured(1), match.hasCaptured(2) ? match.captured(2).toInt() : 1};
}

// The kept copies whose names start with `prefix`, oldest first.
std::vector<std::pair<KeptAsideOrder, QString>> keptCopies(const QString& prefix)
{
    const QFileInfo info(prefix);
    const QDir folder = info.absoluteDir();
    std::vector<std::pair<KeptAsideOrder, QString>> found;
    // Hidden and system entries are listed too, so copies of a dot file and dangling links are
    // found.
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!name.startsWith(info.fileName()))
            continue;
        if (auto order = keptAsideOrder(name.mid(info.fileName().size())))
            found.emplace_back(*order, folder.filePath(name));
    }
    // The stamp has a fixed width, so its text order is time order; the counter compares as a
    // number, which puts "-10" after "-2".
    std::sort(found.begin(), found.end());
    return found;
}

bool exists(const QString& path)
{
    // lstat does not follow links, so a dangling link also counts as a taken name.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

QString PreferenceDomain::ReadError::description() const
{
    if (kind == Kind::file)
        return file.description();
    return QStringLiteral("The preferences file is not a JSON object: %1").arg(detail);
}

PreferenceDomain::PreferenceDomain(QString path) : m_path(std::move(path)) {}

PreferenceDomain PreferenceDomain::standard()
{
    return PreferenceDomain(AppStorageNamespace::preferencesPath());
}

Result<json::Value, PreferenceDomain::ReadError> PreferenceDomain::read() const
{
    m_thread.check();
    auto bytes = PrivateFiles::read(m_path, maximumSize);
    if (!bytes)
        return Failure{ReadError{.kind = ReadError::Kind::file, .file = bytes.error()}};
    // A file that does not exist yet reads as an empty object, not as an error.
    if (!*bytes)
        return json::Value::object();
    const QByteArray& data = **bytes;
    auto parsed = json::parse(std::string_view(data.constData(), std::size_t(data.size())));
    if (!parsed)
        return Failure{ReadError{.kind = ReadError::Kind::malformed, .bytes = data, .detail = parsed.error().description()}};
    // Valid JSON such as an array is refused as well, since callers look up and set keys on the
    // result. The bytes travel with the error so that they can be kept aside.
    if (!parsed->is_object())
        return Failure{ReadError{.kind = ReadError::Kind::malformed, .bytes = data, .detail = QStringLiteral("the top level is not an object.")}};
    return std::move(*parsed);
}

std::optional<json::Value> PreferenceDomain::value(const std::string& key) const
{
    // A failed read looks the same as an absent key here; a caller that must tell them apart uses
    // read().
    const auto document = read();
    if (!document || !document->contains(key))
        return std::nullopt;
    return (*document)[key];
}

std::optional<QString> PreferenceDomain::text(const std::string& key) const
{
    const auto found = value(key);
    if (!found || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

Result<std::optional<QString>, PrivateFiles::FileError> PreferenceDomain::set(
    std::vector<std::pair<std::string, json::Value>> entries)
{
    m_thread.check();
    // Held from the read to the write, so another holder of this lock cannot change the file in
    // between and have its change overwritten.
    auto lock = PrivateFiles::FolderLock::acquire(PrivateFiles::folderOf(m_path));
    if (!lock)
        return Failure{lock.error()};

    std::optional<QString> keptAside;
    json::Value document = json::Value::object();
    if (auto current = read()) {
        document = std::move(*current);
    } else if (current.error().kind == ReadError::Kind::malformed) {
        // The unreadable content must be kept before the new document replaces it; if the copy
        // fails, the file is left as it was.
        auto kept = keepAside(current.error().bytes, *lock);
        if (!kept)
            return Failure{kept.error()};
        keptAside = std::move(*kept);
    } else {
        // A file that could not be read at all ends the call, as writing now would replace
        // settings nobody has seen.
        return Failure{current.error().file};
    }
    for (auto& [key, value] : entries) {
        // A null value removes its key, so null is never stored at the top level by this call.
        if (value.is_null())
            document.erase(key);
        else
            document[key] = std::move(value);
    }
    const auto text = json::serialize(document, {.indent = 2});
    if (!text)
        return Failure{PrivateFiles::FileError{.kind = PrivateFiles::FileError::Kind::system, .path = m_path, .code = EINVAL}};
    if (auto written = PrivateFiles::writeAtomically(m_path, QByteArray::fromStdString(*text), *lock); !written)
        return Failure{written.error()};
    return keptAside;
}

Result<QString, PrivateFiles::FileError> PreferenceDomain::keepAside(const QByteArray& bytes) const
{
    m_thread.check();
    auto lock = PrivateFiles::FolderLock::acquire(PrivateFiles::folderOf(m_path));
    if (!lock)
        return Failure{lock.error()};
    // The lock is passed on, so set(), which already holds it, can use the same steps without
    // acquiring it again.
    return keepAside(bytes, *lock);
}

Result<QString, PrivateFiles::FileError> PreferenceDomain::keepAside(const QByteArray& bytes, const PrivateFiles::FolderLock& lock) const
{
    // A fresh name for every copy, numbered after the last copy of the same
    // second: a new copy never takes the name of a pruned one.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // With copies of this second numbered 1 and 3 still there, the counter ends at 4; the gap at 2
    // is not reused.
    int counter = 1;
    for (const auto& [order, earlier] : keptCopies(keptAsidePrefix())) {
        if (order.first == stamp)
            counter = std::max(counter, order.second + 1);
    }
    QString path;
    do {
        path = keptAsidePrefix() + stamp + (counter > 1 ? QLatin1Char('-') + QString::number(counter) : QString());
        ++counter;
    } while (exists(path));
    if (auto written = PrivateFiles::writeAtomically(path, bytes, lock); !written)
        return Failure{written.error()};

    // Pruning follows the successful write, so a failed copy costs no earlier one, and the new
    // copy counts towards the limit.
    const QStringList kept = keptAsidePaths();
    for (qsizetype i = 0; i < kept.size() - keptAsideLimit; ++i)
        QFile::remove(kept.at(i));
    return path;
}

QStringList PreferenceDomain::keptAsidePaths() const
{
    QStringList paths;
    for (auto& [order, path] : keptCopies(keptAsidePrefix()))
        paths << std::move(path);
    return paths;
}

} // namespace tarnwick
