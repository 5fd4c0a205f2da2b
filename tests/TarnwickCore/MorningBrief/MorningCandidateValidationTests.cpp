/*
 * Checks MorningCandidate::validate() rule by rule, by its exact failure sentence. A Check starts
 * as a passing set of inputs; a Case changes it and names the sentence expected, or none if it
 * must still pass. Since validation reports the first broken rule, a change has to keep earlier
 * rules satisfied, and the helpers do this by updating dependent fields such as fingerprints,
 * context and references together. Later tests pin the order of the rules and how a candidate must
 * continue the claims of the run before it.
 */
#include "MorningBrief/MorningCandidate.h"

#include "MorningFixtures.h"

#include "PreparationContract/PrepContract.h"
#include "Support/Iso8601.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <stdexcept>

using namespace tarnwick;
namespace fixture = tarnwick::testing;

namespace {

using Run = MorningCandidate::Run;
using Source = MorningCandidate::Source;
using Claim = MorningCandidate::Claim;
using Item = MorningCandidate::Item;

// A valid candidate, the run that asked for it, the moment of the check and
// the occurrences the brief may prepare.
struct Check {
    MorningCandidate candidate = fixture::morningCandidate();
    Run expected = fixture::morningRun();
    Instant now = fixture::morningNow;
    QSet<QString> occurrenceIDs = fixture::morningOccurrenceIDs();
    // Empty by default, which means no earlier context to continue; the Continuity tests fill it.
    std::vector<Claim> previous;

    std::optional<QString> sentence() const
    {
        // Runs against the current fields, so a test can change the same Check and ask again.
        // Nullopt stands for a pass.
        const auto failure = candidate.validate(expected, now, occurrenceIDs, previous);
        if (!failure)
            return std::nullopt;
        return failure->sentence;
    }
};

// Returns a reference into the items, so callers can edit the item in place. Adding to
// candidate.items may move them and leave the reference dangling. A section without an item
// throws, which the test framework reports as a failure instead of letting a case change nothing.
Item& firstIn(MorningCandidate& candidate, const QString& section)
{
    for (Item& item : candidate.items)
        if (item.section == section)
            return item;
    throw std::logic_error("the fixture has no item in this section");
}

// Text and fingerprint are set together. With the text alone changed, the excerpt would no longer
// match its digest, and a case about length that should pass would fail for that reason.
Source& withEvidence(Source& source, const QString& text)
{
    source.evidence_text = text;
    source.fingerprint = PrepContract::digest(text.toUtf8());
    return source;
}

Source sourceNamed(const MorningCandidate& candidate, const QString& id)
{
    // Copies the first source, including its matching excerpt and fingerprint, so the new one is
    // valid apart from needing an unused id.
    Source source = candidate.sources.front();
    source.source_id = id;
    return source;
}

// A further revision of the fixture's first claim under its own identity.
Claim claimNamed(const MorningCandidate& candidate, const QString& claimID, const QString& revisionID, const QString& lifecycle)
{
    Claim claim = candidate.claims.front();
    claim.claim_id = claimID;
    claim.revision_id = revisionID;
    claim.lifecycle = lifecycle;
    // Both fields depend on the lifecycle: an active claim may not name a replacement, and a
    // retraction needs a reason. They are cleared first and the reason is filled in again only for
    // a retraction. A superseded claim still needs its target from the caller.
    claim.superseded_by.reset();
    claim.lifecycle_reason.reset();
    if (lifecycle == QStringLiteral("retracted"))
        claim.lifecycle_reason = QStringLiteral("Withdrawn by its author.");
    return claim;
}

void addActive(MorningCandidate& candidate, Claim claim)
{
    // The context must list exactly the active revisions, so the id is added along with the claim.
    // It is read before the move, after which the claim's own text can no longer be relied on.
    candidate.context.active_claim_revision_ids.append(claim.revision_id);
    candidate.claims.push_back(std::move(claim));
}

// A copy of the fixture's priority under another id and section.
Item itemIn(MorningCandidate& candidate, const QString& section, const QString& id)
{
    Item item = firstIn(candidate, "priorities");
    item.item_id = id;
    item.section = section;
    // A meeting item must name an occurrence, so that section gets the fixture's known one. For
    // other sections it is cleared, which keeps occurrence rules out of their cases.
    item.meeting_occurrence_id.reset();
    if (section == QStringLiteral("meetings"))
        item.meeting_occurrence_id = fixture::morningOccurrenceID;
    return item;
}

// Replaces whole identifiers only: "rev-1" never touches "rev-10".
void rename(QStringList& ids, const QString& from, const QString& to)
{
    for (QString& id : ids)
        if (id == from)
            id = to;
}

// Redirects the context and the four reference lists of the items, but leaves the claims
// themselves untouched. The caller must supply a claim under the new id, or the references point
// nowhere.
void renameRevision(MorningCandidate& candidate, const QString& from, const QString& to)
{
    rename(candidate.context.active_claim_revision_ids, from, to);
    for (Item& item : candidate.items)
        for (auto* list : {&item.claim_revision_ids, &item.full_claim_revision_ids, &item.compact_claim_revision_ids,
                 &item.required_condition_revision_ids})
            rename(*list, from, to);
}

QString repeated(const QString& unit, int count) { return unit.repeated(count); }

QString at(const Check& check, double secondsAfterNow) { return Iso8601::text(check.now + secondsAfterNow); }

// The cut-off of the fixture, moved by some seconds, as text.
QString cutoffPlus(const MorningCandidate& candidate, double seconds)
{
    // The fixture's cut-off is read back as a time, so it must still be valid when this is called;
    // a case that spoils it has to do so afterwards.
    return Iso8601::text(*Iso8601::dateTime(candidate.run.evidence_cutoff) + seconds);
}

// Sentences as plain text in failure messages; a pass as its own word.
const char* const passes = "(passes)";
// A pass becomes a word of its own, so that an unexpected pass and an unexpected sentence both
// show as readable text when a comparison fails.
std::string shown(const std::optional<QString>& sentence) { return sentence ? sentence->toStdString() : passes; }

struct Case {
    const char* name;
    std::function<void(Check&)> change;
    std::optional<const char*> sentence; // absent: the candidate still passes
};

void runCases(const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        // A new Check for each case: changes never add up, and the order of the table does not
        // matter.
        Check check;
        c.change(check);
        EXPECT_EQ(shown(check.sentence()), c.sentence.value_or(passes)) << c.name;
    }
}

} // namespace

