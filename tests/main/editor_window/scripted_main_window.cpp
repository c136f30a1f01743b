// A main window for the editor child window's process tests: it serves one vault note out of
// a folder, starts the real program as its child window, writes every stored document the
// child sends into the folder before it answers, and reports what it sees on standard output:
//
//     CHILD <window id> <pid>        the child was started
//     WRITTEN <note id> <blocks>     a stored document reached the disk (texts joined by "|")
//     BUS <type> <from>              a message on the window bus
//     REQUEST <method>               any other request of the child
//
// Commands on standard input, one per line: "open", "broadcast <type>", "guide <locale>" (a
// user-guide window), "hang <ms>" (the event loop blocked that long, as by a long import),
// "close <window id>" (the request with which the main window takes its windows back).
//
//     scripted_main_window <program> <folder> <note id> <title> <body>
#include "core/tags/tag_service.h"
#include "services/notes/note_service.h"
#include "services/windows/window_bus.h"
#include "services/windows/window_ipc.h"
#include "services/windows/window_values.h"
#include "utils/json_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QThread>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <unistd.h>

using namespace zd;

namespace {

void say(const QString &line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString blocksOf(const Json &stored) {
    QStringList texts;
    const Json &doc = stored.contains("doc") ? stored["doc"] : stored;
    if (doc.contains("root") && doc["root"].is_array())
        for (const Json &id : doc["root"]) {
            const Json &block = doc["blocks"][id.get<std::string>()];
            const Json content = block.value("content", Json::object());
            if (content.contains("text") && content["text"].is_string())
                texts << QString::fromStdString(content["text"].get<std::string>());
        }
    return texts.join(QLatin1Char('|'));
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // The bus and the registry live in the program's data folder, shared with its children.
    QCoreApplication::setApplicationName(QStringLiteral("zodozad-erire"));
    // Its tags handed to the note service, as a vault's session hands them.
    NoteService::instance().handedTags().hand(TagService::instance());
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: scripted_main_window <program> <folder> <note id> <title> <body>\n");
        return 2;
    }
    const QString program = args[0];
    const QDir folder(args[1]);
    const QString noteId = args[2];
    const QString title = args[3];
    const QString body = args[4];
    const QString notePath = folder.filePath(noteId + QStringLiteral(".md.enc"));
    const QString storedPath = folder.filePath(noteId + QStringLiteral(".stored.json"));
    {
        QFile sealed(notePath);
        if (!sealed.open(QIODevice::WriteOnly))
            return 3;
        sealed.write("sealed");
    }

    WindowIpc ipc;
    QString error;
    if (!ipc.startAsMain(&error)) {
        std::fprintf(stderr, "scripted_main_window: %s\n", qPrintable(error));
        return 3;
    }
    ipc.setChildProgram(program);
    ipc.setHandler([&](QString method, QVariantMap arguments, qint64) -> QCoro::Task<QVariant> {
        if (method == QLatin1String("ping"))
            co_return QStringLiteral("pong");
        if (method == QLatin1String("decrypt_note")) {
            NoteMeta meta(title);
            co_return NoteService::instance().serialize(meta, body);
        }
        if (method == QLatin1String("read_primary_json")) {
            QFile stored(storedPath);
            if (stored.open(QIODevice::ReadOnly)) {
                const auto parsed = parseJson(stored.readAll());
                if (parsed)
                    co_return plainFromJson(*parsed);
            }
            Json block = {{"id", "b1"}, {"type", "paragraph"}, {"content", {{"text", body.toStdString()}}}};
            Json doc = {{"root", Json::array({"b1"})}, {"blocks", {{"b1", block}}}};
            co_return plainFromJson(Json{{"doc", doc}, {"meta", {{"title", title.toStdString()}, {"updated_at", 1'700'000'000'000LL}}}});
        }
        if (method == QLatin1String("write_primary_json")) {
            const Json stored = jsonFromPlain(arguments.value(QStringLiteral("primary_json")));
            QSaveFile file(storedPath);
            if (!file.open(QIODevice::WriteOnly))
                throw StateError(QStringLiteral("cannot write ") + storedPath);
            file.write(dumpJson(stored));
            if (!file.commit())
                throw StateError(QStringLiteral("cannot write ") + storedPath);
            ::sync();
            say(QStringLiteral("WRITTEN %1 %2").arg(arguments.value(QStringLiteral("note_id")).toString(), blocksOf(stored)));
            co_return QVariant();
        }
        say(QStringLiteral("REQUEST ") + method);
        co_return QVariant();
    });

    WindowMessageBus &bus = WindowMessageBus::instance();
    QObject::connect(&bus, &WindowMessageBus::messageReceived, &app, [](const WindowMessage &m) {
        say(QStringLiteral("BUS %1 %2").arg(m.type).arg(m.fromWindowId));
    });
    bus.startListening();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[512];
        if (!std::fgets(line, sizeof line, stdin)) {
            input.setEnabled(false);
            return;
        }
        const QString command = QString::fromUtf8(line).trimmed();
        if (command == QLatin1String("open")) {
            Json launch = {{"type", "editor"}, {"note_id", noteId.toStdString()}, {"note_path", notePath.toStdString()}};
            try {
                const qint64 id = ipc.createWindow(QString::fromUtf8(dumpJson(launch)));
                QProcess *child = ipc.childProcess(id);
                say(QStringLiteral("CHILD %1 %2").arg(id).arg(child ? child->processId() : 0));
            } catch (const std::exception &e) {
                say(QStringLiteral("FAIL ") + QString::fromUtf8(e.what()));
            }
        } else if (command.startsWith(QLatin1String("guide "))) {
            Json launch = {{"type", "user_guide"}, {"locale", command.mid(6).toStdString()}};
            try {
                const qint64 id = ipc.createWindow(QString::fromUtf8(dumpJson(launch)));
                QProcess *child = ipc.childProcess(id);
                say(QStringLiteral("GUIDE %1 %2").arg(id).arg(child ? child->processId() : 0));
            } catch (const std::exception &e) {
                say(QStringLiteral("FAIL ") + QString::fromUtf8(e.what()));
            }
        } else if (command.startsWith(QLatin1String("close "))) {
            [](WindowIpc &to, qint64 id) -> QCoro::Task<void> {
                try {
                    co_await to.invoke(id, QStringLiteral("close"), {}, std::chrono::seconds(5));
                    say(QStringLiteral("CLOSED %1").arg(id));
                } catch (const std::exception &e) {
                    say(QStringLiteral("FAIL ") + QString::fromUtf8(e.what()));
                }
            }(ipc, command.mid(6).toLongLong());
        } else if (command.startsWith(QLatin1String("hang "))) {
            QThread::msleep(command.mid(5).toULong());
            say(QStringLiteral("AWAKE"));
        } else if (command.startsWith(QLatin1String("broadcast "))) {
            bus.broadcastNow(WindowMessage(command.mid(10), {}, 0));
        }
    });
    return app.exec();
}
