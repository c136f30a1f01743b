// Requests between a main window (this test) and child windows it starts as processes.
#include "services/windows/window_ipc.h"
#include "services/windows/unix_stream.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

#include <memory>
#include <optional>

using namespace zd;
using namespace std::chrono_literals;

namespace {

// Runs the main window inside the test process, while each child is a separate process started
// from the peer program. Tests mostly drive a child through `call`, and the peer's "call_main"
// turns the request around so that the handler set here gets exercised as well.
class IpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(main.startAsMain(&error)) << error.toStdString();
        // Has to come before the first `startChild`, which launches whatever program is set at
        // that moment; one test replaces it with a shell.
        main.setChildProgram(QStringLiteral(ZD_WINDOW_IPC_PEER));
        main.setHandler([this](QString method, QVariantMap arguments, qint64 from) -> QCoro::Task<QVariant> {
            // Noted before the method is looked at, so even an unknown method leaves a trace. An
            // empty `calls` therefore proves that no request got as far as the handler.
            calls.append(QStringLiteral("%1 from %2").arg(method).arg(from));
            if (method == QLatin1String("ping"))
                co_return QStringLiteral("pong");
            if (method == QLatin1String("echo"))
                co_return arguments;
            throw WindowCallError(QStringLiteral("not_implemented"), QStringLiteral("Unknown method: ") + method);
        });
    }
    void TearDown() override {
        // Children such as the sleeping shell would outlive the test, so each one is killed and
        // then waited for, five seconds at most.
        for (qint64 id : main.childWindowIds()) {
            QProcess *p = main.childProcess(id);
            p->kill();
            p->waitForFinished(5'000);
        }
    }

    // Gives back the new window's id without waiting for the child to serve: the shell that never
    // serves gets an id too. A test that connects to the child directly must first have a call
    // answered.
    qint64 startChild() { return main.createWindow(QStringLiteral(R"({"type":"editor","note_id":"n1","note_path":"/v/n1"})")); }

    // The default limit of 5 s lies below the 10 s given to the wait, so a call that nobody
    // answers ends with its own timeout error, which `callError` can catch.
    QVariant call(qint64 id, const QString &method, QVariantMap args = {}, std::chrono::milliseconds timeout = 5s) {
        return test::wait(main.invoke(id, method, std::move(args), timeout), 10s);
    }

    // Returns the error a call is expected to end with. If the call succeeds, the test is marked
    // as failed but goes on with an empty error, because a function that returns a value cannot
    // use the ASSERT macros. Exceptions of other types are not caught here.
    WindowCallError callError(qint64 id, const QString &method, QVariantMap args = {}, std::chrono::milliseconds timeout = 5s) {
        try {
            call(id, method, std::move(args), timeout);
        } catch (const WindowCallError &e) {
            return e;
        }
        ADD_FAILURE() << method.toStdString() << " did not fail";
        return WindowCallError({}, {});
    }

    // Connects to the main window's socket as a process it did not start and says hello.
    bool strangerIsRefused(qint64 claimedId, const QByteArray &secret) {
        // The spy has to exist before the connection does, or a quick refusal would go uncounted.
        QSignalSpy refused(&main, &WindowIpc::connectionRefused);
        QLocalSocket socket;
        socket.connectToServer(main.folder() + "/w0");
        if (!socket.waitForConnected(2'000))
            return false;
        // A hello is a fixed word, the kind 1, the claimed id and the secret. With a secret of 64
        // bytes that makes 4 + 1 + 8 + (4 + 64) = 81 bytes, as the byte array carries its own
        // length.
        QByteArray payload;
        QDataStream s(&payload, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_6_4);
        s << quint32(0x5A445731) << quint8(1) << claimedId << secret;
        // The payload's length goes in front as four big-endian bytes, 00 00 00 51 for 81. All
        // four are overwritten on the next line, so they can start uninitialized.
        QByteArray frame(4, Qt::Uninitialized);
        qToBigEndian(quint32(payload.size()), frame.data());
        socket.write(frame + payload);
        socket.flush();
        // The main window lives in this same process, so it can read the hello and hang up only
        // while events are being handled. A blocking wait here would hold up the very side it
        // waits for.
        const bool closed = test::waitUntil([&] {
            return socket.state() == QLocalSocket::UnconnectedState;
        });
        // Refused means all three: the connection is closed, exactly one refusal was announced,
        // and not a single byte came back.
        return closed && refused.count() == 1 && socket.bytesAvailable() == 0;
    }

    WindowIpc main;
    // One entry per request the handler got, such as "ping from 1", in order of arrival.
    QStringList calls;
};

} // namespace

TEST_F(IpcTest, PlainValuesCrossBothWaysAndTheCallerIsTheProvenWindow) {
    const qint64 id = startChild();
    // Children count from 1, since 0 stands for the main window, both as a target and as a sender.
    EXPECT_EQ(id, 1);
    // The values are picked to show damage: 1 << 40 does not fit 32 bits, the text is not ASCII,
    // and the bytes begin with a zero that would end a C string.
    const QVariantMap values{{"null", QVariant()},       {"bool", true},
                             {"int", qint64(1) << 40},   {"double", 2.5},
                             {"text", "grüße"},          {"bytes", QByteArray("\0\1\2", 3)},
                             {"list", QVariantList{1, "a"}}, {"map", QVariantMap{{"k", "v"}}}};
    QVariantMap expected = values;
    // The peer adds the sender it was told about to the arguments it echoes, here the main
    // window's 0.
    expected.insert("from", qint64(0));
    EXPECT_EQ(call(id, "echo", values).toMap(), expected);

    // The child calls the main window, which sees the child's id.
    EXPECT_EQ(call(id, "call_main", {{"method", "ping"}}).toString(), "pong");
    // The child calls back while the main window still awaits the child's own reply, so both
    // directions have to work at once on nested requests.
    EXPECT_EQ(call(id, "call_main", {{"method", "echo"}, {"arguments", values}}).toMap(), values);
    // The echo the child answered itself is not listed, only the two requests that came back to
    // the main window. The child's arguments name no sender; the id 1 comes from the connection.
    EXPECT_EQ(calls, (QStringList{"ping from 1", "echo from 1"}));
    EXPECT_EQ(main.childWindowIds(), QList<qint64>{1});
}

TEST_F(IpcTest, FailuresReachTheCallerWithTheirText) {
    const qint64 id = startChild();
    // The peer's "fail" throws an error without a code, which arrives as "error". "Echo" shows
    // that method names are case-sensitive. "nope" fails in the main window and passes through the
    // child, keeping its code and text over both hops.
    const struct {
        const char *method;
        QVariantMap args;
        const char *code;
        const char *message;
    } cases[] = {
        {"fail", {{"message", "disk full"}}, "error", "disk full"},
        {"Echo", {}, "not_implemented", "Unknown method: Echo"},
        {"call_main", {{"method", "nope"}}, "not_implemented", "Unknown method: nope"},
    };
    for (const auto &c : cases) {
        const WindowCallError e = callError(id, c.method, c.args);
        EXPECT_EQ(e.code(), c.code) << c.method;
        EXPECT_EQ(e.message(), c.message) << c.method;
    }
    // The peer would stay silent for an hour, so it can only be the 200 ms limit that ends this
    // call.
    const WindowCallError late = callError(id, "hang", {}, 200ms);
    EXPECT_TRUE(late.timedOut()) << late.message().toStdString();
    // The connection still serves after a call timed out.
    EXPECT_EQ(call(id, "echo").toMap().value("from"), 0);
}

TEST_F(IpcTest, TheSecretTravelsInTheEnvironmentOnlyAndLeavesIt) {
    const qint64 id = startChild();
    // This is the environment the process was given at its start. What the child still sees of it
    // is asked for below and must be empty, since joining removes the variable.
    const QString secret = main.childProcess(id)->processEnvironment().value(WindowIpc::kSecretVariable);
    ASSERT_EQ(secret.size(), 64);
    // Serving: the program has replaced the process image the start forked.
    EXPECT_EQ(call(id, "environment").toString(), QString());
    // On Linux this file holds the arguments of the running process, separated by zero bytes.
    // Finding "multi_window" first shows that the right command line was read, which gives the
    // missing secret its meaning.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(main.childProcess(id)->processId()));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    const QByteArray argv = cmdline.readAll();
    EXPECT_TRUE(argv.contains("multi_window"));
    EXPECT_FALSE(argv.contains(secret.toLatin1()));
    // A second window gets a secret of its own.
    const qint64 second = startChild();
    EXPECT_NE(main.childProcess(second)->processEnvironment().value(WindowIpc::kSecretVariable), secret);
}

TEST_F(IpcTest, SocketsAreTheUsersOnly) {
    startChild();
    const QFileInfo folder(main.folder());
    EXPECT_TRUE(folder.absoluteFilePath().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    // Only the bits for group and others are kept, and none may be set: mode 0700 passes, while
    // 0750 would leave read and execute for the group and fail.
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther |
                                      QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());
    const QFileInfo socket(main.folder() + "/w0");
    // Write permission is what Linux asks for when connecting to a socket file, so those are the
    // bits that matter here.
    EXPECT_EQ(socket.permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
}

TEST_F(IpcTest, AProcessTheMainWindowDidNotStartIsRefused) {
    const qint64 id = startChild();
    const QByteArray secret = main.childProcess(id)->processEnvironment().value(WindowIpc::kSecretVariable).toLatin1();
    // The claims get closer to the truth step by step: no secret, a wrong one of the right length,
    // an id that was never given out, and finally the real pair from the wrong process.
    EXPECT_TRUE(strangerIsRefused(id, QByteArray()));
    EXPECT_TRUE(strangerIsRefused(id, QByteArray(64, 'a')));
    EXPECT_TRUE(strangerIsRefused(7, QByteArray(64, 'a')));
    // Even with the right secret: this process is not the one the main window started.
    EXPECT_TRUE(strangerIsRefused(id, secret));
    EXPECT_TRUE(calls.isEmpty());
    // The child itself still gets through.
    EXPECT_EQ(call(id, "call_main", {{"method", "ping"}}).toString(), "pong");
}

TEST_F(IpcTest, AChildRefusesCallsFromAnyoneButTheMainWindow) {
    const qint64 id = startChild();
    ASSERT_EQ(call(id, "echo").toMap().value("from"), 0); // serving now
    // This process started the child, but a call must still carry the child's own secret.
    QLocalSocket socket;
    // Each window listens on a socket of its own in the shared folder, "w0" for the main window
    // and "w1" for the first child. There is no retry here, so the child has to be serving
    // already.
    socket.connectToServer(main.folder() + QStringLiteral("/w%1").arg(id));
    ASSERT_TRUE(socket.waitForConnected(2'000));
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_6_4);
    // Claims to be the main window, id 0, with a secret of the proper 64 bytes, so that only its
    // content can give it away.
    s << quint32(0x5A445731) << quint8(1) << qint64(0) << QByteArray(64, 'b');
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), frame.data());
    socket.write(frame + payload);
    socket.flush();
    EXPECT_TRUE(test::waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(socket.bytesAvailable(), 0);
    EXPECT_EQ(call(id, "echo").toMap().value("from"), 0);
}

TEST_F(IpcTest, FramesThatAreNotAHelloAreRefused) {
    // The first frame has a correct length of 4 but a payload that does not start like a window
    // frame. The second is a bare header announcing 0x7fffffff bytes, so it must be refused on the
    // length alone, before any payload comes. The sizes are spelled out because the first literal
    // starts with zero bytes.
    const QByteArray frames[] = {
        QByteArray("\0\0\0\4junk", 8),                     // not a window frame
        QByteArray("\x7f\xff\xff\xff", 4),                   // a length past the limit
    };
    for (const QByteArray &frame : frames) {
        QSignalSpy refused(&main, &WindowIpc::connectionRefused);
        QLocalSocket socket;
        socket.connectToServer(main.folder() + "/w0");
        ASSERT_TRUE(socket.waitForConnected(2'000));
        socket.write(frame);
        socket.flush();
        EXPECT_TRUE(test::waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
        EXPECT_EQ(refused.count(), 1);
    }
    // A call before the hello is refused too.
    QLocalSocket socket;
    socket.connectToServer(main.folder() + "/w0");
    ASSERT_TRUE(socket.waitForConnected(2'000));
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_6_4);
    // Kind 3 is a call, here number 1. The frame itself starts correctly, but this connection has
    // not proven who it is.
    s << quint32(0x5A445731) << quint8(3) << quint64(1) << QByteArray("call");
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), frame.data());
    socket.write(frame + payload);
    socket.flush();
    EXPECT_TRUE(test::waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(IpcTest, AChildsCallWhoseValuesCannotBeReadIsRefusedAndTheMainWindowGoesOn) {
    const qint64 id = startChild();
    ASSERT_EQ(call(id, "echo").toMap().value("from"), 0); // serving now
    // A call frame to "ping" whose one argument is `value`, as encoded bytes.
    const auto callFrame = [](const QByteArray &value) {
        // The body is encoded on its own and then written as a byte array, which puts its length
        // in front. `value` is appended raw instead, because streaming it would add a length the
        // reader does not expect there.
        QByteArray body;
        QDataStream b(&body, QIODevice::WriteOnly);
        b.setVersion(QDataStream::Qt_6_4);
        b << quint32(0x5A444331) << QStringLiteral("ping") << quint32(1) << QStringLiteral("k");
        body += value;
        QByteArray payload;
        QDataStream s(&payload, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_6_4);
        s << quint32(0x5A445731) << quint8(3) << quint64(77) << body;
        return payload;
    };
    // Type, null flag and count take 4 + 1 + 4 = 9 bytes. For an Int the last four are the value
    // itself, for a text or a list its length.
    const auto typed = [](quint32 type, quint32 count) {
        QByteArray v;
        QDataStream s(&v, QIODevice::WriteOnly);
        s << type << qint8(0) << count;
        return v;
    };
    // Each level is a list with a single entry, the next list, down to the number 5: 200,001 times
    // 9 bytes, about 1.8 MB. A reader that called itself once per level could run out of stack.
    QByteArray deep;
    for (int i = 0; i < 200'000; ++i)
        deep += typed(QMetaType::QVariantList, 1);
    deep += typed(QMetaType::Int, 5);
    struct Case {
        const char *what;
        QByteArray value;
        const char *outcome;
    };
    // The plain text is the control: it proves that the hand-made frame is well formed, so the
    // other three are closed because of their values.
    const Case cases[] = {
        {"a plain text", typed(QMetaType::QString, 0), "answered"},
        {"a list announcing four billion values in a few bytes", typed(QMetaType::QVariantList, 0xfffffff0u), "closed"},
        {"a string list, which is no plain value, announcing as many", typed(QMetaType::QStringList, 0xfffffff0u), "closed"},
        {"lists nested two hundred thousand deep", deep, "closed"},
    };
    for (const Case &c : cases) {
        QSignalSpy refused(&main, &WindowIpc::connectionRefused);
        // The child sends the frame over a second connection, after a hello with its real id and
        // secret, and reports the outcome over its usual one. The refusal thus concerns the call,
        // not the caller.
        const QVariant outcome = call(id, "raw_call_main", {{"payload", callFrame(c.value)}}, 20s);
        EXPECT_EQ(outcome.toString().toStdString(), c.outcome) << c.what;
        if (std::string(c.outcome) == "closed") {
            ASSERT_EQ(refused.count(), 1) << c.what;
            EXPECT_EQ(refused.at(0).at(0).toString().toStdString(), "not a call") << c.what;
        }
        // The main window is still there and still serves its child.
        EXPECT_EQ(call(id, "call_main", {{"method", "ping"}}).toString().toStdString(), "pong") << c.what;
    }
}

TEST_F(IpcTest, ACallToAWindowThatNeverServesTimesOut) {
    // After `-c` and its script, the shell takes "sh" as its own name and anything added behind it
    // as parameters the script ignores.
    main.setChildProgram(QStringLiteral("/bin/sh"), {"-c", "sleep 30", "sh"});
    const qint64 id = startChild();
    const WindowCallError e = callError(id, "echo", {}, 150ms);
    EXPECT_TRUE(e.timedOut()) << e.message().toStdString();
    // Running out of time ends the call, not the window: the process is still alive and stays
    // listed.
    EXPECT_EQ(main.childWindowIds(), QList<qint64>{id});
}

TEST_F(IpcTest, AnEndedWindowLeavesTheListAndCallsToItFail) {
    const qint64 id = startChild();
    QSignalSpy finished(&main, &WindowIpc::childWindowFinished);
    // The peer answers first and exits 200 ms later, so this call succeeds and the end has to be
    // waited for.
    call(id, "quit");
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }, 10s));
    EXPECT_EQ(finished.at(0).at(0).toLongLong(), id);
    EXPECT_TRUE(main.childWindowIds().isEmpty());
    // A window that is gone fails with a code of its own, so a caller can tell it from one that is
    // merely slow.
    EXPECT_EQ(callError(id, "echo").code(), "unavailable");
}

TEST(WindowIpcMain, TheSocketFolderGoesWhenTheApplicationQuits) {
    WindowIpc main;
    ASSERT_TRUE(main.startAsMain());
    const QString folder = main.folder();
    ASSERT_TRUE(QFileInfo::exists(folder + "/w0"));
    // Only the signal is raised; the application keeps running for the tests that follow. The
    // direct connection runs the slots before this returns, so the folder can be checked at once.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(main.isStarted());
}

TEST(WindowIpcChild, AProcessWithoutASessionDoesNotStart) {
    // Taken out explicitly, so that the outcome does not depend on the environment the tests were
    // started from.
    qunsetenv(WindowIpc::kSecretVariable);
    WindowIpc child;
    QString error;
    EXPECT_FALSE(child.startAsChild(3, &error));
    EXPECT_EQ(error, "this window was not started by a main window");
}

// The streams the windows talk over: the listening socket file is the owner's alone, a
// missing listener is told apart from other failures (a starting window is waited for), and
// what is written in one go arrives whole and in order however much the socket takes at a
// time, in both directions.
TEST(UnixStream, OwnerOnlyListenerMissingServerAndLargeWritesArriveWhole) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("s"));
    UnixStreamServer server;
    ASSERT_TRUE(server.listen(path)) << qPrintable(server.errorString());
    // A socket path on Linux has room for about 108 bytes, so a name of 200 must be turned down
    // instead of cut short. The server has to be able to listen again afterwards.
    EXPECT_FALSE(server.listen(folder.filePath(QString(200, QLatin1Char('x')))));
    ASSERT_TRUE(server.listen(path)) << "listening again at the same place";
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    UnixStream missing;
    std::optional<UnixStream::Error> missingError;
    QObject::connect(&missing, &UnixStream::errorOccurred, [&](UnixStream::Error e) { missingError = e; });
    missing.connectToServer(folder.filePath(QStringLiteral("none")));
    // The error must come later, through the event loop, so that a caller is not called back while
    // still inside `connectToServer`.
    EXPECT_FALSE(missingError) << "reported from within the call";
    ASSERT_TRUE(test::waitUntil([&] { return missingError.has_value(); }));
    EXPECT_EQ(*missingError, UnixStream::Error::ServerNotFound);

    // The pattern i * 7 alone repeats every 256 bytes; adding i / 4096 shifts each 4 KiB block by
    // one. Byte 0 is 0 and byte 4096 is 1, so neighbouring blocks that swap places are noticed.
    QByteArray big(8 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 4096);
    UnixStream client;
    bool connected = false;
    QByteArray atClient;
    QObject::connect(&client, &UnixStream::connected, [&] { connected = true; });
    QObject::connect(&client, &UnixStream::readyRead, [&] { atClient += client.readAll(); });
    client.connectToServer(path);
    ASSERT_TRUE(test::waitUntil([&] { return connected; }));
    ASSERT_TRUE(test::waitUntil([&] { return server.nextPendingConnectionWaiting(); }));
    // The caller owns the accepted stream, so it is held in a smart pointer.
    std::unique_ptr<UnixStream> accepted(server.nextPendingConnection());
    ASSERT_TRUE(accepted);
    QByteArray atServer;
    bool closedByClient = false;
    QObject::connect(accepted.get(), &UnixStream::readyRead, [&] { atServer += accepted->readAll(); });
    QObject::connect(accepted.get(), &UnixStream::disconnected, [&] { closedByClient = true; });
    // Both sides write 8 MiB before either has read anything. With one thread serving both ends, a
    // write that blocked until the other side read would never return.
    ASSERT_TRUE(client.write(big));
    ASSERT_TRUE(accepted->write(big));
    // Waits for at least the full size, so surplus bytes are caught by the comparisons below.
    ASSERT_TRUE(test::waitUntil([&] { return atServer.size() >= big.size() && atClient.size() >= big.size(); }, 20s));
    EXPECT_TRUE(atServer == big);
    EXPECT_TRUE(atClient == big);
    client.abort();
    ASSERT_TRUE(test::waitUntil([&] { return closedByClient; }));
    EXPECT_FALSE(accepted->isOpen());
    server.close();
    EXPECT_FALSE(QFileInfo::exists(path));
}
