// One device's sync killed with SIGKILL at random moments, fifty times, while notes change on
// both devices of a vault that syncs through a real Apache with mod_dav. The killed device is
// this test executable started again as a child process: it opens the vault's store, sets
// sync up like the app and then edits or creates one of its own notes and runs a round, over
// and over, until it is killed. After every kill each note of its vault still opens; after
// the last, a round on each device brings both to the same notes, none lost and none twice.
//
// The child notes each edit it finished (written and its index record saved) in a journal,
// so the test knows what the killed device must still hold.
#include "core/keychain/keychain.h"
#include "core/settings/app_settings.h"
#include "core/sync/sync_binding.h"
#include "core/sync/sync_conflicts.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_status.h"
#include "core/sync/vault_sync_service.h"
#include "services/notes/note_sync_merge.h"
#include "services/vault/encrypted_repo.h"
#include "support/apache_dav_server.h"
#include "support/qcoro_wait.h"
#include "utils/atomic_file.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <random>

namespace zd::test::sync_kill_test {
namespace {

using namespace std::chrono_literals;

// Set in the child's environment to its work folder; the child test runs only then.
constexpr char kChildEnv[] = "ZD_SYNC_KILL_CHILD";
constexpr int kKills = 50;
const QString kPassword = QStringLiteral("vault words");

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeFileAtomic(path, bytes);
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::unique_ptr<EncryptedRepo> makeStore() {
    PasswordPrompt ask = [](QString) -> QCoro::Task<std::optional<QString>> { co_return kPassword; };
    AtomicWriter writer = [](QString p, QString text) -> QCoro::Task<void> {
        writeFileAtomic(p, text.toUtf8());
        co_return;
    };
    return std::make_unique<EncryptedRepo>(ask, writer, false);
}

void enableSync(const QString &vault) {
    sync::VaultSyncConfig config;
    config.enabled = true;
    test::wait(config.save(vault));
    writeFile(vault + QStringLiteral("/.sync/active_vault_id"), "v1");
}

// A note's whole text is one paragraph "<title> v<n>".
Json withText(Json doc, const QString &text) {
    doc["doc"]["root"] = Json::array({"t"});
    doc["doc"]["blocks"] = Json::object();
    doc["doc"]["blocks"]["t"] = {
        {"id", "t"}, {"type", "paragraph"}, {"content", {{"text", toStd(text)}, {"spans", Json::array()}}}};
    return doc;
}

QString textOf(const Json &doc) {
    if (!doc.is_object() || !doc.contains("doc") || !doc["doc"].is_object())
        return {};
    const Json &d = doc["doc"];
    if (!d.contains("root") || !d["root"].is_array() || !d.contains("blocks") || !d["blocks"].is_object())
        return {};
    QStringList parts;
    for (const Json &id : d["root"]) {
        if (!id.is_string() || !d["blocks"].contains(id.get<std::string>()))
            return {};
        const Json &block = d["blocks"][id.get<std::string>()];
        parts << QString::fromStdString(block.value("content", Json::object()).value("text", std::string()));
    }
    return parts.join(QLatin1Char('\n'));
}

int versionIn(const QString &text) {
    static const QRegularExpression re(QStringLiteral(" v(\\d+)$"));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// One device's side of sync, wired like the home page wires the open vault.
struct Device {
    QString vault;
    std::unique_ptr<EncryptedRepo> store;
    sync::SyncStatusService status;
    std::unique_ptr<sync::SyncController> controller;
    QStringList errors;
    std::function<std::optional<QString>(const QString &)> readPreference;
    std::function<void(const QString &, const QString &)> writePreference;

    void connect(const QString &url, const QString &user, const QString &password) {
        AppSettings settings;
        settings.syncProvider = QStringLiteral("webdav");
        settings.webdavUrl = url;
        settings.webdavUser = user;
        sync::SyncControllerConfig c;
        c.getSettings = [settings] { return settings; };
        c.getVaultDir = [this]() -> std::optional<QString> { return vault; };
        c.getVaultKey = [this]() -> std::optional<crypto::SecretKey> { return store->tagFileKey(); };
        const auto repo = [this] { return store.get(); };
        c.vaultMeta = vaultMetaSourcesFor(repo);
        c.onBlockLevelMerge = noteBlockMergeCallback(repo);
        c.mergeTagFiles = true;
        c.apply.onAfterDownloadRestore = afterDownloadRestoreCallback(repo);
        c.apply.onExternalNoteSwap = [](QString, std::optional<QByteArray>) -> QCoro::Task<void> { co_return; };
        c.onSyncError = [this](const QString &line) { errors << line; };
        c.readPreference = readPreference;
        c.writePreference = writePreference;
        c.readPassword = [password](QString) -> QCoro::Task<std::optional<QString>> { co_return password; };
        c.status = &status;
        controller = std::make_unique<sync::SyncController>(std::move(c));
        test::wait(controller->configureSyncForCurrentVault(), 60s);
    }
    void open() {
        store = makeStore();
        test::wait(store->init(vault), 30s);
    }
    void close() {
        if (controller)
            controller->dispose();
        controller.reset();
        store.reset();
    }
};

// Creates a note titled `title` whose text is "<title> v1"; its record is saved on return.
QString createNote(EncryptedRepo &store, const QString &title) {
    const IndexRecord made = test::wait(store.notes().create(QStringLiteral("note"), {}, title));
    std::optional<Json> doc = test::wait(store.notes().readPrimaryJson(made.id));
    if (!doc)
        throw StateError(QStringLiteral("a new note does not open"));
    test::wait(store.notes().writePrimaryJson(made.id, SharedJson(withText(*doc, title + QStringLiteral(" v1")))));
    test::wait(store.index().settleIndexSaves());
    return made.id;
}

// Raises the version in a note's text by one; the new version.
int editNote(EncryptedRepo &store, const QString &id, const QString &title) {
    std::optional<Json> doc = test::wait(store.notes().readPrimaryJson(id));
    if (!doc)
        throw StateError(QStringLiteral("note %1 does not open").arg(title));
    const int next = versionIn(textOf(*doc)) + 1;
    test::wait(store.notes().writePrimaryJson(id, SharedJson(withText(*doc, title + QStringLiteral(" v%1").arg(next)))));
    test::wait(store.index().settleIndexSaves());
    return next;
}

// What a device's vault holds: each listed note by title with its text, and what is wrong.
struct Notes {
    std::map<QString, QString> textByTitle;
    QStringList problems;
    int unlistedFiles = 0;
};

Notes notesOf(EncryptedRepo &store, const QString &vault) {
    Notes out;
    const QList<IndexRecord> records = test::wait(store.list(), 30s);
    QSet<QString> ids;
    for (const IndexRecord &r : records) {
        ids.insert(r.id);
        const std::optional<Json> doc = test::wait(store.notes().readPrimaryJson(r.id), 30s);
        if (!doc || !doc->is_object() || !doc->contains("doc")) {
            out.problems << QStringLiteral("%1 (%2) does not open").arg(r.title, r.id);
            continue;
        }
        if (out.textByTitle.count(r.title))
            out.problems << QStringLiteral("%1 is listed twice").arg(r.title);
        out.textByTitle[r.title] = textOf(*doc);
    }
    // A note file without a record is what a kill between a new note's file and its record
    // leaves; the note was never listed, so nothing the user saw is missing.
    for (const QFileInfo &f : QDir(vault + QStringLiteral("/notes")).entryInfoList({QStringLiteral("*.json.enc")}, QDir::Files))
        if (!ids.contains(f.fileName().chopped(9)))
            ++out.unlistedFiles;
    return out;
}

// ---- the child ----

// Runs in the child process only: sync rounds of the vault its work folder names, with one
// edit or new note of its own before each, until killed; "finish" runs rounds without edits
// until one ends well, then exits.
TEST(SyncKillChild, RunsRoundsUntilKilled) {
    const QString work = qEnvironmentVariable(kChildEnv);
    if (work.isEmpty())
        GTEST_SKIP() << "started by SyncKill.EveryNoteSurvivesFiftyKills only";
    setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
    const Json setup = *parseJson(readFile(work + QStringLiteral("/setup.json")));
    const bool finish = setup.value("mode", std::string()) == "finish";
    std::mt19937 rng(setup.value("seed", 1u));
    const QString prefsFile = work + QStringLiteral("/prefs.json");

    Device a;
    a.vault = QString::fromStdString(setup["vault"].get<std::string>());
    a.readPreference = [prefsFile](const QString &key) -> std::optional<QString> {
        const std::optional<Json> prefs = parseJson(readFile(prefsFile));
        if (!prefs || !prefs->is_object() || !prefs->contains(toStd(key)))
            return std::nullopt;
        return QString::fromStdString((*prefs)[toStd(key)].get<std::string>());
    };
    a.writePreference = [prefsFile](const QString &key, const QString &value) {
        Json prefs = parseJson(readFile(prefsFile)).value_or(Json::object());
        prefs[toStd(key)] = toStd(value);
        writeFile(prefsFile, dumpJson(prefs));
    };
    a.open();
    const int journal = ::open(QFile::encodeName(work + QStringLiteral("/journal")).constData(),
                               O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(journal, 0);
    auto note = [journal](const QString &title, int version) {
        const QByteArray line = title.toUtf8() + ' ' + QByteArray::number(version) + '\n';
        ASSERT_EQ(::write(journal, line.constData(), size_t(line.size())), line.size());
        ::fsync(journal);
    };
    // One edit or new note of its own: the first before sync is set up, then one per round.
    auto change = [&] {
        QList<IndexRecord> mine;
        int highest = 0;
        for (const IndexRecord &r : test::wait(a.store->list()))
            if (r.title.startsWith(QStringLiteral("A-"))) {
                mine.append(r);
                highest = std::max(highest, r.title.mid(2).toInt());
            }
        if (mine.isEmpty() || rng() % 4 == 0) {
            const QString title = QStringLiteral("A-%1").arg(highest + 1);
            createNote(*a.store, title);
            note(title, 1);
        } else {
            const IndexRecord &r = mine[int(rng() % unsigned(mine.size()))];
            note(r.title, editNote(*a.store, r.id, r.title));
        }
    };
    if (!finish)
        change();
    a.connect(QString::fromStdString(setup["url"].get<std::string>()),
              QString::fromStdString(setup["user"].get<std::string>()),
              QString::fromStdString(setup["password"].get<std::string>()));
    ASSERT_NE(a.controller->service(), nullptr) << a.errors.join('\n').toStdString();

    for (int pass = 0; finish ? pass < 20 : true; ++pass) {
        if (!finish && pass > 0)
            change();
        const sync::SyncCycleOutcome outcome = test::wait(a.controller->runSyncCycle(), 60s);
        // A round that ended well, with or without conflict copies waiting for the user.
        if (finish && (outcome == sync::SyncCycleOutcome::ok || outcome == sync::SyncCycleOutcome::conflict)) {
            QHash<QString, QString> owner; // note file -> "A" or "B", whose device edits it
            for (const IndexRecord &r : a.store->index().items())
                owner.insert(QStringLiteral("notes/") + r.id + QStringLiteral(".json.enc"), r.title.left(1));
            std::map<QString, int> reasons;
            for (const sync::ConflictRecord &r : a.controller->service()->loadConflicts())
                ++reasons[owner.value(r.originalPath, QStringLiteral("?")) + QStringLiteral("'s note, ") +
                          r.mergeDeclineReason.value_or(QStringLiteral("-"))];
            for (const auto &[reason, count] : reasons)
                std::printf("conflict copies kept (%s): %d\n", qPrintable(reason), count);
            break;
        }
        if (finish && pass == 19) {
            QStringList conflicts;
            for (const sync::ConflictRecord &r : a.controller->service()->loadConflicts())
                conflicts << r.originalPath + QStringLiteral(" -> ") + r.conflictPath + QStringLiteral(" ") +
                                 r.mergeDeclineReason.value_or(QString());
            FAIL() << "no round ended well: outcome " << int(outcome) << "\n"
                   << a.errors.join('\n').toStdString() << "\nconflicts:\n" << conflicts.join('\n').toStdString();
        }
    }
    ::close(journal);
    a.close();
}

// ---- the test ----

class SyncKill : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        QString error;
        ASSERT_TRUE(m_server.start(&error)) << "cannot start Apache with mod_dav: " << error.toStdString();
        m_keychain = std::make_shared<MemoryKeychainBackend>();
        setKeychainBackendForTesting(m_keychain);
        QDir().mkpath(work());
        QDir().mkpath(m_tmp.filePath(QStringLiteral("childtmp")));
    }
    void TearDown() override {
        b.close();
        setKeychainBackendForTesting(nullptr);
    }
    QString work() const { return m_tmp.filePath(QStringLiteral("child")); }
    QString vaultA() const { return m_tmp.filePath(QStringLiteral("A")); }

    // Starts the child on vault A; with `finish` it runs until it ends by itself.
    std::unique_ptr<QProcess> startChild(bool finish, unsigned seed) {
        Json setup = {{"vault", toStd(vaultA())},
                      {"url", toStd(m_server.davUrl())},
                      {"user", toStd(m_server.user())},
                      {"password", toStd(m_server.password())},
                      {"mode", finish ? "finish" : "run"},
                      {"seed", seed}};
        writeFile(work() + QStringLiteral("/setup.json"), dumpJson(setup));
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildEnv), work());
        // A killed child leaves its private home behind: inside this test's folder.
        env.insert(QStringLiteral("TMPDIR"), m_tmp.filePath(QStringLiteral("childtmp")));
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::MergedChannels);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=SyncKillChild.RunsRoundsUntilKilled")});
        EXPECT_TRUE(child->waitForStarted(10000));
        return child;
    }
    // Runs the child to its own end; false (with its output added to the failure) unless it passed.
    bool runChildToEnd(unsigned seed) {
        auto child = startChild(true, seed);
        QElapsedTimer t;
        t.start();
        while (child->state() != QProcess::NotRunning && t.elapsed() < 120000)
            test::wait(QCoro::sleepFor(20ms));
        const bool passed = child->state() == QProcess::NotRunning && child->exitStatus() == QProcess::NormalExit &&
                            child->exitCode() == 0;
        if (passed)
            for (const QByteArray &line : child->readAll().split('\n'))
                if (line.startsWith("conflict copies kept"))
                    std::fprintf(stderr, "A: %s\n", line.constData());
        if (!passed) {
            child->kill();
            child->waitForFinished(5000);
            ADD_FAILURE() << "the finishing child failed:\n" << child->readAll().toStdString();
        }
        return passed;
    }
    // The last version the journal holds for each note the child finished writing.
    std::map<QString, int> journal() const {
        std::map<QString, int> out;
        for (const QByteArray &line : readFile(work() + QStringLiteral("/journal")).split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 2)
                out[QString::fromUtf8(parts[0])] = std::max(out[QString::fromUtf8(parts[0])], parts[1].toInt());
        }
        return out;
    }
    Notes notesOfA() {
        Device a;
        a.vault = vaultA();
        a.open();
        Notes n = notesOf(*a.store, a.vault);
        a.close();
        return n;
    }

    // The texts of the conflict copies a vault holds of the note titled `title`.
    QStringList copiesOf(const QString &title, const QString &vault) {
        QStringList out;
        EncryptedRepo *store = vault == b.vault ? b.store.get() : nullptr;
        Device a;
        if (!store) {
            a.vault = vaultA();
            a.open();
            store = a.store.get();
        }
        for (const IndexRecord &r : store->index().items()) {
            if (r.title != title)
                continue;
            for (const QFileInfo &f : QDir(vault + QStringLiteral("/conflicts"))
                                          .entryInfoList({QStringLiteral("notes_") + r.id + QStringLiteral("*")}, QDir::Files)) {
                const std::optional<Json> doc = test::wait(store->notes().decryptPrimaryJsonFile(r.id, f.filePath()));
                out << f.fileName() + QStringLiteral(": ") + (doc ? textOf(*doc) : QStringLiteral("<unreadable>"));
            }
        }
        a.close();
        return out;
    }

    QTemporaryDir m_tmp;
    test::ApacheDavServer m_server;
    std::shared_ptr<MemoryKeychainBackend> m_keychain;
    Device b;
    QHash<QString, QString> m_prefsB;
};

