#include "BriefFeatureHostFake.h"

#include "Briefs/NotesFolderBookmark.h"
#include "DomainModel/MeetingContextDomain.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

const QString notesAccount = QStringLiteral("google:ada@example.com");

Event notesMeeting(const QString& title = QStringLiteral("Weekly sync"))
{
    Event event;
    event.id = QStringLiteral("occ-notes");
    event.calendarID = QStringLiteral("notes-calendar");
    event.title = title;
    event.start = Instant{1'800'003'600};
    event.end = Instant{1'800'007'200};
    event.attendees = QList<Attendee>{
        Attendee{.id = QStringLiteral("j"), .name = QStringLiteral("Jane Doe"), .email = QStringLiteral("Jane.Doe@Example.com")},
        Attendee{.id = QStringLiteral("a"), .name = QStringLiteral("Alex"), .email = QStringLiteral("alex@example.com")},
    };
    return event;
}

void notesWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A feature whose configuration names a real notes folder, over a host with
// the meeting on an unassigned calendar; saves go to a temporary home.
struct NotesRig {
    QTemporaryDir home;
    QTemporaryDir folder;
    ScopedEnvironment environment;
    BriefFeatureRig rig;
    BriefFeature* feature = nullptr;

    NotesRig()
    {
        environment.set("HOME", home.path().toUtf8());
        environment.set("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        environment.set("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
        environment.set("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        rig.host->bindings[QStringLiteral("notes-calendar")] = notesAccount;
        feature = &rig.make();
        bookmark(folder.path());
    }

    void bookmark(const QString& path)
    {
        auto bytes = NotesFolderBookmark::make(path);
        ASSERT_TRUE(bytes) << path.toStdString();
        setBookmark(*bytes);
    }
    void setBookmark(std::optional<QByteArray> bytes)
    {
        BriefConfiguration configuration = feature->configuration();
        configuration.notesBookmark = std::move(bytes);
        feature->setConfiguration(configuration);
    }
    QString path(const QString& name) const { return folder.filePath(name); }
    void write(const QString& name, const QByteArray& bytes = "Notes.") const { notesWrite(path(name), bytes); }
};

} // namespace

TEST(BriefLocalNotes, OneFileMatchingByNameTitleOrAddressGivesItsLabelledExcerpt)
{
    struct Case {
        const char* name;
        std::vector<const char*> files;
        std::optional<QString> expected;
    } cases[] = {
        {"attendee name", {"jane doe.md", "other.md", "jane doe.txt"}, "Matched local file: jane doe.md\nNotes."},
        {"title", {"weekly-sync.MD"}, "Matched local file: weekly-sync.MD\nNotes."},
        {"address in other case", {"jane.doe@example.COM.md"}, "Matched local file: jane.doe@example.COM.md\nNotes."},
        {"hidden entries count", {".Jane Doe.md"}, "Matched local file: .Jane Doe.md\nNotes."},
        {"two matches give none", {"Jane Doe.md", "jane_doe.md"}, std::nullopt},
        {"name and title together give none", {"Jane Doe.md", "Weekly Sync.md"}, std::nullopt},
        {"a one-word name gives no key", {"alex.md"}, std::nullopt},
        {"nothing matches", {"notes.md"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotesRig rig;
        for (const char* file : c.files)
            rig.write(QString::fromUtf8(file));
        EXPECT_EQ(rig.feature->localNotes(notesMeeting()), c.expected);
    }
}

TEST(BriefLocalNotes, TheExcerptKeepsWholeParagraphsAndABracketFreeLabel)
{
    NotesRig rig;
    const QByteArray first(500, 'a');
    const QByteArray second(400, 'b');
    rig.write(QStringLiteral("Q3 [plan] review.md"), first + "\n\n" + second);
    EXPECT_EQ(rig.feature->localNotes(notesMeeting(QStringLiteral("Q3 [plan] review"))),
        QStringLiteral("Matched local file: Q3 plan review.md\n") + QString::fromLatin1(first));
}

TEST(BriefLocalNotes, AFolderOfMoreThanFiveHundredEntriesGivesNone)
{
    for (const int others : {499, 500}) {
        SCOPED_TRACE(others);
        NotesRig rig;
        rig.write(QStringLiteral("jane doe.md"));
        for (int i = 0; i < others; ++i)
            rig.write(QStringLiteral("other-%1.txt").arg(i), {});
        EXPECT_EQ(rig.feature->localNotes(notesMeeting()).has_value(), others == 499);
    }
}

TEST(BriefLocalNotes, OnlyARegularFileUnderTheLimitInUtf8IsRead)
{
    const auto notesOf = [](const QByteArray& bytes) {
        NotesRig rig;
        rig.write(QStringLiteral("jane doe.md"), bytes);
        return rig.feature->localNotes(notesMeeting());
    };
    // 131,071 bytes are read, whole paragraphs of them kept; one more byte is refused.
    const QByteArray largest = "First.\n\n" + QByteArray(131071 - 8, 'x');
    EXPECT_EQ(largest.size(), 131071);
    EXPECT_EQ(notesOf(largest), "Matched local file: jane doe.md\nFirst.");
    EXPECT_EQ(notesOf(largest + "x"), std::nullopt);
    EXPECT_EQ(notesOf("Caf\xC3\xA9."), QStringLiteral("Matched local file: jane doe.md\nCaf\u00E9."));
    EXPECT_EQ(notesOf("Caf\xE9."), std::nullopt);
    EXPECT_EQ(notesOf({}), "Matched local file: jane doe.md\n");
}

TEST(BriefLocalNotes, ALinkOrAFolderInPlaceOfTheMatchIsNotRead)
{
    {
        NotesRig rig;
        QTemporaryDir elsewhere;
        notesWrite(elsewhere.filePath("secret.md"), "Linked.");
        ASSERT_TRUE(QFile::link(elsewhere.filePath("secret.md"), rig.path("jane doe.md")));
        EXPECT_EQ(rig.feature->localNotes(notesMeeting()), std::nullopt);
    }
    {
        NotesRig rig;
        ASSERT_TRUE(QDir(rig.folder.path()).mkdir(QStringLiteral("jane doe.md")));
        EXPECT_EQ(rig.feature->localNotes(notesMeeting()), std::nullopt);
    }
    {
        NotesRig rig;
        ASSERT_EQ(::mkfifo(QFile::encodeName(rig.path("jane doe.md")).constData(), 0600), 0);
        EXPECT_EQ(rig.feature->localNotes(notesMeeting()), std::nullopt);
    }
}

TEST(BriefLocalNotes, AnAssignedCalendarTheDemoNoBookmarkOrNoModelGiveNone)
{
    NotesRig rig;
    rig.write(QStringLiteral("jane doe.md"));
    const Event meeting = notesMeeting();
    ASSERT_TRUE(rig.feature->localNotes(meeting));

    // A calendar of the work domain keeps its notes in the meeting context.
    rig.rig.host->bindings[meeting.calendarID] = domainBinding(MeetingContextDomain::work, notesAccount);
    EXPECT_EQ(rig.feature->localNotes(meeting), std::nullopt);
    rig.rig.host->bindings[meeting.calendarID] = notesAccount;

    rig.rig.host->demoMode = true;
    EXPECT_EQ(rig.feature->localNotes(meeting), std::nullopt);
    rig.rig.host->demoMode = false;

    rig.setBookmark(std::nullopt);
    EXPECT_EQ(rig.feature->localNotes(meeting), std::nullopt);
    rig.bookmark(rig.folder.path());
    ASSERT_TRUE(rig.feature->localNotes(meeting));

    rig.rig.end();
    EXPECT_EQ(rig.feature->localNotes(meeting), std::nullopt);
}

TEST(BriefLocalNotes, AStaleOrUnreadableBookmarkGivesNone)
{
    NotesRig rig;
    const Event meeting = notesMeeting();
    const QString chosen = rig.path(QStringLiteral("chosen"));
    ASSERT_TRUE(QDir().mkdir(chosen));
    notesWrite(chosen + QStringLiteral("/jane doe.md"), "Notes.");
    rig.bookmark(chosen);
    ASSERT_TRUE(rig.feature->localNotes(meeting));

    // Another folder now at the same path is not the one chosen (made while
    // the old one still exists, so it cannot take over its inode).
    ASSERT_TRUE(QDir().rename(chosen, chosen + QStringLiteral("-old")));
    ASSERT_TRUE(QDir().mkdir(chosen));
    notesWrite(chosen + QStringLiteral("/jane doe.md"), "Notes.");
    ASSERT_TRUE(QDir(chosen + QStringLiteral("-old")).removeRecursively());
    const auto bookmark = rig.feature->configuration().notesBookmark;
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(NotesFolderBookmark::open(*bookmark).error(), NotesFolderBookmark::OpenFailure::stale);
    EXPECT_EQ(rig.feature->localNotes(meeting), std::nullopt);

    // A link put in place of the chosen folder is not followed.
    rig.bookmark(chosen);
    ASSERT_TRUE(rig.feature->localNotes(meeting));
    ASSERT_TRUE(QDir().rename(chosen, chosen + QStringLiteral("-moved")));
    ASSERT_TRUE(QFile::link(chosen + QStringLiteral("-moved"), chosen));
    EXPECT_EQ(NotesFolderBookmark::open(*rig.feature->configuration().notesBookmark).error(),
        NotesFolderBookmark::OpenFailure::unreachable);
    EXPECT_EQ(rig.feature->localNotes(meeting), std::nullopt);

    // Bytes that are no folder bookmark.
    rig.setBookmark(QByteArray("not a bookmark"));
    EXPECT_EQ(rig.feature->localNotes(meeting), std::nullopt);
}

TEST(NotesFolderBookmark, AChosenFolderIsBookmarkedAsTheFolderALinkLeadsTo)
{
    QTemporaryDir root;
    const QString real = root.filePath(QStringLiteral("real"));
    ASSERT_TRUE(QDir().mkdir(real));
    ASSERT_TRUE(QFile::link(real, root.filePath(QStringLiteral("link"))));
    notesWrite(root.filePath(QStringLiteral("file.md")), "x");

    const auto viaLink = NotesFolderBookmark::make(root.filePath(QStringLiteral("link")));
    ASSERT_TRUE(viaLink);
    const auto saved = json::decode<FileBookmark>(viaLink->toStdString());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->path, QFileInfo(real).canonicalFilePath());
    EXPECT_FALSE(saved->size);
    EXPECT_TRUE(NotesFolderBookmark::open(*viaLink));

    EXPECT_EQ(NotesFolderBookmark::make(QStringLiteral("notes")).error().kind, FileBookmarkError::Kind::relativePath);
    EXPECT_EQ(NotesFolderBookmark::make(root.filePath(QStringLiteral("file.md"))).error().kind,
        FileBookmarkError::Kind::notFileOrFolder);
    EXPECT_EQ(NotesFolderBookmark::make(root.filePath(QStringLiteral("missing"))).error().kind,
        FileBookmarkError::Kind::unreachable);
    // A file's bookmark, as a profile keeps one, is no folder bookmark.
    const auto fileBookmark = ContextProfileStore::bookmark(root.filePath(QStringLiteral("file.md")));
    ASSERT_TRUE(fileBookmark);
    EXPECT_EQ(NotesFolderBookmark::open(*fileBookmark).error(), NotesFolderBookmark::OpenFailure::malformed);
}
