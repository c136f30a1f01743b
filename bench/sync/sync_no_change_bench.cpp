// The reading half of a sync round in which nothing changed, over a vault of 10,000 notes of
// 10 KB in a shared folder (ZD_BENCH_NOTES and ZD_BENCH_NOTE_BYTES set others): open and
// read the sealed remote index, scan the local vault against the base (every hash reused),
// and compare the catalogues. Measured against the least such a round can do: read
// "index.json" whole and stat every local file.
#include "support/ratio_reporter.h"

#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/vault_sync_service.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

using namespace zd;
using namespace zd::sync;

namespace {
// An unset variable gives the fallback, but one set to text that is not a number gives 0, as
// std::atoi does.
int envInt(const char *name, int fallback) {
    const char *v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Drops Qt's log messages so that writing them does not weigh on the timings. The program's
    // own output goes through printf and is not affected.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const int notes = envInt("ZD_BENCH_NOTES", 10'000);
    const int bytes = envInt("ZD_BENCH_NOTE_BYTES", 10 * 1024);
    const int rounds = envInt("ZD_BENCH_ROUNDS", 9);

    // Declared before the clients and services, so the folder is removed only after they are
    // destroyed.
    QTemporaryDir tmp;
    const QString local = tmp.path() + QStringLiteral("/local");
    const QString remote = tmp.path() + QStringLiteral("/remote");
    QDir().mkpath(local + QStringLiteral("/notes"));
    QDir().mkpath(remote + QStringLiteral("/v1/notes"));
    QStringList files;
    for (int i = 0; i < notes; ++i) {
        const QString rel = QStringLiteral("notes/%1.json.enc").arg(i, 8, 10, QLatin1Char('0'));
        // Each note is one letter repeated, chosen by i % 26: note 27 is all "b", as note 1 is.
        // The same bytes go to both roots, so the two sides start out equal.
        QByteArray content(bytes, char('a' + i % 26));
        for (const QString &root : {local, remote + QStringLiteral("/v1")}) {
            QFile f(root + QLatin1Char('/') + rel);
            if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) {
                std::fprintf(stderr, "cannot write the fixture\n");
                return 1;
            }
        }
        // Only the local copies are listed; the baselines stat these paths.
        files.append(local + QLatin1Char('/') + rel);
    }

    auto client = std::make_shared<LocalFolderSyncAdapter>(remote);
    VaultSyncServiceConfig config;
    config.vaultDir = local;
    config.vaultId = QStringLiteral("v1");
    config.client = client;
    // A fresh key for each run. The codec and the second service below must use this same key to
    // read the index written here.
    config.masterKey = crypto::SecretKey(crypto::randomBytes(32));
    VaultSyncService service(config);
    // With no base there are no earlier hashes to reuse. The catalogue from this scan then serves
    // as the base of the later scans and, written out on the next line, as the remote index, so
    // both sides agree before anything is timed.
    const Catalogue base = QCoro::waitFor(service.scanLocalAsIndex(std::nullopt));
    QCoro::waitFor(service.writeRemoteIndex(base, std::nullopt));
    const QString indexFile = remote + QStringLiteral("/v1/index.json");

