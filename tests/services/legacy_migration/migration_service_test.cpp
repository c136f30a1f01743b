/*
 * Runs the conversion of legacy notes against an unlocked vault on disk and checks the notes,
 * reports, index and log it leaves behind. The fixture seeds legacy, converted and password-locked
 * notes, captures the Qt log and packs the open store into the MigrationVault handed to each call.
 * Interactive runs are judged by their returned results and saved report files, silent runs by
 * which notes were converted, the index writes and one summary line in the log. The service is a
 * single instance whose running flag is shared by both kinds of run, so a test must finish a run
 * it has started.
 */
#include "services/legacy_migration/migration_service.h"

#include "import/markdown_importer.h"
#include "models/note/note_meta.h"
#include "services/notes/note_service.h"
#include "services/notes/unlocked_vault_fixture.h"
#include "utils/errors.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;

namespace migration_service_test {

// A Qt message handler is a plain function and cannot capture the fixture, so the lines live in a
// static. It outlasts each test, which is why SetUp() clears it.
QStringList &logLines() {
    static QStringList lines;
    return lines;
}
// Keeps just the text, without type or category, and passes nothing on to the handler it replaced.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &m) { logLines().append(m); }

class MigrationTest : public UnlockedVaultTest {
protected:
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        logLines().clear();
        // Installed after the vault has been set up, so messages from opening it do not reach the
        // captured lines.
        previousHandler = qInstallMessageHandler(captureLog);
    }
    void TearDown() override {
        // Put back before the vault is torn down. The handler is global to the process and would
        // otherwise go on collecting messages from other tests.
        qInstallMessageHandler(previousHandler);
        UnlockedVaultTest::TearDown();
    }

    // A fresh bundle for each call, with plain pointers to the fixture's store and to the shared
    // importer and note service; it must not be used after the test. The password lookup reads
    // cachedPasswords when called, so entries added later are seen.
    MigrationVault migrationVault() {
        MigrationVault v;
        v.store = repo.get();
        v.documents = &MarkdownImporter::instance();
        v.cachedNotePassword = [this](const QString &id) -> std::optional<QString> {
            // A missing entry is nullopt and not an empty string, so "no password cached" stays
            // distinct from any value.
            return cachedPasswords.contains(id) ? std::optional<QString>(cachedPasswords.value(id)) : std::nullopt;
        };
        v.notes = &NoteService::instance();
        return v;
    }
    // Passing a text to create() is what yields a note in the old .md.enc form; migratedNote()
    // leaves the text out and gets one that already has its primary JSON.
    QString legacyNote(const QString &title, const QString &text, QStringList tags = {}) {
        return wait(repo->notes().create(QStringLiteral("note"), tags, title, text)).id;
    }
    QString migratedNote(const QString &title) { return wait(repo->notes().create(QStringLiteral("note"), {}, title)).id; }
    QString lockedLegacyNote(const QString &title) {
        const QString id = legacyNote(title, QStringLiteral("secret text"));
        wait(repo->setNotePassword(id, QStringLiteral("np")));
        return id;
    }
    // Reads the folder anew on each call, sorted by name. Before a first report is written the
    // folder may be missing, which gives an empty list.
    QStringList reportFiles() const {
        return QDir(path(QStringLiteral(".migration"))).entryList(QDir::Files, QDir::Name);
    }

    QHash<QString, QString> cachedPasswords;
    QtMessageHandler previousHandler = nullptr;
};

// The pointer leads into report.results, so it holds only while the report lives and its list is
// unchanged. It is null when the note has no result.
const NoteMigrationResult *resultOf(const MigrationReport &report, const QString &id) {
    for (const NoteMigrationResult &r : report.results)
        if (r.noteId == id)
            return &r;
    return nullptr;
}

} // namespace migration_service_test

using namespace migration_service_test;

