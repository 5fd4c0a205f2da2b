#include "MorningBrief/MorningRecovery.h"

#include "AdaptivePrep/PromptPlaceholders.h"
#include "PreparationContract/PrepContract.h"
#include "Support/JsonUuid.h"

#include <QByteArray>
#include <QSet>
#include <QUuid>

namespace tarnwick {

namespace MorningRecoveryRules {
namespace {

constexpr std::size_t promptLimit = 100;
constexpr std::size_t publicationLimit = 900;
constexpr std::size_t legacyFileLimit = 240;
constexpr qsizetype promptTextLimit = 12'000;
// The platform's most distant future date (4001-01-01), so that no
// publication is refused for having been generated after the check.
constexpr Instant distantFuture{63'113'904'000.0};

MorningFailure failure(const char* sentence) { return MorningFailure{QString::fromUtf8(sentence)}; }

const char* const countSentence = "Recovery profile, version or record count is invalid.";
const char* const duplicateSentence = "Duplicate historical identifiers.";

template <class Record>
Result<void, json::EncodeError> enter(std::map<QString, QString>& hashes, const Record& record)
{
    const auto bytes = PromptCompiler::canonical(record);
    if (!bytes)
        return Failure{bytes.error()};
    hashes.insert_or_assign(uuidText(record.id), PrepContract::digest(QByteArray::fromStdString(*bytes)));
    return Success{};
}

// Adds each record's id; false as soon as one was seen before.
template <class List>
bool addDistinct(QSet<QUuid>& seen, const List& records)
{
    for (const auto& record : records) {
        if (seen.contains(record.id))
            return false;
        seen.insert(record.id);
    }
    return true;
}

} // namespace
} // namespace MorningRecoveryRules

Result<std::map<QString, QString>, json::EncodeError> MorningRecovery::digests(
    const std::vector<MorningPromptVersion>& prompts, const std::vector<MorningPublication>& publications,
    const std::optional<std::vector<MorningLegacyFile>>& legacyFiles)
{
    using MorningRecoveryRules::enter;
    std::map<QString, QString> hashes;
    for (const auto& prompt : prompts)
        if (auto entered = enter(hashes, prompt); !entered)
            return Failure{entered.error()};
    for (const auto& publication : publications)
        if (auto entered = enter(hashes, publication); !entered)
            return Failure{entered.error()};
    if (legacyFiles)
        for (const auto& file : *legacyFiles)
            if (auto entered = enter(hashes, file); !entered)
                return Failure{entered.error()};
    return hashes;
}

Result<MorningRecovery, json::EncodeError> MorningRecovery::make(QString profile, std::vector<MorningPromptVersion> prompts,
    std::vector<MorningPublication> publications, std::vector<MorningLegacyFile> legacyFiles)
{
    MorningRecovery bundle{.version = 1, .profile = std::move(profile), .prompts = std::move(prompts),
        .publications = std::move(publications), .legacyFiles = std::nullopt, .hashes = {}};
    if (!legacyFiles.empty())
        bundle.legacyFiles = std::move(legacyFiles);
    auto hashes = digests(bundle.prompts, bundle.publications, bundle.legacyFiles);
    if (!hashes)
        return Failure{hashes.error()};
    bundle.hashes = std::move(*hashes);
    return bundle;
}

std::optional<MorningRecoveryError> MorningRecovery::validate(const QString& expectedProfile) const
{
    using namespace MorningRecoveryRules;

    // 1. Size of the whole bundle as written.
    const auto written = PromptCompiler::canonical(*this);
    if (!written)
        return written.error();
    if (qsizetype(written->size()) > byteLimit)
        return failure(countSentence);

    // 2. Version, profile and record counts.
    if (version != 1 || profile != expectedProfile || prompts.size() > promptLimit
        || publications.size() > publicationLimit)
        return failure(countSentence);

    // 3. Prompt versions and publications each under an id of their own.
    QSet<QUuid> ids;
    if (!addDistinct(ids, prompts) || !addDistinct(ids, publications))
        return failure(duplicateSentence);

    // 4. Historical files within their count, under the same sentence.
    if (legacyFiles && legacyFiles->size() > legacyFileLimit)
        return failure(duplicateSentence);

    // 5. Historical files under ids of their own too.
    if (legacyFiles && !addDistinct(ids, *legacyFiles))
        return failure(duplicateSentence);

    // 6. Each historical file belongs to the profile and is as it was made.
    if (legacyFiles)
        for (const auto& file : *legacyFiles)
            if (auto refused = file.validate(expectedProfile))
                return *refused;

    // 7. Digests afresh from the bundle's own records.
    const auto fresh = digests(prompts, publications, legacyFiles);
    if (!fresh)
        return fresh.error();
    if (*fresh != hashes)
        return failure("Recovery hashes do not match.");

    // 8. Prompt texts present and within their budget.
    for (const auto& prompt : prompts)
        if (prompt.text.isEmpty() || prompt.text.toUtf8().size() > promptTextLimit)
            return failure("Invalid recovery prompt.");

    // 9. Each publication belongs to the profile and still passes its checks.
    for (const auto& publication : publications) {
        const MorningCandidate& candidate = publication.candidate;
        // 9a. Written for this profile.
        if (candidate.run.profile_id != profile)
            return failure("Recovery contains another work profile.");
        // 9b. The candidate against its own run, its own occurrences and no prior claims.
        QSet<QString> occurrences;
        for (const auto& item : candidate.items)
            if (item.meeting_occurrence_id)
                occurrences.insert(*item.meeting_occurrence_id);
        if (auto refused = candidate.validate(candidate.run, distantFuture, occurrences, {}))
            return *refused;
        // 9c. The review of exactly this candidate.
        if (auto refused = publication.review.validate(candidate))
            return *refused;
    }
    return std::nullopt;
}

} // namespace tarnwick

namespace tarnwick::json {

Value Codec<MorningRecovery>::encode(const MorningRecovery& value)
{
    return ObjectWriter()
        .field("version", value.version)
        .field("profile", value.profile)
        .field("prompts", value.prompts)
        .field("publications", value.publications)
        .optional("legacyFiles", value.legacyFiles)
        .field("hashes", value.hashes)
        .take();
}

MorningRecovery Codec<MorningRecovery>::decode(const Node& node)
{
    return MorningRecovery{
        .version = node.required<int>("version"),
        .profile = node.required<QString>("profile"),
        .prompts = node.required<std::vector<MorningPromptVersion>>("prompts"),
        .publications = node.required<std::vector<MorningPublication>>("publications"),
        .legacyFiles = node.optional<std::vector<MorningLegacyFile>>("legacyFiles"),
        .hashes = node.required<std::map<QString, QString>>("hashes"),
    };
}

} // namespace tarnwick::json
