// Automatic backups in the real application on a real display (Xvfb): opening the vault at
// launch makes its library-open backup, a `<vault>_<UTC stamp>.nbk` archive in the default
// backups folder. `unzip -t` passes; its entries are the vault's files under the vault's name
// (legacy key copies left out), byte for byte; no note title is in clear in any entry.
#include "app_session.h"
#include "stored_vault.h"

#include "services/backup/backup_service.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace {

const QString kTitleWord = QStringLiteral("wendelquorbistan");

QStringList archivesOf(const QString &vaultName) {
    QStringList out;
    const QDir dir(defaultBackupsDir());
    for (const QString &f : dir.entryList(QDir::Files))
        if (isBackupArchiveOf(f, vaultName))
            out << dir.filePath(f);
    return out;
}

QByteArray sha256(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

// Compares the archive with the vault as it is now: every archive entry is the vault file of
// its name (or a file that changed after the archive was written), every vault file older
// than the archive has its entry. Answers the differences, one per line.
QStringList differences(const QString &archive, const QString &vault) {
    QStringList out;
    const QString name = QFileInfo(vault).fileName();
    const QDateTime written = QFileInfo(archive).lastModified();
    QMap<QString, QByteArray> entries;
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip))
        return {QStringLiteral("not a ZIP archive")};
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile f(&zip);
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("entry does not open: ") + zip.getCurrentFileName()};
        const QByteArray bytes = f.readAll();
        if (bytes.contains(kTitleWord.toUtf8()))
            out << QStringLiteral("in clear: ") + zip.getCurrentFileName();
        entries.insert(zip.getCurrentFileName(), sha256(bytes));
    }
    QDirIterator it(vault, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(vault).relativeFilePath(path);
        if (isLegacyMkCopyRelPath(rel)) {
            if (entries.contains(name + u'/' + rel))
                out << QStringLiteral("legacy copy archived: ") + rel;
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const bool changedSince = QFileInfo(path).lastModified() > written;
        const auto entry = entries.constFind(name + u'/' + rel);
        if (entry == entries.constEnd()) {
            if (!changedSince)
                out << QStringLiteral("missing: ") + rel;
        } else if (*entry != sha256(file.readAll()) && !changedSince) {
            out << QStringLiteral("differs: ") + rel;
        }
        entries.remove(name + u'/' + rel);
    }
    for (auto e = entries.cbegin(); e != entries.cend(); ++e)
        if (!e.key().startsWith(name + u'/'))
            out << QStringLiteral("outside the vault folder: ") + e.key();
    return out;
}

// ---------------------------------------------------------------- inside the application

void automaticBackupPhase(AppSession &s, QWidget &window, const QStringList &args) {
    const QString vault = phaseArg(args, QStringLiteral("vault"));
    if (!s.unlock())
        return;
    if (!test::waitUntil([&] { return !archivesOf(QFileInfo(vault).fileName()).isEmpty(); }, 45s))
        return (void)s.fail(QStringLiteral("no automatic backup in ") + defaultBackupsDir());
    const QString archive = archivesOf(QFileInfo(vault).fileName()).first();
    AppSession::report(QStringLiteral("ARCHIVE"), archive);
    AppSession::report(QStringLiteral("DIFF"), differences(archive, vault).join(QStringLiteral("; ")));
    closeMainWindow(s, window);
}

const bool kAutomaticBackupPhases = registerPhase(QStringLiteral("automatic_backup"), automaticBackupPhase);

// ---------------------------------------------------------------- the test's side

TEST(AutomaticBackupInTheApp, OpeningTheVaultWritesACheckedArchiveOfIt) {
    ASSERT_TRUE(kAutomaticBackupPhases);
    const QString shots = freshScreenshotFolder();
    QDir(defaultBackupsDir()).removeRecursively();
    const QString vault = freshVaultFolder(QStringLiteral("AutomaticBackup"), currentTestName());
    openVaultService(vault);
    createStoredNote(QStringLiteral("Alpha ") + kTitleWord);
    createStoredNote(QStringLiteral("Beta ") + kTitleWord);
    closeVaultService();
    // A legacy copy of the master key, which backups leave out.
    QFile::copy(QDir(vault).filePath(QStringLiteral("mk.json")), QDir(vault).filePath(QStringLiteral("mk.json.bak.1")));
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    PhaseRunOptions options;
    options.timeout = 120s;
    const PhaseRun r = runApplicationPhase(QStringLiteral("automatic_backup"), {QStringLiteral("vault=") + vault}, shots, options);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    const QString archive = r.value("ARCHIVE");
    EXPECT_TRUE(QFileInfo(archive).fileName().startsWith(QFileInfo(vault).fileName() + u'_')) << r.all();
    EXPECT_EQ(r.value("DIFF"), QString()) << r.all();
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    ASSERT_FALSE(unzip.isEmpty());
    QProcess p;
    p.start(unzip, {QStringLiteral("-tq"), archive});
    ASSERT_TRUE(p.waitForFinished(30'000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
}

} // namespace