// One note for each outcome: converted, skipped because it is already done, and held back for want
// of its password. A note that needs a password is counted apart from the failures.
TEST_F(MigrationTest, MigrateAllConvertsLegacyNotesAndWritesTheReport) {
    const QString plain = legacyNote(QStringLiteral("Plain"), QStringLiteral("---\ntitle: Plain\n---\nHello *there*"),
                                     {QStringLiteral("t1"), QStringLiteral("t2")});
    const QString done = migratedNote(QStringLiteral("Done"));
    const QString locked = lockedLegacyNote(QStringLiteral("Locked"));
    QList<int> positions;
    const MigrationReport report = wait(MigrationService::instance().migrateAll(
        migrationVault(), false, [&positions](int pos, int total, const QString &, const QString &) {
            positions.append(pos);
            EXPECT_EQ(total, 3);
        }));
    // Positions start at 1 and include notes that are not converted, so the progress always
    // reaches the total.
    EXPECT_EQ(positions, (QList<int>{1, 2, 3}));
    EXPECT_EQ(report.total, 3);
    EXPECT_EQ(report.success, 1);
    EXPECT_EQ(report.skipped, 1);
    EXPECT_EQ(report.requiresNp, 1);
    EXPECT_EQ(report.failed, 0);
    EXPECT_FALSE(report.dryRun);
    ASSERT_TRUE(report.completedAt.has_value());

    const NoteMigrationResult *p = resultOf(report, plain);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->success);
    EXPECT_FALSE(p->skipped);
    // The old size counts the bytes of the whole text, header block included, although the header
    // does not become part of the new body.
    EXPECT_EQ(p->oldSizeBytes, QByteArray("---\ntitle: Plain\n---\nHello *there*").size());
    ASSERT_TRUE(p->docHash.has_value());
    EXPECT_EQ(p->docHash->size(), 64);
    EXPECT_TRUE(resultOf(report, done)->skipped);
    EXPECT_TRUE(resultOf(report, locked)->requiresNp);
    EXPECT_EQ(resultOf(report, locked)->errorReason, QStringLiteral("Requires secondary password"));

    const std::optional<Json> stored = wait(repo->notes().readPrimaryJson(plain));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ((*stored)["format"], "qxnote.primary");
    EXPECT_EQ((*stored)["meta"]["title"], "Plain");
    EXPECT_EQ((*stored)["meta"]["status"], "active");
    EXPECT_EQ((*stored)["doc"]["payload_kind"], "blocks_v2_primary");
    // The body is kept as raw Markdown in a single block: the header is cut off, but the asterisks
    // in "Hello *there*" are not interpreted.
    EXPECT_EQ((*stored)["doc"]["root"], Json::array({"_raw_md"}));
    EXPECT_EQ((*stored)["doc"]["blocks"]["_raw_md"]["content"]["raw"], "Hello *there*");
    ASSERT_EQ((*stored)["tags"]["assignments"].size(), 2u);
    EXPECT_EQ((*stored)["tags"]["assignments"][1]["tag_id"], "t2");
    EXPECT_FALSE(stored->contains("min_writer_version"));
    // In a real run the new size covers the complete stored document with meta and tags, not just
    // its doc part.
    EXPECT_EQ(p->newSizeBytes, MigrationService::compactJson(*stored).size());
    // The legacy file stays where it was.
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("notes/") + plain + QStringLiteral(".md.enc"))));

    const QStringList files = reportFiles();
    ASSERT_EQ(files.size(), 1);
    // The year follows the prefix directly, which tells a real report from a dry one, where "dry_"
    // comes in between. Colons are kept out of the name because Windows does not allow them.
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("migration_report_2"))) << files[0].toStdString();
    EXPECT_FALSE(files[0].contains(QLatin1Char(':')));
    const std::optional<MigrationReport> latest = wait(MigrationService::instance().getLatestReport(migrationVault()));
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->results.size(), 3);
    EXPECT_EQ(latest->success, 1);
    EXPECT_TRUE(logLines().contains(QStringLiteral("[G] Migrated note: ") + plain + QStringLiteral(" (Plain)")));

    const MigrationStatus status = wait(MigrationService::instance().getStatus(migrationVault()));
    // The locked note counts under both needsMigration and requiresNp. Of 3 notes 2 are done and 1
    // is open, so canMigrate() is 1 - 1 = 0 while the vault is still not complete.
    EXPECT_EQ(status.total, 3);
    EXPECT_EQ(status.alreadyMigrated, 2);
    EXPECT_EQ(status.needsMigration, 1);
    EXPECT_EQ(status.requiresNp, 1);
    EXPECT_EQ(status.canMigrate(), 0);
    EXPECT_FALSE(status.isComplete());
}

