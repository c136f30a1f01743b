// Unlocking a vault against the raw key derivation it cannot avoid.
#include "bench_common.h"
#include "core/crypto/crypto.h"
#include "core/keychain/keychain.h"
#include "services/vault/encrypted_repo.h"
#include "utils/atomic_file.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace zd;

namespace {
bench::Side unlockSide, deriveSide;
QString vaultDir;

std::unique_ptr<EncryptedRepo> makeRepo() {
    PasswordPrompt ask = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QString("bench password"); };
    AtomicWriter writer = [](QString p, QString t) -> QCoro::Task<void> {
        writeFileAtomic(p, t.toUtf8());
        co_return;
    };
    return std::make_unique<EncryptedRepo>(ask, writer, false);
}

// Both sides run alternately in one loop, so clock drift hits them alike.
void BM_UnlockAgainstRawPbkdf2(benchmark::State &state) {
    auto probe = makeRepo();
    bench::run(probe->init(vaultDir));
    const auto *params = dynamic_cast<const MkKdfParams *>(probe->mkParams().get());
    const QByteArray salt = QByteArray::fromBase64(params->salt.toLatin1());
    const qint64 iterations = params->iterations;
    probe.reset();
    for (auto _ : state) {
        auto t = bench::Clock::now();
        benchmark::DoNotOptimize(crypto::pbkdf2Sha256("bench password", salt, iterations, 32));
        deriveSide.seconds += bench::secondsSince(t);
        ++deriveSide.iterations;

        t = bench::Clock::now();
        auto repo = makeRepo();
        bench::run(repo->init(vaultDir));
        unlockSide.seconds += bench::secondsSince(t);
        ++unlockSide.iterations;
    }
    state.counters["unlock_ms"] = unlockSide.mean() * 1e3;
    state.counters["derive_ms"] = deriveSide.mean() * 1e3;
}

BENCHMARK(BM_UnlockAgainstRawPbkdf2)->Unit(benchmark::kMillisecond)->Iterations(10);
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
    QTemporaryDir dir;
    vaultDir = dir.filePath("vault");
    {
        auto repo = makeRepo(); // a vault with the default derivation and a few notes
        bench::run(repo->init(vaultDir));
        for (int i = 0; i < 50; ++i)
            (void)bench::run(repo->create("note", {}, QStringLiteral("Note %1").arg(i)));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    bench::printRatio("unlock (PBKDF2 600000) vs raw derivation", unlockSide, deriveSide, 1.05);
    return 0;
}
