/*
 * Checks how exported resources are recognised, measured, named, inlined and cached, using file
 * headers built by hand instead of sample images. The small builders write just the fields a
 * header parser reads and leave the rest zero, so each expected type or size can be traced back to
 * byte offsets. The last test moves on to the resolver, whose loader callback counts its calls to
 * show what was answered from the cache, and then fills the cache directly to probe its size
 * limits.
 */
#include "export/models/export_resources.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QtEndian>

using namespace zd;

namespace {

// Values above 127 are narrowed to char with their bits kept. padTo is a minimum length filled
// with zero bytes, so a longer list is returned uncut.
QByteArray bytes(std::initializer_list<int> values, qsizetype padTo = 0) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    if (out.size() < padTo)
        out.append(QByteArray(padTo - out.size(), '\0'));
    return out;
}

// These helpers overwrite bytes in place with no bounds check, so the buffer must already reach
// past the offset plus the width of the value. For that reason the builders pad first.
void putBe32(QByteArray &b, int at, quint32 v) { qToBigEndian(v, b.data() + at); }
void putLe32(QByteArray &b, int at, quint32 v) { qToLittleEndian(v, b.data() + at); }
void putBe16(QByteArray &b, int at, quint16 v) { qToBigEndian(v, b.data() + at); }

// The 33 bytes are the 8-byte signature plus one IHDR chunk of 25. Width and height are big-endian
// at offsets 16 and 20. The chunk length and checksum stay zero, so these samples suit code that
// does not verify them.
QByteArray pngHeader(quint32 w, quint32 h) {
    QByteArray b = bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 33);
    b.replace(12, 4, "IHDR");
    putBe32(b, 16, w);
    putBe32(b, 20, h);
    return b;
}

// The 54 bytes are a 14-byte file header and a 40-byte info header. Casting the signed sizes keeps
// their bits, so a height of -300 is stored as 0xFFFFFED4 and can be read back as negative.
QByteArray bmpHeader(quint32 headerSize, qint32 w, qint32 h) {
    QByteArray b = bytes({'B', 'M'}, 54);
    putLe32(b, 14, headerSize);
    putLe32(b, 18, quint32(w));
    putLe32(b, 22, quint32(h));
    return b;
}

// A JPEG with an APP0 segment, a DHT (0xC4) segment and then a start-of-frame of `sof`.
QByteArray jpeg(int sof, quint16 w, quint16 h) {
    // A segment length includes its own two bytes, so 0x0004 means two bytes of payload. Markers
    // 0xC4 and 0xCC lie between the start-of-frame codes without being frames. A parser that
    // accepted the whole range would read its size from the wrong segment.
    QByteArray b = bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xC4, 0x00, 0x04, 0x00, 0x00,
                          0xFF, 0xCC, 0x00, 0x03, 0x00});
    // In a frame segment the height at offset 5 comes before the width at offset 7, so swapping
    // the two would show up with unequal sizes such as 800 by 600.
    QByteArray frame = bytes({0xFF, sof, 0x00, 0x11, 0x08, 0, 0, 0, 0, 0x03}, 24);
    putBe16(frame, 5, h);
    putBe16(frame, 7, w);
    return b + frame;
}

} // namespace