TEST_F(MigrationTest, ADryRunWritesOnlyItsReportAndHashesAsTheRealRunDoes) {
    // Quotes, a backslash and a tab are in the text because they must be escaped in JSON, and both
    // hash and size are taken from the JSON form.
    const QString id = legacyNote(QStringLiteral("N"), QStringLiteral("# Heading\n\nText with \"quotes\" and \\ and \t tab"));
    const MigrationStatus before = wait(MigrationService::instance().getStatus(migrationVault()));
    const std::string notesBefore = folderDump(path(QStringLiteral("notes")));
    const MigrationReport dry = wait(MigrationService::instance().migrateAll(migrationVault(), true));
    // Compares the content of the notes folder, so a rewritten note would show up even if no file
    // were added.
    EXPECT_EQ(folderDump(path(QStringLiteral("notes"))), notesBefore);
    const MigrationStatus after = wait(MigrationService::instance().getStatus(migrationVault()));
    EXPECT_EQ(after.needsMigration, before.needsMigration);
    ASSERT_EQ(reportFiles().size(), 1);
    EXPECT_TRUE(reportFiles()[0].startsWith(QStringLiteral("migration_report_dry_")));
    EXPECT_TRUE(dry.dryRun);
    EXPECT_EQ(dry.success, 1);

    const NoteMigrationResult real = wait(MigrationService::instance().migrateNote(migrationVault(), id, false, std::nullopt));
    ASSERT_TRUE(real.success);
    // The hash covers the converted doc alone, so a dry run can predict it. The sizes differ
    // because the real run counts the document around the doc as well.
    EXPECT_EQ(real.docHash, dry.results[0].docHash);
    EXPECT_NE(real.newSizeBytes, dry.results[0].newSizeBytes);
    const Json doc = MarkdownImporter::instance().markdownToBlocks(QStringLiteral("# Heading\n\nText with \"quotes\" and \\ and \t tab"));
    EXPECT_EQ(dry.results[0].newSizeBytes, MigrationService::compactJson(doc).size());
    EXPECT_EQ(*dry.results[0].docHash, MigrationService::docHashOf(doc));
}

TEST_F(MigrationTest, AllMigratedStillWritesAReportAndAnEmptyVaultIsComplete) {
    const MigrationStatus empty = wait(MigrationService::instance().getStatus(migrationVault()));
    // Zero of zero notes counts as 100 percent; the empty vault must not lead to a division by
    // zero.
    EXPECT_DOUBLE_EQ(empty.progressPercent(), 100.0);
    EXPECT_EQ(empty.canMigrate(), 0);
    EXPECT_TRUE(empty.isComplete());
    migratedNote(QStringLiteral("a"));
    migratedNote(QStringLiteral("b"));
    const MigrationReport report = wait(MigrationService::instance().migrateAll(migrationVault(), false));
    EXPECT_EQ(report.skipped, 2);
    EXPECT_EQ(report.success, 0);
    // A run that converts nothing still leaves its report behind, unlike the silent run further
    // down.
    EXPECT_EQ(reportFiles().size(), 1);
}

