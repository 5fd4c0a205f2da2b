#include "Briefs/ProviderStateFile.h"

#include "Platform/PrivateFiles.h"

#include <QDir>

namespace tarnwick::ProviderStateFile {

namespace {

// A map whose keys are not texts, as the pairs of one flat array.
struct Pairs {
    Table table;
};

} // namespace

} // namespace tarnwick::ProviderStateFile

namespace tarnwick::json {

template <>
struct Codec<ProviderStateFile::Pairs> {
    static Value encode(const ProviderStateFile::Pairs& pairs)
    {
        Value array = Value::array();
        for (const auto& [writer, readiness] : pairs.table) {
            array.push_back(Codec<BriefWriter>::encode(writer));
            array.push_back(Codec<BriefReadiness>::encode(readiness));
        }
        return array;
    }
    static ProviderStateFile::Pairs decode(const Node& node)
    {
        if (!node.value().is_array())
            node.fail(DecodeError::Kind::WrongType, "expected an array");
        if (node.value().size() % 2 != 0)
            node.fail(DecodeError::Kind::InvalidValue, "expected writers and readiness in pairs");
        ProviderStateFile::Pairs pairs;
        for (std::size_t index = 0; index < node.value().size(); index += 2) {
            const auto writer = Codec<BriefWriter>::decode(Node(node.value()[index], node, index));
            pairs.table.insert_or_assign(writer, Codec<BriefReadiness>::decode(Node(node.value()[index + 1], node, index + 1)));
        }
        return pairs;
    }
};

} // namespace tarnwick::json

namespace tarnwick::ProviderStateFile {

QString path(const QString& root)
{
    return QDir(root).filePath(QStringLiteral("state/providers.json"));
}

Result<QByteArray, json::EncodeError> encode(const Table& table)
{
    // The form a default encoder writes: declared key order, "\/" for "/",
    // whole numbers without a fraction.
    auto text = json::encode(Pairs{table}, {.slashes = json::SlashStyle::Escaped, .numbers = json::NumberStyle::Whole});
    if (!text)
        return Failure{text.error()};
    return QByteArray::fromStdString(*text);
}

Result<Table, json::DecodeError> decode(QByteArrayView data)
{
    auto pairs = json::decode<Pairs>(std::string_view(data.data(), std::size_t(data.size())));
    if (!pairs)
        return Failure{pairs.error()};
    return std::move(pairs->table);
}

Table read(const QString& root)
{
    const auto data = PrivateFiles::read(path(root), readLimit);
    if (!data || !*data)
        return {};
    return decode(**data).valueOr(Table{});
}

Result<void, BriefStorageError> write(const QString& root, const Table& table)
{
    auto data = encode(table);
    if (!data)
        return Failure<BriefStorageError>{data.error()};
    const auto failed = [](const PrivateFiles::FileError& error) {
        const bool refused = error.kind != PrivateFiles::FileError::Kind::system;
        return Failure<BriefStorageError>{refused ? BriefStorageError{BriefError::storage} : BriefStorageError{error}};
    };
    // No link on the way to the folder, which keeps its mode when it exists.
    if (auto secured = PrivateFiles::secureDirectory(PrivateFiles::folderOf(path(root)), false); !secured)
        return failed(secured.error());
    // A run answered from the cache saves the table it read; the file that
    // holds it already is left alone rather than synced again.
    if (PrivateFiles::holds(path(root), *data))
        return Success{};
    if (auto written = PrivateFiles::writeAtomically(path(root), *data); !written)
        return failed(written.error());
    return Success{};
}

} // namespace tarnwick::ProviderStateFile
