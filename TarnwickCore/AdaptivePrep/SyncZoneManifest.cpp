#include "AdaptivePrep/SyncZoneManifest.h"

#include "Support/JsonBytes.h"
#include "Support/JsonUuid.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>

namespace tarnwick {

namespace {

using ManifestFailure = Failure<SyncFileError>;

// Whether `object` is an object with exactly these keys.
bool manifestHasExactKeys(const json::Value& object, std::initializer_list<std::string_view> keys)
{
    if (!object.is_object() || object.size() != keys.size())
        return false;
    for (const std::string_view key : keys) {
        if (!object.contains(key))
            return false;
    }
    return true;
}

// A count as written: an integer token. The reader turns an integer too long
// for 64 bits into a double, which is out of range, not malformed.
Result<quint64, SyncFileError> writtenCount(const json::Value& value)
{
    if (value.is_number_unsigned())
        return quint64(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return ManifestFailure{SyncFileError::outOfRange};
    if (value.is_number_float() && std::isfinite(value.get<double>()) && std::abs(value.get<double>()) >= std::ldexp(1.0, 63))
        return ManifestFailure{SyncFileError::outOfRange};
    return ManifestFailure{SyncFileError::malformed};
}

Result<int, SyncFileError> writtenSmallCount(const json::Value& value)
{
    auto count = writtenCount(value);
    if (!count)
        return ManifestFailure{count.error()};
    if (*count > quint64(std::numeric_limits<int>::max()))
        return ManifestFailure{SyncFileError::outOfRange};
    return int(*count);
}

template <class T>
std::optional<T> decodedField(const json::Value& value)
{
    auto decoded = json::fromValue<T>(value);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

} // namespace

bool SyncKdfParameters::acceptable() const
{
    const bool powerOfTwo = n != 0 && (n & (n - 1)) == 0;
    return powerOfTwo && n >= (quint64(1) << 15) && n <= (quint64(1) << 20) && r == 8 && p == 1 && salt.size() >= 16
        && salt.size() <= 64;
}

QByteArray SyncZoneManifest::encoded() const
{
    json::Value kdfValue = json::Value::object();
    kdfValue["N"] = std::uint64_t(kdf.n);
    kdfValue["p"] = kdf.p;
    kdfValue["r"] = kdf.r;
    kdfValue["salt"] = json::toValue(kdf.salt);
    json::Value manifest = json::Value::object();
    manifest["check"] = json::toValue(check);
    manifest["epoch"] = json::toValue(epoch);
    manifest["kdf"] = std::move(kdfValue);
    manifest["schemaVersion"] = schemaVersion;
    // Holds no floating-point number, so it always serialises.
    const auto text = json::serialize(manifest, {.keyOrder = json::KeyOrder::Sorted, .slashes = json::SlashStyle::Plain});
    return QByteArray::fromStdString(text.value());
}

Result<SyncZoneManifest, SyncFileError> SyncZoneManifest::decode(QByteArrayView bytes)
{
    const ManifestFailure malformed{SyncFileError::malformed};
    // 1. A JSON object of a sensible size.
    if (bytes.size() > maximumBytes)
        return malformed;
    const auto parsed = json::parse(std::string_view(bytes.data(), std::size_t(bytes.size())));
    if (!parsed || !parsed->is_object())
        return malformed;
    const json::Value& root = *parsed;
    // 2. The schema version, before the shape it decides.
    if (!root.contains("schemaVersion"))
        return malformed;
    const auto version = writtenCount(root.at("schemaVersion"));
    if (!version && version.error() == SyncFileError::malformed)
        return malformed;
    if (!version || *version != quint64(schemaVersion))
        return ManifestFailure{SyncFileError::unsupported};
    // 3. Exactly the keys of that version.
    if (!manifestHasExactKeys(root, {"check", "epoch", "kdf", "schemaVersion"})
        || !manifestHasExactKeys(root.at("kdf"), {"N", "p", "r", "salt"}))
        return malformed;
    const json::Value& kdf = root.at("kdf");
    // 4. The values, each in its form.
    const auto check = decodedField<QByteArray>(root.at("check"));
    const auto epoch = decodedField<QUuid>(root.at("epoch"));
    const auto salt = decodedField<QByteArray>(kdf.at("salt"));
    if (!check || check->isEmpty() || !epoch || epoch->isNull() || !salt)
        return malformed;
    const auto n = writtenCount(kdf.at("N"));
    const auto r = writtenSmallCount(kdf.at("r"));
    const auto p = writtenSmallCount(kdf.at("p"));
    const auto isMalformed = [](const auto& count) { return !count && count.error() == SyncFileError::malformed; };
    if (isMalformed(n) || isMalformed(r) || isMalformed(p))
        return malformed;
    if (!n || !r || !p)
        return ManifestFailure{SyncFileError::outOfRange};
    // 5. Parameters this machine will run.
    SyncZoneManifest manifest{.check = *check, .epoch = *epoch, .kdf = {.n = *n, .r = *r, .p = *p, .salt = *salt}};
    if (!manifest.kdf.acceptable())
        return ManifestFailure{SyncFileError::outOfRange};
    return manifest;
}

QByteArray SyncZoneManifest::checkAdditionalData(const QString& partition, const QUuid& epoch)
{
    return (partition + u':' + uuidText(epoch) + QStringLiteral(":check:") + QString::number(schemaVersion)).toUtf8();
}

} // namespace tarnwick
