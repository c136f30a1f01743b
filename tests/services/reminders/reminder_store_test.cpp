/*
 * Runs the reminder store against a real vault on disk and checks what its encrypted files hold
 * after creates, updates, deletes, reloads and failed writes. Each test takes the fixture's
 * unlocked repo as the current one, opens the store on the vault folder, changes reminders or
 * plants files, then often calls loadAll so that the result comes from disk and not from memory.
 * The store is a process-wide singleton, so it is disposed before and after each test. It gets its
 * key through a callback that looks up the current repo, so swapping the current repo locks or
 * unlocks it in mid-test. The last test covers batch edits of note index records and uses the repo
 * alone.
 */
#include "services/reminders/reminder_store.h"

#include "../vault/vault_fixture.h"
#include "services/reminders/delivery_receipts.h"
#include "services/reminders/reminder_history.h"
#include "support/regular_files.h"
#include "utils/errors.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;

namespace {

// Every log line while it lives.
class LogCapture {
public:
    // qInstallMessageHandler takes a plain function pointer, so the lambda can't capture and
    // reaches the list through the static pointer, which is set before the handler goes in.
    // Captured messages are not passed on to the earlier handler. Keep one instance alive at a
    // time: the pointer is shared, and the destructor clears it for everyone.
    LogCapture() {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &msg) {
            if (s_lines)
                s_lines->append(msg);
        });
    }
    // The old handler goes back before the pointer is cleared, and the null check in the lambda
    // covers a message that is still on its way in between.
    ~LogCapture() {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    const QStringList &lines() const { return m_lines; }
    bool any(const QString &needle) const {
        return std::any_of(m_lines.begin(), m_lines.end(), [&](const QString &l) { return l.contains(needle); });
    }

private:
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// The description is derived from the title, so a search for the title's text also finds a leaked
// description. The fixed times make two reminders built from the same arguments equal, which the
// comparisons after a reload rely on.
StandaloneReminder reminder(const QString &id, const QString &title, qint64 start = 1'800'000'000'000) {
    StandaloneReminder r;
    r.id = id;
    r.title = title;
    r.description = title + QStringLiteral(" details");
    r.startAtMs = start;
    r.createdMs = 1;
    r.updatedMs = 2;
    return r;
}

// Must stay the same text as the store encrypts, two-space indent included: one test decrypts a
// stored file and compares it with this character by character.
QByteArray plainJson(const StandaloneReminder &r) {
    return QByteArray::fromStdString(r.toJson().dump(2));
}

// These tests lock the vault by making another store the current one; the files follow it.
EncryptedRepo *remindersFollowCurrent() { return EncryptedRepo::currentOrNull(); }

// Fixture with an unlocked vault whose repo is the current one. Tests call init on the store
// themselves, so that they can prepare log capture, other services or the umask first.
class ReminderStoreTest : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        useFastKdf();
        repo = open(QStringLiteral("pw"));
        EncryptedRepo::setCurrent(repo.get());
        // The singleton may still hold reminders from an earlier test in the same process, so it
        // starts out closed.
        store().dispose();
    }
    void TearDown() override {
        // The store is closed while the repo still exists and is current; only then is the current
        // pointer cleared, so it never points at a repo that the fixture has destroyed.
        store().dispose();
        EncryptedRepo::setCurrent(nullptr);
        VaultTest::TearDown();
    }
public:
    // Encrypts any text with the given repo's master key, which lets a test plant files that
    // decrypt properly but hold bad content. It is public because the lambdas in the file table
    // call it through a ReminderStoreTest reference, and C++ refuses a derived test class
    // protected access through its base type.
    QByteArray sealed(EncryptedRepo &by, const QByteArray &plain) {
        return wait(by.encryptWithMk(QString::fromUtf8(plain))).toUtf8();
    }

