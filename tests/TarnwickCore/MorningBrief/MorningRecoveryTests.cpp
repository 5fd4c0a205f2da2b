/*
 * Tests the recovery bundle, which exports a profile's prompt versions, publications and
 * historical files together with one digest per record. The usual path is to fill Parts, build the
 * bundle with its hashes, and ask validate for a refusal sentence or none. Building does not
 * enforce the limits, so a test can build an invalid bundle and see validate refuse it. Changes
 * made before building get matching hashes, while changes made afterwards leave the hashes stale
 * unless the test renews them.
 */
#include "MorningBrief/MorningRecovery.h"

#include "MorningFixtures.h"

#include "AdaptivePrep/PromptPlaceholders.h"
#include "PreparationContract/PrepContract.h"
#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace tarnwick;
namespace fixture = tarnwick::testing;

namespace {

const QString otherProfile = QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");

// The review is made from the candidate as it stands, so a test that alters the candidate first
// still gets a matching acceptance. It has to be made before the candidate is moved into the
// publication.
MorningPublication publicationOf(MorningCandidate candidate, const QString& id)
{
    MorningReview review = fixture::acceptedReview(candidate);
    return MorningPublication{.id = QUuid(id),
        .candidate = std::move(candidate),
        .review = std::move(review),
        .writer = BriefWriter::claude,
        .reviewedAt = fixture::morningNow};
}

MorningPublication publication() { return publicationOf(fixture::morningCandidate(), "{5D6E7F80-9A1B-4C2D-8E3F-405162738495}"); }

// Neither a foreign profile nor an unknown path is refused here; tests rely on that to bring such
// files as far as validate.
MorningLegacyFile legacyFile(const QString& path, const QString& text, const QString& profile = fixture::morningProfileID)
{
    return MorningLegacyFile::make(profile, QStringLiteral("poc-run-20241230"), path, text).value();
}

// A fresh id and a numbered text keep these versions distinct, so tests of the count do not run
// into the duplicate check.
MorningPromptVersion promptNumbered(int n)
{
    MorningPromptVersion prompt = fixture::morningPrompt();
    prompt.id = QUuid::createUuid();
    prompt.text = QStringLiteral("Brief me, version %1.").arg(n);
    prompt.usesDefault = false;
    return prompt;
}

// Starts with one valid record of each kind. A test changes the lists and then calls bundle, so
// the check under test is the one that refuses, not the hash comparison.
struct Parts {
    std::vector<MorningPromptVersion> prompts{fixture::morningPrompt()};
    std::vector<MorningPublication> publications{publication()};
    std::vector<MorningLegacyFile> legacyFiles{legacyFile("brief.md", "# Monday\n\nShip the pilot.")};

    MorningRecovery bundle(const QString& profile = fixture::morningProfileID) const
    {
        return MorningRecovery::make(profile, prompts, publications, legacyFiles).value();
    }
};

// No value means the bundle passed. An error that carries no sentence becomes a fixed text, so it
// cannot be mistaken for a pass or for an expected refusal.
std::optional<QString> sentence(const std::optional<MorningRecoveryError>& error)
{
    if (!error)
        return std::nullopt;
    if (const auto* failure = std::get_if<MorningFailure>(&*error))
        return failure->sentence;
    return QStringLiteral("encoder error");
}

// This canonical form has sorted keys, and record digests are taken over the same form, so equal
// records give equal bytes.
template <class Record>
std::string exported(const Record& record)
{
    return PromptCompiler::canonical(record).value();
}

MorningRecovery readBack(const std::string& bytes) { return json::decode<MorningRecovery>(bytes).value(); }

} // namespace

TEST(MorningRecovery, AnExportReadBackIsTheSameBundleAndPasses)
{
    const MorningRecovery bundle = Parts{}.bundle();
    EXPECT_EQ(bundle.version, 1);
    // One prompt version, one publication and one historical file share a single map, keyed by the
    // text of their ids.
    EXPECT_EQ(bundle.hashes.size(), 3u);
    EXPECT_EQ(bundle.hashes.at(uuidText(bundle.publications.front().id)),
        PrepContract::digest(QByteArray::fromStdString(PromptCompiler::canonical(bundle.publications.front()).value())));

    const std::string bytes = exported(bundle);
    const MorningRecovery back = readBack(bytes);
    EXPECT_EQ(back, bundle);
    EXPECT_EQ(exported(back), bytes);
    EXPECT_EQ(sentence(back.validate(fixture::morningProfileID)), std::nullopt);
}

