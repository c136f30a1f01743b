// What the store leaves when a write stops midway, as a full disk or a killed process
// stops it: a save told as failed changes nothing, a note whose record never reached the
// index comes back at the next open (or is moved aside when nothing opens it), and
// snapshots never pile up beyond those kept.
#include "vault_fixture.h"

#include "core/diagnostics/diagnostic_log.h"
#include "services/vault/vault_io.h"
#include "support/small_disk.h"

#include <QDateTime>
#include <QStorageInfo>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;

namespace {

// Makes the atomic writes of files whose names start with `prefix` fail once their bytes
// are written (the disk is full there); every other write goes through.
void failWritesOf(const QString &prefix) {
    setAtomicWriteFaultHookForTesting([prefix](AtomicWriteStep step, const QString &temp) {
        return step != AtomicWriteStep::TempWritten || !QFileInfo(temp).fileName().startsWith(prefix);
    });
}

// The stored document with its first paragraph holding `text`.
Json withText(Json doc, const std::string &text) {
    const std::string first = doc["doc"]["root"][0].get<std::string>();
    doc["doc"]["blocks"][first]["content"]["text"] = text;
    return doc;
}

std::string firstText(const Json &doc) {
    const std::string first = doc["doc"]["root"][0].get<std::string>();
    return doc["doc"]["blocks"][first]["content"]["text"].get<std::string>();
}

const IndexRecord *recordOf(const EncryptedRepo &repo, const QString &id) {
    for (const IndexRecord &r : repo.index().items())
        if (r.id == id)
            return &r;
    return nullptr;
}

bool logHolds(const QString &text) {
    for (const QString &line : DiagnosticLog::instance().entries())
        if (line.contains(text))
            return true;
    return false;
}

} // namespace

// A save whose note file was written but whose index write failed is told as failed and
// leaves the note and its record as they were, in the open store and after a reopen.
TEST_F(VaultTest, ASaveWhoseIndexWriteFailsLeavesTheEarlierNoteAndTitle) {
    useFastKdf();
    struct Case {
        const char *name;
        bool deferIndexSave;
    };
    for (const Case &c : {Case{"index written at once", false}, Case{"deferred index save, title changed", true}}) {
        SCOPED_TRACE(c.name);
        QString id;
        {
            auto repo = open(QStringLiteral("pw"));
            id = wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Earlier title"))).id;
            const Json created = *wait(repo->notes().readPrimaryJson(id));
            wait(repo->notes().writePrimaryJson(id, withText(created, "earlier words")));

            Json later = withText(created, "later words");
            later["meta"]["title"] = "Later title";
            PrimaryJsonWriteOptions options;
            options.deferIndexSave = c.deferIndexSave;
            options.mutateMeta = [](IndexRecord &r) { r.title = QStringLiteral("Later title"); };
            failWritesOf(QStringLiteral("index.json.enc."));
            EXPECT_ANY_THROW(wait(repo->notes().writePrimaryJson(id, later, options)));
            setAtomicWriteFaultHookForTesting({});

            ASSERT_TRUE(recordOf(*repo, id));
            EXPECT_EQ(recordOf(*repo, id)->title.toStdString(), "Earlier title");
            EXPECT_EQ(firstText(*wait(repo->notes().readPrimaryJson(id))), "earlier words");
        }
        auto repo = open(QStringLiteral("pw"));
        ASSERT_TRUE(recordOf(*repo, id));
        EXPECT_EQ(recordOf(*repo, id)->title.toStdString(), "Earlier title");
        const std::optional<Json> stored = wait(repo->notes().readPrimaryJson(id));
        ASSERT_TRUE(stored);
        EXPECT_EQ(firstText(*stored), "earlier words");
        EXPECT_EQ((*stored)["meta"]["title"], "Earlier title");
    }
}

// The same on a disk that has room for the note file but not for the index: the save
// fails, and the note goes back in the space the new file took.
TEST_F(VaultTest, ASaveOnADiskWithRoomForTheNoteButNotTheIndexLeavesTheEarlierNote) {
    SmallDisk disk(vault, QStringLiteral("size=2m"));
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.refusal();
    useFastKdf();
    QString id;
    const QString filler = path(QStringLiteral("filler.bin"));
    {
        auto repo = open(QStringLiteral("pw"));
        // Enough notes with long titles that the index is far larger than one note.
        for (int i = 0; i < 150; ++i)
            (void)wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("%1 ").arg(i) + QString(300, QLatin1Char('t'))));
        id = wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Earlier title"))).id;
        const Json created = *wait(repo->notes().readPrimaryJson(id));
        wait(repo->notes().writePrimaryJson(id, withText(created, "earlier words")));
        ASSERT_GT(QFileInfo(path(QStringLiteral("index.json.enc"))).size(), 40 * 1024);

        const qint64 leave = 24 * 1024;
        const qint64 free = QStorageInfo(vault).bytesAvailable();
        ASSERT_GT(free, leave);
        {
            QFile f(filler);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(QByteArray(free - leave, 'f')), free - leave);
        }
        Json later = withText(created, "later words " + std::string(4000, 'w'));
        later["meta"]["title"] = "Later title";
        PrimaryJsonWriteOptions options;
        options.mutateMeta = [](IndexRecord &r) { r.title = QStringLiteral("Later title"); };
        EXPECT_ANY_THROW(wait(repo->notes().writePrimaryJson(id, later, options)));
        ASSERT_TRUE(recordOf(*repo, id));
        EXPECT_EQ(recordOf(*repo, id)->title.toStdString(), "Earlier title");
    }
    ASSERT_TRUE(QFile::remove(filler));
    auto repo = open(QStringLiteral("pw"));
    ASSERT_TRUE(recordOf(*repo, id));
    EXPECT_EQ(recordOf(*repo, id)->title.toStdString(), "Earlier title");
    const std::optional<Json> stored = wait(repo->notes().readPrimaryJson(id));
    ASSERT_TRUE(stored);
    EXPECT_EQ(firstText(*stored).substr(0, 40), "earlier words");
    repo.reset();
}

