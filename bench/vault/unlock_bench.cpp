// Unlocking a vault (a new store's open of an existing vault with the default PBKDF2
// parameters, up to the unlocked index and data key) against the key derivation alone
// (PBKDF2-HMAC-SHA256 with the vault's salt and iterations). The two run in alternation,
// one pair per round, so that both meet the same machine; the ratio is the median of the
// rounds' ratios. The vault holds 50 notes, and 500 in a second run: the unlock reads the
// whole index, the derivation does not. Every timed unlock must derive exactly once and end
// with the whole index loaded, or the run stops: otherwise the two sides would not measure
// the work their names say.
#include "bench_store.h"
#include "core/crypto/crypto.h"
#include "core/keychain/keychain.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "support/ratio_reporter.h"
#include "utils/atomic_file.h"

#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <map>
#include <stdexcept>
#include <string>

using namespace zd;

namespace {
const QString kPassword = QStringLiteral("bench password");
QString vaultDir;
int vaultNotes = 0;
std::atomic<int> derivations{0};
std::map<int, bench::PairedSamples> pairsByNotes;

std::unique_ptr<EncryptedRepo> makeRepo() {
    return bench::makeStore(kPassword);
}

// A vault with the default derivation and `notes` notes in `folder`.
void makeVault(const QString &folder, int notes) {
    vaultDir = folder;
    vaultNotes = notes;
    auto repo = makeRepo();
    bench::run(repo->init(vaultDir));
    for (int i = 0; i < notes; ++i)
        (void)bench::run(repo->notes().create("note", {}, QStringLiteral("Note %1").arg(i)));
}

double unlockNs() {
    const int derivedBefore = derivations.load();
    const auto t = bench::Clock::now();
    auto repo = makeRepo();
    bench::run(repo->init(vaultDir));
    const double ns = bench::secondsSince(t) * 1e9;
    if (!repo->isUnlocked())
        throw std::runtime_error("the vault did not unlock");
    if (derivations.load() - derivedBefore != 1)
        throw std::runtime_error("an unlock did not derive the master key exactly once");
    if (repo->index().items().size() != vaultNotes)
        throw std::runtime_error("an unlock did not load the whole index");
    return ns;
}

double deriveNs(const QByteArray &salt, qint64 iterations) {
    const auto t = bench::Clock::now();
    benchmark::DoNotOptimize(crypto::pbkdf2Sha256(kPassword.toUtf8(), salt, iterations, 32));
    return bench::secondsSince(t) * 1e9;
}

void BM_UnlockAndDerivationInterleaved(benchmark::State &state) {
    const int notes = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    makeVault(dir.filePath("vault"), notes);
    bench::PairedSamples &pairs = pairsByNotes[notes];
    auto probe = makeRepo();
    bench::run(probe->init(vaultDir));
    const auto *params = dynamic_cast<const MkKdfParams *>(probe->mkParams().get());
    const QByteArray salt = QByteArray::fromBase64(params->salt.toLatin1());
    const qint64 iterations = params->iterations;
    probe.reset();
    (void)unlockNs(); // warm-up round, not counted
    (void)deriveNs(salt, iterations);
    bool unlockFirst = false;
    for (auto _ : state) {
        double unlock = 0, derive = 0;
        if (unlockFirst) {
            unlock = unlockNs();
            derive = deriveNs(salt, iterations);
        } else {
            derive = deriveNs(salt, iterations);
            unlock = unlockNs();
        }
        unlockFirst = !unlockFirst;
        pairs.add(unlock, derive);
    }
}

BENCHMARK(BM_UnlockAndDerivationInterleaved)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(31);
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
    setMkDerivationCounterForTesting(&derivations);
    zd::bench::RatioReporter reporter;
    zd::bench::runBenchmarks(argc, argv, reporter);
    for (const auto &[notes, pairs] : pairsByNotes) {
        const std::string label = "unlock, " + std::to_string(notes) + " notes";
        zd::bench::printMedianRatio(pairs, label.c_str(), "PBKDF2 derivation alone", " (goal <= 1.05)");
    }
    return 0;
}