TEST(MorningCandidateValidation, TheSharedFixturePasses)
{
    // The base for the rest: if the untouched fixture failed, the cases below would report its
    // fault instead of their own.
    EXPECT_EQ(shown(Check{}.sentence()), passes);
}

TEST(MorningCandidateValidation, TheRunIsTheOneIssuedAndItsTimesAreOrdered)
{
    // The run must match the one issued in its ids, prompt hash and mode, while its times are
    // judged by their order. The zone cases change both the candidate and the expected run,
    // because a mismatch between them would be reported before the zone is looked up. Generation
    // may lie at most 5 seconds after now: 5 passes, 6 fails.
    runCases({
        {"schema version 2", [](Check& c) { c.candidate.schema_version = 2; }, "Unsupported morning candidate version."},
        {"kind in capitals", [](Check& c) { c.candidate.kind = "Candidate"; }, "Unsupported morning candidate version."},
        {"another run id", [](Check& c) { c.expected.run_id = "7D3A2F4E-0000-4000-8000-000000000000"; },
            "The candidate belongs to a different run, profile or prompt."},
        {"another generation token", [](Check& c) { c.candidate.run.generation_token += "0"; },
            "The candidate belongs to a different run, profile or prompt."},
        {"another prompt hash", [](Check& c) { c.candidate.run.prompt_sha256 = QString(64, u'0'); },
            "The candidate belongs to a different run, profile or prompt."},
        {"another mode", [](Check& c) { c.candidate.run.mode = "preview"; },
            "The candidate belongs to a different run, profile or prompt."},
        {"cut-off, generation time and extensions may differ",
            [](Check& c) {
                // Here the expected run changes and the candidate stays valid, so a pass shows
                // that these four fields are not part of the comparison.
                c.expected.evidence_cutoff = c.expected.started_at;
                c.expected.generated_at = c.expected.started_at;
                c.expected.comparison_cutoff = "2020-01-01T00:00:00Z";
                c.expected.extensions["note"] = MorningJSON::string("x");
            },
            std::nullopt},
        {"a zone no database knows",
            [](Check& c) { c.candidate.run.timezone = c.expected.timezone = "Mars/Olympus_Mons"; }, "Unknown timezone."},
        // The system zone of many Linux machines, left out of the zone list Qt offers.
        {"the database's Etc/UTC", [](Check& c) { c.candidate.run.timezone = c.expected.timezone = "Etc/UTC"; }, std::nullopt},
        {"a path in place of a zone", [](Check& c) { c.candidate.run.timezone = c.expected.timezone = "../../etc/passwd"; },
            "Unknown timezone."},
        {"generated 5 s after now", [](Check& c) { c.candidate.run.generated_at = at(c, 5); }, std::nullopt},
        {"generated 6 s after now", [](Check& c) { c.candidate.run.generated_at = at(c, 6); },
            "Invalid evidence cutoff or generation time."},
        {"all three times the same instant",
            [](Check& c) {
                // Equal times are allowed, since the order check is inclusive. Moving the cut-off
                // back to the start would leave sources, claims and coverage entries dated after
                // it, so their times are moved back as well.
                auto& m = c.candidate;
                m.run.evidence_cutoff = m.run.generated_at = m.run.started_at;
                for (auto& source : m.sources)
                    source.first_observed_at = m.run.started_at;
                for (auto& claim : m.claims)
                    claim.known_as_of = m.run.started_at;
                for (auto& entry : m.coverage)
                    entry.checked_at = m.run.started_at;
            },
            std::nullopt},
        {"cut-off before the start",
            [](Check& c) { c.candidate.run.evidence_cutoff = cutoffPlus(c.candidate, -86400 * 365); },
            "Invalid evidence cutoff or generation time."},
        {"generated before the cut-off",
            [](Check& c) {
                // The order of these two lines matters. Generation first takes the old cut-off,
                // then the cut-off moves one second later, past it. The other way round both would
                // end up equal, and the case would pass.
                c.candidate.run.generated_at = c.candidate.run.evidence_cutoff;
                c.candidate.run.evidence_cutoff = cutoffPlus(c.candidate, 1);
            },
            "Invalid evidence cutoff or generation time."},
        {"fractional seconds, even when the order is also wrong",
            [](Check& c) {
                // This time is also an hour past now. Getting the timestamp sentence shows that
                // the format is checked before the order.
                c.candidate.run.generated_at = Iso8601::text(c.now + 3600).replace("Z", ".250Z");
            },
            "Invalid evidence timestamp."},
        {"a cut-off without a zone", [](Check& c) { c.candidate.run.evidence_cutoff.chop(1); },
            "Invalid evidence timestamp."},
        {"a numeric offset reads", [](Check& c) {
             // One hour is added to the clock reading and taken away again by the offset:
             // 07:30:00Z would become 08:30:00+01:00, the same instant. It passes because times
             // are compared as instants, not as text.
             const auto generated = *Iso8601::dateTime(c.candidate.run.generated_at);
             c.candidate.run.generated_at = Iso8601::text(generated + 3600).replace("Z", "+01:00");
         },
            std::nullopt},
    });
}