TEST(MorningRecovery, AnEmptyBundleLeavesItsHistoricalFilesOut)
{
    // An empty list of historical files is stored as no value, so its key is missing from the
    // JSON, while empty prompts and publications are still written as empty arrays.
    const auto empty = MorningRecovery::make(fixture::morningProfileID, {}, {}, {}).value();
    EXPECT_EQ(empty.legacyFiles, std::nullopt);
    EXPECT_TRUE(empty.hashes.empty());
    EXPECT_EQ(exported(empty), R"({"hashes":{},"profile":")" + fixture::morningProfileID.toStdString()
                                   + R"(","prompts":[],"publications":[],"version":1})");
    EXPECT_EQ(sentence(empty.validate(fixture::morningProfileID)), std::nullopt);
}

TEST(MorningRecovery, AChangedCharacterOrAMissingDigestFailsTheHashes)
{
    const MorningRecovery bundle = Parts{}.bundle();
    std::string bytes = exported(bundle);
    const std::string statement = "The pilot build goes to the internal group on Wednesday.";
    const auto at = bytes.find(statement);
    ASSERT_NE(at, std::string::npos);
    // The statement ends in a full stop, so two back from its end is the y of Wednesday. Replacing
    // one letter keeps the JSON readable and its length unchanged, which leaves the digest to
    // notice.
    bytes[at + statement.size() - 2] = 'Y'; // "WednesdaY."
    EXPECT_EQ(sentence(readBack(bytes).validate(fixture::morningProfileID)), "Recovery hashes do not match.");

    MorningRecovery missing = bundle;
    missing.hashes.erase(missing.hashes.begin());
    EXPECT_EQ(sentence(missing.validate(fixture::morningProfileID)), "Recovery hashes do not match.");

    // The match has to hold both ways: a digest that belongs to no record is refused just like a
    // record without a digest.
    MorningRecovery extra = bundle;
    extra.hashes.emplace(uuidText(QUuid::createUuid()), QString(64, u'0'));
    EXPECT_EQ(sentence(extra.validate(fixture::morningProfileID)), "Recovery hashes do not match.");
}