protected:
    static ReminderStore &store() { return ReminderStore::instance(); }
    QString remindersDir() const { return path(QStringLiteral("reminders")); }
    // Everything in the vault folder except the reminders folder.
    std::string outsideReminders() const {
        // Drops the dump lines that begin with "reminders" and keeps the rest, so comparing two
        // results shows whether a load touched anything else in the vault. The history file starts
        // with a dot and therefore stays in the comparison.
        std::string all = folderDump(vault);
        std::string out;
        std::istringstream lines(all);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("reminders", 0) != 0)
                out += line + "\n";
        return out;
    }
    QStringList filesUnder(const QString &dir) const {
        QStringList out;
        // Hidden files are included so that dot files can't slip past a comparison. The paths are
        // sorted at the end because QDirIterator promises no order.
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(dir).relativeFilePath(it.next());
        out.sort();
        return out;
    }
    std::unique_ptr<EncryptedRepo> repo;
};

} // namespace

TEST_F(ReminderStoreTest, EmptyOrMissingFolderLoadsAsOpenWithNoReminders) {
    wait(store().init(vault, true, remindersFollowCurrent));
    EXPECT_TRUE(store().isOpen());
    EXPECT_EQ(store().count(), 0);
    EXPECT_TRUE(QFileInfo(remindersDir()).isDir());
    // The folder disappears while the store is open. The reload has to treat that as zero
    // reminders and stay open, not fail.
    QDir(remindersDir()).removeRecursively();
    wait(store().loadAll());
    EXPECT_TRUE(store().isOpen());
    EXPECT_EQ(store().count(), 0);
}

TEST_F(ReminderStoreTest, CreatedRemindersAreSealedAndReadBack) {
    wait(store().init(vault, true, remindersFollowCurrent));
    const StandaloneReminder r = reminder("7d7c4a54-0d1a-4c53-9f7e-3d1d2b7f1a00", "Call the dentist");
    wait(store().create(r));
    const QString file = store().fileFor(r.id);
    EXPECT_EQ(QFileInfo(file).fileName(), r.id + ".json.enc");
    const QByteArray onDisk = readBytes(file);
    EXPECT_TRUE(crypto::looksLikeBox(onDisk));
    EXPECT_EQ(wait(repo->decryptWithMk(QString::fromUtf8(onDisk))), QString::fromUtf8(plainJson(r)));
    // Reloading replaces what create left in memory, so the comparison below proves that each
    // field survives the trip through the encrypted file.
    wait(store().loadAll());
    EXPECT_EQ(store().get(r.id), r);

    StandaloneReminder changed = r;
    changed.title = "Call the dentist again";
    wait(store().update(changed));
    wait(store().loadAll());
    EXPECT_EQ(store().get(r.id)->title, changed.title);

    wait(store().deleteReminder(r.id));
    EXPECT_FALSE(QFileInfo::exists(file));
    wait(store().loadAll());
    EXPECT_EQ(store().count(), 0);
    // Updating an id the store doesn't hold must not create it again. The message is compared too,
    // so EXPECT_THROW would not be enough here.
    try {
        wait(store().update(r));
        FAIL() << "update of a deleted reminder";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "Reminder not found: " + r.id);
    }
}

// One planted file and what loadAll should do with it. "isolated" means moved to corrupted/ under
// the same name; "left" and "ignored" both mean still in place, but only the "left" ones are
// counted in the log line.
struct HostileFile {
    const char *name;
    QString fileName;
    std::function<QByteArray(ReminderStoreTest &)> bytes;
    const char *outcome; // "loaded", "isolated" or "left"
};

