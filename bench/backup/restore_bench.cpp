// Restoring a whole-vault archive written by the backup service (checked whole, unpacked into
// a staging folder with every CRC verified, flushed to disk and renamed into place) against
// `cp -a` copying the same vault folder back, timed interleaved in one run. Shapes: 10,000 notes with 200 attachments, and
// ten times that.
//   restore_bench [vault|tenfold]
#include "support/ratio_reporter.h"

#include "services/backup/backup_service.h"
#include "services/backup/restore_archive.h"

#include <QCoro/QCoroTask>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>

using namespace zd;

namespace {

// The generator fills 32-bit words while size counts bytes, hence the division: 128 bytes take 32
// words.
QByteArray randomBytes(QRandomGenerator &random, int size) {
    QByteArray out(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(out.data()), size / 4);
    return out;
}

// Parent folders must already exist, which is why makeVault creates its three first. A short write
// counts as a failure, and the exception ends the whole run through the handler in main.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// A vault folder shaped like a real one: the key file, the sealed index, one sealed file per
// note (2-6 KB) and attachments (100-400 KB), all encrypted and so incompressible.
QStringList makeVault(const QString &dir, int notes, int attachments) {
    // The fixed seed gives the same file sizes on each run, so results can be compared between
    // runs. Adding or reordering a draw shifts the sizes that follow it.
    QRandomGenerator random(20240305);
    QDir().mkpath(dir + QStringLiteral("/notes"));
    QDir().mkpath(dir + QStringLiteral("/attachments"));
    QDir().mkpath(dir + QStringLiteral("/.keyguard"));
    QStringList files;
    // Writing and listing happen together, so the returned list counts exactly the files on disk;
    // compare holds the restored count against it.
    const auto add = [&](const QString &rel, const QByteArray &bytes) {
        writeFile(dir + u'/' + rel, bytes);
        files << rel;
    };
    add(QStringLiteral("mk.json"), R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":600000,"kdf":"pbkdf2-hmac-sha256"})");
    add(QStringLiteral(".keyguard/mk.sealed"), randomBytes(random, 128));
    // The index grows with the vault at 200 bytes per note: 10,000 notes give 2,000,000 bytes.
    add(QStringLiteral("index.json.enc"), randomBytes(random, notes * 200));
    // Names are zero-padded hexadecimal, so note 255 becomes 000000ff. bounded() excludes its
    // limit, so sizes run from 2,048 to 6,143 bytes.
    for (int i = 0; i < notes; ++i)
        add(QStringLiteral("notes/%1.json.enc").arg(i, 8, 16, QChar(u'0')), randomBytes(random, 2048 + int(random.bounded(4096))));
    // Sizes run from 102,400 to 409,599 bytes.
    for (int i = 0; i < attachments; ++i)
        add(QStringLiteral("attachments/%1.bin").arg(i, 8, 16, QChar(u'0')), randomBytes(random, 100 * 1024 + int(random.bounded(300 * 1024))));
    return files;
}

// The archive the backup service writes of the vault.
QString writeArchive(const QString &vault, const QString &backups) {
    BackupService service(vault, backups);
    // Blocks until the coroutine finishes by spinning an event loop, so the application object in
    // main has to exist first.
    return QCoro::waitFor(service.createBackupInner());
}

// A missing path is fine, as in the first round; a failed removal throws, so no round is timed
// over leftovers.
void removeTree(const QString &path) {
    if (QFileInfo::exists(path) && !QDir(path).removeRecursively())
        throw std::runtime_error("cannot remove " + path.toStdString());
}

void compare(const QString &root, const char *label, int notes, int attachments, int rounds) {
    const QString vault = root + QStringLiteral("/Notes");
    const QStringList files = makeVault(vault, notes, attachments);
    const QString archive = writeArchive(vault, root + QStringLiteral("/backups"));
    std::printf("%s: %lld files, archive %.1f MB\n", label, qlonglong(files.size()), QFileInfo(archive).size() / 1e6);
    const QString restored = root + QStringLiteral("/restored");
    const QString copied = root + QStringLiteral("/copied");
    int restoredFiles = 0;
    bench::InterleavedRatio ratio(std::string("restore of ") + label, "cp -a of the vault folder");
    ratio.run(
        [&] {
            // Cleared before the clock starts, so deleting the previous round's result is not
            // counted.
            removeTree(restored);
            const auto start = std::chrono::steady_clock::now();
            restoredFiles = restoreVaultArchive(archive, restored, std::nullopt).files;
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Checked after the time is taken, so a restore that drops files stops the run instead
            // of passing as a fast one.
            if (restoredFiles != files.size())
                throw std::runtime_error("restore lost files");
            return s;
        },
        [&] {
            // Needed for more than a clean start: cp given an existing target folder would put the
            // copy inside it, as copied/Notes.
            removeTree(copied);
            const auto start = std::chrono::steady_clock::now();
            // The time includes starting the cp process. A process that cannot start or crashes
            // also gives a nonzero result and throws.
            if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), vault, copied}) != 0)
                throw std::runtime_error("cp -a failed");
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        },
        1, rounds);
    ratio.print(3.0);
    removeTree(restored);
    removeTree(copied);
    removeTree(vault);
    QFile::remove(archive);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Created under the working directory, so the disk being measured is the one the benchmark is
    // started from. It is declared outside the try block, so its destructor also clears what a
    // failed comparison leaves behind.
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("restore_bench_XXXXXX")));
    if (!dir.isValid())
        return 1;
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    try {
        if (only.isEmpty() || only == u"vault")
            compare(dir.path(), "10000 notes, 200 attachments", 10000, 200, 5);
        // Runs only when named, since an empty argument selects just the smaller shape. Names must
        // match exactly; another word runs nothing and still exits with 0.
        if (only == u"tenfold")
            compare(dir.path(), "100000 notes, 2000 attachments", 100000, 2000, 3);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "restore_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
