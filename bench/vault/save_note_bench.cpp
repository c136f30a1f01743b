// Saving a 10 KB note through the store and the file service, against encrypting the same
// bytes with OpenSSL and writing them with fsync.
#include "bench_common.h"
#include "core/crypto/crypto.h"
#include "core/keychain/keychain.h"
#include "services/files/file_service.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

using namespace zd;

namespace {
bench::Side storeSide, rawSide;
QString vaultDir;
QString noteId;
Json document;

Json tenKilobyteDocument(const Json &base) {
    Json doc = base;
    const std::string first = doc["doc"]["root"][0].get<std::string>();
    doc["doc"]["blocks"][first]["content"]["text"] = std::string(10 * 1024, 'w');
    return doc;
}

void BM_StoreSave(benchmark::State &state) {
    EncryptedRepo &repo = FileService::instance().repo();
    int n = 0;
    for (auto _ : state) {
        Json doc = document;
        doc["meta"]["updated_at"] = ++n; // a real change every time
        const auto t = bench::Clock::now();
        bench::run(repo.writePrimaryJson(noteId, doc));
        storeSide.seconds += bench::secondsSince(t);
        ++storeSide.iterations;
    }
}

void BM_OpenSslEncryptAndFsync(benchmark::State &state) {
    const QByteArray key = crypto::randomBytes(32);
    const QByteArray plain = dumpJson(document);
    const QByteArray target = QFile::encodeName(QDir(vaultDir).filePath("raw.enc"));
    for (auto _ : state) {
        const auto t = bench::Clock::now();
        const crypto::GcmSealed s = crypto::aesGcmEncrypt(key, plain);
        const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ssize_t w = ::write(fd, s.nonce.constData(), s.nonce.size());
        w += ::write(fd, s.ct.constData(), s.ct.size());
        w += ::write(fd, s.tag.constData(), s.tag.size());
        benchmark::DoNotOptimize(w);
        ::fsync(fd);
        ::close(fd);
        rawSide.seconds += bench::secondsSince(t);
        ++rawSide.iterations;
    }
}

BENCHMARK(BM_OpenSslEncryptAndFsync)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_StoreSave)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
    QTemporaryDir dir(QDir::current().filePath("save_bench_XXXXXX"));
    vaultDir = dir.filePath("vault");
    QDir().mkpath(vaultDir);
    {
        QFile mk(QDir(vaultDir).filePath("mk.json"));
        mk.open(QIODevice::WriteOnly);
        mk.write(R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
    }
    PasswordPrompt ask = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QString("pw"); };
    bench::run(FileService::instance().init(vaultDir, ask));
    EncryptedRepo &repo = FileService::instance().repo();
    noteId = bench::run(repo.create("note", {}, "Bench")).id;
    document = tenKilobyteDocument(*bench::run(repo.readPrimaryJson(noteId)));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    bench::printRatio("save 10 KB note vs OpenSSL encrypt + fsync write", storeSide, rawSide, 2.0);
    return 0;
}
