// The pane's import of outside images into the open note's attachments, over a real vault and
// a loopback HTTPS server: what comes back is read back from the store; hostile answers (an
// error status, an endless body, a page that is no picture, a redirect to a local file) store
// nothing, are logged and leave no temporary file.
#include "views/pane/pane_resources.h"

#include "core/diagnostics/diagnostic_log.h"
#include "services/saving/pane_save_road.h"
#include "services/vault/attachment_import.h"
#include "support/loopback_image_server.h"
#include "support/wait_until.h"
#include "vault_note_test.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>

namespace zd {
namespace {

using namespace std::chrono_literals;

// Runs PaneResources against a real attachment store and checks what gets in, what is logged and
// what is left on disk. The fixture hands it a host whose import callback counts each call before
// passing the bytes on, so a test can tell a refusal before the store from a failed import.
// finish() drives each returned task through the event loop, and stored() reads the result back.
// TMPDIR points at a folder of the fixture's own for the length of a test, which makes a forgotten
// temporary file show up there.
QByteArray encoded(const char *format) {
    QImage image(32, 16, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 20));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Runs a task to its end in the event loop (a test time-out guards it).
template <typename T> std::optional<T> finish(QCoro::Task<T> task) {
    // Stays empty if the task does not end in time. When the task itself returns an optional, the
    // outer level says it finished and the inner one whether there is an id, so callers check both
    // in that order.
    std::optional<T> out;
    bool done = false;
    // Everything is passed as a parameter and nothing captured: parameters are kept in the
    // coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement.
    [](QCoro::Task<T> t, std::optional<T> &o, bool &d) -> QCoro::Task<void> {
        o = co_await t;
        d = true;
    }(std::move(task), out, done);
    EXPECT_TRUE(test::waitUntil([&] { return done; }, 60s));
    return out;
}

class PaneResourcesTest : public test::VaultNoteTest {
protected:
    void SetUp() override {
        VaultNoteTest::SetUp();
        ASSERT_TRUE(m_tmp.isValid());
        m_oldTmp = qgetenv("TMPDIR");
        // m_tmp was created with the fixture, so it lies under the previous temporary folder and
        // starts out empty.
        qputenv("TMPDIR", m_tmp.path().toUtf8());
        m_noteId = EditorPaneSaveRoad::noteIdFromPath(m_note.entry->file());
        PaneResources::Host host;
        host.noteId = [this] { return m_noteId; };
        // The arguments are taken by value because the coroutine can suspend, and references to
        // the caller's objects might not outlive that.
        host.access.import = [this](QString noteId, QByteArray bytes, QString fileName) -> QCoro::Task<QString> {
            ++m_imports;
            QCoro::Task<QString> importing = importAttachmentBytes(FileService::instance().repo(), noteId, bytes, fileName);
            QString reference = co_await importing;
            co_return reference;
        };
        m_resources = std::make_unique<PaneResources>(std::move(host));
    }
    void TearDown() override {
        // Put back before the fixture's members are destroyed, since m_tmp removes its folder then
        // and later tests must not be pointed at it.
        qputenv("TMPDIR", m_oldTmp);
        VaultNoteTest::TearDown();
    }
    // Reads through the repository and not through m_resources, so the check does not depend on
    // the code under test.
    QByteArray stored(const QString &id) {
        return QCoro::waitFor(FileService::instance().repo().notes().readAttachment(m_noteId, id, std::nullopt));
    }
    int logLinesWith(const QString &needle) const {
        int n = 0;
        for (const QString &line : DiagnosticLog::instance().entries())
            n += line.contains(needle) ? 1 : 0;
        return n;
    }

