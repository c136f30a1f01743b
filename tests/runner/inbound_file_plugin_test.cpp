// The host's side of files opened with the application: notes packages become inbound-file
// maps, queued until App first drains the queue and pushed from then on; everything else
// goes to the standard handling. The last test runs the host's plug-in against App's
// inbound file service over the real channel.
#include "core/inbound/inbound_file_service.h"
#include "core/platform/host_channels.h"
#include "host/channel_hub.h"
#include "host/inbound_file_plugin.h"
#include "host/inbound_forwarder.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileOpenEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <sys/stat.h>

using namespace zd;
using zd::host::InboundFilePlugin;

namespace {

// Runs the plug-in with no App behind it. Its hub is attached to the process-wide HostChannels,
// where a handler records each pushed call, and the standard handling is replaced by recorders, so
// a test can see which of the three ways a file went: queue, push or standard.
class InboundPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        plugin.attachInboundChannel();
        // Both replacements note what they were given. The one for files also answers false, which
        // tells its answer apart from the true that openFile gives for a package.
        plugin.standardOpenUrls = [this](const QList<QUrl> &urls) { standardUrls.append(urls); };
        plugin.standardOpenFile = [this](const QString &path) {
            standardFiles.append(path);
            return false;
        };
        // App's handler of the channel, installed the way App installs it.
        HostChannels::instance().attach(hub.api(nullptr));
        HostChannels::instance().setHandler(InboundFilePlugin::kChannel, [this](const channel::MethodCall &call) {
            pushed.append(call);
            return channel::Reply::success(QVariant());
        });
    }
    void TearDown() override {
        // The handler captures this fixture and the hub is one of its members, while HostChannels
        // outlives both, so each is taken out before the members are destroyed.
        HostChannels::instance().setHandler(InboundFilePlugin::kChannel, {});
        HostChannels::instance().attach(nullptr);
    }
    // The default bytes are the signature that opens a ZIP archive. The file is closed when f
    // leaves scope, so its bytes are written out before the caller uses the path.
    QString file(const QString &name, const QByteArray &bytes = "PK\x03\x04") {
        const QString path = QDir(dir.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // Asks as App would, with an encoded call handed straight to the hub. This changes state as
    // well as reading it: the queue is emptied and the plug-in pushes from then on. A test that
    // wants to look without switching uses pendingInbound().
    QVariantList drain() {
        const auto reply = channel::decodeReply(hub.handleFromApp(
            InboundFilePlugin::kChannel, channel::encodeCall({QStringLiteral("drainPendingInbound"), {}})));
        EXPECT_TRUE(reply.has_value());
        EXPECT_EQ(reply->kind, channel::Reply::Kind::Success);
        return reply ? reply->value.toList() : QVariantList();
    }
    QStringList names(const QVariantList &maps) const {
        QStringList out;
        for (const QVariant &m : maps)
            out << m.toMap().value(QStringLiteral("name")).toString();
        return out;
    }

    QTemporaryDir dir;
    host::ChannelHub hub;
    // Built with a reference to hub, so it must stay declared after it: members are destroyed in
    // reverse order, and the plug-in then goes while its hub still exists.
    InboundFilePlugin plugin{hub};
    QList<channel::MethodCall> pushed;
    QList<QUrl> standardUrls;
    QStringList standardFiles;
};

} // namespace

