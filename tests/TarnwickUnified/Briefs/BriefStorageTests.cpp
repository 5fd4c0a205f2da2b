/*
 * Drives BriefStorage through its coroutine interface, finishing each task with runTask, both in
 * memory without a root and on disk under a temporary home. The disk tests write through the
 * storage and then compare paths, bytes, modes and errors with the files themselves, or plant a
 * file or link and check how the storage answers. Writing depends on shared state that the tests
 * set up in order: the current brief, its one previous version, and a generation counter for each
 * meeting and binding that a write must match unless forced. The rest covers the workspace
 * folders, prompt templates, runs kept in memory and the removal of items.
 */
#include "Briefs/BriefStorage.h"

#include "DomainModel/MeetingContextDomain.h"
#include "MeetingBriefs/BriefRules.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "Support/Enum.h"
#include "Support/JsonUuid.h"
#include "TestSupport/Coroutines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace tarnwick;
using tarnwick::testing::runTask;

namespace {

// 2026-03-03T09:30:00Z
const Instant briefStorageTestMarch3 = Instant::fromUnixSeconds(1772530200);
// One day in seconds, as a double so that it can be scaled and added to an Instant.
const double briefStorageTestDay = 86400;
const QTimeZone briefStorageTestZone = QTimeZone::utc();
const QString briefStorageTestBinding = domainBinding(MeetingContextDomain::work, QStringLiteral("ann@example.com"));

// A half-hour meeting. The start decides the day folder and the id decides the file name, so tests
// change one of them to move the meeting or to make it another one.
Event briefStorageTestEvent(Instant start = briefStorageTestMarch3, const QString& id = QStringLiteral("evt-1"))
{
    return Event{.id = id, .title = QStringLiteral("Planning"), .start = start, .end = start + 1800};
}

// The document carries the event's own id, which storage checks when writing and reading. `words`
// makes versions differ, and the default "Because." also serves as a marker that tests search for
// in the file to pad or damage it.
BriefDocument briefStorageTestDocument(const Event& event, const QString& words = QStringLiteral("Because."))
{
    return BriefDocument{
        .schema = 1,
        .eventUID = event.id,
        .title = event.title,
        .start = event.start,
        .end = event.end,
        .meetingType = BriefMeetingType::team_sync,
        .provider = BriefWriter::codex,
        .status = QStringLiteral("complete"),
        .generatedAt = event.start - 3600,
        .promptID = QStringLiteral("team_sync.cli.v1"),
        .body = QStringLiteral("## Why this meeting\n") + words + QStringLiteral(" [calendar]"),
    };
}

// A missing file gives a marker text instead of empty bytes. It therefore differs from an empty
// file, and a comparison of before and after also works for a file that should stay absent.
QByteArray briefStorageTestBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// Puts bytes on disk past the storage, making the folders on the way and replacing what is there,
// for content the storage itself would refuse to write.
void briefStorageTestPut(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Reads the entry itself and not a link's target. A path that does not exist gives 0, which
// matches none of the modes expected here.
mode_t briefStorageTestMode(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Success becomes nullopt, so comparing with an expected error also fails when the call
// unexpectedly succeeds. The error is reduced to a BriefError first, whichever form it came in.
template <class T>
std::optional<BriefError> briefStorageTestError(const Result<T, BriefStorageError>& result)
{
    if (result)
        return std::nullopt;
    return briefError(result.error());
}

// A briefs folder inside a temporary home.
struct BriefStorageTestFolder {
    QTemporaryDir home;
    // Neither this folder nor its parent exists at first, so a successful write also shows that
    // the folders are made. The members depend on each other in this order: home, then root, then
    // storage.
    QString root = home.filePath(QStringLiteral("Documents/Meeting Briefs"));
    BriefStorage storage{root};

    // Dereferenced without a check because this storage has a root; without one the path is
    // nullopt.
    QString briefPath(const Event& event, bool previous = false, BriefStorage::Binding binding = std::nullopt)
    {
        return *runTask(storage.briefPath(event, briefStorageTestZone, previous, std::move(binding)));
    }
    // The expected counter defaults to 0, the value of a meeting whose counter has not been
    // advanced, so a plain write passes the check for a changed context.
    Result<void, BriefStorageError> write(const BriefDocument& document, const Event& event, bool keepPrevious = false,
        BriefStorage::Binding binding = std::nullopt, qint64 expected = 0, bool force = false)
    {
        return runTask(storage.write(document, event, briefStorageTestZone, keepPrevious, std::move(binding), expected, force));
    }
    Result<std::optional<BriefDocument>, BriefStorageError> read(const Event& event, bool previous = false,
        BriefStorage::Binding binding = std::nullopt)
    {
        return runTask(storage.read(event, briefStorageTestZone, previous, std::move(binding)));
    }
};

} // namespace

// The key is the scope, a colon and the event id. Without a binding the scope is the word
// "legacy"; with one it is the namespace UUID of that binding, so equal event ids under two
// bindings do not collide.
TEST(BriefStorage, TheStorageKeySeparatesBindingsAndNamesTheLegacyScope)
{
    EXPECT_EQ(briefStorageKey(QStringLiteral("evt-1"), std::nullopt), QStringLiteral("legacy:evt-1"));
    const QString bound = briefStorageKey(QStringLiteral("evt-1"), briefStorageTestBinding);
    EXPECT_EQ(bound, uuidText(MeetingContextPolicy::namespaceID(briefStorageTestBinding)) + QStringLiteral(":evt-1"));
    // A UUID's text is 36 characters long, so this looks at the scope alone; the event id after
    // the colon is in lower case.
    EXPECT_EQ(bound.left(36), bound.left(36).toUpper());
    EXPECT_NE(bound, briefStorageKey(QStringLiteral("evt-1"), QStringLiteral("other@example.com")));
}

TEST(BriefStorage, WithoutARootBriefsLiveInMemoryWithOnePreviousVersion)
{
    BriefStorage storage(std::nullopt);
    const Event event = briefStorageTestEvent();
    const BriefDocument first = briefStorageTestDocument(event, QStringLiteral("First."));
    const BriefDocument second = briefStorageTestDocument(event, QStringLiteral("Second."));
    // Unwraps both layers of a read: a failed read is reported and then treated as no brief, so
    // each check below compares with a plain optional.
    const auto read = [&](bool previous, BriefStorage::Binding binding = std::nullopt) {
        auto found = runTask(storage.read(event, briefStorageTestZone, previous, std::move(binding)));
        EXPECT_TRUE(found);
        return found ? *found : std::nullopt;
    };

    EXPECT_TRUE(runTask(storage.prepareWorkspace(false)));
    EXPECT_EQ(runTask(storage.briefPath(event, briefStorageTestZone, false, std::nullopt)), std::nullopt);
    EXPECT_EQ(runTask(storage.contextFolder(briefStorageTestBinding)), std::nullopt);

    ASSERT_TRUE(runTask(storage.write(first, event, briefStorageTestZone, true, std::nullopt, 0, false)));
    EXPECT_EQ(read(false), first);
    EXPECT_EQ(read(true), std::nullopt); // nothing was there to keep
    // The second write with keepPrevious moves the first document to the previous slot before
    // taking its place.
    ASSERT_TRUE(runTask(storage.write(second, event, briefStorageTestZone, true, std::nullopt, 0, false)));
    EXPECT_EQ(read(false), second);
    EXPECT_EQ(read(true), first);
    // Another binding is another scope.
    EXPECT_EQ(read(false, briefStorageTestBinding), std::nullopt);
    // The stored text lives on disk only.
    EXPECT_EQ(*runTask(storage.markdown(event, briefStorageTestZone, std::nullopt)), std::nullopt);

    // A replace compares with the table's entry.
    const BriefDocument third = briefStorageTestDocument(event, QStringLiteral("Third."));
    // The table holds `second`, so an edit that started from `first` is turned down. That is a
    // successful result holding false, not an error.
    EXPECT_EQ(*runTask(storage.replace(third, first, event, briefStorageTestZone, std::nullopt)), false);
    EXPECT_EQ(*runTask(storage.replace(third, second, event, briefStorageTestZone, std::nullopt)), true);
    EXPECT_EQ(read(false), third);
    EXPECT_EQ(read(true), first); // a replace keeps no previous version
}

// The write expects a counter of exactly 100. Had it run before one of the advances, it would have
// met a lower value and failed with a changed context.
TEST(BriefStorage, OperationsStartedTogetherRunOneAtATimeInTheOrderTheyCame)
{
    BriefStorage storage(std::nullopt);
    const Event event = briefStorageTestEvent();
    std::vector<QCoro::Task<>> advancing;
    for (int count = 0; count < 100; ++count)
        advancing.push_back(storage.advanceGenerationRevision(event, std::nullopt));
    // Queued behind every advance, so it sees all of them.
    auto write = storage.write(briefStorageTestDocument(event), event, briefStorageTestZone, false, std::nullopt, 100, false);
    // The tasks are finished only after the write has been queued, so the order under test is the
    // one in which the calls were made.
    for (auto& task : advancing)
        runTask(std::move(task));
    EXPECT_TRUE(runTask(std::move(write)));
    EXPECT_EQ(runTask(storage.generationRevision(event, std::nullopt)), 100);
}

// A path is made of the scope's folder, the local day of the start and the file key of the event
// id. Without a binding the scope is the root itself; with one it is contexts/work and the
// namespace UUID. The previous version lies beside the brief as .prev.md.
TEST(BriefStorage, BriefsAreFiledByDayAndKeyUnderTheRootOrTheBindingsContextFolder)
{
    BriefStorageTestFolder folder;
    const Event event = briefStorageTestEvent();
    const QString key = BriefRules::fileKey(event.id);
    const QString context = folder.root + QStringLiteral("/contexts/work/")
        + uuidText(MeetingContextPolicy::namespaceID(briefStorageTestBinding));

    EXPECT_EQ(folder.briefPath(event), folder.root + QStringLiteral("/briefs/2026-03-03/") + key + QStringLiteral(".md"));
    EXPECT_EQ(folder.briefPath(event, true), folder.root + QStringLiteral("/briefs/2026-03-03/") + key + QStringLiteral(".prev.md"));
    EXPECT_EQ(runTask(folder.storage.contextFolder(briefStorageTestBinding)), context);
    EXPECT_EQ(folder.briefPath(event, false, briefStorageTestBinding), context + QStringLiteral("/briefs/2026-03-03/") + key + QStringLiteral(".md"));
    EXPECT_EQ(runTask(folder.storage.contextFolder(std::nullopt)), std::nullopt);

    // Written as the document's Markdown, 0600, in a folder made on the way.
    const BriefDocument document = briefStorageTestDocument(event);
    // The write has to create the context's folders and the day folder, since nothing was prepared
    // beforehand.
    ASSERT_TRUE(folder.write(document, event, false, briefStorageTestBinding));
    const QString path = folder.briefPath(event, false, briefStorageTestBinding);
    EXPECT_EQ(briefStorageTestBytes(path), document.markdown()->toUtf8());
    EXPECT_EQ(briefStorageTestMode(path), 0600u);
    EXPECT_EQ(*folder.read(event, false, briefStorageTestBinding), document);
    EXPECT_EQ(*folder.read(event), std::nullopt); // the unbound scope has none
}

TEST(BriefStorage, TheDayFolderIsGregorianWithAsciiDigitsInTheGivenZoneWhateverTheLocale)
{
    // The event at 09:30 UTC falls on 3 March in each zone: 23:30 in Kiritimati, 22:30 in
    // Auckland, 01:30 in Los Angeles. The expected day is therefore the same throughout, and a
    // difference can come only from the locale's digits or calendar.
    struct Case {
        const char* locale;
        QTimeZone zone;
        const char* day;
    } cases[] = {
        {"en_US", QTimeZone::utc(), "2026-03-03"},
        {"ar_EG", QTimeZone::utc(), "2026-03-03"},  // Arabic-Indic digits
        {"th_TH", QTimeZone::utc(), "2026-03-03"},  // Buddhist era years
        {"fa_IR", QTimeZone::utc(), "2026-03-03"},  // Persian digits and calendar
        {"ar_EG", QTimeZone("Pacific/Kiritimati"), "2026-03-03"},
        {"fa_IR", QTimeZone("Pacific/Auckland"), "2026-03-03"},
        {"ar_EG", QTimeZone("America/Los_Angeles"), "2026-03-03"},
    };
    // The default locale belongs to the whole process, so it is saved here and restored at the
    // end. The checks between do not leave the test early, which would skip the restore.
    const QLocale saved;
    BriefStorageTestFolder folder;
    // 23:30 UTC: already the 4th east of Greenwich.
    const Event late = briefStorageTestEvent(Instant::fromUnixSeconds(1772580600));
    for (const auto& c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        const QString path = *runTask(folder.storage.briefPath(briefStorageTestEvent(), c.zone, false, std::nullopt));
        // The slashes on both sides make the whole folder name match, not just a part of it.
        EXPECT_TRUE(path.contains(QStringLiteral("/briefs/") + QLatin1String(c.day) + u'/')) << c.locale << " " << path.toStdString();
    }
    // Helsinki is two hours ahead of UTC in early March, so 23:30 becomes 01:30 the next day and
    // the folder changes with it.
    const QString east = *runTask(folder.storage.briefPath(late, QTimeZone("Europe/Helsinki"), false, std::nullopt));
    EXPECT_TRUE(east.contains(QStringLiteral("/briefs/2026-03-04/"))) << east.toStdString();
    QLocale::setDefault(saved);
}

// Folders are named by day, so a meeting that moves no longer points at its brief. A read with a
// binding then searches other days, up to seven away in both directions, while one without a
// binding looks only at the event's own day.
TEST(BriefStorage, AMovedBoundMeetingIsFoundWithinSevenDays)
{
    BriefStorageTestFolder folder;
    const Event march3 = briefStorageTestEvent();
    const BriefDocument document = briefStorageTestDocument(march3);
    ASSERT_TRUE(folder.write(document, march3, false, briefStorageTestBinding));
    // The same brief is stored without a binding too, so the unbound case below fails to find it
    // because it does not search, not because nothing was saved.
    ASSERT_TRUE(folder.write(document, march3));

    struct Case {
        const char* name;
        double days;
        BriefStorage::Binding binding;
        bool previous;
        bool found;
    } cases[] = {
        {"moved six days, bound", 6, briefStorageTestBinding, false, true},
        {"moved six days back, bound", -6, briefStorageTestBinding, false, true},
        {"moved seven days, bound", 7, briefStorageTestBinding, false, true},
        {"moved six days, unbound", 6, std::nullopt, false, false},
        {"moved eight days, bound", 8, briefStorageTestBinding, false, false},
        {"moved eight days back, bound", -8, briefStorageTestBinding, false, false},
        {"previous version, bound", 6, briefStorageTestBinding, true, false},
    };
    for (const auto& c : cases) {
        // The same occurrence, moved: a brief is matched by event id.
        const Event moved = briefStorageTestEvent(march3.start + c.days * briefStorageTestDay);
        const auto read = folder.read(moved, c.previous, c.binding);
        // Not finding a brief is still a successful read, with an empty optional inside.
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->has_value(), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(**read, document) << c.name;
        }
    }
    // The search reads what it finds, and its stored text stays on its own day.
    EXPECT_EQ(*runTask(folder.storage.markdown(briefStorageTestEvent(march3.start + 6 * briefStorageTestDay), briefStorageTestZone,
                  briefStorageTestBinding)),
        std::nullopt);
}

// The two readers differ by one byte at the limit: read takes a file of up to briefByteLimit
// bytes, markdown only one that is smaller.
TEST(BriefStorage, ReadTakesABriefOfExactlyTheLimitWhileMarkdownRefusesIt)
{
    BriefStorageTestFolder folder;
    const Event event = briefStorageTestEvent();
    const QByteArray file = briefStorageTestDocument(event).markdown()->toUtf8();
    // Padded inside the body's paragraph to exactly the limit, then one byte more.
    const auto padded = [&](qsizetype size) {
        QByteArray bytes = file;
        // Adds the missing bytes between "Because" and its full stop, so the word grows while the
        // front of the file and the Markdown structure stay valid.
        bytes.insert(bytes.indexOf("Because.") + 7, QByteArray(size - file.size(), 'a'));
        return bytes;
    };
    const QString path = folder.briefPath(event);

    briefStorageTestPut(path, padded(BriefStorage::briefByteLimit));
    // Pins the limit to 128 KiB as a literal, so a change of the constant fails here and does not
    // pass unnoticed.
    ASSERT_EQ(QFileInfo(path).size(), 131072);
    const auto read = folder.read(event);
    ASSERT_TRUE(read) << describe(read.error()).toStdString();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((*read)->eventUID, event.id);
    const auto stored = runTask(folder.storage.markdown(event, briefStorageTestZone, std::nullopt));
    EXPECT_EQ(briefStorageTestError(stored), BriefError::badOutput);

    briefStorageTestPut(path, padded(BriefStorage::briefByteLimit + 1));
    EXPECT_EQ(briefStorageTestError(folder.read(event)), BriefError::badOutput);

    briefStorageTestPut(path, padded(BriefStorage::briefByteLimit - 1));
    const auto below = runTask(folder.storage.markdown(event, briefStorageTestZone, std::nullopt));
    ASSERT_TRUE(below);
    // Just below the limit the stored text comes back byte for byte.
    EXPECT_EQ((*below)->toUtf8(), padded(BriefStorage::briefByteLimit - 1));
}

// Each file lies exactly where the event's brief belongs, so the refusal comes from its content.
// The storage reports badOutput for it and does not pretend that there is no brief.
TEST(BriefStorage, ABriefOfAnotherEventOrInBrokenUtf8IsRefused)
{
    BriefStorageTestFolder folder;
    const Event event = briefStorageTestEvent();
    const QString path = folder.briefPath(event);

    // A valid brief of evt-2 under the file name of evt-1: only the event id inside the document
    // gives it away.
    briefStorageTestPut(path, briefStorageTestDocument(briefStorageTestEvent(briefStorageTestMarch3, QStringLiteral("evt-2")))
                                  .markdown()
                                  ->toUtf8());
    EXPECT_EQ(briefStorageTestError(folder.read(event)), BriefError::badOutput);

    QByteArray broken = briefStorageTestDocument(event).markdown()->toUtf8();
    // C3 opens a two-byte sequence, but 28 is not a continuation byte. The hex escape ends there
    // because "u" is not a hex digit.
    broken.replace("Because.", "Bec\xC3\x28use.");
    briefStorageTestPut(path, broken);
    EXPECT_EQ(briefStorageTestError(folder.read(event)), BriefError::badOutput);
    EXPECT_EQ(briefStorageTestError(runTask(folder.storage.markdown(event, briefStorageTestZone, std::nullopt))),
        BriefError::badOutput);

    // A document for another event is never written.
    const Event other = briefStorageTestEvent(briefStorageTestMarch3, QStringLiteral("evt-2"));
    EXPECT_EQ(briefStorageTestError(folder.write(briefStorageTestDocument(other), event)), BriefError::badOutput);
    // The refused write left the file alone; even a damaged brief is not replaced by one for
    // another event.
    EXPECT_EQ(briefStorageTestBytes(path), broken);
}

// The link leads to a brief that would pass the content checks, so an error can only come from the
// link itself. Reading reports badOutput, while writing reports a storage failure.
TEST(BriefStorage, ABriefReplacedByALinkIsRefusedAndNeverFollowed)
{
    BriefStorageTestFolder folder;
    const Event event = briefStorageTestEvent();
    const BriefDocument document = briefStorageTestDocument(event);
    // A brief the link points to, which would read well if followed.
    const QString elsewhere = folder.home.filePath(QStringLiteral("elsewhere.md"));
    const QByteArray target = document.markdown()->toUtf8();
    briefStorageTestPut(elsewhere, target);
    const QString path = folder.briefPath(event);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(QFile::link(elsewhere, path));

    EXPECT_EQ(briefStorageTestError(folder.read(event)), BriefError::badOutput);
    EXPECT_EQ(briefStorageTestError(runTask(folder.storage.markdown(event, briefStorageTestZone, std::nullopt))),
        BriefError::badOutput);
    // Keeping it as the previous version, or writing over it, is a storage failure.
    EXPECT_EQ(briefStorageTestError(folder.write(document, event, true)), BriefError::storage);
    EXPECT_EQ(briefStorageTestError(folder.write(document, event, false)), BriefError::storage);

    // The link is still in place: the write neither replaced it nor wrote through to its target.
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_EQ(briefStorageTestBytes(elsewhere), target);
    // No previous version appeared, so the link's target was not copied on the way to the failure.
    EXPECT_FALSE(QFileInfo::exists(folder.briefPath(event, true)));

    // A moved meeting's link is refused the same way.
    const QString bound = folder.briefPath(event, false, briefStorageTestBinding);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(bound).absolutePath()));
    ASSERT_TRUE(QFile::link(elsewhere, bound));
    // The event is one day later than the folder holding the link, so the search over nearby days
    // is what meets it. It must stop there with an error and not pass the link over as if no brief
    // existed.
    EXPECT_EQ(briefStorageTestError(folder.read(briefStorageTestEvent(briefStorageTestMarch3 + briefStorageTestDay), false,
                  briefStorageTestBinding)),
        BriefError::badOutput);
}

