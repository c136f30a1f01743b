// Pasting into the material library through the real X11 clipboard: `xclip` owns the
// CLIPBOARD selection with a PNG, a JPEG or plain text, and the section's paste tile and
// button read it as the user's paste does.
#include "library_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>

#include <chrono>

namespace zd::test {
namespace {

using namespace std::chrono_literals;

// Under X11 the data stays with the program that owns the selection and is handed over on request.
// The xclip process therefore has to keep running until the paste has been read.
class LibraryClipboardX11Test : public LibrarySectionFixture {
protected:
    // The owner is stopped before the base fixture takes down the section that reads from it.
    void TearDown() override {
        stopOwner();
        LibrarySectionFixture::TearDown();
    }
    // Replaces the clipboard content in steps: stop the earlier owner, write the bytes to a file,
    // start xclip on it and wait until Qt sees the new format.
    void offer(const QString &mime, const QByteArray &bytes) {
        stopOwner();
        // The counter gives each payload its own file, payload-1.bin, then payload-2.bin.
        const QString file = writeFile(QStringLiteral("payload-%1.bin").arg(++payloads), bytes);
        owner = std::make_unique<QProcess>();
        owner->setStandardOutputFile(QProcess::nullDevice());
        owner->setStandardErrorFile(QProcess::nullDevice());
        // With -quiet xclip stays in the foreground. Without it, it would fork into the background
        // and stopOwner() could no longer reach the process holding the selection.
        owner->start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                               QStringLiteral("-t"), mime, QStringLiteral("-i"), file});
        ASSERT_TRUE(owner->waitForStarted(30000)) << "xclip did not start: " << owner->errorString().toStdString();
        // A started process need not own the selection yet, so the clipboard is polled until it
        // lists the format.
        ASSERT_TRUE(waitUntil(
            [&] {
                const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
                return owner->state() == QProcess::Running && data && data->formats().contains(mime);
            },
            10s))
            << "the clipboard never offered " << mime.toStdString();
    }
    // Does nothing when no owner was started, so it can be called at any time.
    void stopOwner() {
        if (!owner)
            return;
        if (owner->state() != QProcess::NotRunning) {
            owner->kill();
            owner->waitForFinished(5000);
        }
        owner.reset();
    }

    std::unique_ptr<QProcess> owner;
    int payloads = 0;
};

TEST_F(LibraryClipboardX11Test, PastesPngAndJpegFromAnotherProgramAndRefusesText) {
    build();
    const QByteArray png = smallPng(qRgba(200, 40, 90, 255), 64);
    offer(QStringLiteral("image/png"), png);
    click(find("materialLibraryPasteButton"));
    ASSERT_TRUE(waitUntil([&] { return section->thumbnails().size() == 1; }));
    QList<MaterialLibraryItem> items = wait(library.listItems());
    EXPECT_TRUE(items[0].displayName.startsWith("Pasted "));
    EXPECT_EQ(wait(library.readBytes(items[0].resourceId)), png);

    // A JPEG alone: decoded and stored as PNG.
    offer(QStringLiteral("image/jpeg"), encodeImage(gradientImage(300, 200), "JPEG"));
    click(find("materialLibraryPasteTile"));
    ASSERT_TRUE(waitUntil([&] { return section->thumbnails().size() == 2; }));
    // The list has the newest item first, so index 0 is now the JPEG and no longer the PNG.
    items = wait(library.listItems());
    const std::optional<QByteArray> stored = wait(library.readBytes(items[0].resourceId));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(*stored).size(), QSize(300, 200));

    offer(QStringLiteral("text/plain"), "just words");
    click(find("materialLibraryPasteTile"));
    // Waits for the end of the paste as well as for the text, so that the item count below is
    // final.
    ASSERT_TRUE(waitUntil([&] { return !section->isPasting() && !errorShown().isEmpty(); }));
    EXPECT_EQ(errorShown(), "Clipboard does not contain an image");
    EXPECT_EQ(itemCount(), 2);
}

} // namespace
} // namespace zd::test
