// A child window for the request tests: joins the main window named by its environment and
// answers "echo" (the arguments back), "fail" (fails with the text in "message"), "hang"
// (never answers), "environment" (its secret variable as it sees it now), "call_main"
// (calls "method" on the main window and answers with its reply) and "quit".
//
//     window_ipc_peer multi_window <window id> <json>
#include "services/windows/window_ipc.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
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
    WindowIpc ipc;
    QString error;
    if (!ipc.startAsChild(args[1].toLongLong(), &error)) {
        std::fprintf(stderr, "window_ipc_peer: %s\n", qPrintable(error));
        return 3;
    }
    ipc.setHandler([&ipc](QString method, QVariantMap arguments, qint64 from) -> QCoro::Task<QVariant> {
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
        if (method == QLatin1String("quit")) {
            // After the reply has gone out.
            QTimer::singleShot(200, [] { QCoreApplication::exit(0); });
            co_return QVariant();
        }
        throw WindowCallError(QStringLiteral("not_implemented"), QStringLiteral("Unknown method: ") + method);
    });
    return app.exec();
}
