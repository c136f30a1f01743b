// Fuzz entry point: the package bytes a peer uploads after its offer was accepted, imported the
// way nearby transfer imports them into the open vault (here a vault folder of its own with the
// store's operations kept in memory). A package is imported whole or refused without a trace:
// after a refusal the vault holds no file and no index record of it, and after an import it
// holds one record per new note and no staging left behind.
#include "import/nearby_package_hooks.h"

#include "core/tags/tag_service.h"
#include "utils/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

using namespace zd;

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "nearby package: %s\n", what);
    std::abort();
}

// The open vault's store operations over a folder, the index kept in memory.
class FolderVault final : public NotesPackageImportOps {
public:
    explicit FolderVault(QString root) : NotesPackageImportOps({}), m_root(std::move(root)) {
        vaultTags = [] { return &TagService::instance(); };
    }
    QList<IndexRecord> records;

    QString vaultRootPath() const override { return m_root; }
    bool isUnlocked() const override { return true; }
    QCoro::Task<Wrapped> wrapNoteKey(QByteArray noteKey) const override {
        Wrapped w;
        w.ct = QString::fromLatin1(noteKey.toBase64());
        w.nonce = QStringLiteral("AAAAAAAAAAAAAAAA");
        w.mac = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA==");
        co_return w;
    }
    QCoro::Task<void> atomicSave(QString path, QString content) override {
        write(path, content.toUtf8());
        co_return;
    }
    QCoro::Task<void> writeDecorationBlob(QString sha256Hex, QByteArray bytes) override {
        write(QDir(m_root).filePath(QStringLiteral("decoration_blobs/") + sha256Hex + QStringLiteral(".png")), bytes);
        co_return;
    }
    void insertIndexRecord(const IndexRecord &record) override { records.append(record); }
    void withdrawIndexRecords(const QSet<QString> &noteIds) override {
        records.removeIf([&](const IndexRecord &r) { return noteIds.contains(r.id); });
    }
    QCoro::Task<void> saveIndex() override { co_return; }

private:
    static void write(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            throw IoError(QStringLiteral("cannot write ") + path);
    }
    QString m_root;
};

// Runs the task to its end on a local event loop; its error is raised here.
template <typename T> T finish(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto run = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            value = co_await std::move(t);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto runner = run(std::move(task));
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

QStringList filesUnder(const QString &root) {
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int argc = 1;
    static char name[] = "nearby_package_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    static const bool setUp = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        TagService::instance().load({}, {});
        return true;
    }();
    (void)setUp;
    // In memory where the system has such a folder: the import flushes what it stages.
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/nearby_package_fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/nearby_package_fuzz-XXXXXX"));
    if (!dir.isValid())
        fail("no temporary folder");
    const QString root = dir.filePath(QStringLiteral("vault"));
    QDir(root).removeRecursively();
    QDir().mkpath(root);

    FolderVault vault(root);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    std::optional<NearbyPackageImport> imported;
    try {
        imported = finish(importNearbyPackage(bytes, vault));
    } catch (const ZdError &) {
        // Refused: nothing of the package may stay.
        if (!vault.records.isEmpty())
            fail("a refused package left index records");
        if (!filesUnder(root).isEmpty())
            fail("a refused package left files in the vault");
        return 0;
    }
    if (imported->imported != imported->noteIds.size() || imported->imported != vault.records.size() ||
        imported->skipped < 0)
        fail("the import's count is not what it wrote");
    for (const IndexRecord &r : std::as_const(vault.records))
        if (!imported->noteIds.contains(r.id))
            fail("an index record of a note the import does not name");
    if (QFileInfo::exists(QDir(root).filePath(QStringLiteral("temp"))))
        fail("the import left its staging folder");
    return 0;
}
