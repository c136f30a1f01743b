// Opening a vault of 10,000 notes and reading every note, key derivation excluded,
// against decrypting the same files with OpenSSL alone.
#include "bench_store.h"
#include "support/ratio_reporter.h"
#include "core/crypto/crypto.h"
#include "core/keychain/keychain.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "utils/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {
constexpr int kNotes = 10'000;
// main fills these once, before timing starts, and both timed functions read them. ids and
// noteKeys run in step: noteKeys[i] is the key that opens the file of ids[i], so the two must be
// appended to together.
QString vaultDir;
QByteArray masterKey;
QList<QByteArray> noteKeys;
QStringList ids;

double openAndReadAll() {
    const auto t = bench::Clock::now();
    // The derivation is excluded: the key of a password check is handed over.
    auto repo = bench::openStoreWithKey(vaultDir, masterKey);
    qint64 total = 0;
    for (const QString &id : std::as_const(ids))
        total += static_cast<qint64>(bench::run(repo->notes().readPrimaryJson(id))->size());
    // The total depends on the size of every decrypted note, so handing it over keeps the compiler
    // from dropping the work that led to it.
    benchmark::DoNotOptimize(total);
    return bench::secondsSince(t);
}

double openSslDecryptSameFiles() {
    const auto t = bench::Clock::now();
    // The index is sealed with the master key itself and each note with its own key, so the
    // baseline opens 10,001 files: one index and 10,000 notes.
    qint64 total = crypto::openBox(masterKey, bench::readFileBytes(QDir(vaultDir).filePath("index.json.enc"))).size();
    const QDir notes(QDir(vaultDir).filePath("notes"));
    for (int i = 0; i < ids.size(); ++i)
        total += crypto::openBox(noteKeys[i], bench::readFileBytes(notes.filePath(ids[i] + ".json.enc"))).size();
    benchmark::DoNotOptimize(total);
    return bench::secondsSince(t);
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
    QTemporaryDir dir(QDir::current().filePath("open_bench_XXXXXX"));
    vaultDir = dir.filePath("vault");
    QDir().mkpath(vaultDir);
    {
        // The inner scope destroys the QFile, which flushes and closes it, before the store is
        // initialised on this folder.
        QFile mk(QDir(vaultDir).filePath("mk.json"));
        mk.open(QIODevice::WriteOnly);
        mk.write(R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
    }
    auto repo = bench::makeStore();
    bench::run(repo->init(vaultDir));
    // Derived once from the vault's own parameters, then used to wrap the note keys below, to open
    // the store in the timed run and to open the index in the baseline.
    masterKey = deriveMkFromParamsNow("pw", *repo->mkParams());
    // One real note as the template; the rest are copies under their own ids and keys.
    const IndexRecord first = bench::run(repo->notes().create("note", {}, "Template"));
    Json doc = *bench::run(repo->notes().readPrimaryJson(first.id));
    const QDir notes(QDir(vaultDir).filePath("notes"));
    QFile::remove(notes.filePath(first.id + ".json.enc"));
    QList<IndexRecord> records;
    for (int i = 0; i < kNotes; ++i) {
        // A template id starting with "abcdefgh" gives "abcdefgh-note-0" up to
        // "abcdefgh-note-9999".
        const QString id = QStringLiteral("%1-note-%2").arg(first.id.left(8)).arg(i);
        const QByteArray key = crypto::randomBytes(32);
        doc["note_id"] = toStd(id);
        doc["meta"]["title"] = toStd(QStringLiteral("Note %1 with a title").arg(i));
        QFile out(notes.filePath(id + ".json.enc")); // set-up only: no flush per file
        out.open(QIODevice::WriteOnly);
        out.write(crypto::sealBox(key, dumpJson(doc)));
        // The record carries the note's key wrapped under the master key; it has to be the same
        // key that sealed the file just written, or the note could not be read through the store.
        records.append(IndexRecord::make(id, "note", QStringLiteral("Note %1").arg(i), {}, false, false, false, 1, 1,
                                         wrapDekNow(masterKey, key)));
        ids.append(id);
        noteKeys.append(key);
    }
    bench::run(repo->index().mergeIndexFromSync({})); // drop the template record
    for (const auto &r : records)
        repo->index().insertIndexRecord(r);
    bench::run(repo->index().saveIndex());
    // The set-up store goes before the timed rounds, each of which opens a store of its own from
    // the saved files.
    repo.reset();
    bench::InterleavedRatio ratio("open 10,000-note vault and read every note (no derivation)",
                                  "OpenSSL decrypt of the same files");
    ratio.run(openAndReadAll, openSslDecryptSameFiles, 1, 5);
    ratio.print(3.0);
    return 0;
}