TEST(MorningCandidateValidation, TheBudgetBoundsEveryList)
{
    // The count is the total wanted, including the fixture's own entries. Ids are built from the
    // current size, which grows with each addition, so no two of the added ones are alike.
    const auto sources = [](int count) {
        return [count](Check& c) {
            while (int(c.candidate.sources.size()) < count)
                c.candidate.sources.push_back(sourceNamed(c.candidate, QString("extra-%1").arg(c.candidate.sources.size())));
        };
    };
    const auto claims = [](int count) {
        return [count](Check& c) {
            while (int(c.candidate.claims.size()) < count) {
                // Retracted claims need no entry in the active context and bring their own reason,
                // so the list can grow without breaking another rule.
                const auto n = QString::number(c.candidate.claims.size());
                c.candidate.claims.push_back(claimNamed(c.candidate, "old-" + n, "old-rev-" + n, "retracted"));
            }
        };
    };
    // The limits are inclusive: 100 sources and 200 claims pass, 101 and 201 do not. For items the
    // limit of 30 can only be seen indirectly, because 30 items already break the rule on slots;
    // the different sentence shows that the budget let them through.
    runCases({
        {"100 sources", sources(100), std::nullopt},
        {"101 sources", sources(101), "Morning candidate exceeds its bounded budget."},
        {"200 claims", claims(200), std::nullopt},
        {"201 claims", claims(201), "Morning candidate exceeds its bounded budget."},
        {"31 items",
            [](Check& c) {
                while (c.candidate.items.size() < 31)
                    c.candidate.items.push_back(itemIn(c.candidate, "priorities", QString("i%1").arg(c.candidate.items.size())));
            },
            "Morning candidate exceeds its bounded budget."},
        {"30 items pass the budget and fail the slots",
            [](Check& c) {
                while (c.candidate.items.size() < 30)
                    c.candidate.items.push_back(itemIn(c.candidate, "priorities", QString("i%1").arg(c.candidate.items.size())));
            },
            "Candidate does not fit the approved editorial slots."},
        {"31 coverage entries",
            [](Check& c) {
                // Appending a vector's own first element is well defined, even if the vector has
                // to grow. The copies share everything, and the count is what gets reported.
                while (c.candidate.coverage.size() < 31)
                    c.candidate.coverage.push_back(c.candidate.coverage.front());
            },
            "Morning candidate exceeds its bounded budget."},
        {"the budget comes before a bad source",
            [&](Check& c) {
                // Breaks two rules at once: too many sources and a source without a title. The
                // budget sentence must win, so the lists are bounded before their entries are
                // looked at.
                sources(101)(c);
                c.candidate.sources.front().title.clear();
            },
            "Morning candidate exceeds its bounded budget."},
    });
}

TEST(MorningCandidateValidation, IdentitiesAreNonEmptyShortAndUnique)
{
    const auto renameSource = [](QString id) {
        return [id](Check& c) {
            // A copy of the old id, needed after the next line has overwritten it. The claims that
            // cite the source are changed too; otherwise the long but allowed ids would fail for
            // missing source support.
            const QString old = c.candidate.sources.front().source_id;
            c.candidate.sources.front().source_id = id;
            for (Claim& claim : c.candidate.claims)
                rename(claim.source_ids, old, id);
        };
    };
    // Length is counted in visible characters. The emoji is two code points and four UTF-16 units,
    // so 200 of them take up 800 units and still pass. Empty, overlong and duplicate ids share one
    // sentence.
    runCases({
        {"200 characters", renameSource(repeated("s", 200)), std::nullopt},
        {"201 characters", renameSource(repeated("s", 201)), "Duplicate or invalid identities."},
        {"200 emoji of several code points each", renameSource(repeated(QString::fromUtf8("👍🏽"), 200)), std::nullopt},
        {"an empty source id", renameSource(""), "Duplicate or invalid identities."},
        {"two sources with one id",
            [](Check& c) { c.candidate.sources.push_back(c.candidate.sources.front()); },
            "Duplicate or invalid identities."},
        {"two items with one id",
            [](Check& c) { firstIn(c.candidate, "priorities").item_id = firstIn(c.candidate, "big_picture").item_id; },
            "Duplicate or invalid identities."},
        {"two revisions with one id",
            [](Check& c) {
                // The claim id is new and the revision id is taken, which limits the clash to
                // revisions.
                Claim copy = claimNamed(c.candidate, "other", c.candidate.claims.front().revision_id, "retracted");
                c.candidate.claims.push_back(copy);
            },
            "Duplicate or invalid identities."},
        {"a revision id that is the composed form of another",
            [](Check& c) {
                // The two ids differ in their bytes but are canonically equivalent, so they count
                // as duplicates, in line with the equality of candidates.
                c.candidate.claims.push_back(claimNamed(c.candidate, "x", QString::fromUtf8("caf\u00E9"), "retracted"));
                c.candidate.claims.push_back(claimNamed(c.candidate, "y", QString::fromUtf8("cafe\u0301"), "retracted"));
            },
            "Duplicate or invalid identities."},
        {"two revisions of one claim",
            [](Check& c) {
                // Only revision ids have to be unique. A claim id may come back, because an older
                // revision can be carried next to the active one.
                c.candidate.claims.push_back(claimNamed(c.candidate, c.candidate.claims.front().claim_id, "older", "retracted"));
            },
            std::nullopt},
    });
}

