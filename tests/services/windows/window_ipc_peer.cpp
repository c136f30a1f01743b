// A child window for the request tests: joins the main window named by its environment and
// answers "echo" (the arguments back), "fail" (fails with the text in "message"), "hang"
// (never answers), "environment" (its secret variable as it sees it now), "call_main"
// (calls "method" on the main window and answers with its reply), "raw_call_main" (says
// hello to the main window on a connection of its own, sends the frame payload in "payload"
// and answers "closed" when the main window then closes that connection, "answered" when a
// reply comes) and "quit".
//
//     window_ipc_peer multi_window <window id> <json>
#include "services/windows/unix_stream.h"
#include "services/windows/window_frames.h"
#include "services/windows/window_ipc.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

using namespace zd;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 3 || args[0] != QLatin1String("multi_window")) {
        std::fprintf(stderr, "usage: window_ipc_peer multi_window <id> <json>\n");
        return 2;
    }
    const QByteArray secret = qgetenv(WindowIpc::kSecretVariable); // before joining takes it away
    const qint64 ownId = args[1].toLongLong();
    WindowIpc ipc;
    QString error;
    if (!ipc.startAsChild(args[1].toLongLong(), &error)) {
        std::fprintf(stderr, "window_ipc_peer: %s\n", qPrintable(error));
        return 3;
    }
    ipc.setHandler([&ipc, ownId, secret](QString method, QVariantMap arguments, qint64 from) -> QCoro::Task<QVariant> {
        if (method == QLatin1String("echo")) {
            arguments.insert(QStringLiteral("from"), from);
            co_return arguments;
        }
        if (method == QLatin1String("fail"))
            throw StateError(arguments.value(QStringLiteral("message")).toString());
        if (method == QLatin1String("hang")) {
            QTimer never;
            never.start(3'600'000);
            co_await qCoro(&never, &QTimer::timeout);
            co_return QVariant();
        }
        if (method == QLatin1String("environment"))
            co_return QString::fromLocal8Bit(qgetenv(WindowIpc::kSecretVariable));
        if (method == QLatin1String("call_main")) {
            QVariant reply = co_await ipc.invoke(0, arguments.value(QStringLiteral("method")).toString(),
                                                 arguments.value(QStringLiteral("arguments")).toMap());
            co_return reply;
        }
        if (method == QLatin1String("raw_call_main")) {
            UnixStream stream;
            QByteArray in;
            bool welcomed = false;
            QString outcome;
            QTimer limit;
            limit.setSingleShot(true);
            QEventLoop loop;
            const QByteArray payload = arguments.value(QStringLiteral("payload")).toByteArray();
            QObject::connect(&stream, &UnixStream::connected,
                             [&] { stream.write(window_frames::frame(window_frames::encodeHello(ownId, secret))); });
            QObject::connect(&stream, &UnixStream::readyRead, [&] {
                in += stream.readAll();
                bool tooLarge = false;
                while (const std::optional<QByteArray> frame = window_frames::takeFrame(in, &tooLarge)) {
                    if (!welcomed) {
                        welcomed = true;
                        stream.write(window_frames::frame(payload));
                    } else {
                        outcome = QStringLiteral("answered");
                        loop.quit();
                    }
                }
            });
            QObject::connect(&stream, &UnixStream::disconnected, [&] {
                outcome = welcomed ? QStringLiteral("closed") : QStringLiteral("not welcomed");
                loop.quit();
            });
            QObject::connect(&stream, &UnixStream::errorOccurred, [&](UnixStream::Error) {
                if (outcome.isEmpty())
                    outcome = welcomed ? QStringLiteral("closed") : QStringLiteral("not welcomed");
                loop.quit();
            });
            QObject::connect(&limit, &QTimer::timeout, [&] {
                outcome = QStringLiteral("no answer");
                loop.quit();
            });
            limit.start(10'000);
            stream.connectToServer(ipc.folder() + QStringLiteral("/w0"));
            loop.exec();
            co_return outcome;
        }
        if (method == QLatin1String("quit")) {
            // After the reply has gone out.
            QTimer::singleShot(200, [] { QCoreApplication::exit(0); });
            co_return QVariant();
        }
        throw WindowCallError(QStringLiteral("not_implemented"), QStringLiteral("Unknown method: ") + method);
    });
    return app.exec();
}
