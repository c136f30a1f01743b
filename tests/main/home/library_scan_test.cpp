// The library of an opened vault, from real vault folders: notes listed from the encrypted
// index (pinned first by their pin position, then newest), damaged records skipped, and the
// note last opened in the vault shown again.
#include "core/keychain/keychain.h"
#include "main/home/home_page_state.h"
#include "main/library/library_scan.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/notes/note_resolver.h"
#include "services/vault/encrypted_repo.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace zd;
using zd::test::wait;

namespace {

QStringList g_logLines;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message) { g_logLines.append(message); }

class LibraryScan : public ::testing::Test {
protected:
    void SetUp() override {
        setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
        FileService::instance().resetForTesting();
        m_vault = QDir(m_root.path()).filePath(QStringLiteral("vault"));
        QDir().mkpath(m_vault);
        QFile mk(m_vault + QStringLiteral("/mk.json")); // a cheap derivation keeps the opens quick
        ASSERT_TRUE(mk.open(QIODevice::WriteOnly));
        mk.write(R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
        mk.close();
        wait(FileService::instance().init(m_vault, [](QString) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("a good password");
        }));
        ASSERT_TRUE(repo().isUnlocked());
        g_logLines.clear();
    }
    void TearDown() override {
        m_page.reset();
        FileService::instance().resetForTesting();
        setKeychainBackendForTesting(nullptr);
    }

    EncryptedRepo &repo() { return FileService::instance().repo(); }