TEST(MorningCandidateValidation, EachSourceCarriesItsOwnExcerptBeforeTheCutoff)
{
    const auto link = [](std::optional<QString> url) {
        return [url](Check& c) { c.candidate.sources.front().url = url; };
    };
    const char* unsafe = "Unsafe source link.";
    // Title, native id, origin id, account scope and excerpt are required; the system may be
    // empty. The excerpt limit counts characters, not bytes: 8000 accented letters take 16,000
    // bytes in UTF-8 and pass. Times up to and including the cut-off are accepted. A link may be
    // absent, but if present it needs lower-case https, a host and no user part, not even an empty
    // one. The fingerprint is compared exactly, so capitals or one added space break it.
    runCases({
        {"no title", [](Check& c) { c.candidate.sources.front().title.clear(); }, "Source support is missing or too large."},
        {"no native id", [](Check& c) { c.candidate.sources.front().native_id.clear(); }, "Source support is missing or too large."},
        {"no origin id", [](Check& c) { c.candidate.sources.front().origin_id.clear(); }, "Source support is missing or too large."},
        {"no account scope", [](Check& c) { c.candidate.sources.front().account_scope.clear(); },
            "Source support is missing or too large."},
        {"no system is fine", [](Check& c) { c.candidate.sources.front().system.clear(); }, std::nullopt},
        {"no evidence", [](Check& c) { withEvidence(c.candidate.sources.front(), ""); }, "Source support is missing or too large."},
        {"8000 characters of evidence", [](Check& c) { withEvidence(c.candidate.sources.front(), repeated(QString::fromUtf8("é"), 8000)); },
            std::nullopt},
        {"8001 characters of evidence", [](Check& c) { withEvidence(c.candidate.sources.front(), repeated("e", 8001)); },
            "Source support is missing or too large."},
        {"first observed after the cut-off",
            [](Check& c) { c.candidate.sources.front().first_observed_at = cutoffPlus(c.candidate, 1); },
            "Source was first observed after the cutoff."},
        {"first observed at the cut-off",
            [](Check& c) { c.candidate.sources.front().first_observed_at = c.candidate.run.evidence_cutoff; }, std::nullopt},
        {"first observed with a fraction",
            [](Check& c) { c.candidate.sources.front().first_observed_at = cutoffPlus(c.candidate, -60).replace("Z", ".5Z"); },
            "Invalid evidence timestamp."},
        {"a version after the cut-off",
            [](Check& c) { c.candidate.sources.front().source_version_at = cutoffPlus(c.candidate, 1); },
            "Source version is newer than the evidence cutoff."},
        {"a version that is not a time",
            [](Check& c) { c.candidate.sources.front().source_version_at = "yesterday"; }, "Invalid evidence timestamp."},
        {"no link", link(std::nullopt), std::nullopt},
        {"an https link on another port", link("https://example.com:8443/doc"), std::nullopt},
        {"an empty link", link(""), unsafe},
        {"plain http", link("http://example.com/doc"), unsafe},
        {"the scheme in capitals", link("HTTPS://example.com/doc"), unsafe},
        {"no host", link("https:///doc"), unsafe},
        {"no authority", link("https:example.com"), unsafe},
        {"a user name", link("https://me@example.com/doc"), unsafe},
        {"a password", link("https://:secret@example.com/doc"), unsafe},
        {"an empty user part", link("https://@example.com/doc"), unsafe},
        {"not a link", link("https://exa mple.com/"), unsafe},
        {"a fingerprint in capitals",
            [](Check& c) { c.candidate.sources.front().fingerprint = c.candidate.sources.front().fingerprint.toUpper(); },
            "Source excerpt fingerprint does not match."},
        {"a fingerprint of other text",
            [](Check& c) { c.candidate.sources.front().evidence_text += " "; }, "Source excerpt fingerprint does not match."},
    });
}

TEST(MorningCandidateValidation, EachClaimIsAWellFormedRevisionOfCitedEvidence)
{
    // Changes the fixture's first claim, which is active and cited. Damage that should leave the
    // claim inactive goes through withRevision instead, to keep the context intact.
    const auto first = [](std::function<void(Claim&)> change) {
        return [change](Check& c) { change(c.candidate.claims.front()); };
    };
    const auto withRevision = [](QString lifecycle, std::function<void(Claim&, MorningCandidate&)> change) {
        return [lifecycle, change](Check& c) {
            // The change runs on a local claim before it is added. A case can thus set its ids
            // first, and addActive() records the final revision id; references to the fixture's
            // claims also stay valid while the change uses them.
            Claim claim = claimNamed(c.candidate, "extra", "extra-rev", lifecycle);
            change(claim, c.candidate);
            if (lifecycle == QStringLiteral("active"))
                addActive(c.candidate, claim);
            else
                c.candidate.claims.push_back(claim);
        };
    };
    // Sets precision and value together, because the rule concerns the pair: an exact day needs a
    // value, while an approximate date or no date must not have one.
    const auto dated = [](QString precision, std::optional<QString> value) {
        return [precision, value](Check& c) {
            c.candidate.claims.front().date.precision = precision;
            c.candidate.claims.front().date.exact_value = value;
        };
    };
    // Some rules depend on the lifecycle. An unsupported claim is refused while active and
    // accepted once retracted, and two revisions of one claim may not both be active. An exact day
    // must be a real calendar day in the padded year-month-day form: 2024-02-29 exists in a leap
    // year, 2025-04-31 does not, and 2024-2-3 fails on its form. Statements may have up to 6000
    // characters, and revisions start at 1.
    runCases({
        {"evidence status in capitals", first([](Claim& c) { c.evidence_status = "Supported"; }), "Unknown evidence or work state."},
        {"work state done", first([](Claim& c) { c.work_state = "done"; }), "Unknown evidence or work state."},
        {"precision day", dated("day", std::nullopt), "Unknown date precision."},
        {"retracted without a reason", withRevision("retracted", [](Claim& c, auto&) { c.lifecycle_reason.reset(); }),
            "Retraction requires a reason."},
        {"retracted with an empty reason", withRevision("retracted", [](Claim& c, auto&) { c.lifecycle_reason = ""; }),
            "Retraction requires a reason."},
        {"active with a replacement", first([](Claim& c) { c.superseded_by = c.revision_id; }),
            "Active claim cannot have a replacement."},
        {"revision 0", first([](Claim& c) { c.revision = 0; }), "Invalid claim revision."},
        {"an empty statement", first([](Claim& c) { c.statement.clear(); }), "Invalid claim revision."},
        {"6000 characters of statement", first([](Claim& c) { c.statement = repeated("w", 6000); }), std::nullopt},
        {"6001 characters of statement", first([](Claim& c) { c.statement = repeated("w", 6001); }), "Invalid claim revision."},
        {"an unknown lifecycle", withRevision("archived", [](Claim&, auto&) {}), "Invalid claim revision."},
        {"no supporting source", first([](Claim& c) { c.source_ids.clear(); }), "Claim references missing source support."},
        {"an unknown supporting source", first([](Claim& c) { c.source_ids.append("nowhere"); }),
            "Claim references missing source support."},
        {"an unknown contradicting source", first([](Claim& c) { c.contradicting_source_ids.append("nowhere"); }),
            "Claim references missing source support."},
        {"known after the cut-off", [](Check& c) { c.candidate.claims.front().known_as_of = cutoffPlus(c.candidate, 1); },
            "Claim was not known by the cutoff."},
        {"known with a fraction",
            [](Check& c) { c.candidate.claims.front().known_as_of = cutoffPlus(c.candidate, -1).replace("Z", ".0Z"); },
            "Invalid evidence timestamp."},
        {"two active revisions of one claim",
            withRevision("active", [](Claim& c, MorningCandidate& m) { c.claim_id = m.claims.front().claim_id; }),
            "Conflicting or unsupported active claim."},
        {"an active unsupported claim", first([](Claim& c) { c.evidence_status = "unsupported"; }),
            "Conflicting or unsupported active claim."},
        {"a retracted unsupported claim",
            withRevision("retracted", [](Claim& c, auto&) { c.evidence_status = "unsupported"; }), std::nullopt},
        {"superseded without a replacement", withRevision("superseded", [](Claim&, auto&) {}), "Supersession target is absent."},
        {"superseded by an unknown revision",
            withRevision("superseded", [](Claim& c, auto&) { c.superseded_by = "nowhere"; }), "Supersession target is absent."},
        {"superseded by another claim",
            withRevision("superseded", [](Claim& c, MorningCandidate& m) {
                // The target exists, so the rule on absent targets is met. The claim ids differ,
                // however, and a supersession has to stay within one claim.
                c.superseded_by = m.claims.front().revision_id;
                c.revision = 1;
            }),
            "Supersession must advance the same claim identity."},
        {"superseded by an equal revision",
            withRevision("superseded", [](Claim& c, MorningCandidate& m) {
                // Now the claim is the same, but the target's number is not higher than the one it
                // replaces.
                c.claim_id = m.claims.front().claim_id;
                c.superseded_by = m.claims.front().revision_id;
                c.revision = m.claims.front().revision;
            }),
            "Supersession must advance the same claim identity."},
        {"superseded by a later revision of itself",
            withRevision("superseded", [](Claim& c, MorningCandidate& m) {
                // The target is raised to 2 and the old revision is set to 1, so the same claim
                // advances from 1 to 2, which is the accepted form.
                m.claims.front().revision = 2;
                c.claim_id = m.claims.front().claim_id;
                c.superseded_by = m.claims.front().revision_id;
                c.revision = 1;
            }),
            std::nullopt},
        {"an approximate date with a value", dated("approximate", "2025-01-06"),
            "An approximate date cannot become an exact deadline."},
        {"no date with a value", dated("none", "2025-01-06"), "An approximate date cannot become an exact deadline."},
        {"an exact day without a value", dated("exact_day", std::nullopt), "Exact day is missing."},
        {"an exact day", dated("exact_day", "2024-02-29"), std::nullopt},
        {"an exact day not zero-padded", dated("exact_day", "2024-2-3"), "Invalid exact date."},
        {"the thirty-first of April", dated("exact_day", "2025-04-31"), "Invalid exact date."},
        {"an exact day with a time", dated("exact_day", "2025-01-06T00:00:00Z"), "Invalid exact date."},
        {"an exact instant is not read", dated("exact_instant", "soon"), std::nullopt},
    });
}