TEST(ExportResources, MimeFromBytesAndNames) {
    EXPECT_EQ(detectMimeFromBytes(pngHeader(1, 1)), QStringLiteral("image/png"));
    // The signature is complete, yet nothing is reported at this length. The RIFF samples and the
    // padded MPEG frame have exactly 12 bytes and are recognised.
    EXPECT_EQ(detectMimeFromBytes(bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0})), std::nullopt); // 11 bytes
    EXPECT_EQ(detectMimeFromBytes(bytes({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'})), QStringLiteral("audio/wav"));
    EXPECT_EQ(detectMimeFromBytes(bytes({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'})), QStringLiteral("image/webp"));
    EXPECT_EQ(detectMimeFromBytes(bmpHeader(40, 2, 2)), QStringLiteral("image/bmp"));
    // "BM" alone is weak evidence, so the header size field must hold a known value too: 40 passes
    // and 41 does not.
    EXPECT_EQ(detectMimeFromBytes(bmpHeader(41, 2, 2)), std::nullopt);
    EXPECT_EQ(detectMimeFromBytes(QByteArray("%PDF-1.7 rest")), QStringLiteral("application/pdf"));
    EXPECT_EQ(detectMimeFromBytes(bytes({0xFF, 0xFB, 0x90, 0x00}, 12)), QStringLiteral("audio/mpeg"));

    // The tag is found behind an XML prolog and in upper case. In the late sample it starts at
    // offset 1021, after 21 bytes of prolog and 1000 spaces, which is beyond the part that gets
    // searched.
    const QByteArray svgEarly = "<?xml version=\"1.0\"?>\n<SVG xmlns='x'></svg>";
    EXPECT_EQ(detectMimeFromBytes(svgEarly), QStringLiteral("image/svg+xml"));
    const QByteArray svgLate = "<?xml version=\"1.0\"?>" + QByteArray(1000, ' ') + "<svg/>";
    EXPECT_EQ(detectMimeFromBytes(svgLate), std::nullopt);

    EXPECT_EQ(guessMimeType(QStringLiteral("photo.JPEG")), QStringLiteral("image/jpeg"));
    EXPECT_EQ(guessMimeType(QStringLiteral("README")), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(guessMimeType(QStringLiteral("page.htm")), QStringLiteral("text/html"));
    EXPECT_EQ(mimeTypeToExtension(QStringLiteral("image/jpeg")), QStringLiteral(".jpg"));
    EXPECT_EQ(mimeTypeToExtension(QStringLiteral("image/x-unknown")), QString());
}

TEST(ExportResources, ImageSizesFromHeaders) {
    using Size = std::optional<std::pair<int, int>>;
    EXPECT_EQ(extractImageSize(pngHeader(640, 480), QStringLiteral("image/png")), (Size{{640, 480}}));
    // A width of 0x80000000 does not fit a signed int, so no size is reported instead of a
    // negative one.
    EXPECT_EQ(extractImageSize(pngHeader(0x80000000u, 1), QStringLiteral("image/png")), std::nullopt);
    // A negative BMP height marks rows stored from top to bottom, and the size is its magnitude.
    EXPECT_EQ(extractImageSize(bmpHeader(40, 120, -300), QStringLiteral("image/bmp")), (Size{{120, 300}}));
    QByteArray core = bytes({'B', 'M'}, 26);
    // The older 12-byte header stores 16-bit sizes at offsets 18 and 20. Setting the low bytes is
    // enough because the padding leaves the high bytes zero.
    putLe32(core, 14, 12);
    core[18] = 7;
    core[20] = 9;
    EXPECT_EQ(extractImageSize(core, QStringLiteral("image/bmp")), (Size{{7, 9}}));
    // GIF sizes are little-endian: 0x20, 0x01 reads as 0x0120, which is 288.
    EXPECT_EQ(extractImageSize(bytes({'G', 'I', 'F', '8', '9', 'a', 0x20, 0x01, 0x10, 0x00}), QStringLiteral("image/gif")),
              (Size{{288, 16}}));
    EXPECT_EQ(extractImageSize(jpeg(0xC2, 800, 600), QStringLiteral("image/jpeg")), (Size{{800, 600}}));
    EXPECT_EQ(extractImageSize(jpeg(0xC0, 31, 17), QStringLiteral("image/jpeg")), (Size{{31, 17}}));
    // Twenty bytes keep the 19 bytes of leading segments and the lone 0xFF of the frame marker, so
    // the parser has to stop at the end of the data.
    EXPECT_EQ(extractImageSize(jpeg(0xC0, 31, 17).left(20), QStringLiteral("image/jpeg")), std::nullopt);

    QByteArray vp8x = bytes({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'}, 30);
    vp8x[24] = char(0x3F); // width - 1 = 0x01013F
    vp8x[25] = 0x01;
    vp8x[26] = 0x01;
    vp8x[27] = 0x09; // height - 1 = 9
    EXPECT_EQ(extractImageSize(vp8x, QStringLiteral("image/webp")), (Size{{0x010140, 10}}));
    QByteArray vp8l = vp8x;
    vp8l.replace(12, 4, "VP8L");
    vp8l[21] = char(0xFF);
    vp8l[22] = char(0xC1); // width-1 = 0xFF | (0x01 << 8) = 0x1FF; height bits 0b11
    vp8l[23] = 0x01;
    // This format packs two 14-bit fields from byte 21 on. The height takes the top two bits of
    // byte 22, then byte 23, then the low bits of byte 24, which must be cleared because the
    // copied header left 0x3F there. That gives 3 + 4 = 7, and a height of 8.
    vp8l[24] = 0x00;
    EXPECT_EQ(extractImageSize(vp8l, QStringLiteral("image/webp")), (Size{{0x200, (3 | (1 << 2)) + 1}}));
    // The declared type picks the parser. Valid PNG bytes labelled as SVG give no size.
    EXPECT_EQ(extractImageSize(pngHeader(1, 1), QStringLiteral("image/svg+xml")), std::nullopt);
}

TEST(ExportResources, SizesNamesAndInlining) {
    struct Case {
        qsizetype n;
        const char *text;
    };
    // The unit is chosen before rounding, so one byte below a mebibyte prints as "1024.0 KB" and
    // not as "1.00 MB".
    for (const Case c : {Case{1023, "1023 B"}, Case{1024, "1.0 KB"}, Case{1048575, "1024.0 KB"}, Case{1048576, "1.00 MB"}}) {
        ResolvedResource r(QByteArray(c.n, 'x'), {}, QStringLiteral("r"), QStringLiteral("text/plain"), {});
        EXPECT_EQ(r.formattedSize(), QString::fromLatin1(c.text));
    }
    ResolvedResource img(QByteArray("abc"), 2, QStringLiteral("img"), QStringLiteral("image/png"), 3);
    EXPECT_EQ(img.suggestedFileName, QStringLiteral("img.png"));
    EXPECT_EQ(img.dataUri(), QStringLiteral("data:image/png;base64,YWJj"));
    EXPECT_TRUE(img.isImage());
    // A name that already has an image extension is kept although it does not match the type, so
    // no "img.jpeg.png" appears.
    EXPECT_EQ(ResolvedResource(QByteArray("a"), {}, QStringLiteral("img.jpeg"), QStringLiteral("image/png"), {}).suggestedFileName,
              QStringLiteral("img.jpeg"));
    // The limit of 200 * 1024 = 204800 bytes is exclusive: one byte less is inlined, the exact
    // size is not.
    EXPECT_TRUE(ResourceEmbedPolicy::shouldInline(ResolvedResource(QByteArray(204799, 'x'), {}, "a", "image/png", {})));
    EXPECT_FALSE(ResourceEmbedPolicy::shouldInline(ResolvedResource(QByteArray(204800, 'x'), {}, "a", "image/png", {})));
}

TEST(ExportResources, ResolverCachesWithinBounds) {
    int calls = 0;
    ResourceResolver resolver([&calls](QString, QString id) -> QCoro::Task<std::optional<QByteArray>> {
        ++calls;
        if (id == QLatin1String("missing"))
            co_return std::nullopt;
        if (id == QLatin1String("empty"))
            co_return QByteArray();
        co_return pngHeader(5, 6);
    });
    auto first = test::wait(resolver.resolve(QStringLiteral("n"), QStringLiteral("pic")));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->mime, QStringLiteral("image/png"));
    EXPECT_EQ(first->width, 5);
    EXPECT_EQ(first->height, 6);
    test::wait(resolver.resolve(QStringLiteral("n"), QStringLiteral("pic")));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(test::wait(resolver.resolve(QStringLiteral("n"), QStringLiteral("missing"))));
    EXPECT_FALSE(test::wait(resolver.resolve(QStringLiteral("n"), QStringLiteral("missing"))));
    EXPECT_FALSE(test::wait(resolver.resolve(QStringLiteral("n"), QStringLiteral("empty"))));
    // One call for "pic", two for "missing" and one for "empty". Failed lookups are not
    // remembered, so a later attempt asks the loader again, and empty data counts as not found.
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(resolver.cacheSize(), 1);

    const qint64 mib = 1048576;
    // An empty loader is enough here because entries are added directly and resolve is not called.
    ResourceResolver bounds({});
    auto res = [](qint64 n) { return ResolvedResource(QByteArray(n, 'x'), {}, "r", "text/plain", {}); };
    bounds.addToCache("exact", res(ResourceResolver::kMaxCachedResourceBytes));
    EXPECT_TRUE(bounds.isCached("exact"));
    bounds.addToCache("over", res(ResourceResolver::kMaxCachedResourceBytes + 1));
    EXPECT_FALSE(bounds.isCached("over"));

    ResourceResolver evict({});
    for (int i = 0; i < 4; ++i)
        evict.addToCache(QStringLiteral("old%1").arg(i), res(10 * mib)); // 40 MiB
    for (int i = 0; i < 3; ++i)
        evict.addToCache(QStringLiteral("new%1").arg(i), res(10 * mib)); // 30 MiB more
    // Seven entries of 10 MiB were offered and five remain, so the two oldest had to go. The
    // newest is kept even though it caused an eviction.
    EXPECT_EQ(evict.cacheBytes(), 50 * mib);
    EXPECT_FALSE(evict.isCached("old0"));
    EXPECT_FALSE(evict.isCached("old1"));
    EXPECT_TRUE(evict.isCached("old2"));
    EXPECT_TRUE(evict.isCached("new2"));
}