// A missing note does not throw: the caller gets a result with a placeholder title and the reason,
// so a run over many notes can carry on and list it.
TEST_F(MigrationTest, AnUnknownNoteFailsWithTheLocalisedPrefix) {
    const NoteMigrationResult r =
        wait(MigrationService::instance().migrateNote(migrationVault(), QStringLiteral("no-such-note"), false, std::nullopt));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.title, QStringLiteral("Unknown"));
    ASSERT_TRUE(r.errorReason.has_value());
    EXPECT_TRUE(r.errorReason->startsWith(QStringLiteral("Migration failed: "))) << r.errorReason->toStdString();
}

TEST_F(MigrationTest, ReportJsonKeepsItsKeysInOrderAndRoundTrips) {
    MigrationReport report;
    report.startedAt = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 120));
    report.total = 1;
    report.failed = 1;
    NoteMigrationResult r;
    r.noteId = QStringLiteral("n1");
    r.title = QStringLiteral("T");
    r.errorReason = QStringLiteral("Read failed: x");
    r.timestamp = report.startedAt;
    report.results.append(r);
    // The completion time and the document hash were never set, and the key lists below have no
    // place for them: absent values are left out and not written as null.
    const Json j = report.toJson();
    QStringList keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.append(fromStd(it.key()));
    EXPECT_EQ(keys, (QStringList{"schema", "started_at", "summary", "dry_run", "results"}));
    // Written without a zone suffix and with milliseconds. The file name uses the same stamp with
    // the colons turned into dashes, so 14:05:09.120 becomes 14-05-09.120.
    EXPECT_EQ(j["started_at"], "2025-03-01T14:05:09.120");
    QStringList resultKeys;
    for (auto it = j["results"][0].begin(); it != j["results"][0].end(); ++it)
        resultKeys.append(fromStd(it.key()));
    EXPECT_EQ(resultKeys, (QStringList{"note_id", "title", "success", "error_reason", "skipped", "requires_np", "timestamp"}));
    EXPECT_EQ(MigrationReport::fromJson(j), report);
    const QString file = wait(report.save(vault));
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("migration_report_2025-03-01T14-05-09.120.json"));
}

TEST_F(MigrationTest, LoadLatestPrefersTheNewestDryRunAndSkipsDamagedReports) {
    // The real report is dated May and the dry one January, so choosing by date alone would give
    // the real one. The dry run must win in spite of its age.
    MigrationReport real;
    real.startedAt = QDateTime(QDate(2025, 5, 1), QTime(9, 0));
    MigrationReport dry = real;
    dry.dryRun = true;
    dry.startedAt = QDateTime(QDate(2025, 1, 1), QTime(9, 0));
    wait(real.save(vault));
    wait(dry.save(vault));
    std::optional<MigrationReport> latest = wait(MigrationReport::loadLatest(vault));
    ASSERT_TRUE(latest.has_value());
    EXPECT_TRUE(latest->dryRun);
    // A newer dry run whose summary lacks "failed" cannot be read: it counts as absent.
    Json broken = dry.toJson();
    broken["started_at"] = "2025-06-01T09:00:00.000";
    broken["summary"].erase("failed");
    writeBytes(path(QStringLiteral(".migration/migration_report_dry_2025-06-01T09-00-00.000.json")),
               QByteArray::fromStdString(broken.dump()));
    // Neither the intact January dry run nor the real report from May takes its place: when the
    // newest dry report cannot be read, the answer is none.
    EXPECT_FALSE(wait(MigrationReport::loadLatest(vault)).has_value());
    // A vault folder that does not exist is treated as one without reports, not as an error.
    EXPECT_FALSE(wait(MigrationReport::loadLatest(dir.filePath(QStringLiteral("nowhere")))).has_value());
}