TEST(MorningRecovery, TheProfileVersionCountsAndIdentitiesAreChecked)
{
    // A case without a sentence is expected to pass. Each bundle is built by a function, so the
    // large ones are made when their turn comes.
    struct Case {
        const char* name;
        std::function<MorningRecovery()> bundle;
        std::optional<const char*> sentence;
    };
    const char* counts = "Recovery profile, version or record count is invalid.";
    const char* duplicate = "Duplicate historical identifiers.";
    const Case cases[] = {
        {"another profile", [] { return Parts{}.bundle(otherProfile); }, counts},
        {"version 2",
            [] {
                auto bundle = Parts{}.bundle();
                bundle.version = 2;
                return bundle;
            },
            counts},
        {"100 prompt versions",
            [] {
                Parts parts;
                // Parts already holds one prompt version, so n from 1 to 99 brings the total to
                // 100, which is still accepted.
                for (int n = 1; n < 100; ++n)
                    parts.prompts.push_back(promptNumbered(n));
                return parts.bundle();
            },
            std::nullopt},
        {"101 prompt versions",
            [] {
                Parts parts;
                for (int n = 1; n < 101; ++n)
                    parts.prompts.push_back(promptNumbered(n));
                return parts.bundle();
            },
            counts},
        {"901 publications",
            [] {
                Parts parts;
                // Copied before the list is cleared, since clearing destroys the element it comes
                // from.
                const MorningPublication first = parts.publications.front();
                parts.publications.clear();
                for (int n = 0; n < 901; ++n) {
                    parts.publications.push_back(first);
                    // Without new ids the copies would also be duplicates, and the case would no
                    // longer be about the count alone.
                    parts.publications.back().id = QUuid::createUuid();
                }
                return parts.bundle();
            },
            counts},
        {"a prompt version and a publication under one id",
            [] {
                Parts parts;
                // Ids must be unique across kinds, not just within one list, because the shared
                // hash map has room for one digest per id.
                parts.publications.front().id = parts.prompts.front().id;
                return parts.bundle();
            },
            duplicate},
        {"240 historical files",
            [] {
                Parts parts;
                parts.legacyFiles.clear();
                // The files share a path and differ in text. They must get different ids for this
                // case to pass.
                for (int n = 0; n < 240; ++n)
                    parts.legacyFiles.push_back(legacyFile("brief.md", QStringLiteral("Brief %1").arg(n)));
                return parts.bundle();
            },
            std::nullopt},
        {"241 historical files",
            [] {
                Parts parts;
                parts.legacyFiles.clear();
                // One file too many is reported with the same sentence as a duplicate, although
                // every text here is different.
                for (int n = 0; n < 241; ++n)
                    parts.legacyFiles.push_back(legacyFile("brief.md", QStringLiteral("Brief %1").arg(n)));
                return parts.bundle();
            },
            duplicate},
        {"one historical file twice",
            [] {
                Parts parts;
                parts.legacyFiles.push_back(parts.legacyFiles.front());
                return parts.bundle();
            },
            duplicate},
        {"a historical file under a prompt version's id",
            [] {
                Parts parts;
                auto bundle = parts.bundle();
                // Changing the id after building also leaves the hashes out of step. The duplicate
                // sentence is still the one expected, so identities have to be checked before
                // hashes.
                bundle.legacyFiles->front().id = parts.prompts.front().id;
                return bundle;
            },
            duplicate},
        {"a historical file of another profile",
            [] {
                Parts parts;
                parts.legacyFiles = {legacyFile("brief.md", "# Monday", otherProfile)};
                return parts.bundle();
            },
            "Invalid historical file or account."},
        {"a historical file of an unknown path",
            [] {
                Parts parts;
                parts.legacyFiles = {legacyFile("notes.txt", "scratch")};
                return parts.bundle();
            },
            "Invalid historical file or account."},
    };
    for (const auto& c : cases) {
        const auto refused = sentence(c.bundle().validate(fixture::morningProfileID));
        if (c.sentence)
            EXPECT_EQ(refused, QString::fromUtf8(*c.sentence)) << c.name;
        else
            EXPECT_EQ(refused, std::nullopt) << c.name;
    }
}

TEST(MorningRecovery, APromptTextIsPresentAndWithinItsBytes)
{
    // The limit counts UTF-8 bytes: é takes two, so 6,000 of them make 12,000 and pass, and one
    // more full stop is refused. A single space passes because the text is not trimmed before the
    // check for emptiness.
    struct Case {
        const char* name;
        QString text;
        std::optional<const char*> sentence;
    } cases[] = {
        {"empty", "", "Invalid recovery prompt."},
        {"12,000 bytes", QString(6000, QChar(0x00E9)), std::nullopt},
        {"12,001 bytes", QString(6000, QChar(0x00E9)) + u'.', "Invalid recovery prompt."},
        {"white space only", " ", std::nullopt},
    };
    for (const auto& c : cases) {
        Parts parts;
        parts.prompts.front().text = c.text;
        // Built with its hashes, so the text check itself is what refuses it.
        const auto refused = sentence(parts.bundle().validate(fixture::morningProfileID));
        if (c.sentence)
            EXPECT_EQ(refused, QString::fromUtf8(*c.sentence)) << c.name;
        else
            EXPECT_EQ(refused, std::nullopt) << c.name;
    }
}