TEST_F(InboundPlugin, OnlyFileUrlsOfPackagesAreTaken) {
    struct Case {
        QUrl url;
        bool taken;
    };
    // The suffix counts in either case and only at the very end, so c.qxn.zip is refused. A name
    // that is nothing but the suffix is refused too, and a matching name does not help a URL that
    // is not a local file.
    const Case cases[] = {
        {QUrl::fromLocalFile(file("a.qxn")), true},
        {QUrl::fromLocalFile(file("B.QXN")), true},
        {QUrl::fromLocalFile(file("c.qxn.zip")), false},
        {QUrl::fromLocalFile(file("d.zip")), false},
        {QUrl::fromLocalFile(QDir(dir.path()).filePath(".qxn")), false},
        {QUrl(QStringLiteral("https://example.org/e.qxn")), false},
        {QUrl(QStringLiteral("daveruz://open/f.qxn")), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(plugin.handleInboundURL(c.url), c.taken) << c.url.toString().toStdString();
    EXPECT_EQ(names(plugin.pendingInbound()), (QStringList{"a.qxn", "B.QXN"}));
}

TEST_F(InboundPlugin, OneRequestWithAPackageAndAnotherFileHandsTheOtherOnAlone) {
    const QUrl package = QUrl::fromLocalFile(file("p.qxn"));
    const QUrl other = QUrl::fromLocalFile(file("photo.png"));
    // The request is split: the package goes to the queue, and the standard handling gets a list
    // of just the declined URLs, not the whole request.
    plugin.openURLs({package, other});
    EXPECT_EQ(standardUrls, QList<QUrl>{other});
    EXPECT_EQ(names(plugin.pendingInbound()), QStringList{"p.qxn"});
    plugin.openURLs({package});
    EXPECT_EQ(standardUrls.size(), 1) << "nothing declined: the standard handling is not called";

    EXPECT_TRUE(plugin.openFile(file("q.qxn")));
    EXPECT_TRUE(standardFiles.isEmpty());
    EXPECT_FALSE(plugin.openFile(file("notes.txt")));
    EXPECT_EQ(standardFiles, QStringList{QDir(dir.path()).filePath("notes.txt")});
}

TEST_F(InboundPlugin, QueuedUntilTheFirstDrainThenPushedOneByOne) {
    EXPECT_FALSE(plugin.appReady());
    for (const char *name : {"1.qxn", "2.qxn", "3.qxn"})
        EXPECT_TRUE(plugin.openFile(file(QString::fromLatin1(name))));
    // The same file opened twice gives two maps.
    EXPECT_TRUE(plugin.openFile(QDir(dir.path()).filePath("3.qxn")));
    // App's handler is already installed here, yet nothing reaches it: what switches the plug-in
    // to pushing is the drain, not the presence of a handler.
    EXPECT_TRUE(pushed.isEmpty());
    EXPECT_EQ(names(drain()), (QStringList{"1.qxn", "2.qxn", "3.qxn", "3.qxn"}));
    EXPECT_TRUE(plugin.appReady());
    // The first drain handed the four maps over and cleared them, so a second one must not deliver
    // them again.
    EXPECT_TRUE(drain().isEmpty());

    EXPECT_TRUE(plugin.openFile(file("4.qxn")));
    // No event loop runs between openFile and this check, so the push has to happen inside the
    // call. The queue must stay empty as well, or a later drain would deliver the file a second
    // time.
    ASSERT_EQ(pushed.size(), 1);
    EXPECT_EQ(pushed[0].method, QStringLiteral("onInboundFile"));
    EXPECT_EQ(pushed[0].arguments.value(QStringLiteral("name")).toString(), QStringLiteral("4.qxn"));
    EXPECT_TRUE(plugin.pendingInbound().isEmpty());
}

TEST_F(InboundPlugin, ADrainBeforeAnyFileAnswersEmptyAndSwitchesToPushing) {
    EXPECT_TRUE(drain().isEmpty());
    EXPECT_TRUE(plugin.openFile(file("late.qxn")));
    EXPECT_EQ(pushed.size(), 1);
    // Other methods are not implemented; a gone plug-in answers null.
    const auto other = channel::decodeReply(
        hub.handleFromApp(InboundFilePlugin::kChannel, channel::encodeCall({QStringLiteral("peek"), {}})));
    EXPECT_EQ(other->kind, channel::Reply::Kind::NotImplemented);
    {
        // Attaching a second plug-in to the same hub takes the channel over from the fixture's,
        // and the second is then destroyed. The fixture's plug-in would answer the drain with a
        // list, so the null below shows that the channel still belongs to the one that is gone.
        auto gone = std::make_unique<InboundFilePlugin>(hub);
        gone->attachInboundChannel();
    }
    const auto null = channel::decodeReply(hub.handleFromApp(
        InboundFilePlugin::kChannel, channel::encodeCall({QStringLiteral("drainPendingInbound"), {}})));
    EXPECT_EQ(*null, channel::Reply::success(QVariant()));
}

TEST_F(InboundPlugin, TheMapCarriesWhatTheFilesAttributesGive) {
    const QString missing = QDir(dir.path()).filePath("missing.qxn");
    // A QVariantMap gives its keys sorted, hence the alphabetical list. For a file that does not
    // exist the size and time are left out rather than set to zero, which keeps it distinct from
    // the empty file below, whose size is a real 0.
    EXPECT_EQ(InboundFilePlugin::inboundFileMap(QUrl::fromLocalFile(missing)).keys(),
              (QStringList{"name", "path", "source"}));
    const QVariantMap empty = InboundFilePlugin::inboundFileMap(QUrl::fromLocalFile(file("empty.qxn", "")));
    EXPECT_EQ(empty.value("sizeBytes"), QVariant(qint64(0)));
    EXPECT_EQ(empty.value("source").toString(), QStringLiteral("macosOpenWith"));
    EXPECT_EQ(empty.value("path").toString(), QDir(dir.path()).filePath("empty.qxn"));

    const QString timed = file("timed.qxn");
    // Times are cut to whole milliseconds towards zero. 1,500,000 ns is 1.5 ms and gives 1. A
    // second before the epoch plus 998.5 ms is -1.5 ms and gives -1, where rounding down would
    // give -2. In the last row 999.999999 ms gives 999, with no carry into the next second.
    const std::pair<timespec, qint64> times[] = {
        {{0, 1500000}, 1}, {{-1, 998500000}, -1}, {{1700000000, 999999999}, 1700000000999LL}};
    for (const auto &[when, ms] : times) {
        // utimensat takes the access time first and the modification time second; both are set
        // alike. Nanoseconds may not be negative, so a time before 1970 is a negative second plus
        // a positive part.
        const timespec both[2] = {when, when};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(timed).constData(), both, 0), 0);
        EXPECT_EQ(InboundFilePlugin::inboundFileMap(QUrl::fromLocalFile(timed)).value("mtimeMs"), QVariant(ms)) << ms;
    }
}

