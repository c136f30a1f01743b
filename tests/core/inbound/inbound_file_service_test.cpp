// Files handed to the application from outside: the handle a host payload makes, the
// admission rules, and the service's queue, repeats, expiry, unlock and clean-up, driven
// through the real channel from a host.
#include "core/inbound/inbound_file_service.h"
#include "core/platform/host_channels.h"
#include "host/channel_hub.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;
using test::wait;

namespace {

const QByteArray kZip("PK\x03\x04 rest of a package", 24);

// Describes a file as it is on disk now. If it does not exist, size and time stay unset, which
// lets a test declare a size of its own.
InboundFileHandle pathHandle(const QString &path, InboundSource source = InboundSource::macosOpenWith) {
    InboundFileHandle h;
    h.source = source;
    h.path = path;
    const QFileInfo info(path);
    if (info.exists()) {
        h.sizeBytes = info.size();
        h.mtimeMs = info.lastModified().toMSecsSinceEpoch();
    }
    return h;
}

struct Imported {
    QByteArray bytes;
    QString name;
};

// Wires the service to plain members: tests lock or unlock the vault by changing ready, move time
// with clock and read the outcome from imported and rejected. Start-up is not settled here, so
// files only queue until a test calls markBootSettled() or drainPending().
class InboundServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        service.isVaultReady = [this] { return ready; };
        // The arguments are taken by value, so the coroutine owns the bytes and the handle for as
        // long as it runs.
        service.importer = [this](QByteArray bytes, InboundFileHandle handle) -> QCoro::Task<void> {
            imported.append({bytes, handle.effectiveName()});
            co_return;
        };
        service.onReject = [this](InboundReject reason, InboundFileHandle handle) {
            rejected.append({reason, handle.effectiveName()});
        };
    }
    // The file is closed, and so flushed, when f goes out of scope on return; callers can hand the
    // path on at once. An existing file of that name is overwritten.
    QString file(const QString &name, const QByteArray &bytes) {
        const QString path = QDir(dir.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    QStringList importedNames() const {
        QStringList out;
        for (const Imported &i : imported)
            out << i.name;
        return out;
    }

    QTemporaryDir dir;
    // Declared before service, which keeps its address, so the clock is also destroyed after it.
    ManualClock clock;
    InboundFileService service{&clock};
    bool ready = true;
    QList<Imported> imported;
    QList<std::pair<InboundReject, QString>> rejected;
};

} // namespace