// The link sits at different depths, on the way to an unbound brief and to a bound one. Checking
// only the last folder would let the higher links through.
TEST(BriefStorage, ABriefIsNeverWrittenThroughALinkedFolderOnItsWay)
{
    struct Case {
        const char* linked; // under the root
        BriefStorage::Binding binding;
    };
    const Case cases[] = {
        {"briefs/2026-03-03", std::nullopt},
        {"briefs", std::nullopt},
        {"contexts", briefStorageTestBinding},
        {"contexts/work", briefStorageTestBinding},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.linked);
        BriefStorageTestFolder folder;
        const Event event = briefStorageTestEvent();
        const QString elsewhere = folder.home.filePath(QStringLiteral("elsewhere"));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        const QString linked = folder.root + u'/' + QString::fromLatin1(test.linked);
        // Makes only the folders above the chosen one, so that the link can take its place.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(linked).absolutePath()));
        ASSERT_TRUE(QFile::link(elsewhere, linked));

        EXPECT_EQ(briefStorageTestError(folder.write(briefStorageTestDocument(event), event, true, test.binding)),
            BriefError::storage);
        // Hidden entries count too, so a temporary file left behind the link would also fail this
        // check.
        EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }
}

TEST(BriefStorage, KeepingThePreviousVersionCopiesTheBriefOnDisk)
{
    BriefStorageTestFolder folder;
    const Event event = briefStorageTestEvent();
    const BriefDocument first = briefStorageTestDocument(event, QStringLiteral("First."));
    const BriefDocument second = briefStorageTestDocument(event, QStringLiteral("Second."));

    // No current brief: only the current file is written.
    ASSERT_TRUE(folder.write(first, event, true));
    EXPECT_FALSE(QFileInfo::exists(folder.briefPath(event, true)));
    EXPECT_EQ(*folder.read(event, true), std::nullopt);

    ASSERT_TRUE(folder.write(second, event, true));
    EXPECT_EQ(*folder.read(event), second);
    EXPECT_EQ(*folder.read(event, true), first);
    EXPECT_EQ(briefStorageTestMode(folder.briefPath(event, true)), 0600u);

    // Without keepPrevious the previous version stays as it was.
    ASSERT_TRUE(folder.write(first, event, false));
    EXPECT_EQ(*folder.read(event, true), first);

    // A current brief too large to copy is a storage failure, and nothing changes.
    const QByteArray large(BriefStorage::briefByteLimit, 'x');
    briefStorageTestPut(folder.briefPath(event), large);
    EXPECT_EQ(briefStorageTestError(folder.write(second, event, true)), BriefError::storage);
    EXPECT_EQ(briefStorageTestBytes(folder.briefPath(event)), large);
    EXPECT_EQ(*folder.read(event, true), first);
}