TEST(MorningCandidateValidation, AnExactDayIsAGregorianDayWhateverTheProcessZone)
{
    // Chile moves its clocks from 00:00 to 01:00 on this day, so its local
    // midnight does not exist; the day does.
    struct ProcessZone {
        // Remembers whether TZ was set at all, because an unset variable and an empty one must be
        // restored differently. The initializer runs before the constructor body, so it sees the
        // value from before the change.
        std::optional<QByteArray> saved = qEnvironmentVariableIsSet("TZ") ? std::optional(qgetenv("TZ")) : std::nullopt;
        explicit ProcessZone(const char* zone)
        {
            qputenv("TZ", zone);
            // The C library keeps its own copy of the zone rules; tzset() makes it read the
            // changed variable.
            tzset();
        }
        // TZ belongs to the whole process. Restoring it in the destructor covers the early return
        // of a failed assertion too, so later tests do not run in Chilean time.
        ~ProcessZone()
        {
            if (saved)
                qputenv("TZ", *saved);
            else
                qunsetenv("TZ");
            tzset();
        }
    } zone("America/Santiago");

    struct Day {
        const char* text;
        int year, month, day;
    };
    // Three different years, each with its own date for the clock change.
    for (const Day day : {Day{"2024-09-08", 2024, 9, 8}, Day{"2023-09-03", 2023, 9, 3}, Day{"2022-09-11", 2022, 9, 11}}) {
        // The process really lives in that zone: its midnight comes out as 01:00.
        std::tm midnight{};
        // The C structure counts years from 1900 and months from 0, so 2024-09-08 is stored as
        // 124, 8 and 8.
        midnight.tm_year = day.year - 1900;
        midnight.tm_mon = day.month - 1;
        midnight.tm_mday = day.day;
        // A negative value lets mktime() work out whether summer time applies. It then normalizes
        // the structure, turning the missing 00:00 into a time that exists.
        midnight.tm_isdst = -1;
        std::mktime(&midnight);
        // Stops the test if the zone's rules are not available. Without the gap at midnight, the
        // check below would pass without having tested anything.
        ASSERT_EQ(midnight.tm_hour, 1) << day.text;

        Check check;
        check.candidate.claims.front().date.precision = "exact_day";
        check.candidate.claims.front().date.exact_value = QString::fromLatin1(day.text);
        EXPECT_EQ(shown(check.sentence()), passes) << day.text;
    }
}