// The target stands for the index entry and the source for the note's own header. A title or
// author already in the target stays, while the missing subtitle and aliases are filled in. The
// zoom has no empty state, so 1.0 plays that part: a header value of 1.25 replaces it.
TEST_F(MigrationTest, OverlayFillsOnlyWhatTheIndexLeavesOpen) {
    NoteMeta target;
    target.title = QStringLiteral("Index title");
    target.authorLine = QStringLiteral("index author");
    NoteMeta source;
    source.title = QStringLiteral("Header title");
    source.subtitle = QStringLiteral("Sub");
    source.authorLine = QStringLiteral("header author");
    source.aliases = QStringList{QStringLiteral("al")};
    source.pageZoom = 1.25;
    source.dropCapEnabled = true;
    MigrationService::overlayPresentationMeta(target, source);
    EXPECT_EQ(target.title, QStringLiteral("Index title"));
    EXPECT_EQ(target.subtitle.value_or(QString()), QStringLiteral("Sub"));
    EXPECT_EQ(target.authorLine.value_or(QString()), QStringLiteral("index author"));
    EXPECT_EQ(target.aliases, QStringList{QStringLiteral("al")});
    EXPECT_DOUBLE_EQ(target.pageZoom, 1.25);
    EXPECT_TRUE(target.dropCapEnabled);

    NoteMeta zoomed;
    zoomed.pageZoom = 1.5;
    NoteMeta plain; // zoom 1.0 never changes the index's zoom
    MigrationService::overlayPresentationMeta(zoomed, plain);
    EXPECT_DOUBLE_EQ(zoomed.pageZoom, 1.5);
}

// Five notes cover the choices of a silent run. Two are converted, the one with a header and the
// locked one whose password is cached; the open note and the other locked note are passed over and
// counted, and the one already converted does not appear in the log line.
TEST_F(MigrationTest, SilentRunSkipsOpenAndLockedNotesAndKeepsHeaderFields) {
    NoteMeta header;
    header.title = QStringLiteral("Header");
    header.subtitle = QStringLiteral("A subtitle");
    header.pageZoom = 1.25;
    const QString text = NoteService::instance().serialize(header, QStringLiteral("Body text"));
    const QString withHeader = legacyNote(QStringLiteral("Indexed"), text);
    const QString openId = legacyNote(QStringLiteral("Open"), QStringLiteral("open body"));
    const QString locked = lockedLegacyNote(QStringLiteral("Locked"));
    const QString unlocked = lockedLegacyNote(QStringLiteral("Cached"));
    // The same password the helper sets, so this locked note can be read without asking anybody.
    cachedPasswords.insert(unlocked, QStringLiteral("np"));
    migratedNote(QStringLiteral("Already"));

    // The id is taken by value because a coroutine may resume after the caller's argument is gone.
    // The closure also has to outlive its tasks, and the named std::function keeps one alive for
    // the whole wait.
    std::function<QCoro::Task<bool>(QString)> isOpen = [openId](QString id) -> QCoro::Task<bool> { co_return id == openId; };
    wait(MigrationService::instance().migratePendingSilently(migrationVault(), [] { return false; }, isOpen));
    EXPECT_FALSE(MigrationService::instance().running());

    EXPECT_TRUE(repo->notes().primaryJsonExists(withHeader));
    EXPECT_TRUE(repo->notes().primaryJsonExists(unlocked));
    EXPECT_FALSE(repo->notes().primaryJsonExists(openId));
    EXPECT_FALSE(repo->notes().primaryJsonExists(locked));
    const std::optional<Json> stored = wait(repo->notes().readPrimaryJson(withHeader));
    ASSERT_TRUE(stored.has_value());
    // The index title wins over "Header" from the text, while the subtitle, which the index lacks,
    // is taken over from the header.
    EXPECT_EQ((*stored)["meta"]["title"], "Indexed");
    EXPECT_EQ((*stored)["meta"].value("subtitle", Json()), "A subtitle") << (*stored)["meta"].dump();
    EXPECT_TRUE(logLines().contains(
        QStringLiteral("[G] auto-migrated 2 legacy .md.enc note(s) (failed=0, npSkipped=1, openSkipped=1)")))
        << logLines().join("\n").toStdString();
    // The index on disk knows the new documents after the run's own save.
    const auto reopened = open(QStringLiteral("pw"));
    EXPECT_TRUE(reopened->notes().primaryJsonExists(withHeader));
}