TEST_F(InboundPlugin, FileOpenEventsOfTheApplicationReachThePlugin) {
    plugin.watchFileOpenEvents();
    QFileOpenEvent package(QUrl::fromLocalFile(file("opened.qxn")));
    // sendEvent delivers at once and returns whether the event was handled, so true means the
    // plug-in took the package. For the picture the result is not checked, just that it did not
    // enter the queue.
    EXPECT_TRUE(QCoreApplication::sendEvent(QCoreApplication::instance(), &package));
    QFileOpenEvent picture(QUrl::fromLocalFile(file("opened.png")));
    QCoreApplication::sendEvent(QCoreApplication::instance(), &picture);
    EXPECT_EQ(names(plugin.pendingInbound()), QStringList{"opened.qxn"});
}

// ---- host and App together

namespace {

// Joins the host's plug-in and App's service in one process through HostChannels. The importer is
// replaced by one that checks the leading bytes and notes the name, so the tests follow delivery
// without a real import.
class HostToApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        plugin.attachInboundChannel();
        HostChannels::instance().attach(hub.api(nullptr));
        service.isVaultReady = [] { return true; };
        // The parameters are taken by value so that they live in the coroutine's frame; co_return
        // is what makes this lambda a coroutine at all.
        service.importer = [this](QByteArray bytes, InboundFileHandle handle) -> QCoro::Task<void> {
            arrived << handle.effectiveName();
            EXPECT_TRUE(bytes.startsWith("PK\x03\x04"));
            co_return;
        };
    }
    void TearDown() override {
        // The service is reset while the channel is still attached; the hub is detached after
        // that.
        service.resetForTesting();
        HostChannels::instance().attach(nullptr);
    }
    QString file(const QString &name) {
        const QString path = QDir(dir.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PK\x03\x04 package");
        return path;
    }
    QTemporaryDir dir;
    host::ChannelHub hub;
    InboundFilePlugin plugin{hub};
    ManualClock clock;
    // Receives the address of clock, which therefore has to be declared before it.
    InboundFileService service{&clock};
    QStringList arrived;
};

} // namespace

