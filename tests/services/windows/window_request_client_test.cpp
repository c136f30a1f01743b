/*
 * Checks how the main-window client waits for readiness, passes typed calls on and turns failures
 * into exceptions. A scripted transport stands in for the main window: the client gets one
 * function that answers calls and one that sleeps, and both only record what they are given. Each
 * test sets the script first, then takes a client from it and compares the recorded pings, pauses,
 * timeouts and calls.
 */
#include "services/windows/window_request_client.h"

#include "services/windows/window_ipc.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace std::chrono_literals;

namespace {

// A main window as the client sees it: answers from a script, records calls and pauses.
struct ScriptedMain {
    // Answers "ping" from this attempt on (0: never).
    int answersFromAttempt = 1;
    QVariant pingReply = QStringLiteral("pong");
    // Must be set before a test makes a call other than ping; invoking an empty std::function
    // throws std::bad_function_call.
    std::function<QVariant(const QString &, const QVariantMap &)> answer;
    int pings = 0;
    QStringList calls;
    QList<qint64> pauses;
    QList<qint64> timeouts;

    // Both functions capture this object, so it has to outlive the client made from it.
    MainWindowIPC client() {
        return MainWindowIPC(
            [this](QString method, QVariantMap arguments, std::chrono::milliseconds timeout) -> QCoro::Task<QVariant> {
                timeouts.append(timeout.count());
                if (method == QLatin1String("ping")) {
                    ++pings;
                    // With 3, pings 1 and 2 throw and ping 3 gets the reply; the counter is raised
                    // before this test, so attempts count from 1.
                    if (answersFromAttempt == 0 || pings < answersFromAttempt)
                        throw WindowCallError(QStringLiteral("timeout"), QStringLiteral("no answer"));
                    co_return pingReply;
                }
                calls.append(method);
                co_return answer(method, arguments);
            },
            [this](std::chrono::milliseconds pause) -> QCoro::Task<void> {
                // Records the pause without sleeping, so thirty attempts cost no real time.
                pauses.append(pause.count());
                co_return;
            });
    }
};

// Only IPCException becomes text; another exception type escapes and fails the test.
QString failureOf(QCoro::Task<void> &&task) {
    try {
        test::wait(std::move(task));
    } catch (const IPCException &e) {
        return e.text();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

TEST(MainWindowIPC, AMainWindowAnsweringAtOnceTakesOneAttemptAndNoPause) {
    ScriptedMain main;
    MainWindowIPC client = main.client();
    test::wait(client.ensureReady());
    EXPECT_TRUE(client.isReady());
    EXPECT_EQ(main.pings, 1);
    EXPECT_TRUE(main.pauses.isEmpty());
    EXPECT_EQ(main.timeouts, QList<qint64>{200});
    // The second call must return without a ping, which the unchanged count proves.
    test::wait(client.ensureReady());
    EXPECT_EQ(main.pings, 1) << "ready stays ready";
}

TEST(MainWindowIPC, ASilentMainWindowGetsThirtyAttemptsWithGrowingPauses) {
    ScriptedMain main;
    main.answersFromAttempt = 0;
    MainWindowIPC client = main.client();
    EXPECT_EQ(failureOf(client.ensureReady()), "Main window not responding after 30 attempts");
    EXPECT_EQ(main.pings, 30);
    ASSERT_EQ(main.pauses.size(), 30);
    // Each pause is one and a half times the last, cut to whole milliseconds and capped at 200: 75
    // gives 112, 168 would give 252 and becomes 200. The thirtieth attempt is followed by a pause
    // too, hence 30 entries.
    EXPECT_EQ(main.pauses.mid(0, 6), (QList<qint64>{50, 75, 112, 168, 200, 200}));
    EXPECT_EQ(main.pauses.last(), 200);
    EXPECT_FALSE(client.isReady());
}

TEST(MainWindowIPC, AnAnswerOtherThanPongIsAFailedAttempt) {
    ScriptedMain main;
    main.pingReply = QStringLiteral("PONG");
    MainWindowIPC client = main.client();
    EXPECT_EQ(failureOf(client.ensureReady()), "Main window not responding after 30 attempts");
    EXPECT_EQ(main.pings, 30);
}

TEST(MainWindowIPC, TypedCallsSendTheirArgumentsAndMapFailures) {
    ScriptedMain main;
    main.answersFromAttempt = 3;
    QVariantMap lastArguments;
    main.answer = [&](const QString &method, const QVariantMap &arguments) -> QVariant {
        lastArguments = arguments;
        if (method == "decrypt_note")
            return QStringLiteral("---\ntitle: A\n---\n\n");
        if (method == "encrypt_note")
            throw WindowCallError(QStringLiteral("error"), QStringLiteral("FileService not initialized"));
        // The 42 stands for a reply that is not a string, which the client has to read as no
        // result.
        if (method == "resolve_note_id")
            return arguments.value("title") == "Known" ? QVariant(QStringLiteral("n7")) : QVariant(42);
        if (method == "navigate_to_note")
            throw WindowCallError(QStringLiteral("timeout"), QStringLiteral("late"));
        return QVariant();
    };
    MainWindowIPC client = main.client();
    // No explicit ensureReady here: the first typed call pings until answered, so two failures and
    // their pauses come before it.
    EXPECT_EQ(test::wait(client.decryptNote("n1")), "---\ntitle: A\n---\n\n");
    EXPECT_EQ(main.pings, 3);
    EXPECT_EQ(main.pauses, (QList<qint64>{50, 75}));
    // A missing password is sent as a null entry, not left out of the map.
    EXPECT_EQ(lastArguments, (QVariantMap{{"note_id", "n1"}, {"np_password", QVariant()}}));
    EXPECT_EQ(main.timeouts.last(), 15'000);

    EXPECT_EQ(failureOf(client.encryptNote("n1", "text")), "IPC call \"encrypt_note\" failed: FileService not initialized");
    EXPECT_EQ(lastArguments, (QVariantMap{{"note_id", "n1"}, {"content", "text"}}));

    EXPECT_EQ(test::wait(client.resolveNoteId("Known")), std::optional<QString>("n7"));
    EXPECT_EQ(test::wait(client.resolveNoteId("Other")), std::nullopt) << "a reply of another type is none";

    test::wait(client.navigateToNote("n2")); // logged, not raised
    test::wait(client.openLink("https://example.org", "n2"));
    EXPECT_EQ(lastArguments, (QVariantMap{{"url", "https://example.org"}, {"note_id", "n2"}}));
    // Pings are absent because the script answers them before it records the method.
    EXPECT_EQ(main.calls, (QStringList{"decrypt_note", "encrypt_note", "resolve_note_id", "resolve_note_id",
                                       "navigate_to_note", "open_link"}));
}

TEST(MainWindowIPC, ATimedOutCallSaysSo) {
    ScriptedMain main;
    main.answer = [](const QString &, const QVariantMap &) -> QVariant {
        throw WindowCallError(QStringLiteral("timeout"), QStringLiteral("late"));
    };
    MainWindowIPC client = main.client();
    // The error code "timeout" selects this wording, and the text "late" is dropped.
    EXPECT_EQ(failureOf(client.encryptNote("n1", "x")), "IPC call \"encrypt_note\" timed out after 15s");
}
