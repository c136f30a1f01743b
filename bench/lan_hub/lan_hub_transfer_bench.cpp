// A 200 MB file up to and down from the LAN hub (HTTPS on 127.0.0.1, a paired device's
// pinned client with its session token) against the same file up to and down from a real
// Apache with mod_dav on 127.0.0.1 (plain HTTP, Basic authentication), both through the
// network library's client, in interleaved rounds. ZD_BENCH_MB sets another size,
// ZD_BENCH_ROUNDS another number of rounds.
#include "support/ratio_reporter.h"
#include "support/run_task.h"

#include "core/http/net_plugin.h"
#include "core/lan_hub/lan_hub_sync_server.h"
#include "core/nearby/nearby_secure_channel.h"
#include "core/nearby/nearby_trust_store.h"
#include "support/apache_dav_server.h"
#include "utils/json_util.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// Handed to bench::die and bench::runToEnd, so both get the same program name.
constexpr const char *kProgram = "lan_hub_transfer_bench";

// Since this never returns, code after a failed check may rely on the condition, as main does when
// it uses net after testing it for null.
[[noreturn]] void die(const QString &why) { bench::die(kProgram, why); }

// A status still at 0 means no response head arrived, which fails the status checks in
// upAndDown(). The received count grows with or without a sink, while body stays empty when a sink
// takes the bytes.
struct Exchanged {
    int status = 0;
    QByteArray body;
    qint64 received = 0;
};

// One exchange run to its end. A body to the sink file (when given) is written as it
// arrives; otherwise kept.
Exchanged exchange(HttpSession &session, HttpExchangeRequest request, QFile *sink = nullptr) {
    // The handlers capture these locals by reference, so this function must not return before
    // onEnd has run.
    Exchanged out;
    bool ended = false;
    QString error;
    HttpExchangeHandlers h;
    h.onHead = [&](int status, const QByteArray &) { out.status = status; };
    h.onData = [&](const QByteArray &bytes) {
        out.received += bytes.size();
        if (sink)
            sink->write(bytes);
        else
            out.body += bytes;
    };
    h.onEnd = [&](const QString &e) {
        error = e;
        ended = true;
    };
    // The pointer is held until the function returns, so this side keeps its share of the exchange
    // while the loop runs. If onEnd has already fired inside the call, ended is true and the loop
    // below is skipped.
    const std::shared_ptr<HttpExchange> running = session.exchange(request, h);
    QEventLoop loop;
    // WaitForMoreEvents sleeps until something happens, so waiting burns no processor time that
    // would distort the timings. There is no time limit here: the loop ends only through onEnd.
    while (!ended)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    // Only a failed exchange stops the program here. An HTTP error status is returned like any
    // other, and judging it is left to the caller.
    if (!error.isEmpty())
        die(QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(request.method), request.url.toString(), error));
    return out;
}

void writeSource(const QString &path, qint64 bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        die(QStringLiteral("cannot write ") + path);
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 131 + 7) & 0xff); // encrypted files do not compress either
    // The last write is cut to what is left, so the file has exactly the asked size. For
    // 200,000,000 bytes, 190 full blocks of 1,048,576 make 199,229,440, and the last write adds
    // 770,560.
    for (qint64 done = 0; done < bytes; done += block.size())
        f.write(block.constData(), std::min<qint64>(block.size(), bytes - done));
}

