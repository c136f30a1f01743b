// A window of its own for the bus and registry tests: a process that listens on the shared
// bus, prints "ready", waits for a line on its input, then broadcasts `count` messages and
// registers `count` notes while it polls, and finally prints every message it received
// ("got <from> <note_id>") and how many times it found the file corrupt ("heals <n>").
//
//     window_bus_peer <folder> <window id> <count> <expected messages>
#include "services/windows/window_bus.h"
#include "services/windows/window_registry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace zd;

namespace {
int gHeals = 0;
QtMessageHandler gPrevious = nullptr;
void countHeals(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (text.contains(QLatin1String("Corrupted message file")))
        ++gHeals;
    if (gPrevious)
        gPrevious(type, context, text);
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: window_bus_peer <folder> <window id> <count> <expected>\n");
        return 2;
    }
    gPrevious = qInstallMessageHandler(countHeals);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const qint64 windowId = QByteArray(argv[2]).toLongLong();
    const int count = QByteArray(argv[3]).toInt();
    const int expected = QByteArray(argv[4]).toInt();

    WindowMessageBus bus(folder);
    WindowRegistry registry(folder);
    QStringList received;
    QObject::connect(&bus, &WindowMessageBus::messageReceived, [&](const WindowMessage &m) {
        received.append(QStringLiteral("got %1 %2").arg(m.fromWindowId).arg(m.data.value("note_id").toString()));
    });
    bus.startListening();
    // Polls far more often than once a second, so that polls fall between other windows'
    // writes as often as they can.
    QTimer poller;
    QObject::connect(&poller, &QTimer::timeout, [&] { bus.pollNow(); });
    poller.start(2);

    QElapsedTimer clock;
    QTimer finish;
    const auto report = [&] {
        for (const QString &line : std::as_const(received))
            std::printf("%s\n", qPrintable(line));
        std::printf("heals %d\n", gHeals);
        std::fflush(stdout);
        app.exit(0);
    };
    QObject::connect(&finish, &QTimer::timeout, [&] {
        if (received.size() >= expected || clock.elapsed() > 30'000)
            report();
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        input.setEnabled(false);
        char line[16];
        if (::read(STDIN_FILENO, line, sizeof line) <= 0)
            return;
        clock.start();
        for (int i = 0; i < count; ++i) {
            const QString id = QStringLiteral("w%1-%2").arg(windowId).arg(i);
            // Made first, written after: a poll of another window may run in between.
            WindowMessage message(QStringLiteral("note_updated"), {{QStringLiteral("note_id"), id}}, windowId);
            QCoreApplication::processEvents();
            bus.broadcastNow(message);
            [](WindowRegistry &r, QString note, qint64 window) -> QCoro::Task<void> {
                co_await r.registerNote(note, window);
            }(registry, id, windowId);
        }
        finish.start(20);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