    if (std::getenv("ZD_BENCH_SPLIT")) {
        // The variable is both the switch and the number of rounds: 5 prints five lines, while a
        // value that is not a number counts as 0 and prints none.
        for (int r = 0; r < envInt("ZD_BENCH_SPLIT", 3); ++r) {
            const double a = bench::nanosecondsOf([&] { (void)QCoro::waitFor(service.readRemoteIndex()); });
            const double b = bench::nanosecondsOf([&] { (void)QCoro::waitFor(service.scanLocalAsIndex(base)); });
            std::printf("remote read %.1f ms, local scan %.1f ms\n", a / 1e6, b / 1e6);
        }
    }
    // Collects something from the timed work and is printed at the end, so the compiler cannot
    // drop that work as unused.
    size_t sink = 0;
    if (std::getenv("ZD_BENCH_PARTS")) {
        // Splits the remote read into its steps, each feeding the next: the text from the client,
        // the decoded index, then the catalogue. The text is dereferenced without a check, which
        // relies on the index written above.
        EncryptedIndexCodec codec(config.masterKey);
        for (int r = 0; r < 3; ++r) {
            RemoteIndexRead read;
            DecodedIndex decoded;
            const double a = bench::nanosecondsOf([&] { read = QCoro::waitFor(client->readIndexJsonWithMeta(QStringLiteral("v1"))); });
            const double b = bench::nanosecondsOf([&] { decoded = QCoro::waitFor(codec.decodeAsync(*read.text)); });
            const double c = bench::nanosecondsOf([&] {
                // A decoded index either holds its rows already or holds a document that must
                // first be turned into a catalogue; the filter passed here accepts every path.
                sink += decoded.compactFiles ? size_t(decoded.compactFiles->size())
                                             : size_t(indexdoc::catalogueOf(*decoded.document, [](const QString &) { return true; })
                                                          .files->size());
            });
            // Assigning an empty value times the release of the decoded index, so it has to follow
            // the catalogue step that still reads it.
            const double d = bench::nanosecondsOf([&] { decoded = DecodedIndex{}; });
            QByteArray plain;
            // The conversion to UTF-8 is left out of the timings. The three steps below work on
            // these bytes directly, apart from the codec, and the parse needs the plain text that
            // openBox gives.
            const QByteArray boxBytes = read.text->toUtf8();
            const double e = bench::nanosecondsOf([&] { plain = crypto::openBox(config.masterKey.bytes(), boxBytes); });
            const double f = bench::nanosecondsOf([&] { sink += parseJson(plain) ? 1 : 0; });
            const double g = bench::nanosecondsOf([&] { sink += crypto::looksLikeBox(boxBytes) ? 1 : 0; });
            std::printf("openBox %.1f ms, parse %.1f ms, looksLikeBox %.1f ms (%lld bytes)\n", e / 1e6, f / 1e6, g / 1e6, (long long)plain.size());
            std::printf("transport %.1f ms, decode %.1f ms, catalogue %.1f ms, free %.1f ms\n", a / 1e6, b / 1e6, c / 1e6, d / 1e6);
        }
    }
    bench::PairedSamples samples;
    // addRound swaps the order each time: with 9 rounds the measured side goes first in five and
    // second in four. With 0 rounds the samples stay empty and no ratio is printed.
    for (int r = 0; r < rounds; ++r)
        bench::addRound(
            samples,
            [&] {
                return bench::nanosecondsOf([&] {
                    const RemoteIndexResult remoteSide = QCoro::waitFor(service.readRemoteIndex());
                    const Catalogue localSide = QCoro::waitFor(service.scanLocalAsIndex(base));
                    sink += indexContentEquals(localSide, remoteSide.files) ? 1 : 0;
                });
            },
            [&] {
                return bench::nanosecondsOf([&] {
                    QFile f(indexFile);
                    if (f.open(QIODevice::ReadOnly))
                        sink += size_t(f.readAll().size());
                    // Turning each path into its file-system name is part of the baseline's time.
                    // The lowest bit of the size goes into the sum so that the result of the stat
                    // is used.
                    for (const QString &path : files) {
                        struct stat st {};
                        if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
                            sink += size_t(st.st_size & 1);
                    }
                });
            });
    // A whole round in which nothing changed: probe, session marker and lock, base, scan,
    // remote index, merge, apply (all noop), base copies, no index write, base index stored.
    // The first round of the service is the joining pull; it is not timed.
    auto roundClient = std::make_shared<LocalFolderSyncAdapter>(remote, [] { return true; });
    // Keeps the vault folder, vault id and key of the first service, so this one works on the same
    // files and can open the index already written.
    VaultSyncServiceConfig roundConfig = config;
    roundConfig.client = roundClient;
    roundConfig.deviceId = QStringLiteral("bench");
    VaultSyncService roundService(roundConfig);
    QCoro::waitFor(roundService.syncNow());
    // A second untimed round, so that the timed ones start from the state an ordinary round leaves
    // behind.
    QCoro::waitFor(roundService.syncNow());
    if (std::getenv("ZD_BENCH_ROUND_PARTS")) {
        // Walks through the steps of a round by hand, in the order their data needs: the base
        // feeds the scan, base, scan and remote feed the merge, and its plan feeds the last three.
        // They act on the real vault, and the probe, session marker and lock are not called here,
        // so the sum is not the time of a whole round.
        for (int r = 0; r < 3; ++r) {
            Catalogue b2, l2;
            RemoteIndexResult rr;
            MergeResult plan;
            const double t1 = bench::nanosecondsOf([&] { b2 = QCoro::waitFor(roundService.readBaseIndex()); });
            const double t2 = bench::nanosecondsOf([&] { l2 = QCoro::waitFor(roundService.scanLocalAsIndex(b2)); });
            const double t3 = bench::nanosecondsOf([&] { rr = QCoro::waitFor(roundService.readRemoteIndex()); });
            const double t4 = bench::nanosecondsOf([&] {
                // Marking local deletions is counted in the merge time. The apply step below gets
                // the scan as it was, without the tombstones.
                plan = QCoro::waitFor(roundService.threeWayMerge(b2, roundService.injectLocalDeletionsAsTombstones(b2, l2),
                                                                 rr.files, rr.scanFallback));
            });
            const double t5 = bench::nanosecondsOf([&] { QCoro::waitFor(roundService.applyActions(plan, false, l2, rr.files)); });
            const double t6 = bench::nanosecondsOf([&] { QCoro::waitFor(roundService.saveBaseNotes(plan)); });
            const double t7 = bench::nanosecondsOf([&] { QCoro::waitFor(roundService.writeBaseIndex(roundService.baseIndexFrom(plan, b2))); });
            std::printf("base %.1f, scan %.1f, remote %.1f, merge %.1f, apply %.1f, base notes %.1f, base write %.1f ms\n",
                        t1 / 1e6, t2 / 1e6, t3 / 1e6, t4 / 1e6, t5 / 1e6, t6 / 1e6, t7 / 1e6);
        }
    }
    // Read after the untimed rounds, so that the check below counts only the timed ones.
    const int completedBefore = roundService.roundsCompleted();
    bench::PairedSamples roundSamples;
    for (int r = 0; r < rounds; ++r)
        bench::addRound(
            roundSamples, [&] { return bench::nanosecondsOf([&] { QCoro::waitFor(roundService.syncNow()); }); },
            [&] {
                // The same work as the first baseline, so the two printed ratios can be compared
                // with each other.
                return bench::nanosecondsOf([&] {
                    QFile f(indexFile);
                    if (f.open(QIODevice::ReadOnly))
                        sink += size_t(f.readAll().size());
                    for (const QString &path : files) {
                        struct stat st {};
                        if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
                            sink += size_t(st.st_size & 1);
                    }
                });
            });
    // The results of syncNow() are not looked at in the loop, so the counter shows whether each
    // round ran to its end: from 2 before, nine timed rounds must give 11. Otherwise the program
    // stops before printing a ratio.
    if (roundService.roundsCompleted() != completedBefore + rounds) {
        std::fprintf(stderr, "a timed round did not complete\n");
        return 1;
    }

    std::printf("%d notes of %d bytes, all unchanged (checksum %zu)\n", notes, bytes, sink % 7);
    // The ratio is the median of the per-round ratios, not the quotient of the two printed
    // medians. Rounds of 10 against 5, 12 against 4 and 20 against 10 ms print medians of 12 and 5
    // ms but a ratio of 2.00.
    bench::printMedianRatio(samples, "remote index read + local scan against the base",
                            "one read of index.json and a stat per file");
    bench::printMedianRatio(roundSamples, "a whole no-change sync round", "one read of index.json and a stat per file");
    return 0;
}