// Up, then down into a file of its own; the seconds of both.
double upAndDown(HttpSession &session, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                 const QString &source, const QString &target, qint64 bytes) {
    // The previous round's download is removed before the clock starts, so deleting it is not part
    // of the measured time.
    QFile::remove(target);
    QElapsedTimer timer;
    timer.start();
    HttpExchangeRequest put;
    put.method = "PUT";
    put.url = url;
    put.headers = headers;
    put.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    // The upload is given as a path, so this program never loads the whole file into a byte array
    // of its own.
    put.bodyFile = source;
    const Exchanged up = exchange(session, put);
    // Any 2xx will do, because a PUT may answer 201 when it creates the file and 204 when it
    // replaces it, and every round after the first writes to the same URL.
    if (up.status < 200 || up.status >= 300)
        die(QStringLiteral("PUT %1 => %2 %3").arg(url.toString()).arg(up.status).arg(QString::fromUtf8(up.body)));
    QFile sink(target);
    if (!sink.open(QIODevice::WriteOnly))
        die(QStringLiteral("cannot write ") + target);
    HttpExchangeRequest get;
    get.method = "GET";
    get.url = url;
    get.headers = headers;
    const Exchanged down = exchange(session, get, &sink);
    // Closing flushes what QFile still buffers, so it comes before the clock is read and the time
    // covers the whole download.
    sink.close();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    // The download must be a 200 with exactly the uploaded length, so a short transfer cannot pass
    // as a fast one. The check runs after the time is taken.
    if (down.status != 200 || down.received != bytes)
        die(QStringLiteral("GET %1 => %2, %3 bytes").arg(url.toString()).arg(down.status).arg(down.received));
    return seconds;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Megabytes are decimal here. The conversion to 64 bits comes before the multiplication, so
    // 5,000 MB gives 5,000,000,000 instead of overflowing an int.
    const qint64 bytes = qint64(bench::envInt("ZD_BENCH_MB", 200)) * 1'000'000;
    const int rounds = std::max(1, bench::envInt("ZD_BENCH_ROUNDS", 5));
    // Declared before the servers and the trust store that use paths inside it, so the folder is
    // removed only after they are destroyed.
    QTemporaryDir dir;
    if (!dir.isValid())
        die(QStringLiteral("no temporary folder"));
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    writeSource(source, bytes);

    // The WebDAV baseline.
    test::ApacheDavServer dav;
    QString error;
    if (!dav.start(&error))
        die(QStringLiteral("Apache: ") + error);
    NetPlugin *net = netPlugin(&error);
    if (!net)
        die(QStringLiteral("no network library: ") + error);
    std::unique_ptr<HttpSession> davSession = net->createSession();
    // Basic authentication is the Base64 form of user, colon and password: "u:p" would become
    // "dTpw".
    const QByteArray basic = "Basic " + (dav.user() + QLatin1Char(':') + dav.password()).toUtf8().toBase64();
    const QUrl davFile(dav.davUrl() + QStringLiteral("bench.bin"));

    // The hub, with this program as its one paired device.
    const NearbyDeviceIdentity hubIdentity = NearbyDeviceIdentity::generate();
    const NearbyDeviceIdentity device = NearbyDeviceIdentity::generate();
    NearbyTrustStore trust(dir.filePath(QStringLiteral("nearby_trust.json")));
    // The device is added before the hub starts, so the guard, which looks at this same store, can
    // find it at login.
    bench::runToEnd(kProgram, trust.add(TrustedDevice::paired(device.fingerprint(), device.certificatePem(),
                                                              QStringLiteral("Bench"), QStringLiteral("linux"),
                                                              QDateTime::currentDateTime())));
    // The guard gets a plain pointer to the trust store, so the store has to outlive the hub; the
    // order of declaration sees to that.
    LanHubSyncServer hub(hubIdentity, LanHubRepository(dir.filePath(QStringLiteral("hub"))),
                         std::make_unique<LanHubTrustAccessGuard>(hubIdentity, &trust));
    // Port 0 lets the system pick a free port, so the real one is known only after the start,
    // through hub.port().
    bench::runToEnd(kProgram, hub.start(QStringLiteral("127.0.0.1"), 0));
    std::unique_ptr<HttpSession> hubSession = NearbySecureChannel::createClient(hubIdentity.fingerprint());
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(hub.port());
    HttpExchangeRequest hello;
    hello.method = "GET";
    hello.url = QUrl(base + QLatin1String(lan_hub::kPathHello));
    // A body that does not parse becomes a null Json, which is not an object, so the check below
    // covers that case as well as a missing field.
    const Json challenge = parseJson(exchange(*hubSession, hello).body).value_or(Json());
    if (!challenge.is_object() || !challenge.contains("challenge"))
        die(QStringLiteral("no challenge"));
    const QString value = fromStd(challenge["challenge"].get<std::string>());
    HttpExchangeRequest auth;
    auth.method = "POST";
    auth.url = QUrl(base + QLatin1String(lan_hub::kPathAuth));
    auth.headers = {{"Content-Type", lan_hub::kJsonContentType}};
    // The signature covers the challenge together with the hub's fingerprint, made with the
    // device's identity. The challenge id goes back just as it came.
    auth.body = dumpJson(Json{{"v", 2},
                              {"fp", toStd(device.fingerprint())},
                              {"challenge_id", challenge["challenge_id"]},
                              {"challenge", toStd(value)},
                              {"signature", toStd(device.signChallenge(value, hubIdentity.fingerprint()))}});
    const Json login = parseJson(exchange(*hubSession, auth).body).value_or(Json());
    if (!login.is_object() || !login.contains("token"))
        die(QStringLiteral("login refused"));
    const QByteArray token = QByteArray::fromStdString(login["token"].get<std::string>());
    const QUrl hubFile(base + QStringLiteral("/v2/file?vault=bench&path=files/bench.bin"));

    std::printf("%lld MB up and down, %d rounds\n", bytes / 1'000'000, rounds);
    bench::InterleavedRatio ratio("LAN hub (HTTPS)", "WebDAV (Apache)");
    // Both sides send the same source file but download to separate targets, and each brings its
    // own credentials. Login happened above, so it is outside the timings.
    ratio.run(
        [&] {
            return upAndDown(*hubSession, hubFile, {{lan_hub::kHeaderToken, token}}, source,
                             dir.filePath(QStringLiteral("from-hub.bin")), bytes);
        },
        [&] {
            return upAndDown(*davSession, davFile, {{"Authorization", basic}}, source,
                             dir.filePath(QStringLiteral("from-dav.bin")), bytes);
        },
        1, rounds);
    ratio.print(1.5);
    hub.stop();
    dav.stop();
    return 0;
}
