// The first sync of a vault of 1,000 files of 10 KB (ZD_BENCH_FILES sets another count) to a
// real Apache with mod_dav on 127.0.0.1, through the WebDAV sync adapter: the vault and notes
// folders made, the empty remote listed, every file put under "If-None-Match: *" (a new file
// may not land over one that appeared meanwhile), and the index written. Measured against a
// bare QNetworkAccessManager loop doing the same puts to the same server: two MKCOLs, one
// PUT per file and the index PUT, each awaited before the next. A second comparison sends
// the files as unconditional uploads, through a temporary name and a MOVE each.
#include "support/ratio_reporter.h"
#include "support/run_task.h"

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
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace zd;
using namespace zd::sync;

namespace {

using bench::envInt;

constexpr const char *kProgram = "webdav_first_sync_bench";

[[noreturn]] void die(const QString &why) {
    bench::die(kProgram, why);
}

template <typename T> void run(QCoro::Task<T> task) {
    bench::runToEnd(kProgram, std::move(task));
}

struct Vault {
    QTemporaryDir dir;
    QStringList rels;
    QString indexText;
};

void makeVault(Vault &v, int files) {
    if (!v.dir.isValid())
        die(QStringLiteral("no temporary folder"));
    QDir().mkpath(v.dir.filePath(QStringLiteral("notes")));
    QByteArray index = "{\"version\":3,\"files\":{";
    for (int i = 0; i < files; ++i) {
        const QString rel = QStringLiteral("notes/%1.json.enc").arg(i, 6, 10, QLatin1Char('0'));
        QByteArray bytes(10 * 1024, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        QFile f(v.dir.filePath(rel));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            die(QStringLiteral("cannot write ") + f.fileName());
        v.rels << rel;
        if (i)
            index += ',';
        index += "\"" + rel.toUtf8() + "\":{\"ts\":1700000000000,\"size\":10240,\"hash\":\"" +
                 QByteArray(64, 'a') + "\"}";
    }
    index += "}}";
    v.indexText = QString::fromUtf8(index);
}

QCoro::Task<void> adapterFirstSync(WebDavSyncAdapter &adapter, const Vault &v, QString vaultId, bool conditional) {
    co_await adapter.client().ensureAllDirs(vaultId + QStringLiteral("/notes"));
    const RemoteListing listing = co_await adapter.listRemoteFiles(vaultId, QStringLiteral("notes"));
    if (!listing.complete || !listing.names.isEmpty())
        throw StateError(QStringLiteral("the remote vault is not empty"));
    for (const QString &rel : v.rels) {
        if (conditional) {
            UploadPrecondition newFile;
            co_await adapter.uploadFileIf(vaultId, rel, v.dir.filePath(rel), newFile);
        } else {
            co_await adapter.uploadFile(vaultId, rel, v.dir.filePath(rel));
        }
    }
    co_await adapter.writeIndexJson(vaultId, v.indexText, std::nullopt);
}

// One request, awaited; a status of 400 or more ends the program.
void bare(QNetworkAccessManager &nam, const QByteArray &method, const QUrl &url, const QByteArray &auth,
          const QByteArray &body) {
    QNetworkRequest req(url);
    req.setRawHeader("Authorization", auth);
    QNetworkReply *reply = method == "PUT" ? nam.put(req, body) : nam.sendCustomRequest(req, method);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    if (status >= 400 || status == 0)
        die(QStringLiteral("%1 %2 => %3").arg(QString::fromLatin1(method), url.toString()).arg(status));
}

void bareLoop(QNetworkAccessManager &nam, const test::ApacheDavServer &server, const Vault &v, const QString &vaultId) {
    const QByteArray auth = "Basic " + (server.user() + QLatin1Char(':') + server.password()).toUtf8().toBase64();
    const QString root = server.davUrl() + QStringLiteral("QuenVaults/") + vaultId;
    bare(nam, "MKCOL", QUrl(root + QLatin1Char('/')), auth, {});
    bare(nam, "MKCOL", QUrl(root + QStringLiteral("/notes/")), auth, {});
    for (const QString &rel : v.rels) {
        QFile f(v.dir.filePath(rel));
        if (!f.open(QIODevice::ReadOnly))
            die(QStringLiteral("cannot read ") + f.fileName());
        bare(nam, "PUT", QUrl(root + QLatin1Char('/') + rel), auth, f.readAll());
    }
    bare(nam, "PUT", QUrl(root + QStringLiteral("/index.json")), auth, v.indexText.toUtf8());
}

void compare(const char *label, bool conditional, test::ApacheDavServer &server, const Vault &v, int rounds) {
    bench::PairedSamples samples;
    auto client = std::make_shared<WebDavClient>(server.davUrl() + QStringLiteral("QuenVaults/"), server.password(),
                                                 server.user());
    WebDavSyncAdapter adapter(client);
    QNetworkAccessManager nam;
    static int serial = 0;
    for (int r = 0; r < rounds; ++r) {
        const QString measuredId = QStringLiteral("m%1").arg(++serial);
        const QString baselineId = QStringLiteral("b%1").arg(++serial);
        bench::addRound(
            samples,
            [&] { return bench::nanosecondsOf([&] { run(adapterFirstSync(adapter, v, measuredId, conditional)); }); },
            [&] { return bench::nanosecondsOf([&] { bareLoop(nam, server, v, baselineId); }); });
        // Each side starts from an empty remote vault of its own; the old ones go.
        QDir(server.davRoot() + QStringLiteral("/QuenVaults/") + measuredId).removeRecursively();
        QDir(server.davRoot() + QStringLiteral("/QuenVaults/") + baselineId).removeRecursively();
    }
    std::printf("%s: %lld files of 10 KB, %.0f us per file through the adapter\n", label,
                static_cast<long long>(v.rels.size()), bench::median(samples.measuredNs) / 1e3 / v.rels.size());
    bench::printMedianRatio(samples, "first sync through the WebDAV adapter", "bare QNetworkAccessManager PUT loop");
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type >= QtCriticalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    test::ApacheDavServer server;
    QString error;
    if (!server.start(&error))
        die(QStringLiteral("cannot start Apache with mod_dav: ") + error);
    QDir().mkpath(server.davRoot() + QStringLiteral("/QuenVaults"));
    server.handOver(server.davRoot() + QStringLiteral("/QuenVaults"));
    Vault vault;
    makeVault(vault, envInt("ZD_BENCH_FILES", 1000));
    const int rounds = envInt("ZD_BENCH_ROUNDS", 5);
    compare("first sync, new files put under If-None-Match", true, server, vault, rounds);
    compare("first sync, unconditional uploads through a temporary name and MOVE", false, server, vault, rounds);
    return 0;
}
