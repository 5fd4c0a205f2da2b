/*
 * Builds the records of imported historical files and checks stored ones. `make` works in a fixed
 * order: the id needs the hash, and the size check needs the finished record. `validate` runs
 * `make` again on the stored fields and compares the results, so the derivation lives in one
 * place. Changing the identity text or the digest therefore makes records already stored fail
 * `validate`.
 */
#include "MorningBrief/MorningLegacyFile.h"

#include "AdaptivePrep/PromptPlaceholders.h"
#include "PreparationContract/PrepContract.h"
#include "Support/Digest.h"
#include "Support/JsonUuid.h"

namespace tarnwick {

namespace {

// Counted over the whole encoded record, including keys, id, hash and JSON escapes, so the text
// itself must stay below it.
constexpr qsizetype legacyRecordLimit = 131072;
constexpr qsizetype legacyRunLimit = 200;

MorningFailure legacyFileFailure(const char* sentence) { return MorningFailure{QString::fromUtf8(sentence)}; }

} // namespace

const QStringList& MorningLegacyFile::paths()
{
    // Built and sorted once, on the first call; the returned reference stays valid afterwards.
    // Within a folder "brief-compact.md" sorts before "brief.json", as the hyphen comes before the
    // dot.
    static const QStringList accepted = [] {
        QStringList paths{
            QStringLiteral("run.json"),
            QStringLiteral("context.json"),
            QStringLiteral("evidence.json"),
            QStringLiteral("brief.json"),
            QStringLiteral("brief.md"),
            QStringLiteral("brief-compact.md"),
            QStringLiteral("refreshed/brief.json"),
            QStringLiteral("refreshed/brief.md"),
            QStringLiteral("refreshed/brief-compact.md"),
            QStringLiteral("refreshed/items.json"),
            QStringLiteral("archival/brief.json"),
            QStringLiteral("archival/brief.md"),
            QStringLiteral("archival/brief-compact.md"),
            QStringLiteral("archival/items.json"),
        };
        paths.sort();
        return paths;
    }();
    return accepted;
}

Result<MorningLegacyFile, MorningFailure> MorningLegacyFile::make(const QString& profile, const QString& run, const QString& path,
                                                                  const QString& text)
{
    // 1. Hash of the text.
    const QString hash = PrepContract::digest(text.toUtf8());
    // 2. Identity text, from everything that makes the file what it is.
    const QString identity = QStringLiteral("poc-v1|") + profile + u'|' + run + u'|' + path + u'|' + hash;
    // 3. Its first 16 digest bytes as the id, no version bits set.
    MorningLegacyFile file{
        .id = contentIdentifier(identity),
        .profile = profile,
        .run = run,
        .path = path,
        .text = text,
        .hash = hash,
    };
    // Only strings: the writer cannot fail, but a failure would still not be
    // a record that fits.
    const auto encoded = PromptCompiler::canonical(file);
    // A record of exactly 131072 bytes still passes; one byte more is refused.
    if (!encoded || qsizetype(encoded->size()) > legacyRecordLimit)
        return Failure{legacyFileFailure("Historical file exceeds the encrypted record limit.")};
    return file;
}

std::optional<MorningFailure> MorningLegacyFile::validate(const QString& profile) const
{
    const auto invalid = legacyFileFailure("Invalid historical file or account.");
    // The parameter hides the field of the same name, so without `this->` the profile would be
    // compared with itself.
    if (this->profile != profile || !paths().contains(path))
        return invalid;
    // Bytes, not characters: a run of 100 "é" takes 200 bytes and passes, 101 take 202 and fail.
    const qsizetype runBytes = run.toUtf8().size();
    if (runBytes < 1 || runBytes > legacyRunLimit)
        return invalid;
    const auto fresh = make(this->profile, run, path, text);
    if (!fresh)
        return fresh.error();
    // Profile, run, path and text went into `make` unchanged, so only the id or the hash can
    // differ here. A text edited under its old hash, for instance, is caught.
    if (*fresh != *this)
        return invalid;
    return std::nullopt;
}

} // namespace tarnwick

namespace tarnwick::json {

Value Codec<MorningLegacyFile>::encode(const MorningLegacyFile& value)
{
    return ObjectWriter()
        .field("id", value.id)
        .field("profile", value.profile)
        .field("run", value.run)
        .field("path", value.path)
        .field("text", value.text)
        .field("hash", value.hash)
        .take();
}

// Takes the id and the hash as stored without deriving them again; that is left to `validate`.
MorningLegacyFile Codec<MorningLegacyFile>::decode(const Node& node)
{
    return MorningLegacyFile{
        .id = node.required<QUuid>("id"),
        .profile = node.required<QString>("profile"),
        .run = node.required<QString>("run"),
        .path = node.required<QString>("path"),
        .text = node.required<QString>("text"),
        .hash = node.required<QString>("hash"),
    };
}

} // namespace tarnwick::json
