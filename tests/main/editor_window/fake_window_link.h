/*
 * Answers an editor window's traffic inside the test's own process. Each coroutine here runs to
 * its end without suspending, so by the time a call returns, its entry is recorded and its result
 * or exception is ready. Tests steer it through the answer table and the ping switch, and speak to
 * the window by calling the listener or handler it left here.
 */
#pragma once
// A scripted main window for an editor child window: it records every request, call,
// broadcast and registry change, answers requests from a table and can stop answering pings.
#include "main/editor_window/editor_child_window_link.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>

namespace zd::test {

class FakeWindowLink : public EditorWindowLink {
public:
    struct Sent {
        QString method;
        Json args;
    };
    QList<Sent> requests;
    QList<Sent> calls;
    QList<Sent> broadcasts;
    // Registering, unregistering and cleaning up share this one list, so a test can check their
    // order, such as "register n1 4" before "cleanup 4".
    QStringList registry;
    // Answers by method; a method without an entry answers null.
    QHash<QString, std::function<Json(const Json &args)>> answers;
    bool pingsAnswered = true;
    int pings = 0;
    std::function<void(const WindowBusMessage &)> listener;
    RequestHandler handler;

    QCoro::Task<SharedJson> requestMain(QString method, SharedJson args) override {
        // Recorded before the lookup, so a request whose answer function throws is still counted.
        requests.append({method, args.get()});
        const auto it = answers.constFind(method);
        if (it == answers.constEnd())
            co_return SharedJson(Json());
        co_return SharedJson((*it)(args.get()));
    }
    QCoro::Task<SharedJson> callWindow(qint64 windowId, QString method, SharedJson args, qint64) override {
        // Pings stay out of calls, and each is counted before it can fail, so unanswered ones show
        // in pings too.
        if (method == QLatin1String("ping")) {
            ++pings;
            if (!pingsAnswered)
                throw StateError(QStringLiteral("window 0 is not answering"));
            co_return SharedJson(Json("pong"));
        }
        // The window id becomes part of the name: "close" to window 7 is kept as "7:close", and
        // countOf must be given that form.
        calls.append({QStringLiteral("%1:%2").arg(windowId).arg(method), args.get()});
        co_return SharedJson(Json());
    }
    QCoro::Task<void> broadcast(QString type, SharedJson data) override {
        broadcasts.append({type, data.get()});
        co_return;
    }
    QCoro::Task<void> registerNote(QString noteId, qint64 windowId) override {
        registry << QStringLiteral("register %1 %2").arg(noteId).arg(windowId);
        co_return;
    }
    QCoro::Task<void> unregisterNote(QString noteId) override {
        registry << QStringLiteral("unregister ") + noteId;
        co_return;
    }
    QCoro::Task<void> cleanupWindow(qint64 windowId) override {
        registry << QStringLiteral("cleanup %1").arg(windowId);
        co_return;
    }
    void listen(std::function<void(const WindowBusMessage &)> onMessage) override { listener = std::move(onMessage); }
    void stopListening() override { listener = nullptr; }
    void setRequestHandler(RequestHandler h) override { handler = std::move(h); }

    int countOf(const QList<Sent> &list, const QString &method) const {
        int n = 0;
        for (const Sent &s : list)
            n += s.method == method ? 1 : 0;
        return n;
    }
    QStringList methods(const QList<Sent> &list) const {
        QStringList out;
        for (const Sent &s : list)
            out << s.method;
        return out;
    }
};

} // namespace zd::test
