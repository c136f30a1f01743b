// Opening a vault of 10,000 notes from the accepted password to the filled library list
// (pin order, last opened note, the scan of the index with its orphan check, the sort), and
// to the end of the scan (link title map, the last opened note's document read for the
// editor), each against the store's open alone.
// Both exclude the key derivation: the key of the accepted password is handed over.
#include "bench_common.h"
#include "support/ratio_reporter.h"
#include "core/crypto/crypto.h"
#include "core/keychain/keychain.h"
#include "main/home_page_state.h"
#include "main/library_scan.h"
#include "models/note/note_entry.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "utils/atomic_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {
int g_notes = 10'000;
QString vaultDir;
QByteArray masterKey;
QString lastOpenedId;

std::unique_ptr<EncryptedRepo> makeRepo() {
    PasswordPrompt ask = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QString("pw"); };
    AtomicWriter writer = [](QString p, QString t) -> QCoro::Task<void> {
        writeFileAtomic(p, t.toUtf8());
        co_return;
    };
    return std::make_unique<EncryptedRepo>(ask, writer, false);
}

QByteArray readAll(const QString &p) {
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

std::unique_ptr<EncryptedRepo> openStore() {
    auto repo = makeRepo();
    EncryptedRepo::offerVerifiedMk(vaultDir, *MkKdfParams::fromJson(*parseJson(readAll(QDir(vaultDir).filePath("mk.json")))),
                                   "pw", masterKey);
    bench::run(repo->init(vaultDir));
    return repo;
}

double storeOpenAlone() {
    const auto t = bench::Clock::now();
    auto repo = openStore();
    benchmark::DoNotOptimize(repo->items().size());
    return bench::secondsSince(t);
}

// Seconds until the page's library list is filled (the rebuild that draws it), or until
// the whole scan is done (the title map of links and the last opened note's document too).
double openToLibrary(bool wholeScan) {
    const auto t = bench::Clock::now();
    auto repo = openStore();
    EncryptedRepo::setCurrent(repo.get());
    HomePageState page(AppSettings{}, HomePageHooks{});
    double filledAt = 0;
    QObject::connect(&page, &HomePageState::rebuilt, [&] {
        if (filledAt == 0 && page.notes().size() == g_notes)
            filledAt = bench::secondsSince(t);
    });
    page.setVaultFolder(vaultDir);
    bench::run(page.openVaultLibrary());
    const double seconds = wholeScan ? bench::secondsSince(t) : filledAt;
    if (page.notes().size() != g_notes || !page.currentNote() || page.currentNote()->id() != lastOpenedId) {
        std::fprintf(stderr, "the library was not filled: %lld notes\n", static_cast<long long>(page.notes().size()));
        std::exit(1);
    }
    EncryptedRepo::setCurrent(nullptr);
    return seconds;
}

void buildVault(int notes) {
    QDir(vaultDir).removeRecursively();
    QDir().mkpath(vaultDir);
    {
        QFile mk(QDir(vaultDir).filePath("mk.json"));
        mk.open(QIODevice::WriteOnly);
        mk.write(R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
    }
    auto repo = makeRepo();
    bench::run(repo->init(vaultDir));
    masterKey = deriveMkFromParamsNow("pw", *repo->mkParams());
    const IndexRecord first = bench::run(repo->create("note", {}, "Template"));
    Json doc = *bench::run(repo->readPrimaryJson(first.id));
    const QDir notesDir(QDir(vaultDir).filePath("notes"));
    QFile::remove(notesDir.filePath(first.id + ".json.enc"));
    QList<IndexRecord> records;
    Json pins = Json::object();
    for (int i = 0; i < notes; ++i) {
        const QString id = QStringLiteral("%1-note-%2").arg(first.id.left(8)).arg(i);
        const QByteArray key = crypto::randomBytes(32);
        doc["note_id"] = toStd(id);
        doc["meta"]["title"] = toStd(QStringLiteral("Note %1 with a title").arg(i));
        QFile out(notesDir.filePath(id + ".json.enc")); // set-up only: no flush per file
        out.open(QIODevice::WriteOnly);
        out.write(crypto::sealBox(key, dumpJson(doc)));
        const bool pinned = i % 100 == 0; // 1 % pinned, half of them with a position
        const QStringList tags = i % 3 == 0 ? QStringList{QStringLiteral("work"), QStringLiteral("Today")} : QStringList{};
        // Update times out of order, so the sort has work to do.
        const qint64 updated = 1'700'000'000'000LL + (qint64(i) * 7919 % notes) * 1000;
        records.append(IndexRecord::make(id, "note", QStringLiteral("Note %1").arg(i), tags, pinned, false, false,
                                         updated, updated, wrapDekNow(masterKey, key)));
        if (pinned && i % 200 == 0)
            pins[toStd(libraryNotePath(vaultDir, id))] = i / 200;
    }
    lastOpenedId = records[notes / 2].id;
    bench::run(repo->mergeIndexFromSync({}));
    for (const auto &r : records)
        repo->insertIndexRecord(r);
    bench::run(repo->saveIndex());
    writeFileAtomic(QDir(vaultDir).filePath("pin_order.json"), QByteArray::fromStdString(pins.dump()));
    writeFileAtomic(QDir(vaultDir).filePath("last_opened_note.txt"), lastOpenedId.toUtf8());
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
    QTemporaryDir dir(QDir::current().filePath("library_bench_XXXXXX"));
    vaultDir = QDir::cleanPath(dir.filePath("vault"));
    // Optional arguments: the vault sizes to run (comma-separated) and the rounds at 10,000 notes.
    QList<int> sizes{10'000, 100'000};
    if (argc > 1) {
        sizes.clear();
        for (const QString &n : QString::fromLocal8Bit(argv[1]).split(QLatin1Char(','), Qt::SkipEmptyParts))
            sizes << n.toInt();
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    for (const int notes : std::as_const(sizes)) {
        g_notes = notes;
        buildVault(notes);
        const std::string label = QStringLiteral("open %1-note vault to the filled library list").arg(notes).toStdString();
        bench::InterleavedRatio ratio(label, "the store's open of the same vault alone");
        ratio.run([] { return openToLibrary(false); }, storeOpenAlone, 1, notes > 10'000 ? 3 : rounds);
        ratio.print(1.2);
        const std::string wholeLabel =
            QStringLiteral("open %1-note vault to the end of the scan (link titles, last opened note shown)").arg(notes).toStdString();
        bench::InterleavedRatio whole(wholeLabel, "the store's open of the same vault alone");
        whole.run([] { return openToLibrary(true); }, storeOpenAlone, 1, notes > 10'000 ? 3 : rounds);
        whole.print(1.2);
    }
    return 0;
}
