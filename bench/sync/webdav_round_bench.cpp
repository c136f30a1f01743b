// A whole sync round in which nothing changed, over a vault of 10,000 notes of 10 KB
// (ZD_BENCH_NOTES sets another count) kept on a real Apache with mod_dav on 127.0.0.1,
// through the WebDAV sync adapter: the credentials probe, the session marker, the sealed
// remote index, the local scan against the base, the merge, an apply pass of no-ops, the
// base copies and no index write. Measured against the least such a round can do: one GET of
// "index.json" and a stat per local file.
#include "support/ratio_reporter.h"
#include "support/run_task.h"

#include "core/sync/vault_sync_service.h"
#include "core/sync/webdav_sync_adapter.h"
#include "support/apache_dav_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

using namespace zd;
using namespace zd::sync;

namespace {

using bench::envInt;

constexpr const char *kProgram = "webdav_round_bench";

[[noreturn]] void die(const QString &why) {
    bench::die(kProgram, why);
}

// Blocks until the coroutine has ended, so a call to it can be timed like a plain function.
void run(QCoro::Task<void> task) {
    bench::runToEnd(kProgram, std::move(task));
}

// The baseline: fetches the index once, then looks at each local file once. The sum it returns
// depends on the body length and on the stat results, so that work can't be optimised away.
size_t bareRound(QNetworkAccessManager &nam, const QUrl &index, const QByteArray &auth, const QStringList &files) {
    QNetworkRequest req(index);
    req.setRawHeader("Authorization", auth);
    QNetworkReply *reply = nam.get(req);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished won't emit the signal again, and entering the loop then
    // would wait forever.
    if (!reply->isFinished())
        loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    size_t sink = size_t(reply->readAll().size());
    reply->deleteLater();
    // With no HTTP answer at all the attribute is empty and converts to 0, so a failed connection
    // ends the program here too.
    if (status != 200)
        die(QStringLiteral("GET index.json => %1").arg(status));
    for (const QString &path : files) {
        struct stat st {};
        // Only the lowest bit of the size is added: a note of 10,240 bytes adds 0. A file that
        // can't be read by lstat is passed over.
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
            sink += size_t(st.st_size & 1);
    }
    return sink;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type >= QtCriticalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    const int notes = envInt("ZD_BENCH_NOTES", 10'000);
    const int rounds = envInt("ZD_BENCH_ROUNDS", 9);
    test::ApacheDavServer server;
    QString error;
    if (!server.start(&error))
        die(QStringLiteral("cannot start Apache with mod_dav: ") + error);
    // The folder is made on disk, not by a request, so the collection that the client's base URL
    // names is there before the first round.
    QDir().mkpath(server.davRoot() + QStringLiteral("/QuenVaults"));
    server.handOver(server.davRoot() + QStringLiteral("/QuenVaults"));

    QTemporaryDir tmp;
    const QString vault = tmp.path() + QStringLiteral("/vault");
    QDir().mkpath(vault + QStringLiteral("/notes"));
    QStringList files;
    for (int i = 0; i < notes; ++i) {
        QByteArray bytes(10 * 1024, Qt::Uninitialized);
        // 10,240 bytes are filled as 2,560 whole 32-bit words, which leaves no uninitialised tail.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        // The number is padded to six digits: 42 gives notes/000042.json.enc.
        const QString path = vault + QStringLiteral("/notes/%1.json.enc").arg(i, 6, 10, QLatin1Char('0'));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            die(QStringLiteral("cannot write ") + path);
        files << path;
    }
    {
        // The inner scope closes the file, and so flushes its buffered bytes, before the service
        // runs.
        QFile f(vault + QStringLiteral("/index.json.enc")); // the vault set sync up
        if (!f.open(QIODevice::WriteOnly) || f.write("local index") <= 0)
            die(QStringLiteral("cannot write the local index"));
    }

    auto client = std::make_shared<WebDavClient>(server.davUrl() + QStringLiteral("QuenVaults/"), server.password(),
                                                 server.user());
    VaultSyncServiceConfig config;
    config.vaultDir = vault;
    // Must stay equal to the folder in the baseline's index URL below, or the two sides would read
    // different vaults.
    config.vaultId = QStringLiteral("v1");
    config.client = std::make_shared<WebDavSyncAdapter>(client);
    config.masterKey = crypto::SecretKey(crypto::randomBytes(32));
    config.deviceId = QStringLiteral("bench");
    config.apply.onExternalNoteSwap = [](QString, std::optional<QByteArray>) -> QCoro::Task<void> { co_return; };
    QStringList errors;
    // The callback holds a reference to the list, which is declared before the service and so
    // outlives it.
    config.error = [&errors](const QString &line) { errors << line; };
    VaultSyncService service(config);
    run(service.syncNow()); // the first sync uploads everything
    // A second untimed round, run with the files already uploaded, so the timed rounds start from
    // a settled vault.
    run(service.syncNow());
    if (!errors.isEmpty() || service.roundsCompleted() != 2)
        die(QStringLiteral("the first rounds did not complete: ") + errors.join(QStringLiteral("; ")));

    // One manager serves all baseline rounds, so its connection can be reused between them.
    QNetworkAccessManager nam;
    // The credentials go out with the first request, so the baseline needs no extra trip for a 401
    // challenge.
    const QByteArray auth = "Basic " + (server.user() + QLatin1Char(':') + server.password()).toUtf8().toBase64();
    const QUrl index(server.davUrl() + QStringLiteral("QuenVaults/v1/index.json"));
    size_t sink = 0;
    bench::PairedSamples samples;
    for (int r = 0; r < rounds; ++r)
        bench::addRound(
            samples, [&] { return bench::nanosecondsOf([&] { run(service.syncNow()); }); },
            [&] { return bench::nanosecondsOf([&] { sink += bareRound(nam, index, auth, files); }); });
    // With the default 9 rounds the count must be 11. A round that gave up early would otherwise
    // be timed as a fast one.
    if (service.roundsCompleted() != 2 + rounds || !errors.isEmpty())
        die(QStringLiteral("a timed round did not complete: ") + errors.join(QStringLiteral("; ")));
    std::printf("%d notes of 10 KB on Apache, all unchanged (checksum %zu)\n", notes, sink % 7);
    bench::printMedianRatio(samples, "a whole no-change sync round over WebDAV",
                            "one GET of index.json and a stat per file");
    return 0;
}
