/*
 * Builds diagnostic packages as ZIP bytes, unpacks them again and checks the entries, their
 * default values and that planted private text stays out. The fixture extends an unlocked vault
 * and passes its repository, log, derived data and sync status to the service through sources(),
 * while build() makes the whole trip from sources to unpacked entries. Tests change that shared
 * state first, because a package reflects it at the time of building. Further tests leave most
 * sources empty, use an unusual vault path, write a package to disk, and check the file name and
 * path hash.
 */
#include "services/diagnostics/diagnostic_service.h"

#include "config/app_config.h"
#include "core/derived/derived_service.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/sync/sync_status.h"
#include "import/markdown_importer.h"
#include "services/notes/note_service.h"
#include "services/notes/unlocked_vault_fixture.h"
#include "utils/errors.h"
#include "utils/zip/zip_reader.h"
#include "support/read_only_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;

namespace diagnostic_service_test {

// Distinctive values, so that finding one in an entry can only mean that it leaked from the data
// planted below.
const QString kPlantedTitle = QStringLiteral("Quarterly Plans Of Ilse");
const QString kPlantedSecret = QStringLiteral("sk-4f9a1c2b3d4e5f60718293a4b5c6d7e8f9a0b1c2d3e4f5a6");

// The list keeps the order of the archive, which the hash does not; the tests compare that order.
struct Unpacked {
    QStringList names;
    QHash<QString, QByteArray> bytes;
};

// The bytes go through a file because ZipReader is opened on a path. Each call overwrites
// package.zip in the given folder.
Unpacked unpack(const QByteArray &zip, const QString &folder) {
    const QString file = QDir(folder).filePath(QStringLiteral("package.zip"));
    QFile out(file);
    // EXPECT and not ASSERT, as a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(zip);
    // Flushes the buffered bytes; without it the reader could open an incomplete archive.
    out.close();
    ZipReader reader(file);
    Unpacked u;
    for (size_t i = 0; i < reader.members().size(); ++i) {
        u.names << reader.members()[i].name;
        u.bytes.insert(reader.members()[i].name, reader.read(int(i), 16 * 1024 * 1024).bytes);
    }
    return u;
}

// A missing entry gives empty text, which the parser rejects with an exception, so the test fails
// instead of comparing defaults.
Json jsonOf(const Unpacked &u, const QString &name) { return Json::parse(u.bytes.value(name).toStdString()); }

class DiagnosticServiceTest : public UnlockedVaultTest {
protected:
    // The base comes first because it provides the vault and repository that sources() hands on.
    // The fixed version and build number let the test compare them exactly.
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        AppConfig::setForTesting(QStringLiteral("3.4.5"), QStringLiteral("77"));
        ASSERT_TRUE(scratch.isValid());
    }
    // The log lets go of its file before the base fixture takes the vault down.
    void TearDown() override {
        log.disposeFileLog();
        UnlockedVaultTest::TearDown();
    }
    // Hands out plain pointers to fixture members and singletons, so the package has to be
    // finished while the fixture lives; build() ensures this by waiting for the task. The
    // migration part uses the same repository and is told that no note password is cached.
    DiagnosticSources sources() {
        DiagnosticSources s;
        s.vaultRoot = vault;
        s.store = repo.get();
        s.derived = &derived;
        s.sync = &syncStatus;
        s.migration.store = repo.get();
        s.migration.documents = &MarkdownImporter::instance();
        s.migration.cachedNotePassword = [](const QString &) { return std::optional<QString>(); };
        s.migration.notes = &NoteService::instance();
        s.log = &log;
        return s;
    }
    Unpacked build() {
        QCoro::Task<QByteArray> task = DiagnosticService::instance().buildPackageBytes(sources());
        return unpack(wait(std::move(task)), scratch.path());
    }

    DiagnosticLog log;
    DerivedService derived;
    sync::SyncStatusService syncStatus;
    QTemporaryDir scratch;
};

} // namespace diagnostic_service_test

using namespace diagnostic_service_test;

