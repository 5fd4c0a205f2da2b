/*
 * Converts records to the plaintext of a record file and back, and maps record names to file
 * names. The name is not part of the plaintext, so `read` takes it from the caller. `read` reports
 * no failure of its own: unreadable plaintext becomes a record without a payload, which
 * `SyncRecord::envelope` then refuses as `corrupt`.
 */
#include "AdaptivePrep/SyncRecordFile.h"

#include "AdaptivePrep/PromptPlaceholders.h"
#include "Support/JsonBytes.h"

namespace tarnwick {

namespace {

constexpr QStringView recordFileSuffix = u".prep";

// The plaintext of a record file, as written.
struct RecordFileBody {
    QByteArray payload;
    QString recordType;
    int schemaVersion = 0;
};

} // namespace

namespace json {
template <>
struct Codec<RecordFileBody> {
    static Value encode(const RecordFileBody& body)
    {
        return ObjectWriter()
            .field("payload", body.payload)
            .field("recordType", body.recordType)
            .field("schemaVersion", body.schemaVersion)
            .take();
    }
    static RecordFileBody decode(const Node& node)
    {
        RecordFileBody body{.payload = node.required<QByteArray>("payload"),
                            .recordType = node.required<QString>("recordType"),
                            .schemaVersion = node.required<int>("schemaVersion")};
        // The three required keys were found above, so any other size means an extra key.
        if (node.value().size() != 3)
            node.fail(DecodeError::Kind::InvalidValue, "unexpected key");
        return body;
    }
};
} // namespace json

namespace SyncRecordFile {

std::optional<QByteArray> plaintext(const SyncRecord& record)
{
    if (!record.payload)
        return std::nullopt;
    const RecordFileBody body{.payload = *record.payload, .recordType = record.type, .schemaVersion = record.schemaVersion};
    // Holds no floating-point number, so it always serialises.
    return QByteArray::fromStdString(PromptCompiler::canonical(body).value());
}

SyncRecord read(const QString& name, QByteArrayView plaintext)
{
    const auto body = json::decode<RecordFileBody>(std::string_view(plaintext.data(), std::size_t(plaintext.size())));
    // The type stays empty, the schema version 0 and the payload unset.
    if (!body)
        return SyncRecord{.name = name};
    return SyncRecord{.name = name, .type = body->recordType, .schemaVersion = body->schemaVersion, .payload = body->payload};
}

QByteArray additionalData(const QString& partition, const QString& name)
{
    // Partition "P" and name "N" give "P:N:2". The version is the program's current one, not the
    // record's, so raising that constant changes these bytes for existing records too.
    return (partition + u':' + name + u':' + QString::number(SyncRecord::currentSchemaVersion)).toUtf8();
}

std::optional<QString> recordName(QStringView fileName)
{
    if (!fileName.endsWith(recordFileSuffix))
        return std::nullopt;
    const QStringView stem = fileName.chopped(recordFileSuffix.size());
    // 32 hex digits and 4 hyphens.
    if (stem.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < stem.size(); ++i) {
        const QChar c = stem[i];
        // The groups are 8-4-4-4-12 digits long, which puts the hyphens at indexes 8, 13, 18 and
        // 23.
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        // Lower-case digits are refused, so a UUID has one accepted file name, in the upper-case
        // form record names use.
        const bool upperHex = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
        if (hyphenPlace ? c != u'-' : !upperHex)
            return std::nullopt;
    }
    return stem.toString();
}

// The name is not checked here; `recordName` gives it back only if it is upper-case UUID text.
QString fileName(const QString& name)
{
    return name + recordFileSuffix.toString();
}

} // namespace SyncRecordFile

} // namespace tarnwick