TEST_F(HostToApp, FilesOpenedBeforeAndAfterAppStartedAllArriveOnceInOrder) {
    plugin.openFile(file("early-1.qxn"));
    plugin.openFile(file("early-2.qxn"));
    service.start();
    EXPECT_TRUE(plugin.appReady());
    EXPECT_TRUE(plugin.pendingInbound().isEmpty());
    // By now start() has drained the host's queue, so both files are held by the service: gone
    // from the plug-in but not yet imported. Awaiting drainPending() below brings them in.
    EXPECT_TRUE(arrived.isEmpty()) << "start-up has not settled";

    test::wait(service.drainPending());
    EXPECT_EQ(arrived, (QStringList{"early-1.qxn", "early-2.qxn"}));

    plugin.openFile(file("late.qxn"));
    ASSERT_TRUE(test::waitUntil([&] { return arrived.size() == 3; }));
    EXPECT_EQ(arrived.last(), QStringLiteral("late.qxn"));
    // Opened again at once: the host passes it on, App drops the repeat.
    plugin.openFile(QDir(dir.path()).filePath("late.qxn"));
    // Gives a wrongly accepted repeat the chance to arrive before the count is checked. The test
    // does not touch clock between the two openings.
    QCoreApplication::processEvents();
    EXPECT_EQ(arrived.size(), 3);
}

// ---- a second start hands its packages to the running host

namespace {

class Forwarding : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
        // Just a path; the socket appears when a forwarder listens on it. The folder was made
        // private first because both listening and handing over are refused in one that others can
        // enter.
        socket = dir.filePath(QStringLiteral("inbound.sock"));
    }
    QString file(const QString &name) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PK\x03\x04");
        return path;
    }
    // Runs the hand-over on a thread of its own while this thread's loop serves the host.
    bool forward(const QStringList &paths) {
        // -1 means still running, 0 refused and 1 handed over. It is atomic because the sender's
        // thread writes it while this one polls it.
        std::atomic<int> result{-1};
        std::thread sender([&] { result = host::InboundForwarder::forwardToRunning(paths, socket, 3000) ? 1 : 0; });
        // Five seconds outlast the sender's own limit of 3000 ms. The join follows even when the
        // wait fails: the thread uses locals of this function by reference, and destroying a
        // std::thread that was not joined ends the program.
        const bool ended = test::waitUntil([&] { return result.load() >= 0; }, std::chrono::seconds(5));
        sender.join();
        return ended && result.load() == 1;
    }
    QTemporaryDir dir;
    QString socket;
    QStringList received;
};

} // namespace

TEST_F(Forwarding, PackagesAmongTheArgumentsReachTheRunningHostOnce) {
    host::InboundForwarder running([this](const QString &path) { received << path; });
    ASSERT_TRUE(running.listen(socket));
    const QString a = file("a.qxn");
    const QString b = file("B.QXN");
    file("c.zip");
    // Of five arguments two remain. The flag and c.zip are no packages, missing.qxn has the right
    // suffix but no file, and the spaces before the second path are trimmed, so the result equals
    // the plain path.
    const QStringList packages = host::InboundForwarder::packagePaths(
        {QStringLiteral("--flag"), a, QStringLiteral("  ") + b, dir.filePath("c.zip"), dir.filePath("missing.qxn")});
    EXPECT_EQ(packages, (QStringList{a, b}));
    EXPECT_TRUE(forward(packages));
    EXPECT_EQ(received, packages);

    // A second host does not take the socket of a running one.
    host::InboundForwarder second([](const QString &) {});
    // The refused attempt must also leave the first host's socket working, which is why running is
    // asked again afterwards.
    EXPECT_FALSE(second.listen(socket));
    EXPECT_TRUE(running.listening());
}

