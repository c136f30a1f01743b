/*
 * Checks how ImportWorker runs a handler on a thread of its own and answers requests as awaitable
 * tasks. The tests spawn a worker around echoMain, whose reply depends on the request text, and
 * drive it from the test thread through test::wait. failureOf turns a failed request into its
 * message, so errors can be compared like replies. Threads end some time after close or after the
 * last owner is gone, which is why the tests poll the static runningThreads count instead of
 * reading it once.
 */
#include "import/other_apps/notes/sources/import_worker.h"

#include "qstring_print.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <QThread>

#include <chrono>

namespace zd {
namespace {

using namespace std::chrono_literals;

// Echoes; "fail" throws; "slow" spins until the stop flag is set; "empty" answers no value;
// "bytes" answers a large byte array.
ImportWorkerHandler echoMain(const QVariant &arg, const ImportWorkerContext &) {
    // This throw comes from the entry, before a handler exists, so it fails the spawn and not a
    // request.
    if (arg.toString() == QLatin1String("boom"))
        throw StateError(QStringLiteral("no entry"));
    // The return type is spelled out because the branches return a QString and QVariants, from
    // which no single type could be deduced.
    return [](const QVariant &request, const ImportWorkerContext &context) -> QVariant {
        const QString op = request.toString();
        if (op == QLatin1String("fail"))
            throw IoError(QStringLiteral("handler failed"));
        if (op == QLatin1String("slow")) {
            // Stopping is cooperative: the loop ends when the handler itself sees the flag, and
            // until then its thread cannot finish.
            while (!context.stopRequested())
                QThread::msleep(1);
            return QStringLiteral("stopped");
        }
        // An int is no std::exception, so this gets past handlers for the usual error types.
        if (op == QLatin1String("odd"))
            throw 42;
        if (op == QLatin1String("empty"))
            return QVariant();
        if (op == QLatin1String("thread"))
            return QThread::currentThread()->objectName();
        return request;
    };
}

// Takes the argument by value, since a reference could dangle once the coroutine is suspended.
QCoro::Task<std::shared_ptr<ImportWorker>> spawnEcho(QString arg) {
    ImportWorkerEntry entry = echoMain;
    const QVariant value(arg);
    const QString name = QStringLiteral("test-worker");
    co_return co_await ImportWorker::spawn(std::move(entry), value, name);
}

// Only StateError becomes text here; another exception type would pass through and fail the test.
// The shared pointer in the coroutine's frame keeps the worker alive until the reply is in.
QCoro::Task<QString> failureOf(std::shared_ptr<ImportWorker> worker, QVariant request) {
    try {
        co_await worker->request(std::move(request));
    } catch (const StateError &e) {
        co_return e.message();
    }
    co_return QStringLiteral("no failure");
}

TEST(ImportWorker, AnswersRequestsInTurnOnItsOwnThread) {
    auto worker = test::wait(spawnEcho(QStringLiteral("ok")));
    EXPECT_EQ(test::wait(worker->request(QStringLiteral("a"))).toString(), QStringLiteral("a"));
    EXPECT_EQ(test::wait(worker->request(42)).toInt(), 42);
    EXPECT_EQ(test::wait(worker->request(QStringLiteral("thread"))).toString(), QStringLiteral("test-worker"));
    const QVariant none = test::wait(worker->request(QStringLiteral("empty")));
    // An invalid QVariant is a proper answer, not a sign of failure.
    EXPECT_FALSE(none.isValid());
    worker->close();
}

TEST(ImportWorker, HandlerErrorsAreRepliesAndTheWorkerGoesOn) {
    auto worker = test::wait(spawnEcho(QStringLiteral("ok")));
    // The handler threw an IoError, yet failureOf catches it, so it reaches the caller as a
    // StateError with a prefix.
    EXPECT_EQ(test::wait(failureOf(worker, QStringLiteral("fail"))), QStringLiteral("import worker: handler failed"));
    EXPECT_EQ(test::wait(worker->request(QStringLiteral("b"))).toString(), QStringLiteral("b"));
    // Whatever a handler throws stays on its thread as an error reply.
    EXPECT_EQ(test::wait(failureOf(worker, QStringLiteral("odd"))), QStringLiteral("import worker: unknown error"));
    EXPECT_EQ(test::wait(worker->request(QStringLiteral("c"))).toString(), QStringLiteral("c"));
}

TEST(ImportWorker, SecondRequestInFlightFailsAtOnceWithoutDisturbingTheFirst) {
    auto worker = test::wait(spawnEcho(QStringLiteral("ok")));
    // QCoro tasks start running at the call, so this request is already in flight before the
    // second one is made, although nothing has waited for it yet.
    auto first = worker->request(QStringLiteral("first"));
    EXPECT_EQ(test::wait(failureOf(worker, QStringLiteral("second"))),
              QStringLiteral("import worker: request already in flight"));
    EXPECT_EQ(test::wait(std::move(first)).toString(), QStringLiteral("first"));
}

TEST(ImportWorker, EntryFailureFailsTheStart) {
    try {
        test::wait(spawnEcho(QStringLiteral("boom")));
        ADD_FAILURE() << "spawn succeeded";
    } catch (const StateError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("import worker failed to start: "))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("no entry")));
    }
    EXPECT_TRUE(test::waitUntil([] { return ImportWorker::runningThreads() == 0; }));
}

TEST(ImportWorker, CloseFailsTheRequestInFlightStopsTheHandlerAndEndsTheThread) {
    auto worker = test::wait(spawnEcho(QStringLiteral("ok")));
    auto slow = failureOf(worker, QStringLiteral("slow"));
    // The worker is the timer's context, so the call is dropped if the worker goes first. The
    // delay lets the handler enter its loop before close comes.
    QTimer::singleShot(50, worker.get(), [w = worker.get()] { w->close(); });
    EXPECT_EQ(test::wait(std::move(slow)), QStringLiteral("import worker closed"));
    EXPECT_TRUE(worker->isClosed());
    EXPECT_EQ(test::wait(failureOf(worker, QStringLiteral("a"))), QStringLiteral("import worker closed"));
    // A second close must be harmless.
    worker->close();
    // The reply of the stopped handler arrives after close and is ignored; the thread ends.
    EXPECT_TRUE(test::waitUntil([] { return ImportWorker::runningThreads() == 0; }));
}

TEST(ImportWorker, DroppingTheOwnerEndsTheThread) {
    {
        auto worker = test::wait(spawnEcho(QStringLiteral("ok")));
        // The count covers the whole process, so exactly 1 also requires that the threads of
        // earlier tests have ended.
        EXPECT_EQ(ImportWorker::runningThreads(), 1);
    }
    EXPECT_TRUE(test::waitUntil([] { return ImportWorker::runningThreads() == 0; }));
}

TEST(ImportWorker, BytesCrossWithoutACopy) {
    auto worker = test::wait(spawnEcho(QStringLiteral("ok")));
    QByteArray big(8 * 1024 * 1024, 'z');
    // constData() does not detach, whereas data() on a shared array would copy it. Equal addresses
    // at the end therefore prove that the 8 MiB buffer itself went to the worker and back.
    const char *before = big.constData();
    const QByteArray back = test::wait(worker->request(big)).toByteArray();
    EXPECT_EQ(back.constData(), before);
}

} // namespace
} // namespace zd