    QString create(const QString &title, const QStringList &tags = {}) {
        const IndexRecord r = wait(repo().notes().create(QStringLiteral("note"), tags, title));
        QTest::qWait(3); // distinct update times
        return r.id;
    }
    void edit(const QString &id, std::function<void(IndexRecord &)> change) {
        wait(repo().updateIndexMeta(id, std::move(change), true));
        QTest::qWait(3);
    }
    QString notePath(const QString &id) const { return libraryNotePath(m_vault, id); }
    void writeVaultFile(const QString &name, const QByteArray &bytes) {
        QFile f(QDir(m_vault).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // The home page state with the vault open, as the launch leaves it.
    HomePageState &openPage() {
        m_page = std::make_unique<HomePageState>(AppSettings(), m_pageHost);
        m_page->setVaultFolder(m_vault);
        wait(m_page->openVaultLibrary());
        return *m_page;
    }
    QStringList listedTitles() const {
        QStringList out;
        for (const auto &n : m_page->notes())
            out.append(n->title());
        return out;
    }

    QTemporaryDir m_root;
    QString m_vault;
    DefaultHomePageHost m_pageHost;
    std::unique_ptr<HomePageState> m_page;
};

TEST_F(LibraryScan, NotesComeFromTheIndexPinnedFirstByPositionThenNewest) {
    const QString older = create(QStringLiteral("Older"), {QStringLiteral("Today"), QStringLiteral("  "), QStringLiteral("work")});
    const QString unordered = create(QStringLiteral("Pinned without position"));
    const QString ordered = create(QStringLiteral("Pinned at 3"));
    const QString newer = create(QStringLiteral("Newer"));
    edit(unordered, [](IndexRecord &r) { r.pinned = true; });
    edit(ordered, [](IndexRecord &r) { r.pinned = true; });
    edit(older, [](IndexRecord &r) { r.title = QStringLiteral("Older"); }); // touched after "Newer"...
    edit(newer, [](IndexRecord &r) { r.title = QStringLiteral("Newest"); }); // ...and this after it
    writeVaultFile(QStringLiteral("pin_order.json"), "{\"" + notePath(ordered).toUtf8() + "\": 3}");
    // A note file the index does not know is not listed: the library reads the index only.
    QFile::copy(QDir(m_vault).filePath(QStringLiteral("notes/") + newer + QStringLiteral(".json.enc")),
                QDir(m_vault).filePath(QStringLiteral("notes/stray-note.json.enc")));

    HomePageState &page = openPage();
    EXPECT_EQ(listedTitles(), (QStringList{QStringLiteral("Pinned at 3"), QStringLiteral("Pinned without position"),
                                           QStringLiteral("Newest"), QStringLiteral("Older")}));
    for (const auto &n : page.notes()) {
        EXPECT_TRUE(n->file().startsWith(m_vault + QStringLiteral("/notes/")) && n->file().endsWith(QStringLiteral(".md.enc")))
            << n->file().toStdString();
        EXPECT_EQ(HomePageLibrary::noteIdFromPath(n->file()), n->id());
    }
    const auto olderEntry = page.notes().last();
    EXPECT_EQ(olderEntry->meta().tags, QStringList{QStringLiteral("work")}) << "date labels and blank tags are dropped";
    EXPECT_TRUE(olderEntry->masked());
    EXPECT_EQ(olderEntry->body(), QStringLiteral("(Encrypted)"));
}

// The wiki links' snapshot of the list is taken once the list is drawn; when the scan ends it
// knows every listed note by its title, and a later scan brings it up to date.
TEST_F(LibraryScan, WhenTheScanEndsEveryListedNoteIsFoundByItsTitle) {
    const QStringList titles{QStringLiteral("Alpha plans"), QStringLiteral("Beta notes"), QStringLiteral("Gamma ideas")};
    QStringList ids;
    for (const QString &t : titles)
        ids << create(t);
    HomePageState &page = openPage();
    ASSERT_EQ(page.notes().size(), titles.size());
    for (int i = 0; i < titles.size(); ++i)
        EXPECT_EQ(NoteResolver::instance().resolveToId(titles[i]), std::optional<QString>(ids[i])) << titles[i].toStdString();

    edit(ids[1], [](IndexRecord &r) { r.title = QStringLiteral("Delta notes"); });
    wait(page.scan());
    EXPECT_EQ(NoteResolver::instance().resolveToId(QStringLiteral("Delta notes")), std::optional<QString>(ids[1]));
    EXPECT_FALSE(NoteResolver::instance().resolveToId(QStringLiteral("Beta notes")));
}

TEST_F(LibraryScan, DamagedIndexRecordsAreSkippedWithALogLineAndTheRestListed) {
    const QString kept = create(QStringLiteral("Kept"));
    const IndexRecord model = wait(repo().index().getRecord(kept));
    // Records whose id cannot name a note file; their files exist, so the store keeps them.
    const QStringList damaged = {QStringLiteral("sub/evil"), QStringLiteral("ctl") + QChar(0x01) + QStringLiteral("id")};
    QDir().mkpath(QDir(m_vault).filePath(QStringLiteral("notes/sub")));
    for (const QString &id : damaged) {
        writeVaultFile(QStringLiteral("notes/") + id + QStringLiteral(".json.enc"), "x");
        IndexRecord r = model;
        r.id = id;
        r.title = QStringLiteral("Damaged ") + id;
        repo().index().insertIndexRecord(r);
    }
    wait(repo().index().saveIndex());
    const QString alsoKept = create(QStringLiteral("Also kept"));
    (void)alsoKept;

    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    openPage();
    qInstallMessageHandler(previous);
    EXPECT_EQ(listedTitles(), (QStringList{QStringLiteral("Also kept"), QStringLiteral("Kept")}));
    EXPECT_EQ(g_logLines.filter(QStringLiteral("[Scan] skipping damaged index record")).size(), damaged.size())
        << g_logLines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(LibraryScan, ARecordWhoseNoteFileIsGoneIsPrunedByTheStoreAndNotListed) {
    create(QStringLiteral("One"));
    const QString gone = create(QStringLiteral("Gone"));
    create(QStringLiteral("Two"));
    create(QStringLiteral("Three"));
    ASSERT_TRUE(QFile::remove(QDir(m_vault).filePath(QStringLiteral("notes/") + gone + QStringLiteral(".json.enc"))));

    openPage();
    EXPECT_EQ(listedTitles(), (QStringList{QStringLiteral("Three"), QStringLiteral("Two"), QStringLiteral("One")}));
    EXPECT_FALSE(wait(repo().index().hasIndexRecord(gone))) << "the store dropped the orphan record";
}

TEST_F(LibraryScan, TrashedNotesAreNotListedAndTheListFollowsTheIndexAtEachScan) {
    create(QStringLiteral("Kept"));
    const QString trashed = create(QStringLiteral("Trashed"));
    const QString later = create(QStringLiteral("Trashed later"));
    wait(repo().moveToTrash(trashed));
    ASSERT_TRUE(wait(repo().index().hasIndexRecord(trashed))) << "the trashed note keeps its record";

    HomePageState &page = openPage();
    EXPECT_EQ(listedTitles(), (QStringList{QStringLiteral("Trashed later"), QStringLiteral("Kept")}));
    // The records the library was built from stay as they were when the index changes.
    const QStringList before = listedTitles();
    wait(repo().moveToTrash(later));
    EXPECT_EQ(listedTitles(), before);
    wait(page.scan());
    EXPECT_EQ(listedTitles(), QStringList{QStringLiteral("Kept")});
}

TEST_F(LibraryScan, TheNoteLastOpenedInTheVaultIsShownAgain) {
    const QString first = create(QStringLiteral("First"));
    const QString hidden = create(QStringLiteral("Hidden"));
    const QString plain = create(QStringLiteral("Plain"));
    const QString top = create(QStringLiteral("Top"));
    edit(hidden, [](IndexRecord &r) { r.hidden = true; });
    edit(top, [](IndexRecord &r) { r.title = QStringLiteral("Top"); }); // newest: first in the list
    (void)first;

    struct Case {
        const char *name;
        std::optional<QString> lastOpened;
        QString expectedTitle;
    };
    const QList<Case> cases = {
        {"the remembered note, not the first listed", plain, QStringLiteral("Plain")},
        {"a hidden note is not reopened: the first listed is", hidden, QStringLiteral("Top")},
        {"an id no longer in the index: the first listed", QStringLiteral("gone-note"), QStringLiteral("Top")},
        {"nothing remembered: the first listed", std::nullopt, QStringLiteral("Top")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QDir(m_vault).filePath(QStringLiteral("last_opened_note.txt")));
        if (c.lastOpened)
            writeVaultFile(QStringLiteral("last_opened_note.txt"), c.lastOpened->toUtf8());
        HomePageState &page = openPage();
        ASSERT_TRUE(page.currentNote());
        EXPECT_EQ(page.currentNote()->title(), c.expectedTitle);
        EXPECT_FALSE(page.currentNote()->masked()) << "the shown note's document was read";
        // Showing a note remembers it, as ids only in the plain file.
        QFile f(QDir(m_vault).filePath(QStringLiteral("last_opened_note.txt")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(f.readAll()), page.currentNote()->id());
    }

    // The user closed every note: a later scan opens none by itself.
    m_page = std::make_unique<HomePageState>(AppSettings(), m_pageHost);
    m_page->setVaultFolder(m_vault);
    m_page->setTabClosedByUser(true);
    wait(m_page->openVaultLibrary());
    EXPECT_EQ(m_page->notes().size(), 4);
    EXPECT_FALSE(m_page->currentNote());
}

// The list shows before the last opened note is read: the event loop turns between the two,
// and a note the user opens from the filled list in that turn stays open (the scan opens no
// other after it).
TEST_F(LibraryScan, ANoteOpenedFromTheFilledListBeforeTheLastOpenedOneStaysOpen) {
    const QString remembered = create(QStringLiteral("Remembered"));
    const QString clicked = create(QStringLiteral("Clicked"));
    writeVaultFile(QStringLiteral("last_opened_note.txt"), remembered.toUtf8());
    m_page = std::make_unique<HomePageState>(AppSettings(), m_pageHost);
    m_page->setVaultFolder(m_vault);
    QStringList shown;
    QObject::connect(m_page.get(), &HomePageState::currentNoteChanged, [&] {
        shown << (m_page->currentNote() ? m_page->currentNote()->title() : QStringLiteral("<none>"));
    });
    bool clickQueued = false;
    QObject::connect(m_page.get(), &HomePageState::rebuilt, [&] {
        if (clickQueued || m_page->notes().size() != 2)
            return;
        clickQueued = true;
        EXPECT_FALSE(m_page->currentNote()) << "the list is filled before any note opens";
        // The user's click, delivered by the event loop.
        QMetaObject::invokeMethod(
            m_page.get(),
            [this, clicked] {
                for (const auto &n : m_page->notes())
                    if (n->id() == clicked)
                        m_page->switchToNote(n);
            },
            Qt::QueuedConnection);
    });
    wait(m_page->openVaultLibrary());
    ASSERT_TRUE(clickQueued);
    EXPECT_EQ(shown, QStringList{QStringLiteral("Clicked")});
}

// The folder check that decides whether the store must look for orphan records: a record
// counts as stored when the notes folder holds one of its files, as a file (a link to one
// counts), hidden or not; folders, other suffixes and dangling links do not count.
TEST(LibraryScanFolderCheck, ARecordIsStoredOnlyWhenAFileOfItsOwnIsInTheNotesFolder) {
    QTemporaryDir root;
    const QDir notes(root.path());
    const auto touch = [&](const QString &name) {
        QFile f(notes.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    };
    touch(QStringLiteral("enc.json.enc"));
    touch(QStringLiteral("legacy.md.enc"));
    touch(QStringLiteral("plain.md"));
    touch(QStringLiteral(".hidden.md"));
    touch(QStringLiteral("other.txt"));
    touch(QStringLiteral("dots.in.id.json.enc"));
    touch(QStringLiteral("Straße.md"));
    touch(QStringLiteral(".json.enc")); // a suffix alone names no note
    ASSERT_TRUE(notes.mkdir(QStringLiteral("folder.json.enc")));
    ASSERT_TRUE(QFile::link(notes.filePath(QStringLiteral("plain.md")), notes.filePath(QStringLiteral("linked.md"))));
    ASSERT_TRUE(QFile::link(notes.filePath(QStringLiteral("nowhere")), notes.filePath(QStringLiteral("dangling.md"))));
    const struct {
        const char *id;
        bool stored;
    } cases[] = {
        {"enc", true},      {"legacy", true},      {"plain", true},  {".hidden", true},  {"dots.in.id", true},
        {"Straße", true},   {"linked", true},      {"other", false}, {"other.txt", false}, {"folder", false},
        {"dangling", false}, {"enc.json", false},  {"legacy.md", false}, {"", false},     {"missing", false},
    };
    for (const auto &c : cases) {
        IndexRecord r;
        r.id = QString::fromUtf8(c.id);
        EXPECT_EQ(anyLibraryRecordWithoutFile({r}, notes.path()), !c.stored) << c.id;
    }
    QList<IndexRecord> all;
    for (const char *id : {"enc", "legacy", "plain"}) {
        IndexRecord r;
        r.id = QString::fromUtf8(id);
        all << r;
    }
    EXPECT_FALSE(anyLibraryRecordWithoutFile(all, notes.path()));
    all[1].id = QStringLiteral("gone");
    EXPECT_TRUE(anyLibraryRecordWithoutFile(all, notes.path()));
    EXPECT_TRUE(anyLibraryRecordWithoutFile(all, notes.filePath(QStringLiteral("no such folder"))));
}

// The scan's sort agrees with the library order on every neighbouring pair, over pinned
// notes with and without positions, equal positions and equal update times.
// Tags the library drops: blank ones, date-filter labels older versions stored as tags, and
// purged tag ids; a list that loses none is left as it is, still shared with its source.
TEST(LibraryScanTags, BlankDateLabelAndPurgedTagsGoOthersStayShared) {
    const auto purged = [](const QString &tag) { return tag == QLatin1String("tag-gone"); };
    struct Case {
        QStringList tags;
        QStringList expected;
    };
    const QList<Case> cases{
        {{"work", "home"}, {"work", "home"}},
        {{}, {}},
        {{"work", "  ", "Today", "今天", " This Month "}, {"work"}},
        {{"tag-gone", "tag-kept"}, {"tag-kept"}},
        {{"", "All Dates"}, {}},
        {{"Today's plan", "today"}, {"Today's plan", "today"}},
    };
    for (const Case &c : cases) {
        const QStringList source = c.tags;
        QStringList tags = source;
        cleanLibraryTags(tags, purged);
        EXPECT_EQ(tags, c.expected) << c.tags.join(QLatin1Char('|')).toStdString();
        if (c.expected.size() == source.size() && !source.isEmpty()) {
            EXPECT_TRUE(tags.isSharedWith(source)) << "nothing dropped, nothing copied";
        }
    }
}

// Each entry carries its own record's metadata (damaged ids skipped); a metadata is the
// entry's alone to change, and one still held once the list and its entries are gone keeps
// what it held.
TEST(LibraryScanEntries, EntriesCarryTheirRecordsMetadataEachTheirOwn) {
    struct Row {
        QString id;
        QString title;
        QStringList tags;
        bool pinned;
        qint64 updated;
    };
    const QList<Row> rows{
        {QStringLiteral("n-1"), QStringLiteral("First"), {QStringLiteral("work"), QStringLiteral("Today")}, true, 5000},
        {QStringLiteral("bad/id"), QStringLiteral("Damaged"), {}, false, 6000},
        {QStringLiteral("n-2"), QStringLiteral("Second"), {}, false, 7000},
        {QStringLiteral("n-3"), QStringLiteral("Third"), {QStringLiteral("home")}, false, 9000},
    };
    QList<IndexRecord> records;
    for (const Row &r : rows)
        records << IndexRecord::make(r.id, QStringLiteral("note"), r.title, r.tags, r.pinned, false, false, r.updated,
                                     r.updated, std::nullopt);
    const QList<QStringList> cleanedTags{{QStringLiteral("work")}, {}, {QStringLiteral("home")}};
    std::shared_ptr<NoteMeta> kept;
    std::weak_ptr<NoteEntry> keptEntry;
    {
        NoteList entries = libraryEntriesFromRecords(records, QStringLiteral("/v"), {});
        ASSERT_EQ(entries.size(), 3);
        const QList<qsizetype> rowOf{0, 2, 3};
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const Row &r = rows[rowOf[i]];
            const NoteEntry &e = *entries[i];
            EXPECT_EQ(e.file(), QStringLiteral("/v/notes/%1.md.enc").arg(r.id));
            EXPECT_EQ(e.meta().title, r.title);
            EXPECT_EQ(e.meta().tags, cleanedTags[i]) << r.id.toStdString();
            EXPECT_EQ(e.meta().pinned, r.pinned);
            EXPECT_EQ(e.meta().updatedMs, r.updated);
            EXPECT_TRUE(e.meta().enc);
            EXPECT_TRUE(e.masked());
        }
        entries[0]->meta().title = QStringLiteral("Renamed");
        entries[0]->meta().tags << QStringLiteral("more");
        EXPECT_EQ(entries[1]->meta().title, QStringLiteral("Second"));
        EXPECT_EQ(entries[2]->meta().tags, QStringList{QStringLiteral("home")});
        EXPECT_EQ(records[0].title, QStringLiteral("First"));
        kept = entries[2]->metaPtr();
        keptEntry = entries[2];
    }
    EXPECT_TRUE(keptEntry.expired());
    // Memory of the released entries is reused before the kept metadata is read again.
    NoteList others = libraryEntriesFromRecords(records, QStringLiteral("/w"), {});
    others[2]->meta().title = QStringLiteral("Elsewhere");
    EXPECT_EQ(kept->title, QStringLiteral("Third"));
    EXPECT_EQ(kept->tags, QStringList{QStringLiteral("home")});
    EXPECT_EQ(kept->updatedMs, 9000);

    // Large libraries (their metadata made by several threads): every entry still has its
    // own record's metadata and cleaned tags, in record order, the damaged ids skipped
    // wherever they lie, the last record's included. The large one is made a few times, so
    // that the pool's threads take part in some.
    for (const int size : {1100, 10'000, 10'000, 10'000, 10'000, 10'000, 10'000}) {
        const QSet<int> damagedAt{300, size / 2 + 7, size - 1};
        QList<IndexRecord> many;
        for (int i = 0; i < size; ++i) {
            const QStringList tags = i % 5 == 0 ? QStringList{QStringLiteral("t-%1").arg(i % 3), QStringLiteral("Today"),
                                                              QStringLiteral("purged")}
                                                : QStringList{};
            many << IndexRecord::make(damagedAt.contains(i) ? QStringLiteral("..") : QStringLiteral("m-%1").arg(i),
                                      QStringLiteral("note"), QStringLiteral("Title %1").arg(i), tags, i % 7 == 0, false,
                                      false, i, i, std::nullopt);
        }
        const NoteList manyEntries = libraryEntriesFromRecords(
            many, QStringLiteral("/v"), [](const QString &tag) { return tag == QLatin1String("purged"); });
        ASSERT_EQ(manyEntries.size(), size - damagedAt.size());
        QSet<const NoteMeta *> distinct;
        int previous = -1;
        for (const auto &e : manyEntries) {
            const int i = e->meta().title.mid(6).toInt();
            EXPECT_GT(i, previous);
            previous = i;
            EXPECT_FALSE(damagedAt.contains(i));
            EXPECT_EQ(e->id(), QStringLiteral("m-%1").arg(i));
            EXPECT_EQ(e->file(), QStringLiteral("/v/notes/m-%1.md.enc").arg(i));
            EXPECT_EQ(e->meta().updatedMs, i);
            EXPECT_EQ(e->meta().pinned, i % 7 == 0);
            EXPECT_EQ(e->meta().tags, i % 5 == 0 ? QStringList{QStringLiteral("t-%1").arg(i % 3)} : QStringList{});
            distinct.insert(&e->meta());
        }
        EXPECT_EQ(distinct.size(), manyEntries.size());
    }
}

// Entries made in library order: every pair in the order compareLibraryOrder gives (ties in
// record order), the same entries as made in record order, for a small vault and for large
// ones whose keys several threads read (pinned notes with equal, negative or no position,
// equal times, times before 1970, damaged records left out alike).
TEST(LibraryScanOrder, EntriesMadeSortedFollowTheLibraryOrder) {
    QRandomGenerator rng(11);
    for (const int size : {400, 10'000, 10'000, 10'000}) {
        QList<IndexRecord> records;
        QMap<QString, qint64> pinOrder;
        for (int i = 0; i < size; ++i) {
            const bool pinned = rng.bounded(8) == 0;
            qint64 updated = 1'700'000'000'000LL + rng.bounded(std::max(1, size / 8)) * 1000; // many equal times
            if (rng.bounded(15) == 0)
                updated = -1 - rng.bounded(3) * 1000; // before 1970
            const QString id = i % 997 == 5 ? QStringLiteral("..") : QStringLiteral("s-%1").arg(i);
            records << IndexRecord::make(id, QStringLiteral("note"), QStringLiteral("Title %1").arg(i), {}, pinned, false,
                                         false, updated, updated, std::nullopt);
            if (pinned && rng.bounded(3) != 0)
                pinOrder.insert(libraryNotePath(QStringLiteral("/v"), id), rng.bounded(20) - 5);
        }
        const NoteList inRecordOrder = libraryEntriesFromRecords(records, QStringLiteral("/v"), {});
        const NoteList sorted = scannedLibraryEntries(records, QStringLiteral("/v"), {}, pinOrder).notes;
        ASSERT_EQ(sorted.size(), inRecordOrder.size()) << size;
        const auto recordIndex = [](const NoteEntry &n) { return n.title().mid(6).toInt(); };
        for (qsizetype i = 1; i < sorted.size(); ++i) {
            const int order = HomePageLibrary::compareLibraryOrder(*sorted[i - 1], *sorted[i], pinOrder);
            ASSERT_LE(order, 0) << sorted[i - 1]->title().toStdString() << " before " << sorted[i]->title().toStdString()
                                << " of " << size;
            // Ties stay in record order, across the blocks the entries are made in too.
            if (order == 0)
                ASSERT_LT(recordIndex(*sorted[i - 1]), recordIndex(*sorted[i]))
                    << sorted[i - 1]->title().toStdString() << " before " << sorted[i]->title().toStdString() << " of " << size;
        }
        QMap<QString, std::pair<bool, std::optional<qint64>>> made, madeSorted;
        for (const auto &n : inRecordOrder)
            made.insert(n->file(), {n->meta().pinned, n->meta().updatedMs});
        for (const auto &n : sorted)
            madeSorted.insert(n->file(), {n->meta().pinned, n->meta().updatedMs});
        EXPECT_EQ(madeSorted, made) << size;
    }
}

} // namespace

namespace {

// A large vault's records: trashed, damaged, pinned (some with a pin position), hidden and
// tagged ones spread through it, times out of order.
QList<IndexRecord> largeVaultRecords(int size, const QString &vault, QMap<QString, qint64> &pinOrder) {
    QList<IndexRecord> records;
    for (int i = 0; i < size; ++i) {
        const QString id = i % 997 == 11 ? QStringLiteral("..") : QStringLiteral("big-%1").arg(i);
        const QStringList tags = i % 5 == 0 ? QStringList{QStringLiteral("t-%1").arg(i % 3), QStringLiteral("Today"),
                                                          QStringLiteral("purged")}
                                            : QStringList{};
        const qint64 updated = 1'700'000'000'000LL + (qint64(i) * 7919 % size) * 1000;
        IndexRecord r = IndexRecord::make(id, QStringLiteral("note"), QStringLiteral("Big %1").arg(i), tags, i % 97 == 0,
                                          i % 13 == 4, false, updated, updated, std::nullopt);
        r.trashed = i % 11 == 6;
        records << r;
        if (r.pinned && i % 2 == 0)
            pinOrder.insert(libraryNotePath(vault, id), i % 7);
    }
    return records;
}

} // namespace

// Entries made ahead for a store's list are the entries the scan makes of its untrashed
// records: the same notes in the same order, tags cleaned (purged ones when taken), the same
// pinned and hidden counts, each damaged record told of once. They are for that very list
// alone: another vault folder or a list the store changed since are not theirs.
TEST(LibraryScanOrder, EntriesMadeAheadAreThoseTheScanMakes) {
    const auto purged = [](const QString &tag) { return tag == QLatin1String("purged"); };
    for (const int size : {5000, 10'000, 10'000}) {
        QMap<QString, qint64> pinOrder;
        const QList<IndexRecord> records = largeVaultRecords(size, QStringLiteral("/v"), pinOrder);
        QList<IndexRecord> untrashed;
        for (const IndexRecord &r : records)
            if (!r.trashed)
                untrashed << r;
        int damaged = 0;
        for (const IndexRecord &r : untrashed)
            damaged += r.id == QLatin1String("..") ? 1 : 0;
        ASSERT_GT(damaged, 0);

        const std::shared_ptr<PreparedLibraryEntries> prepared = PreparedLibraryEntries::start(records, QStringLiteral("/v"));
        ASSERT_TRUE(prepared);
        EXPECT_TRUE(prepared->isFor(records, QStringLiteral("/v")));
        EXPECT_FALSE(prepared->isFor(records, QStringLiteral("/w")));
        QList<IndexRecord> changed = records;
        changed[size / 2].title = QStringLiteral("Changed since"); // the store's list is a copy of its own now
        EXPECT_FALSE(prepared->isFor(changed, QStringLiteral("/v")));
        EXPECT_FALSE(prepared->isFor(untrashed, QStringLiteral("/v")));

        g_logLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureLog);
        const ScannedLibraryEntries ahead = scannedLibraryEntries(*prepared, purged, pinOrder);
        const qsizetype toldAhead = g_logLines.filter(QStringLiteral("skipping damaged index record")).size();
        g_logLines.clear();
        const ScannedLibraryEntries direct = scannedLibraryEntries(untrashed, QStringLiteral("/v"), purged, pinOrder);
        const qsizetype toldDirect = g_logLines.filter(QStringLiteral("skipping damaged index record")).size();
        qInstallMessageHandler(previous);
        EXPECT_EQ(toldAhead, damaged) << size;
        EXPECT_EQ(toldDirect, damaged) << size;

        ASSERT_EQ(ahead.notes.size(), untrashed.size() - damaged) << size;
        ASSERT_EQ(direct.notes.size(), ahead.notes.size()) << size;
        EXPECT_EQ(ahead.pinned, direct.pinned);
        EXPECT_EQ(ahead.hidden, direct.hidden);
        qsizetype pinned = 0, hidden = 0;
        for (qsizetype i = 0; i < ahead.notes.size(); ++i) {
            const NoteEntry &a = *ahead.notes[i];
            const NoteEntry &d = *direct.notes[i];
            ASSERT_EQ(a.file(), d.file()) << i << " of " << size;
            EXPECT_EQ(a.meta().tags, d.meta().tags) << a.id().toStdString();
            EXPECT_FALSE(a.meta().tags.contains(QStringLiteral("purged")));
            EXPECT_FALSE(a.meta().tags.contains(QStringLiteral("Today")));
            EXPECT_EQ(a.meta().hidden, d.meta().hidden);
            EXPECT_EQ(a.meta().pinned, i < ahead.pinned) << "the pinned notes lead";
            if (i > 0)
                EXPECT_LE(HomePageLibrary::compareLibraryOrder(*ahead.notes[i - 1], a, pinOrder), 0) << i;
            pinned += a.meta().pinned ? 1 : 0;
            hidden += a.meta().hidden ? 1 : 0;
        }
        EXPECT_EQ(ahead.pinned, pinned);
        EXPECT_EQ(ahead.hidden, hidden);
        EXPECT_GT(hidden, 0);
    }
    // A small vault is not worth helpers; entries dropped unused let their helpers stop.
    QMap<QString, qint64> none;
    EXPECT_FALSE(PreparedLibraryEntries::start(largeVaultRecords(300, QStringLiteral("/v"), none), QStringLiteral("/v")));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(PreparedLibraryEntries::start(largeVaultRecords(8000, QStringLiteral("/v"), none), QStringLiteral("/v")));
}

// A large vault opened from its store: the library is the one its index gives, trashed notes
// left out; a record the store gains after the page took the vault, before the scan, is listed.
TEST_F(LibraryScan, ALargeVaultListsItsIndexAlsoWhenTheIndexChangesBeforeTheScan) {
    QMap<QString, qint64> pinOrder;
    const QList<IndexRecord> records = largeVaultRecords(5000, m_vault, pinOrder);
    QDir notesDir(m_vault + QStringLiteral("/notes"));
    qsizetype listable = 0;
    for (const IndexRecord &r : records) {
        if (r.id == QLatin1String(".."))
            continue; // a damaged record has no file of its own
        repo().index().insertIndexRecord(r);
        QFile file(notesDir.filePath(r.id + QStringLiteral(".json.enc")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        listable += r.trashed ? 0 : 1;
    }
    QJsonObject pins;
    for (auto it = pinOrder.cbegin(); it != pinOrder.cend(); ++it)
        pins.insert(it.key(), it.value());
    writeVaultFile(QStringLiteral("pin_order.json"), QJsonDocument(pins).toJson());

    HomePageState &page = openPage();
    ASSERT_EQ(page.notes().size(), listable);
    for (qsizetype i = 1; i < page.notes().size(); ++i)
        ASSERT_LE(HomePageLibrary::compareLibraryOrder(*page.notes()[i - 1], *page.notes()[i], page.pinOrder()), 0) << i;
    QSet<QString> listed;
    for (const auto &n : page.notes())
        listed.insert(n->id());
    for (const IndexRecord &r : records)
        if (r.id != QLatin1String(".."))
            EXPECT_EQ(listed.contains(r.id), !r.trashed) << r.id.toStdString();

    m_page = std::make_unique<HomePageState>(AppSettings(), m_pageHost);
    m_page->setVaultFolder(m_vault);
    const qint64 later = QDateTime::currentMSecsSinceEpoch();
    repo().index().insertIndexRecord(IndexRecord::make(QStringLiteral("late"), QStringLiteral("note"), QStringLiteral("Late arrival"),
                                               {}, false, false, false, later, later, std::nullopt));
    QFile late(notesDir.filePath(QStringLiteral("late.json.enc")));
    ASSERT_TRUE(late.open(QIODevice::WriteOnly));
    late.write("x");
    late.close();
    wait(m_page->openVaultLibrary());
    ASSERT_EQ(m_page->notes().size(), listable + 1);
    const auto firstUnpinned = std::find_if(m_page->notes().cbegin(), m_page->notes().cend(),
                                            [](const auto &n) { return !n->meta().pinned; });
    ASSERT_NE(firstUnpinned, m_page->notes().cend());
    EXPECT_EQ((*firstUnpinned)->title(), QStringLiteral("Late arrival"));
}