TEST_F(DiagnosticServiceTest, AFreshVaultGivesTheSixEntriesInOrderWithTheirDefaults) {
    const Unpacked u = build();
    EXPECT_EQ(u.names, (QStringList{"system_info.json", "vault_meta.json", "index_status.json", "migration_info.json",
                                    "sync_status.json", "recent_errors.log"}));
    // An empty log is replaced by a sentence, so a reader can tell that nothing was recorded from
    // a failed collection.
    EXPECT_EQ(u.bytes.value("recent_errors.log"), QByteArray("(no errors recorded)"));

    const Json system = jsonOf(u, "system_info.json");
    EXPECT_EQ(system.value("appVersion", ""), "3.4.5");
    EXPECT_EQ(system.value("buildNumber", ""), "77");
    // Compared as a sequence, so adding, removing or reordering a key in the system information
    // needs a change here.
    const std::vector<std::string> systemKeys = {"appVersion", "buildNumber", "displayVersion", "platform",
                                                 "platformVersion", "qtVersion", "locale", "numberOfProcessors",
                                                 "collectedAt"};
    std::vector<std::string> keys;
    for (auto it = system.begin(); it != system.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, systemKeys);

    const Json meta = jsonOf(u, "vault_meta.json");
    // The fallback of -1 differs from the expected 0, so a missing field fails. The same idea
    // gives the fallback true for isInitialized below.
    EXPECT_EQ(meta.value("noteCount", -1), 0);
    EXPECT_EQ(meta.value("resourceCount", -1), 0);
    EXPECT_EQ(meta.value("vaultPathHash", ""), DiagnosticService::pathHash(vault).toStdString());
    EXPECT_FALSE(meta.contains("error"));

    const Json migration = jsonOf(u, "migration_info.json");
    // With no notes at all, the migration counts as complete at 100 percent.
    EXPECT_EQ(migration.value("progressPercent", 0.0), 100.0);
    EXPECT_TRUE(migration.value("isComplete", false));
    const Json index = jsonOf(u, "index_status.json");
    EXPECT_FALSE(index.value("isInitialized", true));
    EXPECT_FALSE(index.contains("stats"));
    const Json syncJson = jsonOf(u, "sync_status.json");
    EXPECT_EQ(syncJson.value("status", ""), "notConfigured");
    // at() throws for an absent key, so both fields must be present and hold null.
    EXPECT_TRUE(syncJson.at("lastSyncAt").is_null());
    EXPECT_TRUE(syncJson.at("errorMessage").is_null());
}

TEST_F(DiagnosticServiceTest, PlantedPathTitleAndSecretNeverReachThePackage) {
    const QString id = wait(repo->notes().create(QStringLiteral("note"), {}, kPlantedTitle, QStringLiteral("body"))).id;
    ASSERT_FALSE(id.isEmpty());
    // Creates a folder inside resources, and the next line puts a file beside it; together they
    // make the resource count of 2 expected below.
    QDir().mkpath(path(QStringLiteral("resources/a")));
    writeBytes(path(QStringLiteral("resources/r1.bin")), "x");
    // A storage line whose detail names the vault folder and carries a key, and a rotated log.
    log.initFileLog(vault, true);
    ASSERT_TRUE(log.logFilePath().has_value());
    log.recordStorage(QStringLiteral("write"), QStringLiteral("ok"), id, QStringLiteral("test"),
                      QStringLiteral("path=") + vault + QStringLiteral("/notes/x key=") + kPlantedSecret);
    log.record(QStringLiteral("failed at ") + vault + QStringLiteral(" with ") + kPlantedSecret);
    // Pending lines must reach the disk before the package is built, or storage.log could lack
    // them.
    log.flushAppends();
    // Written straight to disk, bypassing the log, so the text is still unmasked when the package
    // is built and has to be cleaned there.
    writeBytes(*log.logFilePath() + QStringLiteral(".1"),
               (QStringLiteral("[old] wrote ") + vault + QStringLiteral("/index.json.enc token ") + kPlantedSecret +
                QStringLiteral(" mail ilse@example.org\n"))
                   .toUtf8());
    syncStatus.setError(QStringLiteral("login of ilse@example.org refused"));

    const Unpacked u = build();
    ASSERT_EQ(u.names.size(), 8);
    // Skips the five JSON entries. The two log files join the six usual entries, the current one
    // before the rotated one.
    EXPECT_EQ(u.names.mid(5), (QStringList{"recent_errors.log", "storage.log", "storage.log.1"}));
    // Shows that the log content did arrive. Without this, an empty entry would pass all the
    // checks for absent text below.
    EXPECT_TRUE(u.bytes.value("storage.log").contains("action=write"));
    EXPECT_TRUE(u.bytes.value("storage.log.1").contains("<path>"));
    EXPECT_EQ(jsonOf(u, "vault_meta.json").value("noteCount", -1), 1);
    EXPECT_EQ(jsonOf(u, "vault_meta.json").value("resourceCount", -1), 2);
    EXPECT_EQ(jsonOf(u, "sync_status.json").value("errorMessage", ""), "login of <email> refused");
    // Leaves off the leading "sk-", so a key that lost just its prefix is still found.
    const QByteArray secretPart = kPlantedSecret.mid(3).toUtf8();
    for (const QString &name : u.names) {
        const QByteArray &b = u.bytes.value(name);
        EXPECT_FALSE(b.contains(vault.toUtf8())) << name.toStdString();
        EXPECT_FALSE(b.contains(kPlantedTitle.toUtf8())) << name.toStdString();
        EXPECT_FALSE(b.contains(secretPart)) << name.toStdString();
        EXPECT_FALSE(b.contains("ilse@example.org")) << name.toStdString();
    }
}