    QTemporaryDir m_tmp;
    QByteArray m_oldTmp;
    QString m_noteId;
    int m_imports = 0;
    // Declared last and so destroyed first, before the members its host callbacks reach through
    // `this`.
    std::unique_ptr<PaneResources> m_resources;
};

TEST(PaneResourceIds, ResourceIdsComeFromAttachmentLinksOnly) {
    struct Case {
        const char *link;
        std::optional<QString> id;
    };
    const Case cases[] = {
        {"att://f_1.png", QStringLiteral("f_1.png")},
        {"att://My%20Cat.jpg@@Cat picture", QStringLiteral("My Cat.jpg")},
        {"att://@@x.png", QStringLiteral("@@x.png")},
        {"att://", QString()},
        {"attachment://f_1.png", std::nullopt},
        {"https://x.test/a.png", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PaneResources::extractResourceIdFromUrl(QString::fromUtf8(c.link)), c.id) << c.link;
}

TEST_F(PaneResourcesTest, PictureBytesAreStoredUnderTheirOwnTypeAndOtherBytesAreRefused) {
    const QByteArray jpeg = encoded("JPG");
    const std::optional<std::optional<QString>> id = finish(m_resources->importBytesAsResource(jpeg));
    ASSERT_TRUE(id && *id);
    // No file name is passed in, so the ending can come only from the bytes.
    EXPECT_TRUE((*id)->endsWith(QLatin1String(".jpg"))) << (*id)->toStdString();
    EXPECT_EQ(stored(**id), jpeg);

    // The log is shared by the whole process, so counts are compared with an earlier one and not
    // with zero.
    const int before = logLinesWith(QStringLiteral("no picture"));
    for (const QByteArray &bad : {QByteArray(), QByteArrayLiteral("<html><body>not an image</body></html>")}) {
        const auto none = finish(m_resources->importBytesAsResource(bad));
        ASSERT_TRUE(none);
        EXPECT_FALSE(*none);
    }
    EXPECT_EQ(m_imports, 1);
    EXPECT_EQ(logLinesWith(QStringLiteral("no picture")), before + 1) << "the page is logged, empty bytes are simply nothing";
    EXPECT_TRUE(QDir(m_tmp.path()).isEmpty());
}

TEST_F(PaneResourcesTest, WebImagesAreImportedAndHostileAnswersStoreNothing) {
    // The certificate lives in the test's own folder, not in the watched temporary one.
    const QString certs = m_root.filePath(QStringLiteral("certs"));
    ASSERT_TRUE(QDir().mkpath(certs));
    test::LoopbackImageServer server;
    QString error;
    ASSERT_TRUE(server.start(certs, &error)) << error.toStdString();
    server.trustOnlyThisServer();
    const QByteArray jpeg = encoded("JPG");
    server.on("/c/CAT.JPG", {200, {{"Content-Type", "image/jpeg"}}, jpeg});
    server.on("/broken.png", {500, {{"Content-Type", "text/plain"}}, "boom"});
    server.on("/page.png", {200, {{"Content-Type", "image/png"}}, "<!doctype html><html><body>hello</body></html>"});
    // The size is 2147483648 bytes, one more than a signed 32-bit integer holds, hence the ll
    // suffix.
    server.on("/huge.png", {200, {{"Content-Type", "image/png"}}, {}, 2ll * 1024 * 1024 * 1024});
    server.on("/moved.png", {302, {{"Location", "file:///etc/hostname"}}, {}});

    const auto id = finish(m_resources->downloadAndImportUrl(server.url(QStringLiteral("/c/CAT.JPG?x=1"))));
    ASSERT_TRUE(id && *id);
    EXPECT_EQ(stored(**id), jpeg);
    EXPECT_EQ(m_imports, 1);

    const QString hostile[] = {server.url(QStringLiteral("/broken.png")), server.url(QStringLiteral("/page.png")),
                               server.url(QStringLiteral("/huge.png")), server.url(QStringLiteral("/moved.png")),
                               QStringLiteral("file:///etc/hostname")};
    for (const QString &url : hostile) {
        const int logged = logLinesWith(QStringLiteral("[EditorPane]"));
        QElapsedTimer clock;
        clock.start();
        const auto none = finish(m_resources->downloadAndImportUrl(url));
        ASSERT_TRUE(none) << url.toStdString();
        EXPECT_FALSE(*none) << url.toStdString();
        EXPECT_EQ(logLinesWith(QStringLiteral("[EditorPane]")), logged + 1) << url.toStdString();
        // Stricter than the 60 seconds finish() allows: an answer that is refused but slowly still
        // fails.
        EXPECT_LT(clock.elapsed(), 30000) << url.toStdString();
    }
    EXPECT_EQ(m_imports, 1) << "nothing hostile reached the store";
    EXPECT_LT(server.lazyBytesWritten, test::LoopbackImageServer::lazyWriteCap) << "the endless body was cut off by the reader";
    // Shows the huge body was really being sent; with zero bytes written the upper bound above
    // would hold without proving anything.
    EXPECT_GT(server.lazyBytesWritten, 0);
    EXPECT_TRUE(QDir(m_tmp.path()).isEmpty()) << "no temporary file is left";
}

} // namespace
} // namespace zd