TEST(MorningCandidateValidation, TheActiveContextIsExactlyTheActiveRevisions)
{
    const char* sentence = "Active context must include only accepted active revisions.";
    // The list is compared as a collection without order but with its count: a missing entry, an
    // extra one and a repeated one all fail, while the reversed list passes.
    runCases({
        {"an active revision left out", [](Check& c) { c.candidate.context.active_claim_revision_ids.removeLast(); }, sentence},
        {"a retracted revision listed",
            [](Check& c) {
                // The retracted claim is valid by itself and would pass if it were not listed;
                // naming it in the context is the fault.
                c.candidate.claims.push_back(claimNamed(c.candidate, "old", "old-rev", "retracted"));
                c.candidate.context.active_claim_revision_ids.append("old-rev");
            },
            sentence},
        {"an active revision twice",
            [](Check& c) { c.candidate.context.active_claim_revision_ids.append(c.candidate.context.active_claim_revision_ids.front()); },
            sentence},
        {"another order", [](Check& c) {
             auto& ids = c.candidate.context.active_claim_revision_ids;
             std::reverse(ids.begin(), ids.end());
         },
            std::nullopt},
    });
}

TEST(MorningCandidateValidation, EachItemRestsOnActiveEvidenceItMayCite)
{
    // Hands over the item and the whole candidate, since several rules join an item to the claims
    // it cites.
    const auto priority = [](std::function<void(Item&, MorningCandidate&)> change) {
        return [change](Check& c) { change(firstIn(c.candidate, "priorities"), c.candidate); };
    };
    // Adds a well-formed retracted claim and returns its id. Citing it then fails because the
    // claim is inactive, not because it is unknown. Only the claims grow here, so the caller's
    // reference to the item stays valid.
    const auto retractedRevision = [](MorningCandidate& m) {
        m.claims.push_back(claimNamed(m, "old", "old-rev", "retracted"));
        return QStringLiteral("old-rev");
    };
    // An item's own list of claims is the upper bound for what its full and compact wording may
    // cite. Conditions marked as required must be cited by the full wording, and by the compact
    // wording if the item is shown there. An occurrence is mandatory for meetings and optional for
    // priorities, but if given it must be one of the available ones.
    runCases({
        {"an unknown section", priority([](Item& i, auto&) { i.section = "summary"; }), "Unsupported visible section."},
        {"full wording cites beyond its support",
            priority([](Item& i, auto&) { i.full_claim_revision_ids.append("elsewhere"); }), "Rendered references exceed item support."},
        {"compact wording cites beyond its support",
            priority([](Item& i, auto&) { i.compact_claim_revision_ids.append("elsewhere"); }),
            "Rendered references exceed item support."},
        {"no title", priority([](Item& i, auto&) { i.title.clear(); }), "Visible item lacks active evidence."},
        {"no full wording", priority([](Item& i, auto&) { i.full_text.clear(); }), "Visible item lacks active evidence."},
        {"no references at all",
            priority([](Item& i, auto&) {
                // The lists are emptied together. If the wording kept its references while the
                // support was gone, the rule on exceeding the support would be broken as well.
                i.claim_revision_ids.clear();
                i.full_claim_revision_ids.clear();
                i.compact_claim_revision_ids.clear();
                i.required_condition_revision_ids.clear();
            }),
            "Visible item lacks active evidence."},
        {"a reference to a retracted revision",
            priority([&](Item& i, MorningCandidate& m) { i.claim_revision_ids.append(retractedRevision(m)); }),
            "Visible item lacks active evidence."},
        {"an unknown intent", priority([](Item& i, auto&) { i.intent = "do"; }), "Unknown item intent."},
        {"a condition missing from the full wording",
            priority([](Item& i, auto&) {
                // Everything the item rests on becomes a condition, and then the wording cites
                // none of it. Removing references cannot exceed the support, so the lost
                // conditions are the only fault.
                i.required_condition_revision_ids = i.claim_revision_ids;
                i.full_claim_revision_ids.clear();
                i.compact_claim_revision_ids.clear();
            }),
            "Required conditions were dropped from full or compact wording."},
        {"a compact item without compact wording",
            priority([](Item& i, auto&) {
                // The flag is set explicitly, so the case does not depend on whether the fixture's
                // priority is shown in the compact view.
                i.include_in_compact = true;
                i.compact_text.reset();
            }),
            "Required conditions were dropped from full or compact wording."},
        {"a compact item with empty compact wording",
            priority([](Item& i, auto&) {
                i.include_in_compact = true;
                i.compact_text = "";
            }),
            "Required conditions were dropped from full or compact wording."},
        {"a condition missing from the compact wording",
            priority([](Item& i, auto&) {
                // Compact text is present and the full wording cites the conditions, so the empty
                // compact list is the one thing left to fail.
                i.include_in_compact = true;
                i.compact_text = "Short.";
                i.required_condition_revision_ids = i.claim_revision_ids;
                i.full_claim_revision_ids = i.claim_revision_ids;
                i.compact_claim_revision_ids.clear();
            }),
            "Required conditions were dropped from full or compact wording."},
        {"a condition only in the full wording of an item not shown compact",
            priority([](Item& i, auto&) {
                // The same lists as in the case before, but the item is not shown in the compact
                // view, so its compact references are not held to the conditions.
                i.include_in_compact = false;
                i.required_condition_revision_ids = i.claim_revision_ids;
                i.full_claim_revision_ids = i.claim_revision_ids;
                i.compact_claim_revision_ids.clear();
            }),
            std::nullopt},
        {"an action on partial evidence",
            priority([](Item& i, MorningCandidate& m) {
                // An item with the intent to act needs supported evidence. The loop lowers just
                // the claims this item cites; partial evidence is a valid status for a claim, so
                // the item is where it fails.
                i.intent = "act";
                for (Claim& claim : m.claims)
                    if (i.claim_revision_ids.contains(claim.revision_id))
                        claim.evidence_status = "partial";
            }),
            "An unconditional action requires supported evidence."},
        {"an action on resolved work",
            priority([](Item& i, MorningCandidate& m) {
                i.intent = "act";
                for (Claim& claim : m.claims)
                    if (i.claim_revision_ids.contains(claim.revision_id)) {
                        // Evidence is set to supported first, so the rule on evidence is met and
                        // the finished work is what gets refused.
                        claim.evidence_status = "supported";
                        claim.work_state = "resolved";
                    }
            }),
            "Uncertain or completed work cannot become an unconditional action."},
        {"an action on supported open work",
            priority([](Item& i, MorningCandidate& m) {
                i.intent = "act";
                for (Claim& claim : m.claims)
                    if (i.claim_revision_ids.contains(claim.revision_id)) {
                        // The same setup with open work, the combination in which an action is
                        // accepted.
                        claim.evidence_status = "supported";
                        claim.work_state = "open";
                    }
            }),
            std::nullopt},
        {"a meeting item without an occurrence",
            [](Check& c) { firstIn(c.candidate, "meetings").meeting_occurrence_id.reset(); },
            "Meeting preparation requires an exact occurrence."},
        {"a meeting item of an unavailable occurrence",
            [](Check& c) { firstIn(c.candidate, "meetings").meeting_occurrence_id = "gone"; },
            "Preparation references an unavailable occurrence."},
        {"a priority of an unavailable occurrence",
            priority([](Item& i, auto&) { i.meeting_occurrence_id = "gone"; }),
            "Preparation references an unavailable occurrence."},
        {"a priority of an available occurrence",
            priority([](Item& i, auto&) { i.meeting_occurrence_id = fixture::morningOccurrenceID; }), std::nullopt},
    });
}