// A process killed after a new note's file was written and before the index was: the next
// open lists the note with its title and words. A note file nothing has a key for is moved
// aside, logged, and the vault opens with its other notes.
TEST_F(VaultTest, ANoteFileWithoutItsRecordIsAdoptedOrMovedAside) {
    useFastKdf();
    QString kept, killed;
    {
        auto repo = open(QStringLiteral("pw"));
        kept = wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Kept"))).id;
        // The index write of the new note never happens; the store goes as a killed process does.
        failWritesOf(QStringLiteral("index.json.enc."));
        EXPECT_ANY_THROW((void)wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Killed while made"),
                                                 QStringLiteral("the words of the note"))));
        setAtomicWriteFaultHookForTesting({});
        for (const IndexRecord &r : repo->index().items())
            if (r.title == QStringLiteral("Killed while made"))
                killed = r.id;
        ASSERT_FALSE(killed.isEmpty());
        ASSERT_TRUE(QFileInfo::exists(path(QStringLiteral("notes/%1.md.enc").arg(killed))));
    }
    const QByteArray garbage = "not a note of this vault";
    const QString stray = QStringLiteral("0b5e3c6e-0000-4000-8000-000000000001.json.enc");
    writeBytes(path(QStringLiteral("notes/") + stray), garbage);

    auto repo = open(QStringLiteral("pw"));
    EXPECT_TRUE(repo->isUnlocked());
    ASSERT_TRUE(recordOf(*repo, killed)) << "the note whose index write never came is not listed";
    EXPECT_EQ(recordOf(*repo, killed)->title.toStdString(), "Killed while made");
    EXPECT_EQ(wait(repo->notes().readPlain(killed)).toStdString(), "the words of the note");
    EXPECT_TRUE(recordOf(*repo, kept));

    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("notes/") + stray)));
    EXPECT_EQ(readBytes(path(QStringLiteral("set_aside_notes/") + stray)), garbage);
    EXPECT_TRUE(logHolds(stray)) << "moving the file aside was not logged";
    EXPECT_EQ(repo->index().items().size(), 2);

    // The adopted note is in the index file itself: a third open lists it from there.
    repo.reset();
    repo = open(QStringLiteral("pw"));
    EXPECT_TRUE(recordOf(*repo, killed));

    // In a synced vault the file may be a download whose record the next round brings: it
    // stays where the sync put it, and the open says so.
    repo.reset();
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral(".sync"))));
    const QString download = QStringLiteral("0b5e3c6e-0000-4000-8000-000000000002.json.enc");
    writeBytes(path(QStringLiteral("notes/") + download), garbage);
    repo = open(QStringLiteral("pw"));
    EXPECT_EQ(readBytes(path(QStringLiteral("notes/") + download)), garbage);
    EXPECT_TRUE(logHolds(download));
}

// Snapshots left beyond the kept ten (a process killed between a copy and its pruning) are
// pruned at the next open, the newest kept; and a copy whose pruning never runs still
// leaves no more than ten.
TEST_F(VaultTest, NoMoreThanTenIndexSnapshotsRemainWhateverTheKillPoint) {
    useFastKdf();
    QString snapshots;
    {
        auto repo = open(QStringLiteral("pw"));
        (void)wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("One")));
        snapshots = repo->keys().indexSnapshotsDir();
    }
    for (const QString &name : QDir(snapshots).entryList(QDir::Files))
        ASSERT_TRUE(QFile::remove(QDir(snapshots).filePath(name)));
    const QByteArray index = readBytes(path(QStringLiteral("index.json.enc")));
    const QDateTime base = QDateTime::currentDateTime().addDays(-2);
    QStringList newestFirst;
    for (int i = 0; i < 12; ++i) {
        const QDateTime at = base.addSecs(60 * i);
        const QString file = QDir(snapshots).filePath(at.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".enc"));
        writeBytes(file, index);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(at, QFileDevice::FileModificationTime));
        newestFirst.prepend(QFileInfo(file).fileName());
    }
    auto names = [&] {
        QStringList out;
        for (const QFileInfo &fi : QDir(snapshots).entryInfoList({QStringLiteral("*.enc")}, QDir::Files, QDir::Time))
            out.append(fi.fileName());
        return out;
    };
    auto text = [](const QStringList &list) { return list.join(QLatin1Char(' ')).toStdString(); };

    auto repo = open(QStringLiteral("pw"));
    EXPECT_EQ(text(names()), text(newestFirst.mid(0, 10))) << "the open left more than ten snapshots, or not the newest";

    // The next copy is in place but its pruning never runs (the write stops right after the rename).
    setAtomicWriteFaultHookForTesting([snapshots](AtomicWriteStep step, const QString &temp) {
        return step != AtomicWriteStep::Renamed || QFileInfo(temp).absolutePath() != QFileInfo(snapshots).absoluteFilePath();
    });
    (void)wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Two")));
    setAtomicWriteFaultHookForTesting({});
    const QStringList after = names();
    EXPECT_EQ(after.size(), 10) << text(after);
    EXPECT_EQ(text(after.mid(1)), text(newestFirst.mid(0, 9))) << "not the newest were kept";
}
