// Backing up a vault of 10,000 notes and 200 attachments (the service's whole road: listing,
// reading, compressing, reading the archive back, copying it into the backups folder with a
// flush to disk) against `tar --zstd -cf` of the same folder, timed in alternation in one run.
// ZD_BACKUP_BENCH_SCALE=10 runs the same at ten times the size; a second comparison backs up
// a vault whose bytes sit in a few large attachments, the shape that is streamed.
#include "support/ratio_reporter.h"
#include "vault/bench_store.h"

#include "core/crypto/crypto.h"
#include "core/keychain/keychain.h"
#include "services/backup/backup_service.h"
#include "services/vault/vault_crypto.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>

using namespace zd;

namespace {

QByteArray randomBytes(qsizetype n, QRandomGenerator &gen) {
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i + 4 <= n; i += 4) {
        const quint32 v = gen.generate();
        std::memcpy(out.data() + i, &v, 4);
    }
    return out;
}

void writeRaw(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path); // set-up only: no flush per file
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// A vault made by the store, its notes copies of one real note under their own ids and keys,
// and attachments sealed as the store seals them (`bigAttachments` puts the attachment bytes
// into a few large files instead).
void makeVault(const QString &vaultDir, int notes, int attachments, bool bigAttachments) {
    QDir().mkpath(vaultDir);
    writeRaw(QDir(vaultDir).filePath("mk.json"),
             R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
    auto repo = bench::makeStore();
    bench::run(repo->init(vaultDir));
    const QByteArray masterKey = deriveMkFromParamsNow("pw", *repo->mkParams());
    const IndexRecord first = bench::run(repo->notes().create("note", {}, "Template"));
    Json doc = *bench::run(repo->notes().readPrimaryJson(first.id));
    const QDir notesDir(QDir(vaultDir).filePath("notes"));
    QFile::remove(notesDir.filePath(first.id + ".json.enc"));
    QRandomGenerator gen(42);
    QList<IndexRecord> records;
    QStringList ids;
    for (int i = 0; i < notes; ++i) {
        const QString id = QStringLiteral("%1-note-%2").arg(first.id.left(8)).arg(i);
        const QByteArray key = crypto::randomBytes(32);
        doc["note_id"] = toStd(id);
        doc["meta"]["title"] = toStd(QStringLiteral("Note %1 with a title").arg(i));
        // About a page of text per note.
        doc["body_text"] = toStd(QStringLiteral("Words of note %1, a paragraph of ordinary prose. ").arg(i).repeated(25));
        writeRaw(notesDir.filePath(id + ".json.enc"), crypto::sealBox(key, dumpJson(doc)));
        records.append(IndexRecord::make(id, "note", QStringLiteral("Note %1").arg(i), {}, false, false, false, 1, 1,
                                         wrapDekNow(masterKey, key)));
        ids.append(id);
    }
    const QDir attRoot(notesDir.filePath("attachments"));
    const int files = bigAttachments ? 4 : attachments;
    const qint64 total = qint64(attachments) * 100'000;
    for (int i = 0; i < files; ++i) {
        // Pictures of 10 to 190 KB, 100 KB on average; or the same bytes in four files.
        const qsizetype size = bigAttachments ? qsizetype(total / files) : qsizetype(10'000 + (i * 7919) % 180'000);
        const QByteArray key = crypto::randomBytes(32);
        const QString noteId = ids[(i * 37) % ids.size()];
        writeRaw(QDir(attRoot.filePath(noteId)).filePath(QStringLiteral("f_pic%1.png.enc").arg(i)),
                 crypto::sealBox(key, randomBytes(size, gen)));
    }
    bench::run(repo->index().mergeIndexFromSync({}));
    for (const auto &r : records)
        repo->index().insertIndexRecord(r);
    bench::run(repo->index().saveIndex());
}

qint64 folderBytes(const QString &dir) {
    qint64 total = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

struct Comparison {
    QString vault;
    QString backups;
    QString tarOut;
    qint64 archiveBytes = 0;
    qint64 tarBytes = 0;

    double backup() {
        const auto t = bench::Clock::now();
        BackupOptions o;
        o.tempDir = QFileInfo(backups).path() + QStringLiteral("/tmp");
        const QString archive = bench::run(BackupService(vault, backups, o).createBackup());
        const double s = bench::secondsSince(t);
        archiveBytes = QFileInfo(archive).size();
        QFile::remove(archive);
        return s;
    }
    double tar() {
        const auto t = bench::Clock::now();
        QProcess p;
        p.start(QStringLiteral("tar"), {QStringLiteral("--zstd"), QStringLiteral("-cf"), tarOut, QStringLiteral("-C"),
                                        QFileInfo(vault).path(), QFileInfo(vault).fileName()});
        if (!p.waitForFinished(600'000) || p.exitCode() != 0)
            throw std::runtime_error("tar failed: " + p.readAllStandardError().toStdString());
        const double s = bench::secondsSince(t);
        tarBytes = QFileInfo(tarOut).size();
        QFile::remove(tarOut);
        return s;
    }
};

void compare(const QString &root, const QString &label, int notes, int attachments, bool big, int rounds) {
    const QString vault = QDir(root).filePath(QStringLiteral("Notes"));
    std::printf("making the vault: %d notes, %d attachments%s ...\n", notes, attachments,
                big ? " (bytes in four large files)" : "");
    std::fflush(stdout);
    makeVault(vault, notes, attachments, big);
    QDir().mkpath(QDir(root).filePath(QStringLiteral("tmp")));
    Comparison c{vault, QDir(root).filePath(QStringLiteral("backups")), QDir(root).filePath(QStringLiteral("out.tar.zst"))};
    bench::InterleavedRatio ratio(label.toStdString(), "tar --zstd -cf of the same folder");
    ratio.run([&] { return c.backup(); }, [&] { return c.tar(); }, 1, rounds);
    std::printf("vault %.1f MB, archive %.1f MB, tar.zst %.1f MB\n", double(folderBytes(vault)) / 1e6,
                double(c.archiveBytes) / 1e6, double(c.tarBytes) / 1e6);
    ratio.print(2.0);
    QDir(vault).removeRecursively();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
    const int scale = std::max(1, qEnvironmentVariableIntValue("ZD_BACKUP_BENCH_SCALE"));
    QTemporaryDir dir(QDir::current().filePath("backup_bench_XXXXXX"));
    // An argument picks the comparisons whose label holds it (for profiling one of them).
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const auto compare = [&only](const QString &root, const QString &label, int notes, int attachments, bool big,
                                 int rounds) {
        if (only.isEmpty() || label.contains(only))
            ::compare(root, label, notes, attachments, big, rounds);
    };
    compare(dir.path(), QStringLiteral("back up a %1-note vault with %2 attachments").arg(10'000 * scale).arg(200 * scale),
            10'000 * scale, 200 * scale, false, scale > 1 ? 3 : 7);
    compare(dir.path(), QStringLiteral("back up a %1-note vault whose attachment bytes sit in four files").arg(1'000 * scale),
            1'000 * scale, 200 * scale, true, scale > 1 ? 3 : 7);
    return 0;
}
