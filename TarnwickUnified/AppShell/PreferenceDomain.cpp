#include "AppShell/PreferenceDomain.h"

#include "Support/AppStorageNamespace.h"

#include <QFileInfo>

namespace tarnwick {

namespace {

// Far above anything the program stores; a larger file is not ours.
constexpr qint64 maximumSize = 16 * 1024 * 1024;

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
    if (!*bytes)
        return json::Value::object();
    const QByteArray& data = **bytes;
    auto parsed = json::parse(std::string_view(data.constData(), std::size_t(data.size())));
    if (!parsed)
        return Failure{ReadError{.kind = ReadError::Kind::malformed, .bytes = data, .detail = parsed.error().description()}};
    if (!parsed->is_object())
        return Failure{ReadError{.kind = ReadError::Kind::malformed, .bytes = data, .detail = QStringLiteral("the top level is not an object.")}};
    return std::move(*parsed);
}

std::optional<json::Value> PreferenceDomain::value(const std::string& key) const
{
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

Result<void, PrivateFiles::FileError> PreferenceDomain::set(std::vector<std::pair<std::string, json::Value>> entries)
{
    m_thread.check();
    json::Value document = json::Value::object();
    if (auto current = read()) {
        document = std::move(*current);
    } else if (current.error().kind == ReadError::Kind::malformed) {
        if (auto kept = keepAside(current.error().bytes); !kept)
            return kept;
    } else {
        return Failure{current.error().file};
    }
    for (auto& [key, value] : entries) {
        if (value.is_null())
            document.erase(key);
        else
            document[key] = std::move(value);
    }
    const auto text = json::serialize(document, {.indent = 2});
    if (!text)
        return Failure{PrivateFiles::FileError{.kind = PrivateFiles::FileError::Kind::system, .path = m_path, .code = EINVAL}};
    return PrivateFiles::writeAtomically(m_path, QByteArray::fromStdString(*text));
}

Result<void, PrivateFiles::FileError> PreferenceDomain::keepAside(const QByteArray& bytes) const
{
    m_thread.check();
    return PrivateFiles::writeAtomically(keptAsidePath(), bytes);
}

} // namespace tarnwick