TEST(InboundHandle, IsBuiltFromAHostPayloadOrNotAtAll) {
    struct Case {
        const char *what;
        QVariantMap map;
        bool made;
    };
    // A handle needs a known source and either a path that is not empty or bytes that can be
    // decoded. Broken base64 is fatal only when there is no path to fall back on.
    const Case cases[] = {
        {"path", {{"source", "macosOpenWith"}, {"path", "/a/b.qxn"}}, true},
        {"unknown source", {{"source", "linuxDrop"}, {"path", "/a/b.qxn"}}, false},
        {"source not text", {{"source", 3}, {"path", "/a/b.qxn"}}, false},
        {"neither path nor bytes", {{"source", "iosOpenIn"}, {"name", "b.qxn"}}, false},
        {"empty path", {{"source", "iosOpenIn"}, {"path", ""}}, false},
        {"broken base64 alone", {{"source", "iosOpenIn"}, {"bytes", "***"}}, false},
        {"broken base64 with a path", {{"source", "iosOpenIn"}, {"bytes", "***"}, {"path", "/x.qxn"}}, true},
        {"bytes as a list", {{"source", "androidContent"}, {"bytes", QVariantList{80, 75, 3, 4}}}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InboundFileHandle::fromChannelMap(c.map).has_value(), c.made) << c.what;

    // Numbers may arrive as doubles and are cut towards zero: 24.9 becomes 24 and -1.5 becomes -1,
    // not -2.
    const auto b64 = InboundFileHandle::fromChannelMap(
        {{"source", "iosOpenIn"}, {"bytes", QString::fromLatin1(kZip.toBase64())}, {"sizeBytes", 24.9}, {"mtimeMs", -1.5},
         {"name", "x.qxn"}});
    ASSERT_TRUE(b64.has_value());
    EXPECT_EQ(b64->bytes, kZip);
    EXPECT_EQ(b64->sizeBytes, 24);
    EXPECT_EQ(b64->mtimeMs, -1);
    EXPECT_TRUE(b64->mayDelete());
    // Bytes may also come as a list of numbers: 80, 75, 3, 4 are "PK" and the two signature bytes
    // after it.
    const auto list = InboundFileHandle::fromChannelMap({{"source", "androidContent"}, {"bytes", QVariantList{80, 75, 3, 4}}});
    EXPECT_EQ(list->bytes, QByteArray("PK\x03\x04", 4));
    // Unusable optional values are dropped without refusing the handle. The size is text and the
    // name is empty, so both end up unset, and the effective name is taken from the last part of
    // the path.
    const auto byPath = InboundFileHandle::fromChannelMap(
        {{"source", "iosOpenIn"}, {"bytes", "***"}, {"path", "/in/x.qxn"}, {"sizeBytes", "12"}, {"name", ""}});
    EXPECT_EQ(byPath->bytes, std::nullopt);
    EXPECT_EQ(byPath->sizeBytes, std::nullopt);
    EXPECT_EQ(byPath->name, std::nullopt);
    EXPECT_EQ(byPath->effectiveName(), QStringLiteral("x.qxn"));
}

TEST(InboundHandle, OwnershipKeysAndText) {
    // Whether the service may delete a file follows from its source alone. A wrong true here would
    // delete a file that belongs to the user.
    const std::pair<InboundSource, bool> owned[] = {
        {InboundSource::iosOpenIn, true},       {InboundSource::macosOpenWith, false}, {InboundSource::androidContent, true},
        {InboundSource::androidFile, false},    {InboundSource::desktopArgv, false},
    };
    for (const auto &[source, mayDelete] : owned) {
        InboundFileHandle h;
        h.source = source;
        EXPECT_EQ(h.mayDelete(), mayDelete) << inboundSourceName(source).toStdString();
        EXPECT_EQ(inboundSourceFromName(inboundSourceName(source)), source);
    }
    InboundFileHandle h;
    h.source = InboundSource::macosOpenWith;
    h.path = QStringLiteral("/in/a.qxn");
    // A path key is path, size and time, with -1 for each value not known.
    EXPECT_EQ(h.dedupeKey(), QStringLiteral("/in/a.qxn|-1|-1"));
    h.sizeBytes = 10;
    h.mtimeMs = 77;
    // Size and time are part of the key, so a file changed in place counts as new and not as a
    // repeat.
    EXPECT_EQ(h.dedupeKey(), QStringLiteral("/in/a.qxn|10|77"));
    EXPECT_EQ(h.toString(), QStringLiteral("InboundFileHandle(macosOpenWith, foreignReference, name=a.qxn, size=10)"));
    InboundFileHandle bytes;
    bytes.source = InboundSource::iosOpenIn;
    bytes.bytes = kZip;
    // Bytes have no path or time, so their key is the length and the first 16 hex digits of the
    // SHA-256, which stand for 8 bytes of it.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(kZip, QCryptographicHash::Sha256).toHex().left(16));
    EXPECT_EQ(bytes.dedupeKey(), QStringLiteral("bytes|24|") + digest);
    InboundFileHandle none;
    none.source = InboundSource::androidFile;
    EXPECT_EQ(none.dedupeKey(), QStringLiteral("empty|androidFile"));
}

// An empty result means the file is admitted. Without the first bytes the name decides, in either
// letter case; once they are given the signature decides, so "a.zip" passes with a good head and
// is refused without one.
TEST(InboundRoute, NameSizeAndSignature) {
    using R = std::optional<InboundReject>;
    struct Case {
        const char *name;
        std::optional<qint64> size;
        // Unset means the content has not been looked at; an empty array means it was and there
        // was nothing in it, which gives InboundReject::empty.
        std::optional<QByteArray> head;
        R expected;
    };
    // The size limit is 512 MiB, 536870912 bytes, and is itself allowed; one byte more is too
    // large. An unknown size is no ground for refusal. A head of three bytes is too short for the
    // four-byte signature and so is not a package.
    const Case cases[] = {
        {"a.qxn", 10, std::nullopt, std::nullopt},
        {"A.QXN", 10, std::nullopt, std::nullopt},
        {"a.zip", 10, std::nullopt, InboundReject::notPackage},
        {"a.qxn.zip", 10, std::nullopt, InboundReject::notPackage},
        {"", 10, std::nullopt, InboundReject::notPackage},
        {"a.qxn", 0, std::nullopt, InboundReject::empty},
        {"a.qxn", 536870912, std::nullopt, std::nullopt},
        {"a.qxn", 536870913, std::nullopt, InboundReject::tooLarge},
        {"a.qxn", std::nullopt, std::nullopt, std::nullopt},
        {"a.qxn", 4, QByteArray("PK\x03\x04", 4), std::nullopt},
        {"a.zip", 4, QByteArray("PK\x03\x04", 4), std::nullopt},
        {"a.qxn", 4, QByteArray("PK\x05\x06", 4), InboundReject::notPackage},
        {"a.qxn", 3, QByteArray("PK\x03", 3), InboundReject::notPackage},
        {"a.qxn", std::nullopt, QByteArray(), InboundReject::empty},
    };
    for (const Case &c : cases)
        EXPECT_EQ(routeInbound(QString::fromUtf8(c.name), c.size, c.head), c.expected) << c.name << " " << c.size.value_or(-9);
}

TEST_F(InboundServiceTest, FilesWaitForStartUpToSettleAndThenForAReadyVault) {
    const QString a = file("a.qxn", kZip);
    wait(service.enqueue(pathHandle(a)));
    EXPECT_TRUE(imported.isEmpty());
    // A file that is still queued already counts as active.
    EXPECT_EQ(service.activePaths(), QSet<QString>{a});

    ready = false;
    // No test step calls markBootSettled() here: draining the queue settles start-up too, which is
    // why b.qxn below needs no drain of its own.
    wait(service.drainPending());
    EXPECT_TRUE(imported.isEmpty()) << "no vault yet: still queued";
    EXPECT_EQ(service.pending().size(), 1);

    ready = true;
    wait(service.drainPending());
    EXPECT_EQ(importedNames(), QStringList{"a.qxn"});
    EXPECT_EQ(imported.first().bytes, kZip);
    EXPECT_TRUE(service.pending().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(a)) << "the user's own file is never deleted";

    // Settled and ready: a new file is processed on arrival.
    wait(service.enqueue(pathHandle(file("b.qxn", kZip))));
    EXPECT_EQ(importedNames(), (QStringList{"a.qxn", "b.qxn"}));
}

TEST_F(InboundServiceTest, TheSameFileWithinHalfAnHourIsHandledOnce) {
    service.markBootSettled();
    const QString a = file("a.qxn", kZip);
    wait(service.enqueue(pathHandle(a)));
    clock.advance(29 * 60 * 1000);
    wait(service.enqueue(pathHandle(a)));
    EXPECT_EQ(imported.size(), 1);
    // Now 31 minutes after the import but only 2 after the ignored repeat. The file is taken
    // again, so the half hour runs from the first handling and a repeat does not extend it.
    clock.advance(2 * 60 * 1000);
    wait(service.enqueue(pathHandle(a)));
    EXPECT_EQ(imported.size(), 2);
}

TEST_F(InboundServiceTest, RefusalsNameTheirReason) {
    service.markBootSettled();
    // Refused for its name although its bytes begin with the right signature: for a file on disk,
    // good content does not make up for a wrong extension.
    wait(service.enqueue(pathHandle(file("zipped.zip", kZip))));
    wait(service.enqueue(pathHandle(file("text.qxn", "hello, not a zip"))));
    wait(service.enqueue(pathHandle(file("zero.qxn", ""))));
    wait(service.enqueue(pathHandle(file("three.qxn", "PK\x03"))));
    // This file is never created. The declared size is enough to refuse it, so the reason is
    // tooLarge and not a failure to read.
    InboundFileHandle huge = pathHandle(QDir(dir.path()).filePath("huge.qxn"));
    huge.sizeBytes = 536870913;
    wait(service.enqueue(huge));
    // No size given, but the file on disk is too large (sparse: nothing is written).
    const QString big = file("big.qxn", "PK\x03\x04");
    QFile(big).resize(536870913);
    // Built by hand because pathHandle() would fill in the size; left unset, it has to be found
    // from the disk.
    InboundFileHandle undeclared;
    undeclared.source = InboundSource::desktopArgv;
    undeclared.path = big;
    wait(service.enqueue(undeclared));
    const QList<std::pair<InboundReject, QString>> expected{
        {InboundReject::notPackage, "zipped.zip"}, {InboundReject::notPackage, "text.qxn"},
        {InboundReject::empty, "zero.qxn"},        {InboundReject::notPackage, "three.qxn"},
        {InboundReject::tooLarge, "huge.qxn"},     {InboundReject::tooLarge, "big.qxn"},
    };
    // Compares the order as well: each file is refused once, as it arrives.
    EXPECT_EQ(rejected, expected);
    EXPECT_TRUE(imported.isEmpty());
}

// Start-up is not settled, so all the files stay queued. The queue holds sixteen; the seventeenth
// pushes out the oldest, n1, and n2 to n17 are imported in the order they came.
TEST_F(InboundServiceTest, SeventeenQueuedFilesKeepTheNewestSixteenInOrder) {
    QStringList names;
    for (int i = 1; i <= 17; ++i) {
        const QString name = QStringLiteral("n%1.qxn").arg(i);
        names << name;
        wait(service.enqueue(pathHandle(file(name, kZip))));
    }
    wait(service.drainPending());
    EXPECT_EQ(importedNames(), names.mid(1));
}

// Owned copies would pile up if any way out of the queue forgot them, so import, refusal and
// expiry are each tried. Each of the last two is paired with a foreign file that differs in its
// source and must remain.
TEST_F(InboundServiceTest, OwnedCopiesGoAfterImportRefusalAndExpiryAndForeignFilesStay) {
    service.markBootSettled();
    const QString importedCopy = file("copy1.qxn", kZip);
    wait(service.enqueue(pathHandle(importedCopy, InboundSource::iosOpenIn)));
    EXPECT_EQ(imported.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(importedCopy));

    const QString refusedCopy = file("copy2.qxn", "not a zip");
    wait(service.enqueue(pathHandle(refusedCopy, InboundSource::androidContent)));
    EXPECT_FALSE(QFileInfo::exists(refusedCopy));
    const QString refusedForeign = file("foreign.qxn", "not a zip");
    wait(service.enqueue(pathHandle(refusedForeign, InboundSource::androidFile)));
    EXPECT_TRUE(QFileInfo::exists(refusedForeign));

    // Queued while locked, then left for more than ten minutes.
    ready = false;
    const QString waiting = file("copy3.qxn", kZip);
    const QString waitingForeign = file("mine.qxn", kZip);
    wait(service.enqueue(pathHandle(waiting, InboundSource::iosOpenIn)));
    wait(service.enqueue(pathHandle(waitingForeign, InboundSource::macosOpenWith)));
    // One millisecond past the ten-minute limit for waiting files.
    clock.advance(10 * 60 * 1000 + 1);
    // With the vault open again, age is the only thing left that can keep these files from being
    // imported.
    ready = true;
    wait(service.drainPending());
    EXPECT_EQ(imported.size(), 1) << "expired items are not imported";
    EXPECT_FALSE(QFileInfo::exists(waiting));
    EXPECT_TRUE(QFileInfo::exists(waitingForeign));
}

TEST_F(InboundServiceTest, ALockedVaultIsAskedToUnlockAndItsAnswerDrainsOrKeepsTheQueue) {
    service.markBootSettled();
    ready = false;
    int asked = 0;
    bool answer = false;
    // Stands in for the unlock dialog. It opens the vault itself before answering yes, because the
    // service reads readiness through isVaultReady.
    service.requestUnlock = [&]() -> QCoro::Task<bool> {
        ++asked;
        if (answer)
            ready = true;
        co_return answer;
    };
    // A file arriving at a locked vault triggers one request. The answer is no, so the file stays
    // queued and nothing is imported.
    wait(service.enqueue(pathHandle(file("a.qxn", kZip))));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(imported.isEmpty());
    EXPECT_EQ(service.pending().size(), 1);

    answer = true;
    // The new arrival asks again, and this time the yes drains the whole queue: the file left from
    // the refused request goes first, then the new one.
    wait(service.enqueue(pathHandle(file("b.qxn", kZip))));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(importedNames(), (QStringList{"a.qxn", "b.qxn"}));

    // A failing unlock is logged; the file stays queued.
    ready = false;
    service.requestUnlock = []() -> QCoro::Task<bool> {
        throw StateError("no dialog");
        // Never reached, but it makes this lambda a coroutine. Without it the exception would
        // leave the call itself and not come out of the awaited task.
        co_return false;
    };
    wait(service.enqueue(pathHandle(file("c.qxn", kZip))));
    EXPECT_EQ(service.pending().size(), 1);
}

TEST_F(InboundServiceTest, AFailingImportIsLoggedAndTheNextFileStillArrives) {
    // Fails for one name only, so the test can tell whether an error in one import disturbs the
    // next.
    service.importer = [this](QByteArray, InboundFileHandle handle) -> QCoro::Task<void> {
        if (handle.effectiveName() == QLatin1String("bad.qxn"))
            throw StateError("disk full");
        imported.append({QByteArray(), handle.effectiveName()});
        co_return;
    };
    const QString bad = file("bad.qxn", kZip);
    // The error must be caught inside the service; if it came out of enqueue(), this wait would
    // fail the test.
    wait(service.enqueue(pathHandle(bad, InboundSource::iosOpenIn)));
    wait(service.enqueue(pathHandle(file("good.qxn", kZip))));
    wait(service.drainPending());
    EXPECT_EQ(importedNames(), QStringList{"good.qxn"});
    EXPECT_FALSE(QFileInfo::exists(bad)) << "an owned copy goes even when its import failed";
}

TEST_F(InboundServiceTest, CommandLineArgumentsThatNamePackages) {
    service.markBootSettled();
    const QString a = file("one.qxn", kZip);
    const QString b = file("Two.QXN", kZip);
    file("three.zip", kZip);
    // Only the first and last package names should survive. Dropped are anything starting with a
    // dash, even when it ends in .qxn, a wrong extension, a file that does not exist and an empty
    // argument. Spaces around a path are trimmed, and the extension matches in either letter case.
    wait(service.ingestDesktopArgs({QStringLiteral("--verbose"), QStringLiteral("-x.qxn"), "  " + a + "  ",
                                    QDir(dir.path()).filePath("three.zip"), QDir(dir.path()).filePath("missing.qxn"),
                                    QString(), b}));
    EXPECT_EQ(importedNames(), (QStringList{"one.qxn", "Two.QXN"}));
}

// ---- the channel from the host

namespace {

// Puts a real channel hub between the test, which plays the host, and the service. hostQueue is
// what the host gathered before the application was listening.
class InboundChannelTest : public InboundServiceTest {
protected:
    void SetUp() override {
        InboundServiceTest::SetUp();
        hub.setHostHandler(InboundFileService::kChannel, [this](const channel::MethodCall &call) {
            if (call.method != QLatin1String("drainPendingInbound"))
                return channel::Reply::notImplemented();
            // Hands the queue over and empties it in one step, so a second request gets an empty
            // list and no file is delivered twice.
            return channel::Reply::success(std::exchange(hostQueue, {}));
        });
        HostChannels::instance().attach(hub.api(nullptr));
    }
    // HostChannels is shared by the whole process while hub belongs to this fixture. The service
    // is reset while the channel is still attached, and the channel is detached before hub is
    // destroyed.
    void TearDown() override {
        service.resetForTesting();
        HostChannels::instance().attach(nullptr);
    }
    // Carries no size or time, as a host may leave them out.
    QVariantMap payload(const QString &path) const {
        return {{"source", "macosOpenWith"}, {"path", path}, {"name", QFileInfo(path).fileName()}};
    }
    host::ChannelHub hub;
    QVariantList hostQueue;
};

} // namespace

TEST_F(InboundChannelTest, StartTakesTheHostsQueueAndPushesArriveAfterwards) {
    // The 7 in the middle is not a payload map. It must be skipped without losing the entry after
    // it, so two files are expected.
    hostQueue = {payload(file("q1.qxn", kZip)), QVariant(7), payload(file("q2.qxn", kZip))};
    service.start();
    // A second start must change nothing: the queue below still holds two files.
    service.start();
    EXPECT_TRUE(hostQueue.isEmpty());
    ASSERT_EQ(service.pending().size(), 2);
    EXPECT_TRUE(hub.hasAppHandler(InboundFileService::kChannel));

    wait(service.drainPending());
    EXPECT_EQ(importedNames(), (QStringList{"q1.qxn", "q2.qxn"}));

    // The host gets its Success reply when the push is taken in; the import may finish later,
    // hence the wait for the third file.
    const auto reply = hub.callApp(InboundFileService::kChannel,
                                   channel::MethodCall{QStringLiteral("onInboundFile"), payload(file("p.qxn", kZip))});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->kind, channel::Reply::Kind::Success);
    EXPECT_TRUE(test::waitUntil([&] { return imported.size() == 3; }));
    EXPECT_EQ(importedNames().last(), QStringLiteral("p.qxn"));

    // A malformed payload and other methods change nothing.
    hub.callApp(InboundFileService::kChannel, channel::MethodCall{QStringLiteral("onInboundFile"), {{"source", "nowhere"}}});
    // The payload is valid and names a real file, so only the method name keeps it out.
    hub.callApp(InboundFileService::kChannel, channel::MethodCall{QStringLiteral("other"), payload(file("o.qxn", kZip))});
    // Gives an import started by mistake the chance to run before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(imported.size(), 3);
}