TEST_F(DiagnosticServiceTest, CollectorsTurnTheirFailuresIntoRedactedErrors) {
    // Store, derived data, sync status and the migration sources stay unset. The package must
    // still have its six entries, with an error field in those that lack their source.
    DiagnosticSources s;
    s.vaultRoot = vault;
    s.log = &log;
    QCoro::Task<QByteArray> task = DiagnosticService::instance().buildPackageBytes(s);
    const Unpacked u = unpack(wait(std::move(task)), scratch.path());
    ASSERT_EQ(u.names.size(), 6);
    const Json meta = jsonOf(u, "vault_meta.json");
    EXPECT_TRUE(meta.value("isEncrypted", false));
    EXPECT_TRUE(meta.contains("vaultPathHash"));
    EXPECT_TRUE(meta.contains("error"));
    // A count that could not be taken is left out, since a 0 would look like an empty vault.
    EXPECT_FALSE(meta.contains("noteCount"));
    for (const char *name : {"migration_info.json", "sync_status.json", "index_status.json"})
        EXPECT_TRUE(jsonOf(u, name).contains("error")) << name;
}

TEST_F(DiagnosticServiceTest, AVaultOutsideTheUsualFoldersIsMaskedInTheLogsToo) {
    // The folder is merely named and the log file stays in the fixture's vault. Its name contains
    // a space, so masking that stops at the first blank would leave "Private" behind.
    const QString elsewhere = QStringLiteral("/srv/zd-vaults/Ilse Private");
    log.initFileLog(vault, true);
    ASSERT_TRUE(log.logFilePath().has_value());
    log.recordStorage(QStringLiteral("write"), QStringLiteral("ok"), std::nullopt, std::nullopt,
                      QStringLiteral("file=") + elsewhere + QStringLiteral("/notes/n1.json.enc"));
    log.flushAppends();
    log.record(QStringLiteral("cannot open ") + elsewhere + QStringLiteral("/index.json.enc"));
    DiagnosticSources s = sources();
    s.vaultRoot = elsewhere;
    QCoro::Task<QByteArray> task = DiagnosticService::instance().buildPackageBytes(s);
    const Unpacked u = unpack(wait(std::move(task)), scratch.path());
    ASSERT_TRUE(u.names.contains(QStringLiteral("storage.log")));
    // Just the vault root is replaced: /srv/zd-vaults/Ilse Private/notes/n1.json.enc becomes
    // <path>/notes/n1.json.enc, which keeps the part useful for diagnosis.
    EXPECT_TRUE(u.bytes.value("storage.log").contains("file=<path>/notes/n1.json.enc"));
    for (const QString &name : u.names)
        EXPECT_FALSE(u.bytes.value(name).contains("Ilse Private")) << name.toStdString();
}

TEST_F(DiagnosticServiceTest, WritingReplacesATargetAndAFailureLeavesNoFile) {
    const QString target = QDir(scratch.path()).filePath(QStringLiteral("out.zip"));
    writeBytes(target, "old");
    DiagnosticService::writePackageFile(target, QByteArray("new bytes"));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("new bytes"));

    // Refused at once, and refused part-way on a file system too small for the bytes.
    ReadOnlyFolder locked(QDir(scratch.path()).filePath(QStringLiteral("locked")));
    ASSERT_TRUE(locked.ready());
    EXPECT_THROW(DiagnosticService::writePackageFile(QDir(locked.path()).filePath(QStringLiteral("p.zip")), QByteArray("x")),
                 IoError);
    // Looks at the whole folder and not just p.zip, so a leftover temporary file would be noticed
    // too.
    EXPECT_TRUE(locked.entries().isEmpty()) << locked.entries().join(',').toStdString();
    ReadOnlyFolder small = ReadOnlyFolder::full(QDir(scratch.path()).filePath(QStringLiteral("small")), 64);
    // This half is skipped where the small file system cannot be set up, while the read-only
    // folder above is required.
    if (small.ready()) {
        EXPECT_THROW(DiagnosticService::writePackageFile(QDir(small.path()).filePath(QStringLiteral("p.zip")),
                                                         QByteArray(400 * 1024, 'z')),
                     IoError);
        EXPECT_TRUE(small.entries().isEmpty()) << small.entries().join(',').toStdString();
    }
}

TEST(DiagnosticServiceNames, TheDefaultFileNameHasNoColonOrDotBeforeTheExtension) {
    const QString name = DiagnosticService::defaultPackageFileName();
    ASSERT_TRUE(name.startsWith(QStringLiteral("diagnostic_")));
    ASSERT_TRUE(name.endsWith(QStringLiteral(".zip")));
    // "diagnostic_" has 11 characters and ".zip" has 4, so taking 15 off the length leaves the
    // stamp alone.
    const QString stamp = name.mid(11, name.size() - 15);
    EXPECT_FALSE(stamp.contains(QLatin1Char(':')));
    EXPECT_FALSE(stamp.contains(QLatin1Char('.')));
    // Accepts a stamp such as 2024-01-02T03-04-05-678, with hyphens in place of the colons and the
    // dot before the milliseconds. Colons are not allowed in Windows file names.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d-\\d{3}$")).match(stamp).hasMatch())
        << stamp.toStdString();
    // The hash must be repeatable, so that packages from one vault can be matched, and must differ
    // between these two paths.
    EXPECT_EQ(DiagnosticService::pathHash(QStringLiteral("/a/b")), DiagnosticService::pathHash(QStringLiteral("/a/b")));
    EXPECT_NE(DiagnosticService::pathHash(QStringLiteral("/a/b")), DiagnosticService::pathHash(QStringLiteral("/a/c")));
}