// A disk that takes the copy of the current brief but not the longer new
// one: here a file size limit, past which a write fails instead of ending
// the process.
TEST(BriefStorage, ANewBriefThatCannotBeWrittenLeavesThePreviousVersionAsItWas)
{
    // A write that keeps the previous version touches two files. If the second step fails, the
    // first must not remain, or the older version would be lost while the current brief had not
    // changed.
    BriefStorageTestFolder folder;
    const Event event = briefStorageTestEvent();
    // The second round reuses the folder, so the previous file from the first round is removed to
    // give a meeting without one.
    for (const bool hadPrevious : {true, false}) {
        SCOPED_TRACE(hadPrevious ? "with a previous version" : "without one");
        ASSERT_TRUE(folder.write(briefStorageTestDocument(event, QStringLiteral("First.")), event));
        if (hadPrevious)
            ASSERT_TRUE(folder.write(briefStorageTestDocument(event, QStringLiteral("Second.")), event, true));
        else
            QFile::remove(folder.briefPath(event, true));
        const QByteArray current = briefStorageTestBytes(folder.briefPath(event));
        const QByteArray previous = briefStorageTestBytes(folder.briefPath(event, true));
        // The copy of the current brief has to fit under the size limit set below, so that only
        // the new brief, with its 4096 letters, goes past it.
        ASSERT_LT(current.size(), 2048);

        rlimit unlimited {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
        rlimit small = unlimited;
        // Only the soft limit is lowered. The hard one stays as it was, so the process may raise
        // the soft limit again afterwards.
        small.rlim_cur = 2048;
        // By default SIGXFSZ ends the process. With the signal ignored, a write past the limit
        // returns an error that the storage can handle.
        const auto keptSignal = ::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is kept and checked later: a fatal assertion here would leave the test with
        // the limit still in force for those that follow.
        const auto written = folder.write(briefStorageTestDocument(event, QString(4096, u'w')), event, true);
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        ::signal(SIGXFSZ, keptSignal);

        EXPECT_FALSE(written);
        EXPECT_EQ(briefStorageTestBytes(folder.briefPath(event)), current);
        // Without a previous version both sides are the "<missing>" marker, so this also shows
        // that no half-made previous file stays behind.
        EXPECT_EQ(briefStorageTestBytes(folder.briefPath(event, true)), previous);
    }
}

// A run notes the counter when it starts and hands it back when it writes. If the counter has
// moved in between, the brief was prepared from an outdated context and must not be stored.
TEST(BriefStorage, AChangedContextOrACancelledRunLeavesBothFilesUntouched)
{
    BriefStorageTestFolder folder;
    const Event event = briefStorageTestEvent();
    ASSERT_TRUE(folder.write(briefStorageTestDocument(event, QStringLiteral("First.")), event, true));
    ASSERT_TRUE(folder.write(briefStorageTestDocument(event, QStringLiteral("Second.")), event, true));
    const QByteArray current = briefStorageTestBytes(folder.briefPath(event));
    const QByteArray previous = briefStorageTestBytes(folder.briefPath(event, true));
    const BriefDocument third = briefStorageTestDocument(event, QStringLiteral("Third."));

    const qint64 started = runTask(folder.storage.generationRevision(event, std::nullopt));
    EXPECT_EQ(started, 0);
    runTask(folder.storage.advanceGenerationRevision(event, std::nullopt));
    EXPECT_EQ(runTask(folder.storage.generationRevision(event, std::nullopt)), 1);
    // The counter is the meeting's in its own scope only.
    EXPECT_EQ(runTask(folder.storage.generationRevision(event, briefStorageTestBinding)), 0);

    // `started` is 0 while the counter stands at 1, so the write is refused before it touches
    // either file.
    EXPECT_EQ(briefStorageTestError(folder.write(third, event, true, std::nullopt, started)), BriefError::contextChanged);
    std::stop_source stop;
    stop.request_stop();
    // The expected counter is the current one, so the error can come only from the stop token.
    EXPECT_EQ(briefStorageTestError(runTask(folder.storage.write(third, event, briefStorageTestZone, true, std::nullopt, 1,
                  false, stop.get_token()))),
        BriefError::cancelled);
    EXPECT_EQ(briefStorageTestBytes(folder.briefPath(event)), current);
    EXPECT_EQ(briefStorageTestBytes(folder.briefPath(event, true)), previous);

    // The current counter, or force, writes.
    EXPECT_TRUE(folder.write(third, event, false, std::nullopt, 1));
    // The outdated counter 0 is passed on purpose: force skips the comparison.
    EXPECT_TRUE(folder.write(third, event, false, std::nullopt, started, true));
}

// An edit carries the brief it was made from, and the storage compares that with the saved one
// before writing. The answer is true or false, so the caller can tell an edit that came too late
// from a failure.
TEST(BriefStorage, ReplaceStoresOnlyOverTheBriefTheEditStartedFrom)
{
    BriefStorageTestFolder folder;
    const Event event = briefStorageTestEvent();
    const BriefDocument original = briefStorageTestDocument(event, QStringLiteral("Original."));
    const BriefDocument edited = briefStorageTestDocument(event, QStringLiteral("Edited."));
    const BriefDocument meanwhile = briefStorageTestDocument(event, QStringLiteral("Meanwhile."));
    const auto replace = [&](const BriefDocument& expected) {
        return runTask(folder.storage.replace(edited, expected, event, briefStorageTestZone, std::nullopt));
    };

    // With no brief saved there is nothing that equals the expected one, so the edit does not
    // create a file either.
    EXPECT_EQ(*replace(original), false); // nothing saved
    EXPECT_FALSE(QFileInfo::exists(folder.briefPath(event)));

    ASSERT_TRUE(folder.write(original, event));
    // Leaves `meanwhile` as the current brief and `original` as the previous one. The edit made
    // from `original` must not match that previous version.
    ASSERT_TRUE(folder.write(meanwhile, event, true));
    const QByteArray saved = briefStorageTestBytes(folder.briefPath(event));
    EXPECT_EQ(*replace(original), false);
    EXPECT_EQ(briefStorageTestBytes(folder.briefPath(event)), saved);

    // Forced past a changed context, and without touching the previous version.
    runTask(folder.storage.advanceGenerationRevision(event, std::nullopt));
    EXPECT_EQ(*replace(meanwhile), true);
    EXPECT_EQ(*folder.read(event), edited);
    EXPECT_EQ(*folder.read(event, true), original);
}

TEST(BriefStorage, TheWorkspaceHasItsPrivateFoldersAndInstructionsWrittenOnce)
{
    BriefStorageTestFolder folder;
    ASSERT_TRUE(runTask(folder.storage.prepareWorkspace(true)));

    // The empty name stands for the root itself, which has to be private like the folders inside
    // it.
    for (const char* name : {"", "/briefs", "/workspace", "/prompts", "/prompts/user", "/state"})
        EXPECT_EQ(briefStorageTestMode(folder.root + QLatin1String(name)), 0700u) << name;
    const QString instructions = folder.root + QStringLiteral("/workspace/CLAUDE.md");
    const QByteArray text = briefStorageTestBytes(instructions);
    // The length pins the instructions as a literal, because the next check compares them only
    // with the storage's own constant.
    EXPECT_EQ(text.size(), 202);
    EXPECT_EQ(text, BriefStorage::workspaceInstructions());
    EXPECT_TRUE(text.startsWith("# Meeting preparation\nRead-only preparation."));
    EXPECT_EQ(briefStorageTestMode(instructions), 0600u);

    // The user's edit stays, and a widened folder is narrowed again.
    briefStorageTestPut(instructions, "# Mine\n");
    ASSERT_EQ(::chmod(QFile::encodeName(folder.root + QStringLiteral("/briefs")).constData(), 0755), 0);
    // A second preparation repairs the folder's mode but leaves an existing instructions file
    // alone, so it can run again over a workspace in use.
    ASSERT_TRUE(runTask(folder.storage.prepareWorkspace(true)));
    EXPECT_EQ(briefStorageTestBytes(instructions), "# Mine\n");
    EXPECT_EQ(briefStorageTestMode(folder.root + QStringLiteral("/briefs")), 0700u);

    // A linked folder on the way is refused.
    BriefStorageTestFolder linked;
    ASSERT_TRUE(QDir().mkpath(linked.home.filePath(QStringLiteral("real"))));
    // The link takes the place of Documents, above the briefs root, so the check has to reach
    // beyond the root's own folders.
    ASSERT_TRUE(QFile::link(linked.home.filePath(QStringLiteral("real")), linked.home.filePath(QStringLiteral("Documents"))));
    EXPECT_EQ(briefStorageTestError(runTask(linked.storage.prepareWorkspace(true))), BriefError::storage);
    EXPECT_FALSE(QFileInfo::exists(linked.home.filePath(QStringLiteral("real/Meeting Briefs"))));
}

TEST(BriefStorage, TheCacheTagFollowsIncludeInBackup)
{
    BriefStorageTestFolder folder;
    const QString tag = folder.root + QStringLiteral("/CACHEDIR.TAG");
    // The order covers each change: the tag is made, kept, removed, still absent when there is
    // nothing to remove, and made again.
    for (const bool include : {false, false, true, true, false}) {
        ASSERT_TRUE(runTask(folder.storage.prepareWorkspace(include)));
        EXPECT_EQ(QFileInfo::exists(tag), !include);
        if (!include) {
            // Tools that honour CACHEDIR.TAG look for this signature at the very start of the
            // file, so nothing may come before it.
            EXPECT_TRUE(briefStorageTestBytes(tag).startsWith("Signature: 8a477f597d28d172789f06886806bc55\n"));
            EXPECT_EQ(briefStorageTestMode(tag), 0600u);
        }
    }
}

// The template is looked up anew on each call: the edits and the removal below take effect on the
// same storage object without a reload.
TEST(BriefStorage, AUserTemplateOverridesTheBuiltInOneUntilRemoved)
{
    BriefStorageTestFolder folder;
    ASSERT_TRUE(runTask(folder.storage.prepareWorkspace(true)));
    const QString override = folder.root + QStringLiteral("/prompts/user/team_sync/cli.md");
    const auto lookUp = [&] { return runTask(folder.storage.promptTemplate(BriefMeetingType::team_sync, QStringLiteral("cli"))); };

    briefStorageTestPut(override, "---\ntitle: mine\n---\nPrepare {{title}}.\n");
    // The front matter is cut from the body. It has no id line, so the template gets the id
    // "custom"; the title line does not stand in for it.
    EXPECT_EQ(*lookUp(), (BriefPromptTemplate{.body = "Prepare {{title}}.\n", .id = "custom", .custom = true}));

    briefStorageTestPut(override, "---\nid: mine.v2\n---\nPrepare {{title}}.\n");
    EXPECT_EQ(*lookUp(), (BriefPromptTemplate{.body = "Prepare {{title}}.\n", .id = "mine.v2", .custom = true}));

    ASSERT_TRUE(QFile::remove(override));
    const auto builtIn = lookUp();
    ASSERT_TRUE(builtIn);
    // The built-in id is made of the meeting type, the variant and a version, as the documents'
    // promptID is.
    EXPECT_EQ(builtIn->id, QStringLiteral("team_sync.cli.v1"));
    EXPECT_FALSE(builtIn->custom);
    EXPECT_TRUE(builtIn->body.contains(QStringLiteral("{{title}}")));

    // Memory-only storage has the built-in templates too.
    BriefStorage memory(std::nullopt);
    EXPECT_EQ(*runTask(memory.promptTemplate(BriefMeetingType::team_sync, QStringLiteral("cli"))), *builtIn);
}

TEST(BriefStorage, ATemplateIsRefusedWithoutFrontMatterAtItsSizeLimitOrAsALink)
{
    BriefStorageTestFolder folder;
    const QString override = folder.root + QStringLiteral("/prompts/user/one_on_one/native.md");
    const auto lookUp = [&](const QString& variant = QStringLiteral("native")) {
        return runTask(folder.storage.promptTemplate(BriefMeetingType::one_on_one, variant));
    };
    // The front matter takes 16 bytes, 4 + 8 + 4, and the letters fill the rest. The body expected
    // one byte under the limit therefore starts at offset 16.
    const auto sized = [](qsizetype size) {
        QByteArray bytes = "---\nid: big\n---\n";
        return bytes + QByteArray(size - bytes.size(), 'a');
    };
    // Front matter must open on the first line with "---" and a bare line feed, and must be
    // closed. Only the first closing marker counts; later ones belong to the body. The size must
    // stay below templateByteLimit.
    struct Case {
        const char* name;
        QByteArray file;
        std::optional<QString> body; // none: refused
    } cases[] = {
        {"empty front matter", "---\n---\nBody", QStringLiteral("Body")},
        {"the body keeps later markers", "---\nid: a\n---\nx\n---\ny", QStringLiteral("x\n---\ny")},
        {"no opening line", "id: a\n---\nBody", std::nullopt},
        {"unclosed", "---\nid: a\nBody", std::nullopt},
        {"carriage returns", "---\r\nid: a\r\n---\r\nBody", std::nullopt},
        {"one byte under the limit", sized(BriefStorage::templateByteLimit - 1), QString(sized(BriefStorage::templateByteLimit - 1).mid(16))},
        {"at the limit", sized(BriefStorage::templateByteLimit), std::nullopt},
        {"broken UTF-8", "---\n---\n\xC3\x28", std::nullopt},
    };
    for (const auto& c : cases) {
        briefStorageTestPut(override, c.file);
        const auto found = lookUp();
        if (c.body) {
            ASSERT_TRUE(found) << c.name;
            EXPECT_EQ(found->body, *c.body) << c.name;
        } else {
            EXPECT_EQ(briefStorageTestError(found), BriefError::badOutput) << c.name;
        }
    }

    // A link in place of the override is refused, not skipped for the built-in one.
    const QString elsewhere = folder.home.filePath(QStringLiteral("elsewhere.md"));
    briefStorageTestPut(elsewhere, "---\nid: theirs\n---\nBody");
    ASSERT_TRUE(QFile::remove(override));
    ASSERT_TRUE(QFile::link(elsewhere, override));
    // Falling back to the built-in template would hide from users that their own one is not in
    // use.
    EXPECT_EQ(briefStorageTestError(lookUp()), BriefError::badOutput);

    // A variant is a name, never a path.
    briefStorageTestPut(folder.root + QStringLiteral("/prompts/user/secret.md"), "---\nid: s\n---\nBody");
    for (const char* variant : {"../../secret", "", "..", "cli/../native"})
        EXPECT_EQ(briefStorageTestError(lookUp(QLatin1String(variant))), BriefError::badOutput) << variant;
    // A family the bundle lacks.
    EXPECT_EQ(briefStorageTestError(lookUp(QStringLiteral("missing"))), BriefError::badOutput);
}

// Goes through each meeting type with three template families and checks that a template uses no
// value outside the known set, since a misspelt name would otherwise only show up when a brief is
// prepared.
TEST(BriefStorage, EveryBuiltInTemplateLoadsWithItsIdAndOnlyKnownValues)
{
    BriefStorage storage(std::nullopt);
    // The values a template is rendered with.
    const QSet<QString> known{"title", "start_local", "end_local", "duration_min", "attendees", "organiser", "location",
        "recurrence", "notes", "previous_brief", "today", "context"};
    // Captures the name between double braces and skips a leading #, ^ or /, so the opening and
    // closing tags of a section count as the same value as a plain tag.
    static const QRegularExpression tag(QStringLiteral("\\{\\{[#^/]?([^}]*)\\}\\}"));
    for (const BriefMeetingType type : allCases<BriefMeetingType>()) {
        for (const char* family : {"cli", "native", "calendar_only"}) {
            const QString name = rawText(type) + u'/' + QLatin1String(family);
            const auto found = runTask(storage.promptTemplate(type, QLatin1String(family)));
            ASSERT_TRUE(found) << name.toStdString();
            EXPECT_EQ(found->id, rawText(type) + u'.' + QLatin1String(family) + QStringLiteral(".v1"));
            EXPECT_FALSE(found->custom);
            EXPECT_TRUE(found->body.contains(QStringLiteral("{{title}}"))) << name.toStdString();
            QSet<QString> used;
            for (auto match = tag.globalMatch(found->body); match.hasNext();)
                used.insert(match.next().captured(1));
            // contains with a set asks whether the used names are a subset of the known ones; the
            // message lists the names that were used.
            EXPECT_TRUE(known.contains(used)) << name.toStdString() << ": " << QStringList(used.values()).join(' ').toStdString();
        }
    }
    for (const char* instructions : {"house_rules", "native_instructions"}) {
        const auto text = runTask(storage.builtInPrompt(QLatin1String(instructions)));
        ASSERT_TRUE(text) << instructions;
        EXPECT_TRUE(text->contains(QStringLiteral("untrusted"))) << instructions;
        // The front matter has to be removed before the text is handed on.
        EXPECT_FALSE(text->startsWith(QStringLiteral("---"))) << instructions;
    }
    EXPECT_EQ(briefStorageTestError(runTask(storage.builtInPrompt(QStringLiteral("missing")))), BriefError::badOutput);
    // The name reaches an existing prompt only by way of a path, and a prompt is asked for by name
    // alone.
    EXPECT_EQ(briefStorageTestError(runTask(storage.builtInPrompt(QStringLiteral("../house_rules")))), BriefError::badOutput);
}

TEST(BriefStorage, WithoutABundleTheTemplatesAreMissing)
{
    QTemporaryDir empty;
    // The bundle points at an empty folder, so neither a user's template nor a built-in one can be
    // found. The lookups must report that as badOutput.
    BriefStorage storage(std::nullopt, std::make_shared<SystemClock>(), ResourceBundle(empty.path()));
    EXPECT_EQ(briefStorageTestError(runTask(storage.promptTemplate(BriefMeetingType::unknown, QStringLiteral("cli")))),
        BriefError::badOutput);
    EXPECT_EQ(briefStorageTestError(runTask(storage.builtInPrompt(QStringLiteral("house_rules")))), BriefError::badOutput);
}

TEST(BriefStorage, WithoutARootTheNewestRunsAreKeptInMemory)
{
    BriefStorage storage(std::nullopt);
    EXPECT_TRUE(runTask(storage.recentRuns())->empty());
    // Far more runs are recorded than are handed out: the newest twenty are 201 down to 182, the
    // latest first, as with the ledger on disk.
    for (int number = 1; number <= 201; ++number)
        ASSERT_TRUE(runTask(storage.record(BriefRun{.eventID = QString::number(number), .status = QStringLiteral("complete")})));
    const auto recent = runTask(storage.recentRuns());
    ASSERT_TRUE(recent);
    ASSERT_EQ(recent->size(), 20u);
    EXPECT_EQ(recent->front().eventID, QStringLiteral("201"));
    EXPECT_EQ(recent->back().eventID, QStringLiteral("182"));
}

// Covers a folder with content, a link and a path that does not exist. The function returns
// nothing, so the test looks at what is left on disk.
TEST(BriefStorage, RemovingAnItemIgnoresWhatIsNotThere)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("run"));
    briefStorageTestPut(folder + QStringLiteral("/inner/file"), "x");
    const QString kept = home.filePath(QStringLiteral("kept"));
    briefStorageTestPut(kept + QStringLiteral("/file"), "x");
    const QString link = home.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(kept, link));

    removeItemIfPresent(folder);
    removeItemIfPresent(link);
    removeItemIfPresent(home.filePath(QStringLiteral("missing")));
    EXPECT_FALSE(QFileInfo::exists(folder));
    // Asks for the link itself: exists follows links and would describe the folder behind it.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    // The folder behind the link keeps its file, so removing the link did not reach through it.
    EXPECT_EQ(briefStorageTestBytes(kept + QStringLiteral("/file")), "x");
}