// Empty callbacks are allowed and mean that nothing stops the run and no note counts as open. The
// whole vault folder is compared, so even a needless save of the index or an empty report would be
// noticed.
TEST_F(MigrationTest, SilentRunWithoutLegacyNotesWritesAndLogsNothing) {
    migratedNote(QStringLiteral("a"));
    const std::string before = folderDump(vault);
    // Drops anything logged while the note was being created, so the loop below sees only the run
    // itself.
    logLines().clear();
    wait(MigrationService::instance().migratePendingSilently(migrationVault(), {}, {}));
    EXPECT_EQ(folderDump(vault), before);
    for (const QString &line : logLines())
        EXPECT_FALSE(line.startsWith(QStringLiteral("[G]"))) << line.toStdString();
}

TEST_F(MigrationTest, SilentRunStopsWhenAskedAndDoesNothingWhileAnotherRunHoldsTheFlag) {
    legacyNote(QStringLiteral("a"), QStringLiteral("a"));
    legacyNote(QStringLiteral("b"), QStringLiteral("b"));
    legacyNote(QStringLiteral("c"), QStringLiteral("c"));
    int asked = 0;
    // The callback is asked before each note: the first answer is false and the second true, so
    // exactly one of the three notes is converted.
    wait(MigrationService::instance().migratePendingSilently(migrationVault(), [&asked] { return ++asked > 1; }, {}));
    EXPECT_EQ(wait(MigrationService::instance().getStatus(migrationVault())).alreadyMigrated, 1);

    // An interactive run under way: the silent run returns at once.
    QCoro::Task<MigrationReport> all = MigrationService::instance().migrateAll(migrationVault(), true);
    // A QCoro task starts running when it is created, so the flag is already up although nothing
    // has waited for the task yet.
    ASSERT_TRUE(MigrationService::instance().running());
    wait(MigrationService::instance().migratePendingSilently(migrationVault(), {}, {}));
    // Still the one note from before: the silent run gave way, and the interactive one is a dry
    // run that converts nothing.
    EXPECT_EQ(wait(MigrationService::instance().getStatus(migrationVault())).alreadyMigrated, 1);
    // The task has to be waited for here, both for its report and so that the shared flag is down
    // again for later tests.
    const MigrationReport report = wait(std::move(all));
    EXPECT_EQ(report.total, 3);
    EXPECT_FALSE(MigrationService::instance().running());
}

TEST_F(MigrationTest, SilentRunSavesTheIndexEveryFiftyNotesAndAtTheEnd) {
    for (int i = 0; i < 120; ++i)
        legacyNote(QStringLiteral("n%1").arg(i), QStringLiteral("body %1").arg(i));
    // Read after the notes have been created, so that index writes from creating them are not
    // counted.
    const qint64 before = repo->index().indexWritesDone();
    wait(MigrationService::instance().migratePendingSilently(migrationVault(), {}, {}), std::chrono::seconds(60));
    EXPECT_EQ(wait(MigrationService::instance().getStatus(migrationVault())).alreadyMigrated, 120);
    // With 120 notes the index is saved after 50, after 100 and once at the end for the last 20,
    // which makes 3 writes. The steps in between limit how much an interrupted run loses from the
    // index.
    EXPECT_EQ(repo->index().indexWritesDone() - before, 3);
}

TEST_F(MigrationTest, WithoutAStoreTheStatusIsTheStoresStateError) {
    // Only the store is taken away; the importer and note service stay set, so the error can come
    // from nothing else.
    MigrationVault closed = migrationVault();
    closed.store = nullptr;
    // The fixture's store is registered as the current one; a closed vault must not reach it.
    EXPECT_THROW(wait(MigrationService::instance().getStatus(closed)), StateError);
    EXPECT_THROW(wait(MigrationService::instance().getLatestReport(closed)), StateError);
}