TEST(MorningCandidateValidation, TheItemsFitTheEditorialSlots)
{
    // Ids are built from the section and a number, so the added items stay unique. A count of zero
    // or less adds nothing, which lets the cases below pass a difference.
    const auto add = [](QString section, int count) {
        return [section, count](Check& c) {
            for (int n = 0; n < count; ++n)
                c.candidate.items.push_back(itemIn(c.candidate, section, QString("%1-%2").arg(section).arg(n)));
        };
    };
    // Counts what the fixture already has, so that the cases can state totals and need no change
    // when the fixture gains an item.
    const auto sectionCount = [](const MorningCandidate& m, const QString& section) {
        return int(std::count_if(m.items.begin(), m.items.end(), [&](const Item& i) { return i.section == section; }));
    };
    const char* sentence = "Candidate does not fit the approved editorial slots.";
    // There must be exactly one big picture, at most three priorities, four meetings and one open
    // loop. The added meetings share one occurrence, so an occurrence may appear in more than one
    // item.
    runCases({
        {"no big picture",
            [](Check& c) {
                std::erase_if(c.candidate.items, [](const Item& i) { return i.section == QStringLiteral("big_picture"); });
            },
            sentence},
        {"two big pictures", add("big_picture", 1), sentence},
        {"three priorities",
            [&](Check& c) { add("priorities", 3 - sectionCount(c.candidate, "priorities"))(c); }, std::nullopt},
        {"four priorities", [&](Check& c) { add("priorities", 4 - sectionCount(c.candidate, "priorities"))(c); }, sentence},
        {"four meetings", [&](Check& c) { add("meetings", 4 - sectionCount(c.candidate, "meetings"))(c); }, std::nullopt},
        {"five meetings", [&](Check& c) { add("meetings", 5 - sectionCount(c.candidate, "meetings"))(c); }, sentence},
        {"one open loop", [&](Check& c) { add("open_loops", 1 - sectionCount(c.candidate, "open_loops"))(c); }, std::nullopt},
        {"two open loops", [&](Check& c) { add("open_loops", 2 - sectionCount(c.candidate, "open_loops"))(c); }, sentence},
    });
}

TEST(MorningCandidateValidation, CoverageIsCheckedByTheCutoffAndOnlyACompletePassMovesItsCheckpoint)
{
    // Copies its arguments into the returned function, which runs after this call has ended.
    const auto entry = [](QString status, std::optional<QString> before, std::optional<QString> after) {
        return [=](Check& c) {
            auto& coverage = c.candidate.coverage.front();
            coverage.status = status;
            coverage.checkpoint_before = before;
            coverage.checkpoint_after = after;
        };
    };
    const char* moved = "An incomplete source cannot advance its checkpoint.";
    // For an incomplete pass the checkpoint must be the same before and after. Reaching one for
    // the first time and losing one both count as moves, so none to c1 and c1 to none are refused,
    // while c1 to c1 and none to none pass. A complete pass may move from c1 to c2 or set its
    // first checkpoint.
    runCases({
        {"checked after the cut-off", [](Check& c) { c.candidate.coverage.front().checked_at = cutoffPlus(c.candidate, 1); },
            "Coverage is newer than the evidence cutoff."},
        {"checked with a fraction",
            [](Check& c) { c.candidate.coverage.front().checked_at = cutoffPlus(c.candidate, -1).replace("Z", ".9Z"); },
            "Invalid evidence timestamp."},
        {"an unknown status", entry("done", std::nullopt, std::nullopt), "Unknown coverage status."},
        {"complete moves its checkpoint", entry("complete", "c1", "c2"), std::nullopt},
        {"complete on its first run", entry("complete", std::nullopt, "c1"), std::nullopt},
        {"partial moves its checkpoint", entry("partial", "c1", "c2"), moved},
        {"partial on its first run reaches one", entry("partial", std::nullopt, "c1"), moved},
        {"partial drops its checkpoint", entry("partial", "c1", std::nullopt), moved},
        {"partial keeps its checkpoint", entry("partial", "c1", "c1"), std::nullopt},
        {"unavailable without checkpoints", entry("unavailable", std::nullopt, std::nullopt), std::nullopt},
    });
}

TEST(MorningCandidateValidation, TheFirstFailingRuleIsReported)
{
    // Each case breaks two rules from neighbouring stages, and the sentence of the earlier one
    // must come back. Together they fix the order: sources, claims, items, slots, coverage.
    runCases({
        {"a bad source before a bad claim",
            [](Check& c) {
                c.candidate.sources.front().fingerprint.clear();
                c.candidate.claims.front().work_state = "done";
            },
            "Source excerpt fingerprint does not match."},
        {"a bad claim before a bad item",
            [](Check& c) {
                c.candidate.claims.front().date.precision = "later";
                firstIn(c.candidate, "priorities").section = "elsewhere";
            },
            "Unknown date precision."},
        {"a bad item before the slots",
            [](Check& c) {
                // The added item also copies the bad intent, which changes nothing, because the
                // item rule is expected to fail before the slots are counted.
                firstIn(c.candidate, "priorities").intent = "shout";
                c.candidate.items.push_back(itemIn(c.candidate, "big_picture", "second"));
            },
            "Unknown item intent."},
        {"the slots before the coverage",
            [](Check& c) {
                c.candidate.items.push_back(itemIn(c.candidate, "big_picture", "second"));
                c.candidate.coverage.front().status = "done";
            },
            "Candidate does not fit the approved editorial slots."},
    });
}