TEST_F(SyncKill, EveryNoteSurvivesFiftyKills) {
    const unsigned seed = qEnvironmentVariableIsSet("ZD_SYNC_KILL_SEED")
                              ? qEnvironmentVariable("ZD_SYNC_KILL_SEED").toUInt()
                              : 20261220u;
    std::fprintf(stderr, "sync kill seed %u\n", seed);
    std::mt19937 rng(seed);

    // Vault A with three notes of each device; the child sets its sync up.
    QDir().mkpath(vaultA());
    writeFile(vaultA() + QStringLiteral("/mk.json"),
              R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
    std::map<QString, int> versionsB; // what B wrote to its own notes
    {
        Device a;
        a.vault = vaultA();
        a.open();
        for (const char *title : {"A-1", "A-2", "A-3", "B-1", "B-2", "B-3"}) {
            createNote(*a.store, QString::fromLatin1(title));
            if (title[0] == 'B')
                versionsB[QString::fromLatin1(title)] = 1;
        }
        a.close();
    }
    enableSync(vaultA());
    ASSERT_TRUE(runChildToEnd(rng()));

    // Device B: a copy of the vault folder without its sync state, joining through the server.
    b.vault = m_tmp.filePath(QStringLiteral("B"));
    QDirIterator it(vaultA(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QString rel = QDir(vaultA()).relativeFilePath(p);
        if (!rel.startsWith(QStringLiteral(".sync/")))
            writeFile(b.vault + QLatin1Char('/') + rel, readFile(p));
    }
    enableSync(b.vault);
    b.readPreference = [this](const QString &key) -> std::optional<QString> {
        return m_prefsB.contains(key) ? std::optional<QString>(m_prefsB.value(key)) : std::nullopt;
    };
    b.writePreference = [this](const QString &key, const QString &value) { m_prefsB.insert(key, value); };
    b.open();
    b.connect(m_server.davUrl(), m_server.user(), m_server.password());
    ASSERT_NE(b.controller->service(), nullptr) << b.errors.join('\n').toStdString();
    EXPECT_EQ(test::wait(b.controller->runSyncCycle(), 60s), sync::SyncCycleOutcome::ok)
        << b.errors.join('\n').toStdString();

    QElapsedTimer total;
    total.start();
    std::uniform_int_distribution<int> delay(40, 2400);
    int endedBeforeTheKill = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE(kill);
        auto child = startChild(false, rng());
        const int ms = delay(rng);
        QElapsedTimer t;
        t.start();
        while (child->state() != QProcess::NotRunning && t.elapsed() < ms)
            test::wait(QCoro::sleepFor(5ms));
        if (child->state() == QProcess::NotRunning) {
            ++endedBeforeTheKill;
            ADD_FAILURE() << "the child ended by itself:\n" << child->readAll().toStdString();
        } else {
            ::kill(pid_t(child->processId()), SIGKILL);
            ASSERT_TRUE(child->waitForFinished(10000));
        }

        // Every note of the killed device opens, each listed once.
        const Notes a = notesOfA();
        ASSERT_TRUE(a.problems.isEmpty()) << "after kill " << kill << " at " << ms << " ms:\n"
                                          << a.problems.join('\n').toStdString();
        for (const auto &[title, version] : journal())
            ASSERT_TRUE(a.textByTitle.count(title)) << title.toStdString() << " is lost after kill " << kill;

        // Meanwhile device B edits one of its notes, sometimes makes one, and syncs.
        if (kill % 10 == 9) {
            const QString title = QStringLiteral("B-%1").arg(versionsB.size() + 1);
            createNote(*b.store, title);
            versionsB[title] = 1;
        } else {
            auto pick = versionsB.begin();
            std::advance(pick, int(rng() % versionsB.size()));
            for (const IndexRecord &r : test::wait(b.store->list()))
                if (r.title == pick->first)
                    pick->second = editNote(*b.store, r.id, r.title);
        }
        (void)test::wait(b.controller->runSyncCycle(), 60s);
    }
    EXPECT_EQ(endedBeforeTheKill, 0);

    // After the last kill: rounds on both devices, until both agree. (Meanwhile B may have
    // been told of a merged upload refused while the killed device's last upload landed.)
    // A handful of rounds each, a second apart (Apache's weak version tags), at most.
    b.errors.clear();
    int settlingRounds = 0;
    Notes a, onB;
    for (; settlingRounds < 4; ++settlingRounds) {
        ASSERT_TRUE(runChildToEnd(rng()));
        test::wait(QCoro::sleepFor(1100ms));
        EXPECT_NE(test::wait(b.controller->runSyncCycle(), 60s), sync::SyncCycleOutcome::failed)
            << b.errors.join('\n').toStdString();
        test::wait(QCoro::sleepFor(1100ms));
        a = notesOfA();
        onB = notesOf(*b.store, b.vault);
        if (a.textByTitle == onB.textByTitle)
            break;
    }
    std::fprintf(stderr, "%d kills and %d settling rounds on each device took %lld ms\n", kKills,
                 settlingRounds + 1, qint64(total.elapsed()));
    const int copiesOnA = int(QDir(vaultA() + QStringLiteral("/conflicts")).entryList(QDir::Files).size());
    const int copiesOnB = int(QDir(b.vault + QStringLiteral("/conflicts")).entryList(QDir::Files).size());
    std::fprintf(stderr,
                 "%zu notes; note files of new notes killed before their record: %d on A, %d on B; "
                 "conflict copies: %d on A, %d on B\n",
                 a.textByTitle.size(), a.unlistedFiles, onB.unlistedFiles, copiesOnA, copiesOnB);
    // No note is edited on both devices: a killed round's own upload or download that the next
    // round meets is never a conflict.
    EXPECT_EQ(copiesOnA, 0);
    EXPECT_EQ(copiesOnB, 0);
    EXPECT_LE(a.unlistedFiles, kKills);
    EXPECT_TRUE(a.problems.isEmpty()) << a.problems.join('\n').toStdString();
    EXPECT_TRUE(onB.problems.isEmpty()) << onB.problems.join('\n').toStdString();
    EXPECT_EQ(a.textByTitle, onB.textByTitle);
    // Nothing written is lost: the killed device's notes hold at least what it finished
    // writing (at most the edit it was killed in), B's exactly what B wrote, or else that
    // newest version sits in a recorded conflict copy on a device, the note holding an older
    // one. Those notes are counted and printed; with no note edited on both devices there
    // are none.
    const std::map<QString, int> finished = journal();
    EXPECT_GT(finished.size(), 6u) << "the child finished too few edits and notes";
    QStringList inCopies;
    auto newestCopy = [this](const QString &title) {
        int newest = 0;
        for (const QString &vault : {vaultA(), b.vault})
            for (const QString &copy : copiesOf(title, vault))
                newest = std::max(newest, versionIn(copy));
        return newest;
    };
    for (const auto &[title, version] : finished) {
        ASSERT_TRUE(a.textByTitle.count(title)) << title.toStdString() << " is lost";
        const int now = versionIn(a.textByTitle.at(title));
        EXPECT_LE(now, version + 1) << title.toStdString();
        if (now < version) {
            EXPECT_GE(newestCopy(title), version) << title.toStdString() << " v" << version << " is lost";
            inCopies << QStringLiteral("%1 v%2 (the note holds v%3)").arg(title).arg(version).arg(now);
        }
    }
    for (const auto &[title, version] : versionsB) {
        ASSERT_TRUE(a.textByTitle.count(title)) << title.toStdString() << " is lost";
        const int now = versionIn(a.textByTitle.at(title));
        EXPECT_LE(now, version) << title.toStdString();
        if (now < version) {
            EXPECT_EQ(newestCopy(title), version) << title.toStdString() << " v" << version << " is lost";
            inCopies << QStringLiteral("%1 v%2 (the note holds v%3)").arg(title).arg(version).arg(now);
        }
    }
    std::fprintf(stderr, "newest versions kept only in a conflict copy: %d%s%s\n", int(inCopies.size()),
                 inCopies.isEmpty() ? "" : ": ", qPrintable(inCopies.join(QStringLiteral(", "))));
    EXPECT_TRUE(inCopies.isEmpty()) << inCopies.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(b.errors.isEmpty()) << b.errors.join('\n').toStdString();
}

} // namespace
} // namespace zd::test::sync_kill_test