TEST(MorningRecovery, EachPublicationBelongsToTheProfileAndStillPassesItsChecks)
{
    {
        MorningCandidate candidate = fixture::morningCandidate();
        // Set before the review is made, so the review fits this candidate and the foreign profile
        // is what gets reported.
        candidate.run.profile_id = otherProfile;
        Parts parts;
        parts.publications = {publicationOf(candidate, "{11111111-2222-4333-8444-555555555555}")};
        EXPECT_EQ(sentence(parts.bundle().validate(fixture::morningProfileID)), "Recovery contains another work profile.");
    }
    {
        // The candidate's own check refuses it with its own sentence.
        MorningCandidate candidate = fixture::morningCandidate();
        // Fingerprints are compared with case, so the same digits in upper case count as a
        // mismatch.
        candidate.sources.front().fingerprint = candidate.sources.front().fingerprint.toUpper();
        Parts parts;
        parts.publications = {publicationOf(candidate, "{11111111-2222-4333-8444-555555555555}")};
        EXPECT_EQ(sentence(parts.bundle().validate(fixture::morningProfileID)), "Source excerpt fingerprint does not match.");
    }
    {
        // Its own items name the occurrences it may prepare.
        MorningCandidate candidate = fixture::morningCandidate();
        candidate.items.back().meeting_occurrence_id = QStringLiteral("occ-from-last-year");
        Parts parts;
        parts.publications = {publicationOf(candidate, "{11111111-2222-4333-8444-555555555555}")};
        EXPECT_EQ(sentence(parts.bundle().validate(fixture::morningProfileID)), std::nullopt);
    }
    {
        Parts parts;
        // Put in before the bundle is built, so the hashes agree and the refusal comes from the
        // review itself.
        parts.publications.front().review.findings = {QStringLiteral("The pilot date is not in the excerpt.")};
        EXPECT_EQ(sentence(parts.bundle().validate(fixture::morningProfileID)),
            "Evidence review did not accept this exact candidate. The previous brief is preserved.");
    }
}

TEST(MorningRecovery, TheWholeBundleStaysWithinSixteenMebibytes)
{
    // 171 historical files of about 95 KiB each, the last one grown so that
    // the bundle is exactly at the limit, then one byte over.
    Parts parts;
    // With the other records gone, size depends on the historical files alone, and 171 of them
    // stay below the 240 that are accepted. Their texts come to 171 × 97,700 = 16,706,700 bytes;
    // 16 MiB is 16,777,216, which leaves 70,516 for keys, ids and digests.
    parts.prompts.clear();
    parts.publications.clear();
    parts.legacyFiles.clear();
    const QString path = QStringLiteral("brief.md");
    // Pads with a plain ASCII letter, which takes one byte and needs no escaping in JSON. Adding a
    // number of characters therefore grows the export by the same number of bytes. The differing
    // heads keep the texts distinct.
    const auto text = [](const QString& head, qsizetype bytes) { return head.leftJustified(bytes, u'a'); };
    for (int n = 0; n < 171; ++n)
        parts.legacyFiles.push_back(legacyFile(path, text(QString::number(n), 97'700)));
    MorningRecovery bundle = parts.bundle();
    const qsizetype missing = MorningRecovery::byteLimit - qsizetype(exported(bundle).size());
    // The bundle must start below the limit, as the last file is meant to grow. The upper bound
    // keeps that file under 127,700 bytes.
    ASSERT_GT(missing, 0);
    ASSERT_LT(missing, 30'000);
    // Only the last file's text changes size; ids and digests keep theirs.
    const auto resize = [&](qsizetype bytes) {
        MorningLegacyFile& last = bundle.legacyFiles->back();
        // The old digest goes first, while the old id is still at hand. Left behind, it would
        // belong to no record and would also add to the size being measured.
        bundle.hashes.erase(uuidText(last.id));
        last = legacyFile(path, text("last", bytes));
        bundle.hashes[uuidText(last.id)] = PrepContract::digest(QByteArray::fromStdString(exported(last)));
    };
    resize(97'700 + missing);
    ASSERT_EQ(qsizetype(exported(bundle).size()), MorningRecovery::byteLimit);
    EXPECT_EQ(sentence(bundle.validate(fixture::morningProfileID)), std::nullopt);

    // The digest is renewed here too, so the single extra byte is the one thing left to refuse.
    // Size shares its sentence with the profile, version and count checks.
    resize(97'700 + missing + 1);
    EXPECT_EQ(sentence(bundle.validate(fixture::morningProfileID)), "Recovery profile, version or record count is invalid.");
}