TEST_F(Forwarding, WithoutARunningHostTheStartGoesOnAndALeftSocketIsTakenOver) {
    // Called directly, without the helper's thread, as there is no host here whose loop needs
    // serving.
    EXPECT_FALSE(host::InboundForwarder::forwardToRunning({file("a.qxn")}, socket, 500));
    {
        // Listens and is destroyed at the end of the block. The bind below fails on a path that
        // exists, so its success also shows that a forwarder removes its socket file when it goes.
        host::InboundForwarder gone([](const QString &) {});
        ASSERT_TRUE(gone.listen(socket));
    }
    // A socket file nobody answers on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure was zeroed, so copying at most one byte less than the field keeps the path
    // terminated.
    std::strncpy(address.sun_path, QFile::encodeName(socket).constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    // Closing a bound Unix socket leaves its file behind, the state a host that ended abruptly
    // would leave. The next host has to tell this from a socket in use and replace it.
    ASSERT_TRUE(QFileInfo::exists(socket));
    host::InboundForwarder next([this](const QString &path) { received << path; });
    ASSERT_TRUE(next.listen(socket));
    EXPECT_TRUE(forward({file("b.qxn")}));
    EXPECT_EQ(received, QStringList{dir.filePath("b.qxn")});
}

TEST_F(Forwarding, AFolderOthersCanEnterIsRefused) {
    host::InboundForwarder running([this](const QString &path) { received << path; });
    // Starts while the folder is still private and keeps listening after it is opened up. The
    // refused hand-over below is thus due to the folder's permissions, not to a lack of a
    // listener.
    ASSERT_TRUE(running.listen(socket));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    // Neither listened on nor handed to: a socket there may be anyone's.
    host::InboundForwarder open([](const QString &) {});
    EXPECT_FALSE(open.listen(dir.filePath(QStringLiteral("other.sock"))));
    EXPECT_FALSE(forward({file("a.qxn")}));
    EXPECT_TRUE(received.isEmpty());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
}

// ---- the real program, started twice

TEST(InboundHostProcess, ASecondStartWithAPackageHandsItToTheRunningWindowAndEnds) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    // A runtime folder of the test's own keeps its socket apart from that of a host already
    // running in the user's session.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // The host's and App's information lines, to see where the file went.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.info=true"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QStringLiteral(ZD_HOST_BINARY), {});
    ASSERT_TRUE(first.waitForStarted(20000));
    const QString socket = QDir(runtime).filePath(QStringLiteral("zodozad-erire-inbound.sock"));
    QString log;
    // Output arrives in pieces of any length, so the text is gathered in log and searched as a
    // whole; a line may be split between two reads. The wait of 50 ms also keeps the polling from
    // spinning.
    const auto readLog = [&] {
        first.waitForReadyRead(50);
        log += QString::fromUtf8(first.readAll());
    };
    // App has started and taken the host's (empty) queue: from now on files are pushed.
    ASSERT_TRUE(test::waitUntil([&] {
        readLog();
        return QFileInfo::exists(socket) && log.contains(QStringLiteral("[Inbound] drained 0 pending from native"));
    }, std::chrono::seconds(60))) << "the running host never listened: " << qPrintable(log.right(3000));

    const QString package = home.filePath(QStringLiteral("shared.qxn"));
    QFile f(package);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("PK\x03\x04");
    // Closed here rather than at the end of the scope, so the bytes are in the file before the
    // second process is given its path.
    f.close();
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(ZD_HOST_BINARY), {package});
    // Ending by itself is part of what is tested: the second start must finish after the hand-over
    // instead of staying open with a window.
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardOutput()).contains(QStringLiteral("handed 1 file(s)")));

    // The result is kept and checked after the first process has been stopped. That process would
    // otherwise run on, and it uses folders inside home, which is deleted when the test returns.
    const bool arrived = test::waitUntil([&] {
        readLog();
        return log.contains(QStringLiteral("[Inbound] push shared.qxn"));
    }, std::chrono::seconds(20));
    first.kill();
    first.waitForFinished(10000);
    EXPECT_TRUE(arrived) << qPrintable(log.right(3000));
}
