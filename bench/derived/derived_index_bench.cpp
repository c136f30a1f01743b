// The derived index over a vault of 10,000 notes: a full rebuild (every note read through the
// store, turned into its index document, indexed, and the record encoded, encrypted and
// written) against decrypting and parsing the same notes with the store alone; and keyword
// search over the rebuilt record against a plain case-insensitive QString::contains scan of
// the same titles and texts, also at ten times the notes and over one pasted 8 MB note.
#include "../vault/bench_store.h"
#include "support/ratio_reporter.h"
#include "core/crypto/crypto.h"
#include "core/derived/derived_service.h"
#include "core/derived/index_document.h"
#include "core/keychain/keychain.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "utils/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

using namespace zd;

namespace {
// The helpers below share these globals: main sets the directory and the key and appends each id
// as it writes the note, so none of the helpers can be used before that.
constexpr int kNotes = 10'000;
QString vaultDir;
QByteArray masterKey;
QStringList ids;

// Some words hold letters outside ASCII, which is why sentence() reads them with fromUtf8 and why
// case folding meets more than plain Latin letters.
const char *const kWords[] = {"garden", "river", "meeting", "budget", "quarter", "design", "review", "travel",
                              "kitchen", "recipe", "project", "deadline", "summer", "winter", "letter", "market",
                              "Straße", "café", "naïve", "über", "plan", "notes", "server", "client"};

QString sentence(QRandomGenerator &rng, int words) {
    QStringList out;
    for (int i = 0; i < words; ++i)
        out << QString::fromUtf8(kWords[rng.bounded(int(std::size(kWords)))]);
    return out.join(QLatin1Char(' '));
}

std::unique_ptr<EncryptedRepo> openStore() {
    return bench::openStoreWithKey(vaultDir, masterKey);
}

// The id is taken by value because the coroutine may be suspended at a co_await after the caller's
// string is gone. Nothing is returned for a note with its own password or for one that can't be
// read, so such notes yield no index document. The parsed note is moved into the conversion, not
// copied.
QCoro::Task<std::optional<Json>> loadIndexDocument(EncryptedRepo *repo, QString id) {
    if (co_await repo->index().hasNotePassword(id))
        co_return std::nullopt;
    std::optional<Json> stored = co_await repo->notes().readPrimaryJson(id);
    if (!stored)
        co_return std::nullopt;
    co_return primaryJsonToIndexJson(id, std::move(*stored), {}, QDateTime::currentMSecsSinceEpoch());
}

QCoro::Task<QStringList> listIds(EncryptedRepo *repo) {
    QStringList out;
    for (const IndexRecord &r : co_await repo->list())
        out << r.id;
    co_return out;
}

// Key and text are held by value for the same reason as above: they must live until the awaited
// write is done.
QCoro::Task<void> writeBlob(EncryptedRepo *repo, QString key, QByteArray text) {
    co_await repo->writeVaultBlob(key, std::move(text));
}

// The callbacks keep the bare pointer, so the store must outlive the service that holds them. In
// main the service is a local and the store a global, so the service is destroyed first.
DerivedServiceCallbacks callbacksFor(EncryptedRepo *repo) {
    DerivedServiceCallbacks c;
    c.noteLoader = [repo](QString id) { return loadIndexDocument(repo, std::move(id)); };
    c.noteIdsProvider = [repo] { return listIds(repo); };
    c.saveBlob = [repo](QString key, QByteArray text) { return writeBlob(repo, std::move(key), std::move(text)); };
    return c;
}

std::unique_ptr<EncryptedRepo> g_repo;
DerivedService *g_service = nullptr;

// Awaits the whole rebuild before the clock is read, so reading, indexing and saving the record
// are all counted.
double rebuild() {
    const auto t = bench::Clock::now();
    bench::run(g_service->rebuildAll());
    benchmark::DoNotOptimize(g_service->record().search.size());
    return bench::secondsSince(t);
}

// The baseline: it reads the same ids one after another through the store and keeps only the
// sizes, with no indexing and no writing. Dereferencing the result requires every id to name a
// readable note, which main arranges.
double decryptAndParseAlone() {
    const auto t = bench::Clock::now();
    qint64 total = 0;
    for (const QString &id : std::as_const(ids))
        total += qint64(bench::run(g_repo->notes().readPrimaryJson(id))->size());
    benchmark::DoNotOptimize(total);
    return bench::secondsSince(t);
}

// The plain scan the search is compared with: every title and text, case-insensitively.
int containsScan(const SearchMap &map, const QString &query) {
    // A note counts once even when both title and text match, and the text is scanned only if the
    // title did not match.
    int hits = 0;
    for (const auto &[id, e] : map)
        if (e.title.contains(query, Qt::CaseInsensitive) || e.plainText.contains(query, Qt::CaseInsensitive))
            ++hits;
    return hits;
}

// Both sides run all the queries in one timed call, so a round compares the whole set and not a
// single query. The search returns at most its default limit per query, while the scan goes
// through every entry.
void compareSearch(const char *what, const SearchMap &map, const QStringList &queries, int rounds) {
    for (const auto &[id, e] : map)
        e.titleLower(); // warmed, as the service warms a loaded or rebuilt record
    bench::InterleavedRatio ratio(std::string("keyword search, ") + what, "QString::contains(CaseInsensitive) scan");
    ratio.run(
        [&] {
            const auto t = bench::Clock::now();
            qsizetype n = 0;
            for (const QString &q : queries)
                n += SearchIndexBuilder::search(map, q, DerivedService::kDefaultSearchLimit).size();
            benchmark::DoNotOptimize(n);
            return bench::secondsSince(t);
        },
        [&] {
            const auto t = bench::Clock::now();
            int n = 0;
            for (const QString &q : queries)
                n += containsScan(map, q);
            benchmark::DoNotOptimize(n);
            return bench::secondsSince(t);
        },
        1, rounds);
    // The goal is a ratio of at most 0.5: the search should need no more than half the time of the
    // scan.
    ratio.print(0.5);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Installed before any store is made, so the run works with a keychain held in memory.
    setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
    // Made under the working directory, so the vault is on that disk; QTemporaryDir removes it
    // with its contents when main returns.
    QTemporaryDir dir(QDir::current().filePath("derived_bench_XXXXXX"));
    vaultDir = dir.filePath("vault");
    QDir().mkpath(vaultDir);
    {
        // The key parameters have to be on disk before init() opens the vault. The inner block
        // closes the file, and so flushes it, before that happens. A count of 1,000 iterations
        // keeps the key derivation short.
        QFile mk(QDir(vaultDir).filePath("mk.json"));
        mk.open(QIODevice::WriteOnly);
        mk.write(R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
    }
    auto repo = bench::makeStore();
    bench::run(repo->init(vaultDir));
    masterKey = deriveMkFromParamsNow("pw", *repo->mkParams());
    // One note is created through the store to obtain a document in the form the store writes. Its
    // JSON becomes the template for all the others, and its own file is then deleted so that it
    // does not lie beside the 10,000.
    const IndexRecord first = bench::run(repo->notes().create("note", {}, "Template"));
    Json doc = *bench::run(repo->notes().readPrimaryJson(first.id));
    const QDir notes(QDir(vaultDir).filePath("notes"));
    QFile::remove(notes.filePath(first.id + ".json.enc"));
    // The fixed seed gives the same words and links in every run; only the note keys are random.
    QRandomGenerator rng(7);
    QList<IndexRecord> records;
    const QString prefix = first.id.left(8);
    for (int i = 0; i < kNotes; ++i) {
        const QString id = QStringLiteral("%1-note-%2").arg(prefix).arg(i);
        // Each note is encrypted with a key of its own. The index record further down carries that
        // key wrapped with the master key, so the store can open the file later.
        const QByteArray key = crypto::randomBytes(32);
        // `doc` is reused for every note: id, title, blocks and tags are overwritten in each pass,
        // and the rest stays as in the template.
        doc["note_id"] = toStd(id);
        doc["meta"]["title"] = toStd(QStringLiteral("Note %1 ").arg(i) + sentence(rng, 3));
        Json blocks = Json::object();
        for (int b = 0; b < 8; ++b) {
            const QString text = sentence(rng, 25) + QStringLiteral(" see Note %1").arg(rng.bounded(kNotes));
            Json spans = Json::array();
            // Every block holds one link, so each note has 8 and the vault 80,000. The target is
            // spelled exactly like the ids above, so it names a note of this vault; it can be the
            // note itself.
            spans.push_back(Json{{"kind", "wiki"},
                                 {"data", {{"target", toStd(QStringLiteral("%1-note-%2").arg(prefix).arg(rng.bounded(kNotes)))}}},
                                 {"start", 0},
                                 {"end", 4}});
            blocks[toStd(QStringLiteral("b%1").arg(b))] =
                Json{{"id", toStd(QStringLiteral("b%1").arg(b))}, {"type", b == 0 ? "header2" : "paragraph"},
                     {"content", {{"text", toStd(text)}, {"spans", spans}}}};
        }
        doc["doc"]["blocks"] = std::move(blocks);
        // 40 tags are dealt out in turn, 250 notes to each: note 83 gets `t3`.
        doc["tags"] = Json{{"assignments", Json::array({Json{{"tag_id", "t" + std::to_string(i % 40)}, {"kind", "static"}}})}};
        // Written straight to disk, past the store, under the same name pattern as the template's
        // file, so that the store finds it by id.
        QFile out(notes.filePath(id + ".json.enc"));
        out.open(QIODevice::WriteOnly);
        out.write(crypto::sealBox(key, dumpJson(doc)));
        records.append(IndexRecord::make(id, "note", QStringLiteral("Note %1").arg(i), {}, false, false, false, 1, 1,
                                         wrapDekNow(masterKey, key)));
        ids.append(id);
    }
    bench::run(repo->index().mergeIndexFromSync({}));
    // The files were written behind the store's back, so their records must be inserted and the
    // index saved before this store is dropped; the one opened next reads the vault from disk.
    for (const auto &r : records)
        repo->index().insertIndexRecord(r);
    bench::run(repo->index().saveIndex());
    repo.reset();

    // Set before the callbacks are made, since they capture the pointer. The timed work thus
    // starts with a newly opened store and not the one that built the vault.
    g_repo = openStore();
    DerivedService service;
    g_service = &service;
    bench::run(service.init(callbacksFor(g_repo.get())));

    // With the variable set, one untimed rebuild fills the record and the separate steps are timed
    // below; without it, the rebuild is compared with its baseline and then the searches run.
    if (!qEnvironmentVariableIsSet("ZD_DERIVED_BENCH_PARTS")) {
    bench::InterleavedRatio rebuildRatio("full rebuild of 10,000 notes", "store decrypt and parse of the same notes");
    rebuildRatio.run(rebuild, decryptAndParseAlone, 1, 5);
    rebuildRatio.print(1.3);
    } else {
        bench::run(service.rebuildAll());
    }

    if (qEnvironmentVariableIsSet("ZD_DERIVED_BENCH_PARTS")) {
        auto t = bench::Clock::now();
        const QByteArray text = service.record().toJsonText();
        std::printf("encode %.1f ms (%lld bytes)\n", bench::secondsSince(t) * 1e3, (long long)text.size());
        // The encoding is repeated because the first one may pay for fresh memory. The fastest of
        // five is kept, and the growth in minor page faults over all five, divided by 5, shows how
        // much memory each round still touched for the first time.
        double best = 1e9;
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        for (int round = 0; round < 5; ++round) {
            t = bench::Clock::now();
            benchmark::DoNotOptimize(service.record().toJsonText().size());
            best = std::min(best, bench::secondsSince(t));
        }
        getrusage(RUSAGE_SELF, &after);
        std::printf("encode again, best of 5 %.1f ms (%ld page faults a round)\n", best * 1e3,
                    (after.ru_minflt - before.ru_minflt) / 5);
        t = bench::Clock::now();
        // Times the way from UTF-8 to UTF-16 and back on its own; the resulting bytes are then the
        // ones written as the blob.
        const QString s = QString::fromUtf8(text);
        const QByteArray back = s.toUtf8();
        std::printf("utf conversions %.1f ms\n", bench::secondsSince(t) * 1e3);
        t = bench::Clock::now();
        bench::run(g_repo->writeVaultBlob("derived_index", back));
        std::printf("blob write %.1f ms\n", bench::secondsSince(t) * 1e3);
        std::printf("store decrypt and parse alone %.1f ms\n", decryptAndParseAlone() * 1e3);
        t = bench::Clock::now();
        int n = 0;
        // Adding up the results gives `n` a use, so the loads are not idle work.
        for (const QString &id : std::as_const(ids))
            n += bench::run(loadIndexDocument(g_repo.get(), id)).has_value();
        std::printf("load index documents %.1f ms\n", bench::secondsSince(t) * 1e3);
        {
            std::vector<Json> stored;
            // All notes are read and parsed before the clock restarts, so the figure covers only
            // the conversion. `stored` has the order of `ids`, which is what lets index i serve
            // both.
            for (const QString &id : std::as_const(ids))
                stored.push_back(*bench::run(g_repo->notes().readPrimaryJson(id)));
            t = bench::Clock::now();
            for (int i = 0; i < int(stored.size()); ++i)
                n += primaryJsonToIndexJson(ids[i], std::move(stored[i]), {}, 0).size();
            std::printf("index documents from parsed notes %.1f ms\n", bench::secondsSince(t) * 1e3);
        }
        t = bench::Clock::now();
        std::vector<Json> docs;
        for (const QString &id : std::as_const(ids))
            docs.push_back(*bench::run(loadIndexDocument(g_repo.get(), id)));
        // The clock restarts once the documents are loaded, so only the text extraction is
        // counted.
        t = bench::Clock::now();
        qsizetype chars = 0;
        for (const Json &d : docs)
            chars += SearchIndexBuilder::extractPlainText(indexDocumentBlocks(d)).size();
        std::printf("plain text %.1f ms\n", bench::secondsSince(t) * 1e3);
        t = bench::Clock::now();
        for (int i = 0; i < int(docs.size()); ++i) {
            // make_shared copies the document inside the timed loop, which is the copy the printed
            // label mentions.
            const NoteDocumentRef ref{ids[i], 1, std::make_shared<const Json>(docs[i])};
            chars += BacklinksBuilder::buildForNote(NoteRefData::from(ref)).size();
        }
        std::printf("backlinks (with a copy of each document) %.1f ms\n", bench::secondsSince(t) * 1e3);
        benchmark::DoNotOptimize(chars);
        return n;
    }
    // A reference into the live record, so the service must not rebuild while the searches use it.
    // The larger maps below are copies and leave the record as it is.
    const SearchMap &map = service.record().search;
    // The last query matches no title or text, as no word contains "zzz", so the scan reads every
    // note to its end. QString folds case one character at a time, so for the scan "STRASSE" does
    // not match "Straße".
    const QStringList queries = {QStringLiteral("deadline kitchen"), QStringLiteral("STRASSE"), QStringLiteral("café"),
                                 QStringLiteral("note 9999"), QStringLiteral("zzz not there")};
    compareSearch("10,000 notes", map, queries, 9);

    // Ten times the notes (copies of the entries under new ids).
    SearchMap large;
    large.reserve(map.size() * 10);
    for (int copy = 0; copy < 10; ++copy)
        for (const auto &[id, e] : map) {
            SearchIndexEntry c = e;
            const QString key = id + QStringLiteral("-%1").arg(copy);
            // The entry's own id is changed along with the key, so the two still agree in the
            // copy.
            c.noteId = key;
            large.insertOrAssign(key, std::move(c));
        }
    compareSearch("100,000 notes", large, queries, 5);

    // One pasted note of 8 MB among the 10,000.
    SearchMap pasted = map;
    SearchIndexEntry huge;
    huge.noteId = QStringLiteral("pasted");
    huge.title = QStringLiteral("Pasted");
    // The ending guarantees that the first query's two words stand side by side in this note
    // whatever the generator drew.
    huge.plainText = sentence(rng, 1'000'000).left(8'000'000) + QStringLiteral(" deadline kitchen");
    pasted.insertOrAssign(huge.noteId, huge);
    compareSearch("10,000 notes and one 8 MB note", pasted, queries, 5);
    return 0;
}