// The dividing line is mostly whether the file decrypts. Text that decrypts but isn't a valid
// reminder for its file name is set aside, while a box this vault's key can't open stays where it
// is. The 10 MB file is set aside although it is no box at all.
TEST_F(ReminderStoreTest, HostileFilesAreIsolatedOrLeftAndGoodOnesLoad) {
    wait(store().init(vault, true, remindersFollowCurrent));
    for (const char *id : {"good-1", "good-2", "good-3"})
        wait(store().create(reminder(id, QStringLiteral("Title ") + id)));

    QTemporaryDir otherDir;
    const QString other = otherDir.filePath("other");
    QDir().mkpath(other);
    writeBytes(QDir(other).filePath("mk.json"),
               R"({"salt":"b3RoZXJzYWx0b3RoZXJzYQ==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
    // A second vault with its own key parameters and password, so that what it seals can't be
    // opened with the first vault's key. The first repo is made current again afterwards, because
    // the store under test looks up the current one.
    auto otherRepo = makeRepo({QStringLiteral("other")});
    wait(otherRepo->init(other));
    EncryptedRepo::setCurrent(repo.get());

    // Half of a genuine box, used for the first row, has to fail decryption and not parsing. The
    // lambdas capture this by reference, so it must outlive the loop that writes the files.
    const QByteArray goodBox = readBytes(store().fileFor("good-1"));
    std::vector<HostileFile> files = {
        {"truncated box", "cut.json.enc", [&](ReminderStoreTest &) { return goodBox.left(goodBox.size() / 2); },
         "left"},
        {"a JSON array", "array.json.enc", [&](ReminderStoreTest &t) { return t.sealed(*repo, "[1,2,3]"); },
         "isolated"},
        {"another vault's key", "foreign.json.enc",
         [&](ReminderStoreTest &t) { return t.sealed(*otherRepo, plainJson(reminder("foreign", "x"))); }, "left"},
        {"id ../x", "evil.json.enc",
         [&](ReminderStoreTest &t) { return t.sealed(*repo, plainJson(reminder("../x", "x"))); }, "isolated"},
        {"id differs from the name", "named-b.json.enc",
         [&](ReminderStoreTest &t) { return t.sealed(*repo, plainJson(reminder("named-a", "x"))); }, "isolated"},
        {"10 MB", "huge.json.enc", [&](ReminderStoreTest &) { return QByteArray(10 * 1024 * 1024, 'a'); },
         "isolated"},
        {"missing required key", "nokey.json.enc",
         [&](ReminderStoreTest &t) { return t.sealed(*repo, R"({"id":"nokey","start_at":1})"); }, "isolated"},
        {"plain file in a sealed store", "plain.json", [&](ReminderStoreTest &) { return plainJson(reminder("plain", "x")); },
         "ignored"},
        {"temporary file", "tmp1.json.enc.tmp", [&](ReminderStoreTest &t) { return t.sealed(*repo, plainJson(reminder("tmp1", "x"))); },
         "ignored"},
    };
    for (HostileFile &f : files)
        writeBytes(QDir(remindersDir()).filePath(f.fileName), f.bytes(*this));
    // A perfectly valid reminder whose id matches its name, but inside corrupted/. It must not
    // turn up among the loaded ids, which shows that a load doesn't pick up files set aside
    // earlier.
    writeBytes(QDir(remindersDir()).filePath("corrupted/old.json.enc"), sealed(*repo, plainJson(reminder("old", "x"))));

    const std::string before = outsideReminders();
    LogCapture log;
    wait(store().loadAll());
    EXPECT_EQ(outsideReminders(), before);
    QStringList ids;
    for (const StandaloneReminder &r : store().listAll())
        ids << r.id;
    // Exactly the three good reminders, in this order. Any planted file that got loaded would add
    // a fourth id.
    EXPECT_EQ(ids, (QStringList{"good-1", "good-2", "good-3"}));
    for (const HostileFile &f : files) {
        SCOPED_TRACE(f.name);
        const bool inPlace = QFileInfo::exists(QDir(remindersDir()).filePath(f.fileName));
        const bool aside = QFileInfo::exists(QDir(remindersDir()).filePath("corrupted/" + f.fileName));
        const std::string outcome = f.outcome;
        EXPECT_EQ(inPlace, outcome == "left" || outcome == "ignored");
        EXPECT_EQ(aside, outcome == "isolated");
    }
    // The five isolated are array, evil, named-b, huge and nokey; the two left in place are cut
    // and foreign. The plain file and the .tmp file count in neither number, which is what tells
    // "ignored" from "left".
    EXPECT_TRUE(log.any("[ReminderStore] Loaded 3 reminders, 5 corrupted files isolated, 2 undecryptable left in place"))
        << log.lines().join("\n").toStdString();

    // Loading again reads the same and moves nothing more.
    const QStringList afterFirst = filesUnder(remindersDir());
    wait(store().loadAll());
    EXPECT_EQ(filesUnder(remindersDir()), afterFirst);
    EXPECT_EQ(store().count(), 3);
    EXPECT_EQ(outsideReminders(), before);
}

// The id becomes the file name, so one that could leave the folder or confuse the suffix is
// refused. The three calls answer differently: create throws FormatError, fileFor returns an empty
// string, and deleteReminder does nothing without throwing.
TEST_F(ReminderStoreTest, UnsafeIdsAreRefusedAndNothingIsWrittenOutside) {
    wait(store().init(vault, true, remindersFollowCurrent));
    const std::string before = folderDump(vault);
    for (const QString &id : {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral(""), QStringLiteral(".."),
                              QStringLiteral("a\\b"), QStringLiteral("x.json")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_THROW(wait(store().create(reminder(id, "t"))), FormatError);
        EXPECT_EQ(store().fileFor(id), QString());
        EXPECT_NO_THROW(wait(store().deleteReminder(id)));
    }
    EXPECT_EQ(folderDump(vault), before);
    EXPECT_EQ(store().count(), 0);
}

// Locked comes in two forms, a current repo that was never unlocked and no current repo at all,
// and both must give the same error and leave the file bytes alone.
TEST_F(ReminderStoreTest, WhileLockedWritesFailWithTheStateErrorAndNothingIsLost) {
    wait(store().init(vault, true, remindersFollowCurrent));
    const StandaloneReminder r = reminder("kept", "Original title");
    wait(store().create(r));
    const QByteArray onDisk = readBytes(store().fileFor(r.id));

    auto locked = makeRepo({}); // a store whose vault was never unlocked
    // The cast gives both list elements the same type; with a bare nullptr the element type of the
    // braced list could not be deduced.
    for (EncryptedRepo *current : {locked.get(), static_cast<EncryptedRepo *>(nullptr)}) {
        SCOPED_TRACE(current ? "locked store" : "no store");
        // Each round starts unlocked and reloads, because the load at the end of the previous
        // round emptied the list in memory.
        EncryptedRepo::setCurrent(repo.get());
        wait(store().loadAll());
        ASSERT_EQ(store().count(), 1);
        EncryptedRepo::setCurrent(current);
        StandaloneReminder changed = r;
        changed.title = "Changed title";
        try {
            wait(store().update(changed));
            FAIL() << "a write while locked";
        } catch (const StateError &e) {
            EXPECT_EQ(e.message(), "Vault not unlocked");
        }
        EXPECT_THROW(wait(store().create(reminder("fresh", "t"))), StateError);
        // The failed update must not have rewritten the file, and the refused create must not have
        // left a new or half-written one next to it.
        EXPECT_EQ(readBytes(store().fileFor(r.id)), onDisk);
        EXPECT_EQ(filesUnder(remindersDir()), QStringList{"kept.json.enc"});
        // Loading while locked leaves every file where it is.
        wait(store().loadAll());
        EXPECT_EQ(store().count(), 0);
        EXPECT_EQ(filesUnder(remindersDir()), QStringList{"kept.json.enc"});
    }
    EncryptedRepo::setCurrent(repo.get());
    // After unlocking again the original reminder is back unchanged, so the empty list seen while
    // locked was a matter of memory and not of lost files.
    wait(store().loadAll());
    EXPECT_EQ(store().get(r.id), r);
}

TEST_F(ReminderStoreTest, NoTitleOrDescriptionInClearInAnyFileOrLogLine) {
    LogCapture log;
    wait(store().init(vault, true, remindersFollowCurrent));
    const QString title = QStringLiteral("Zebra-Secret-Title-4711");
    StandaloneReminder r = reminder("s1", title);
    wait(store().create(r));
    r.title = title + "-changed";
    wait(store().update(r));
    // A write that fails after its temporary file was made leaves none behind.
    QDir().mkpath(QDir(remindersDir()).filePath("s2.json.enc"));
    // A folder now sits where s2.json.enc should go, so the write can't put its file in place and
    // fails late, when the temporary file already exists.
    EXPECT_THROW(wait(store().create(reminder("s2", title))), IoError);
    for (const QString &name : QDir(remindersDir()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.endsWith(QLatin1String(".tmp"))) << "left behind: " << name.toStdString();
    wait(store().loadAll());
    // Searches for the shared start of both titles, so the original, the changed one and the
    // description built from the title are all caught, in any file of the vault.
    for (const auto &[file, bytes] : folderBytes(vault)) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_FALSE(bytes.contains("Zebra-Secret")) << "in clear in " << file.toStdString();
    }
    EXPECT_FALSE(log.any("Zebra-Secret")) << log.lines().join("\n").toStdString();
    // Shows that the capture was really receiving the store's messages; without this, the check
    // above would also pass on an empty log.
    EXPECT_TRUE(log.any("[ReminderStore] Created reminder: s1"));
}

// Under a umask that lets others read, each reminder file (a reminder, a changed one, the
// history, the delivery receipts, a damaged file set aside) and each folder made for them is
// for the owner alone.
TEST_F(ReminderStoreTest, ReminderFilesAndFoldersAreOwnerOnly) {
    // With umask 022 a file made with default permissions would be readable by group and others,
    // so the checks pass only if the code narrows the permissions itself. The umask belongs to the
    // whole process and is put back before the checks.
    const mode_t previous = ::umask(022);
    wait(ReminderHistoryService::instance().init(vault, true, remindersFollowCurrent));
    wait(DeliveryReceiptStore::instance().init(vault, true, remindersFollowCurrent));
    wait(store().init(vault, true, remindersFollowCurrent));
    StandaloneReminder r = reminder("owned", "Dentist");
    wait(store().create(r));
    r.title = QStringLiteral("Dentist at nine");
    wait(store().update(r));
    wait(ReminderHistoryService::instance().record(QStringLiteral("dismissed"), QStringLiteral("n1"), 1, r.title));
    wait(DeliveryReceiptStore::instance().record(DeliveryKey{r.id, r.startAtMs, 0}));
    // A JSON array decrypts but is no reminder, so the next load moves it and has to create the
    // corrupted/ folder whose permissions are checked.
    writeBytes(QDir(remindersDir()).filePath("damaged.json.enc"), sealed(*repo, "[1, 2]"));
    wait(store().loadAll());
    ::umask(previous);
    // The fixture's TearDown closes only the reminder store, so the other two singletons are
    // closed here.
    ReminderHistoryService::instance().dispose();
    DeliveryReceiptStore::instance().dispose();

    const QStringList written{QStringLiteral(".delivery_receipts.json"), QStringLiteral(".reminder_history.json"),
                              QStringLiteral("reminders/owned.json.enc")};
    for (const QString &file : written)
        EXPECT_TRUE(QFileInfo(path(file)).isFile()) << file.toStdString();
    EXPECT_TRUE(QFileInfo(path("reminders/corrupted")).isDir());
    // The damaged file was made by the test: only what the store made of it is looked at.
    QStringList open = test::openToOthersUnder(remindersDir());
    // Each entry is a path followed by a space and more text. Including the space in the prefix
    // exempts this one file and not others whose names merely begin the same way.
    open.removeIf([](const QString &entry) { return entry.startsWith(QLatin1String("corrupted/damaged.json.enc ")); });
    EXPECT_EQ(open.join(", ").toStdString(), "");
    // Qt reports the owner's rights both as Owner and as User flags, so both are masked out.
    // Whatever remains, such as a group read bit or an execute bit, fails the check.
    for (const QString &file : written)
        EXPECT_EQ(QFileInfo(path(file)).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                  QFile::Permissions())
            << file.toStdString();
}

// A note's reminder time is the earliest of its own time and its linked active reminders. With the
// note at 10 h and links at 9 h and 11 h it is 9 h; the completed link at 8 h doesn't count.
TEST_F(ReminderStoreTest, NoteQueriesCombineOwnTimeAndLinkedActiveReminders) {
    wait(store().init(vault, true, remindersFollowCurrent));
    StandaloneReminder linked = reminder("l1", "t", 9 * 3600'000);
    linked.linkedNoteId = "note";
    StandaloneReminder later = reminder("l2", "t", 11 * 3600'000);
    later.linkedNoteId = "note";
    StandaloneReminder done = reminder("l3", "t", 8 * 3600'000);
    done.linkedNoteId = "note";
    done.status = ReminderStatus::completed;
    // The later reminder is stored first, so the 9 h one can only be found by comparing times, not
    // by order of creation.
    wait(store().create(later));
    wait(store().create(linked));
    wait(store().create(done));
    wait(store().create(reminder("free", "t", 1)));
    EXPECT_EQ(noteReminderAtMs("note", 10 * 3600'000), 9 * 3600'000);
    EXPECT_EQ(noteLinkedActiveReminders("note").size(), 2);
    EXPECT_EQ(noteLinkedActiveReminder("note")->id, "l1");
    // The exception names the 9 h occurrence as dismissed, while the reminder's status stays
    // active. Its time drops out, giving 10 h with the note's own time and 11 h without one, yet
    // it still counts in activeCount along with l2 and free.
    linked.exceptions = {OccurrenceException{linked.startAtMs, "dismissed", 5, {}, {}}};
    wait(store().update(linked));
    EXPECT_EQ(noteReminderAtMs("note", 10 * 3600'000), 10 * 3600'000);
    EXPECT_EQ(noteReminderAtMs("note", std::nullopt), 11 * 3600'000);
    EXPECT_TRUE(noteLinkedActiveReminders("").isEmpty());
    EXPECT_FALSE(noteHasReminder("other", std::nullopt));
    EXPECT_EQ(store().listByLinkedNote("note").size(), 3);
    EXPECT_EQ(store().activeCount(), 3);
}

TEST_F(ReminderStoreTest, BatchUpdateMetaEditsOnceAndRefusesWhileLocked) {
    const IndexRecord a = wait(repo->notes().create("note", {}, "A"));
    const IndexRecord b = wait(repo->notes().create("note", {}, "B"));
    QStringList told;
    // Connected after the two notes were created, so the list holds only what the batch edits
    // announce.
    QObject::connect(repo.get(), &EncryptedRepo::indexMetaWritten, [&](const QString &id) { told << id; });
    const qint64 writesBefore = repo->index().indexWritesDone();
    QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
    edits.insert(a.id, [](IndexRecord &r) { r.remindAt = 1000; });
    edits.insert(b.id, [](IndexRecord &r) { r.remindFiredMs = 2000; });
    // An id that isn't in the index is skipped without an error: it adds no signal and doesn't
    // stop the other two edits.
    edits.insert("missing", [](IndexRecord &r) { r.remindAt = 1; });
    wait(repo->batchUpdateMeta(edits));
    // Both edits go out in a single index write, which is the point of the batch call.
    EXPECT_EQ(repo->index().indexWritesDone(), writesBefore + 1);
    EXPECT_EQ(wait(repo->index().getRecord(a.id)).remindAt, std::optional<qint64>(1000));
    EXPECT_EQ(wait(repo->index().getRecord(b.id)).remindFiredMs, std::optional<qint64>(2000));
    told.sort();
    QStringList expected{a.id, b.id};
    expected.sort();
    EXPECT_EQ(told, expected);

    told.clear();
    const qint64 stamped = wait(repo->index().getRecord(a.id)).updated;
    QMap<QString, EncryptedRepo::IndexRecordEdit> keep;
    keep.insert(a.id, [](IndexRecord &r) { r.remindAt.reset(); });
    // With the second argument true the edit is stored, but the record keeps its updated time and
    // no signal is sent.
    wait(repo->batchUpdateMeta(keep, true));
    EXPECT_EQ(wait(repo->index().getRecord(a.id)).updated, stamped);
    EXPECT_EQ(wait(repo->index().getRecord(a.id)).remindAt, std::nullopt);
    EXPECT_TRUE(told.isEmpty());

    auto locked = makeRepo({});
    try {
        wait(locked->batchUpdateMeta(edits));
        FAIL() << "an edit while locked";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "Vault not unlocked: modifications prohibited");
    }
    EXPECT_THROW(wait(locked->encryptWithMk("x")), StateError);
    // Without a usable key, encrypting throws but decrypting returns nullopt, even for a proper
    // box. An unlocked repo gives the same nullopt for a box it can't parse, so callers can't tell
    // the two cases apart by the result.
    EXPECT_EQ(wait(locked->decryptWithMk(wait(repo->encryptWithMk("x")))), std::nullopt);
    EXPECT_EQ(wait(repo->decryptWithMk("{\"nonce\":\"x\"}")), std::nullopt);
}
