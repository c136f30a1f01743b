// Which pasted texts count as image paths and image addresses, and which local files and
// bytes are taken as a picture: regular files within the cap that decode.
#include "core/media/cover_image_source.h"

#include "media_test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

namespace zd {
namespace {

TEST(CoverImageSource, ImagePathsAndImageAddresses) {
    struct Case {
        const char *text;
        bool path;
        bool url;
    };
    // The path test looks at the end of the whole text, the address test at the path of a valid
    // http or https address. So "page.html?f=cat.png" passes only the first, "CAT.JPG?x=1" only
    // the second, and "pic.BMP" both. A blank in the host makes the address invalid but leaves the
    // ending intact.
    const Case cases[] = {
        {"https://127.0.0.1:8443/c/CAT.JPG?x=1", false, true},
        {"https://example.test/a/photo.webp#top", false, true},
        {"http://example.test/pic.BMP", true, true},
        {"https://example.test/page.html?f=cat.png", true, false},
        {"ftp://example.test/cat.png", true, false},
        {"/home/me/Pictures/Cat.JPEG", true, false},
        {"C:\\pics\\dog.gif", true, false},
        {"notes.txt", false, false},
        {"https://exa mple.test/x.png", true, false},
        {"", false, false},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(isImagePath(text), c.path) << c.text;
        EXPECT_EQ(isImageUrl(text), c.url) << c.text;
    }
}

// The extension is taken from what the bytes decode to, so empty input and an HTML page give none.
TEST(CoverImageSource, OnlyDecodableBytesAreAPictureNamedByTheirOwnType) {
    EXPECT_EQ(decodableImageExtension(test::encodedImage("PNG")), QStringLiteral(".png"));
    EXPECT_EQ(decodableImageExtension(test::encodedImage("JPG")), QStringLiteral(".jpg"));
    EXPECT_EQ(decodableImageExtension(test::encodedImage("BMP")), QStringLiteral(".bmp"));
    EXPECT_FALSE(decodableImageExtension(QByteArray()));
    EXPECT_FALSE(decodableImageExtension(QByteArrayLiteral("<!doctype html><html><body>hi</body></html>")));
    // A PNG signature in front of nothing is no picture.
    EXPECT_FALSE(decodableImageExtension(QByteArrayLiteral("\x89PNG\r\n\x1a\n garbage")));
}

TEST(CoverImageSource, LocalFilesAreReadOnlyWhenTheyAreRegularPicturesWithinTheCap) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Gives back the full path. The file is closed when f goes out of scope, so the buffered bytes
    // are on disk before anyone reads them.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QByteArray jpeg = test::encodedImage("JPG");
    // Named .png, holding a JPEG: its bytes name it.
    const LocalImageRead good = readLocalImageFile(write(QStringLiteral("cat.png"), jpeg));
    ASSERT_TRUE(good.bytes) << good.error.toStdString();
    EXPECT_EQ(*good.bytes, jpeg);
    EXPECT_EQ(good.extension, QStringLiteral(".jpg"));

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("x.png")));
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    // A pipe has a picture's name but no writer, so an ordinary blocking open for reading would
    // hang here. It has to be refused by its file type instead.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Refused {
        QString path;
        qint64 cap;
        const char *why;
    };
    // Each entry fails for one reason: a folder, a pipe, a cap one byte below the file's size,
    // bytes that don't decode, and a path where nothing exists.
    const Refused refused[] = {
        {dir.filePath(QStringLiteral("x.png")), kMaxImportedImageBytes, "not a regular file"},
        {fifo, kMaxImportedImageBytes, "not a regular file"},
        {write(QStringLiteral("big.png"), jpeg), jpeg.size() - 1, "larger than"},
        {write(QStringLiteral("page.png"), QByteArrayLiteral("<html></html>")), kMaxImportedImageBytes, "not a picture"},
        {dir.filePath(QStringLiteral("missing.png")), kMaxImportedImageBytes, "no such file"},
    };
    for (const Refused &r : refused) {
        const LocalImageRead read = readLocalImageFile(r.path, r.cap);
        EXPECT_FALSE(read.bytes) << r.path.toStdString();
        // Only the start of the message is fixed; what follows it may vary.
        EXPECT_TRUE(read.error.startsWith(QLatin1String(r.why))) << read.error.toStdString();
    }
}

} // namespace
} // namespace zd