// The previous run's active claim and the candidate that follows it.
struct Continuity {
    Check check;
    Claim prior;

    Continuity()
    {
        // The prior claim is a copy, so later edits to the candidate do not reach it. The previous
        // list holds another copy: a test that edits prior must assign the list again.
        prior = check.candidate.claims.front();
        check.previous = {prior};
    }

    // Carries the prior revision as `lifecycle` and adds an active revision
    // `revision` of the same claim that items may rest on.
    void replace(std::int64_t revision, bool namesReplacement = true)
    {
        // Built from the untouched prior claim, so it keeps the claim id and the active lifecycle
        // while taking its own revision id, number and statement.
        Claim next = prior;
        next.revision_id = prior.revision_id + "-next";
        next.revision = revision;
        next.statement = "The launch moved to Thursday.";
        // This reference into the claims ends with the push_back below, which may move them, so
        // the old claim is edited before the new one is added.
        Claim& old = check.candidate.claims.front();
        old.lifecycle = "superseded";
        if (namesReplacement)
            old.superseded_by = next.revision_id;
        // Replaces the old id in the context and in the items, which may cite active revisions
        // only. The context thereby already lists the new claim, so it is added directly and not
        // through addActive(), which would list it twice.
        renameRevision(check.candidate, prior.revision_id, next.revision_id);
        check.candidate.claims.push_back(next);
    }
};

TEST(MorningCandidateValidation, PreviouslyActiveClaimsAreKeptReplacedOrRetracted)
{
    {
        Continuity kept;
        EXPECT_EQ(shown(kept.check.sentence()), passes) << "kept unchanged";
    }
    {
        Continuity empty;
        empty.check.previous.clear();
        EXPECT_EQ(shown(empty.check.sentence()), passes) << "nothing before";
    }
    {
        Continuity replaced;
        // A number one higher, named by the old revision as its replacement: both are needed for a
        // valid succession.
        replaced.replace(replaced.prior.revision + 1);
        EXPECT_EQ(shown(replaced.check.sentence()), passes) << "replaced by a later revision";
    }
    {
        Continuity unnamed;
        unnamed.replace(unnamed.prior.revision + 1, false);
        // A superseded claim without a target would already be invalid on its own. As a retraction
        // with a reason it is acceptable, and what remains is a newer revision of the same claim
        // that the old one does not name.
        unnamed.check.candidate.claims.front().lifecycle = "retracted";
        unnamed.check.candidate.claims.front().lifecycle_reason = "Superseded.";
        EXPECT_EQ(shown(unnamed.check.sentence()), "Replacement must explicitly supersede the previous revision.")
            << "a later revision the old one does not name";
    }
    {
        Continuity stale;
        // The revision id is the same on both sides but the number went from 3 to 2. A known
        // revision id must come back with the content it had.
        stale.prior.revision = 3;
        stale.check.previous = {stale.prior};
        stale.check.candidate.claims.front().revision = 2;
        EXPECT_EQ(shown(stale.check.sentence()), "An immutable historical claim was rewritten.") << "an older number on the same revision";
    }
    {
        Continuity stale;
        // With another id, the candidate's claim counts as a different revision of the same claim.
        // Its number is below the 5 already reached, so it would take the context back.
        stale.prior.revision_id = "from-yesterday";
        stale.prior.revision = 5;
        stale.check.previous = {stale.prior};
        EXPECT_EQ(shown(stale.check.sentence()), "A stale claim cannot replace newer context.") << "an older revision active again";
    }
    {
        Continuity rewritten;
        // The number stays as it is and only the id differs, so two revisions claim the same place
        // in the claim's history.
        rewritten.prior.revision_id = "from-yesterday";
        rewritten.check.previous = {rewritten.prior};
        EXPECT_EQ(shown(rewritten.check.sentence()), "An immutable revision was rewritten.")
            << "the same number under another revision id";
    }
    {
        Continuity historical;
        historical.replace(historical.prior.revision + 1);
        // The succession itself is valid. The edit touches the superseded revision, which must be
        // carried over word for word; only its lifecycle fields may change.
        historical.check.candidate.claims.front().statement += " (edited)";
        EXPECT_EQ(shown(historical.check.sentence()), "An immutable historical claim was rewritten.")
            << "a carried revision with other words";
    }
    {
        Continuity retracted;
        // A reference into the claims, used up to the renaming below; the push_back after it may
        // move the claims and end it.
        Claim& carried = retracted.check.candidate.claims.front();
        carried.lifecycle = "retracted";
        carried.lifecycle_reason = "The project was cancelled.";
        // Items may no longer rest on it: give them a fresh active claim.
        Claim fresh = claimNamed(retracted.check.candidate, "fresh", "fresh-rev", "active");
        // The fresh claim has a claim id of its own, so it is no replacement for the retracted
        // one. It only gives the items and the context something active to rest on.
        renameRevision(retracted.check.candidate, carried.revision_id, fresh.revision_id);
        retracted.check.candidate.claims.push_back(fresh);
        EXPECT_EQ(shown(retracted.check.sentence()), passes) << "retracted with a reason";

        // Removes the retracted claim from a candidate that has just passed. Nothing else refers
        // to it any more, so the failure comes from its absence: a previously active claim may not
        // simply vanish.
        std::erase_if(retracted.check.candidate.claims, [&](const Claim& c) { return c.revision_id == retracted.prior.revision_id; });
        EXPECT_EQ(shown(retracted.check.sentence()), "Previously active context must be explicitly retained, replaced or retracted.")
            << "dropped without a word";
    }
}
