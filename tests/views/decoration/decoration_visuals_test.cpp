/*
 * Checks how decorations are drawn and how their images load, by painting into small off-screen
 * images and comparing single pixels or pixel counts. The image views get their bytes from a fake
 * source that answers from hash tables and counts reads, so a test can tell a fresh load from a
 * reuse. An image's bytes arrive first, a paint then asks for the decode, and the picture comes
 * back through the event loop; tests that need the decoded picture therefore paint, wait and paint
 * again. Later tests drive the same steps through the host painter, where placing, scaling, fading
 * and the keeping of visuals between paints come in.
 */
#include "views/decoration/decoration_color_matrix.h"
#include "views/decoration/decoration_image_source.h"
#include "views/decoration/decoration_sizes.h"
#include "views/decoration/decoration_visual.h"
#include "views/decoration/tape_ribbon_painter.h"
#include "views/decoration/user_sticker_image.h"
#include "core/stickers/sticker_decorations.h"
#include "core/stickers/sticker_pack.h"
#include "theme/colors.h"
#include "views/decoration/decoration_colors.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QImageReader>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>

namespace zd {
namespace {

// Image bytes by resource id and by SHA-256, with every call counted.
class FakeImages final : public DecorationImageSource {
public:
    // The two lock answers are set apart because the view can ask in two ways: one returns at once
    // and the other is a coroutine. A locked note needs both set to true.
    bool syncLocked = false;
    bool asyncLocked = false;
    // Three separate stores, so that a test decides which route finds an image: cached answers
    // without a coroutine, library answers readBytes, and blobs is keyed by SHA-256 instead of
    // resource id. An id in none of them reads as missing.
    QHash<QString, QByteArray> cached, library, blobs;
    int blobReads = 0;
    int libraryReads = 0;
    // Bytes handed to addPng are kept here and are not put into library. A second view of the same
    // image thus misses the library again and has to go back to the blobs.
    QList<QByteArray> filed;

    bool isNoteNpLockedSyncOrConservative(const QString &) override { return syncLocked; }
    // The coroutines take their QString by value: a coroutine keeps a copy of a value parameter in
    // its own frame, while a reference could outlive the caller's string.
    QCoro::Task<bool> isNoteNpLocked(QString) override { co_return asyncLocked; }
    std::optional<QByteArray> cachedBytes(const QString &id) override {
        return cached.contains(id) ? std::optional<QByteArray>(cached.value(id)) : std::nullopt;
    }
    QCoro::Task<std::optional<QByteArray>> readBytes(QString id) override {
        // A QCoro task starts running when it is called, so the count rises at the call itself,
        // before the event loop turns. Tests rely on this when they compare counts right after
        // setInputs.
        ++libraryReads;
        co_return library.contains(id) ? std::optional<QByteArray>(library.value(id)) : std::nullopt;
    }
    QCoro::Task<std::optional<QByteArray>> readDecorationBlob(QString sha) override {
        ++blobReads;
        co_return blobs.contains(sha) ? std::optional<QByteArray>(blobs.value(sha)) : std::nullopt;
    }
    QCoro::Task<void> addPng(QByteArray bytes) override {
        filed << bytes;
        co_return;
    }
};

// Encodes a plain one-colour image to PNG in memory. The buffer must be open for writing before
// save, and it writes straight into the returned array.
QByteArray png(const QSize &size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Has the length of a SHA-256 in hex, 64 digits. It is not the hash of the test images; the fake
// looks it up as a plain key.
const QString kSha = QString(64, QLatin1Char('a'));

QImage canvas(QSize size = {200, 200}, QColor fill = Qt::white) {
    // The fill is needed because a new QImage holds undefined pixels. Transparent canvases let a
    // test read the alpha a painter left, white or black ones let it read the blended colour.
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

// ---- tape ----

TEST(TapeRibbon, StripeLinesStartLeftOfTheStripAndRiseToTheRight) {
    TapeRibbonPainter tape{QColor(0xFF3478F6), QStringLiteral("stripe")};
    // The canvas is the strip's 93.6 × 19.8 rounded up to whole pixels, so nothing of the strip is
    // cut off.
    QImage img = canvas({94, 20}, Qt::transparent);
    QPainter p(&img);
    tape.paint(p, QSizeF(93.6, 19.8));
    p.end();
    // The line that starts at x = -19.8 + 8k crosses the bottom edge there and the top
    // 19.8 further right: along x = 4.2 at the bottom (k = 3) the strip is lightened.
    const QColor base(0xFF3478F6);
    // Halfway up, the line has moved right by half the height: 4.2 + 9.9 = 14.1, so pixel 14 in
    // row 10 lies on it. The next line passes at 22.1, which puts pixel 18, four to the right,
    // midway between the two.
    const QColor onLine = img.pixelColor(qRound(-19.8 + 24 + 0.5 * 19.8), 10);
    EXPECT_GT(onLine.red(), base.red() + 40);
    EXPECT_EQ(img.pixelColor(qRound(-19.8 + 24 + 0.5 * 19.8) + 4, 10), base) << "between two lines";
}

TEST(TapeRibbon, PatternsAndShade) {
    TapeRibbonPainter solid{QColor(0xFFFF0000), QStringLiteral("solid")};
    // The shade is the tape colour moved 16 % towards black: for pure red the red channel falls
    // from 255 to about 214, which is why the shaded checks below can ask for less than 240.
    EXPECT_EQ(solid.shade(), lerpColor(QColor(0xFFFF0000), QColor(0xFF000000), 0.16));
    // An unknown pattern name falls back to the plain strip, so data with an unfamiliar pattern
    // still shows the tape in its own colour.
    for (const char *pattern : {"solid", "unknown"}) {
        QImage img = canvas({90, 20}, Qt::transparent);
        QPainter p(&img);
        TapeRibbonPainter{QColor(0xFFFF0000), QString::fromUtf8(pattern)}.paint(p, QSizeF(90, 20));
        p.end();
        EXPECT_EQ(img.pixelColor(45, 10), QColor(0xFFFF0000)) << pattern;
        EXPECT_EQ(img.pixelColor(3, 3), QColor(0xFFFF0000)) << pattern;
    }
    // Checker: cells of h / 3 shaded where row + column is even.
    QImage checker = canvas({60, 30}, Qt::transparent);
    {
        QPainter p(&checker);
        TapeRibbonPainter{QColor(0xFFFF0000), QStringLiteral("checker")}.paint(p, QSizeF(60, 30));
    }
    // With height 30 a cell is 10 wide. Pixel (5, 5) is in row 0, column 0, sum 0, even and
    // shaded; pixel (15, 5) is in row 0, column 1, sum 1, odd and left plain.
    EXPECT_LT(checker.pixelColor(5, 5).red(), 240) << "cell (0, 0) shaded";
    EXPECT_EQ(checker.pixelColor(15, 5), QColor(0xFFFF0000)) << "cell (0, 1) plain";
    // Gingham: crossings are darker than single bands.
    QImage gingham = canvas({80, 40}, Qt::transparent);
    {
        QPainter p(&gingham);
        TapeRibbonPainter{QColor(0xFFFF0000), QStringLiteral("gingham")}.paint(p, QSizeF(80, 40));
    }
    // The first comparison is strict: the crossing at (5, 5) must be darker than the single band
    // at (5, 15). The second adds 1 and so also accepts equal values, asking just that the band is
    // no lighter than the pixel at (15, 15).
    EXPECT_LT(gingham.pixelColor(5, 5).red(), gingham.pixelColor(5, 15).red());
    EXPECT_LT(gingham.pixelColor(5, 15).red(), gingham.pixelColor(15, 15).red() + 1);
    // Motifs on a strip of height 0 draw nothing and do not fail.
    QImage empty = canvas({10, 10}, Qt::transparent);
    {
        QPainter p(&empty);
        TapeRibbonPainter{QColor(0xFFFF0000), QStringLiteral("hearts")}.paint(p, QSizeF(90, 0));
        // A width that is not a number is tried as well. Motifs are laid out by repeating a step
        // along the strip, so a bad size has to end the paint early instead of steering that
        // layout.
        TapeRibbonPainter{QColor(0xFFFF0000), QStringLiteral("dots")}.paint(p, QSizeF(std::nan(""), 10));
    }
    EXPECT_EQ(qAlpha(empty.pixel(5, 5)), 0);
}

TEST(TapeRibbon, MotifRowsAreWhiteDotsInTwoStaggeredRows) {
    QImage img = canvas({94, 20}, Qt::transparent);
    {
        QPainter p(&img);
        TapeRibbonPainter{QColor(0xFF000000), QStringLiteral("dots")}.paint(p, QSizeF(93.6, 19.8));
    }
    // Dots repeat every 0.46 × 19.8 = 9.108 pixels. The upper row starts a quarter step in, at
    // about (2, 6), and the lower one three quarters in, at about (7, 14). Pixel (7, 6) has the
    // lower row's x at the upper row's height, so it must stay black.
    const double h = 19.8, d = 0.46 * h;
    const QPoint firstRow(qRound(0.25 * d), qRound(0.28 * h));
    const QPoint secondRow(qRound(0.75 * d), qRound(0.72 * h));
    EXPECT_GT(qGray(img.pixel(firstRow)), 150);
    EXPECT_GT(qGray(img.pixel(secondRow)), 150);
    EXPECT_LT(qGray(img.pixel(qRound(0.75 * d), qRound(0.28 * h))), 60) << "rows staggered";
}

TEST(LegacyCanvasHint, OrangeDashesAlongTheInsetOutline) {
    QImage img = canvas({100, 60}, Qt::transparent);
    {
        QPainter p(&img);
        LegacyCanvasHintPainter{}.paint(p, QSizeF(100, 60));
    }
    int orange = 0, gaps = 0;
    // Row 2 is read along the top edge and the ends are skipped to stay clear of the corners,
    // which leaves 84 pixels. Pixels with in-between alpha, at the soft ends of dashes, count as
    // neither dash nor gap, so the two limits need not add up to 84.
    for (int x = 8; x < 92; ++x) {
        const QColor c = img.pixelColor(x, 2);
        if (c.alpha() > 150 && c.red() > 200 && c.green() > 90 && c.green() < 150 && c.blue() < 40)
            ++orange;
        else if (c.alpha() < 40)
            ++gaps;
    }
    EXPECT_GT(orange, 30);
    EXPECT_GT(gaps, 15) << "dashed, not solid";
    EXPECT_EQ(qAlpha(img.pixel(50, 30)), 0);
    // A 4 × 4 box leaves hardly any room inside the inset. Nothing is compared here; the test
    // passes if the paint returns.
    QImage tiny = canvas({4, 4}, Qt::transparent);
    QPainter p(&tiny);
    LegacyCanvasHintPainter{}.paint(p, QSizeF(4, 4));
}

// ---- colour matrices ----

TEST(ColorMatrices, FiltersByNameAndTheHueShiftOfTheTint) {
    EXPECT_FALSE(polaroidColorFilter(std::nullopt));
    EXPECT_FALSE(polaroidColorFilter(QStringLiteral("none")));
    // Names are matched with their case: "Sepia" is no filter while "sepia" is one. An unknown
    // name gives no matrix, just as "none" does.
    EXPECT_FALSE(polaroidColorFilter(QStringLiteral("Sepia")));
    ASSERT_TRUE(polaroidColorFilter(QStringLiteral("invert")));
    QImage img(1, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(10, 100, 200, 255));
    EXPECT_EQ(applyColorMatrixTo(img, *polaroidColorFilter(QStringLiteral("invert"))).pixel(0, 0), qRgba(245, 155, 55, 255));
    const QRgb sepia = applyColorMatrixTo(img, *polaroidColorFilter(QStringLiteral("sepia"))).pixel(0, 0);
    // For the pixel (10, 100, 200) the red sum is 3.93 + 76.9 + 37.8 = 118.63, rounded to 119. The
    // cap at 255 matters for bright pixels, since the three weights add up to more than 1.
    EXPECT_EQ(qRed(sepia), std::min(255, int(std::lround(0.393 * 10 + 0.769 * 100 + 0.189 * 200))));
    // A pure red tint (hue 0) is the identity; greys and unreadable tints give no matrix.
    const auto red = stickerHueShiftMatrix(QStringLiteral("#FF0000"));
    ASSERT_TRUE(red);
    EXPECT_EQ(applyColorMatrixTo(img, *red).pixel(0, 0), img.pixel(0, 0));
    // A grey has no hue to turn to, so there is no matrix and the image keeps its own colours. The
    // three-digit form "#FFF" counts as unreadable, although QColor itself would accept it.
    EXPECT_FALSE(stickerHueShiftMatrix(QStringLiteral("#808080")));
    EXPECT_FALSE(stickerHueShiftMatrix(QStringLiteral("#FFF")));
    const auto green = stickerHueShiftMatrix(QStringLiteral("#00FF00"));
    ASSERT_TRUE(green);
    QImage pureRed(1, 1, QImage::Format_ARGB32);
    pureRed.setPixel(0, 0, qRgba(255, 0, 0, 255));
    const QRgb turned = applyColorMatrixTo(pureRed, *green).pixel(0, 0);
    EXPECT_GT(qGreen(turned), qRed(turned)) << "red turned towards green";
}

// ---- user images ----

UserStickerImageInputs userInputs(const QString &id, std::optional<QString> sha = std::nullopt,
                                  QString noteId = QStringLiteral("note-1")) {
    UserStickerImageInputs in;
    in.resourceId = id;
    in.size = 36;
    in.sha256 = std::move(sha);
    in.noteId = std::move(noteId);
    return in;
}

TEST(UserStickerImage, CachedBytesShowInTheFirstFrame) {
    FakeImages images;
    images.cached.insert(QStringLiteral("user-a"), png({8, 8}, Qt::blue));
    UserStickerImage view(userInputs(QStringLiteral("user-a")), &images);
    // The state is read straight after the constructor, with no wait. Cached bytes must therefore
    // be taken during construction, without passing through a loading state that would flicker on
    // screen.
    EXPECT_EQ(view.loadState(), UserStickerLoadState::loaded);
    EXPECT_EQ(images.libraryReads, 0);
}

TEST(UserStickerImage, LockedNoteShowsTheLockSquareEvenWithCachedBytes) {
    FakeImages images;
    images.syncLocked = true;
    images.asyncLocked = true;
    // The bytes are there on purpose: the lock has to win over the cache, and the view must not
    // hold the bytes of a locked note either.
    images.cached.insert(QStringLiteral("user-a"), png({8, 8}, Qt::blue));
    UserStickerImage view(userInputs(QStringLiteral("user-a")), &images);
    ASSERT_TRUE(test::waitUntil([&] { return view.loadState() == UserStickerLoadState::npLocked; }));
    EXPECT_FALSE(view.bytes());
    EXPECT_EQ(view.accessibilityLabel(), QStringLiteral("Decoration hidden \u2014 note is locked"));
    QImage img = canvas({60, 60}, Qt::transparent);
    {
        QPainter p(&img);
        view.paint(p, QRectF(10, 10, 36, 36));
    }
    // Pixel (15, 15) is 5 pixels inside the box's corner, on the square's fill. The fill has 85 %
    // opacity, 216.75 of 255, and the tolerance of 1 covers rounding in the premultiplied canvas.
    const QColor fill = img.pixelColor(15, 15);
    EXPECT_EQ(fill.red(), 0xE6);
    EXPECT_NEAR(fill.alpha(), qRound(0.85 * 255), 1);
}

TEST(UserStickerImage, WithoutNoteIdTheVaultIsNotAskedAndItWaitsForSync) {
    FakeImages images;
    UserStickerImage view(userInputs(QStringLiteral("user-a"), kSha, QString()), &images);
    ASSERT_TRUE(test::waitUntil([&] { return view.loadState() != UserStickerLoadState::loading; }));
    // Whether a hash is present decides between the two end states. With one, the image may still
    // arrive by sync; the second view has no hash and no local bytes, so its image counts as gone
    // for good.
    EXPECT_EQ(view.loadState(), UserStickerLoadState::waitingForSync);
    EXPECT_EQ(images.blobReads, 0);
    EXPECT_EQ(view.accessibilityLabel(), QStringLiteral("Decoration placeholder, waiting for sync"));
    UserStickerImage gone(userInputs(QStringLiteral("user-b")), &images);
    ASSERT_TRUE(test::waitUntil([&] { return gone.loadState() != UserStickerLoadState::loading; }));
    EXPECT_EQ(gone.loadState(), UserStickerLoadState::permanentlyMissing);
}

TEST(UserStickerImage, VaultImageIsShownAndFiledEveryViewReadsItAgain) {
    FakeImages images;
    images.blobs.insert(kSha, png({8, 8}, Qt::blue));
    UserStickerImage first(userInputs(QStringLiteral("user-a"), kSha), &images);
    ASSERT_TRUE(test::waitUntil([&] { return first.loadState() == UserStickerLoadState::loaded; }));
    // Filing is waited for separately, because the view may report loaded before the bytes have
    // been handed to addPng.
    ASSERT_TRUE(test::waitUntil([&] { return images.filed.size() == 1; }));
    UserStickerImage second(userInputs(QStringLiteral("user-a"), kSha), &images);
    ASSERT_TRUE(test::waitUntil([&] { return second.loadState() == UserStickerLoadState::loaded; }));
    // The second view finds neither cache nor library entry, as the fake just lists filed bytes,
    // and so reads the blob once more. The count of 2 shows that views do not share a result.
    EXPECT_EQ(images.blobReads, 2);
    // The decoded picture is drawn fitted into the box.
    QImage img = canvas({60, 60}, Qt::white);
    QPainter p(&img);
    // The first paint asks for the decode and the second one draws its result. Without the first,
    // the wait below would have no decode to wait for.
    second.paint(p, QRectF(10, 10, 36, 36));
    ASSERT_TRUE(test::waitUntil([&] { return !second.picture().isNull(); }));
    second.paint(p, QRectF(10, 10, 36, 36));
    p.end();
    EXPECT_EQ(img.pixelColor(28, 28), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(5, 5), QColor(Qt::white));
}

TEST(UserStickerImage, NewResourceIdLoadsAgainOtherChangesOnlyRedraw) {
    FakeImages images;
    images.library.insert(QStringLiteral("user-a"), png({8, 8}, Qt::blue));
    UserStickerImage view(userInputs(QStringLiteral("user-a")), &images);
    ASSERT_TRUE(test::waitUntil([&] { return view.loadState() == UserStickerLoadState::loaded; }));
    const int reads = images.libraryReads;
    UserStickerImageInputs tinted = view.inputs();
    tinted.tintColor = QStringLiteral("#4CAF50");
    // A tint is applied when the picture is drawn, so the bytes already loaded stay valid. The
    // state must remain loaded and the read count unchanged.
    view.setInputs(tinted);
    EXPECT_EQ(view.loadState(), UserStickerLoadState::loaded);
    EXPECT_EQ(images.libraryReads, reads);
    UserStickerImageInputs other = tinted;
    other.resourceId = QStringLiteral("user-zzz");
    view.setInputs(other);
    // Both checks run before the event loop does. The old bytes must go at once, or the view could
    // draw the previous image under the new id while the new read is under way.
    EXPECT_FALSE(view.bytes()) << "the old image's bytes are dropped";
    EXPECT_EQ(images.libraryReads, reads + 1);
    ASSERT_TRUE(test::waitUntil([&] { return view.loadState() == UserStickerLoadState::permanentlyMissing; }));
}

TEST(UserStickerImage, PhotoFilterReplacesTheTint) {
    FakeImages images;
    UserStickerImageInputs in = userInputs(QStringLiteral("user-a"));
    in.tintColor = QStringLiteral("#4CAF50");
    in.filter = QStringLiteral("sepia");
    UserStickerImage view(in, &images);
    // Tint and filter are both set, and the effect equals the filter's matrix alone; the two are
    // not combined. With the filter at "none" the tint would apply, but grey yields no matrix, so
    // no effect is left.
    EXPECT_EQ(view.effect(), polaroidColorFilter(QStringLiteral("sepia")));
    in.filter = QStringLiteral("none");
    in.tintColor = QStringLiteral("#808080");
    view.setInputs(in);
    EXPECT_FALSE(view.effect().has_value());
}

TEST(UserStickerImage, UndecodableBytesShowTheFallbackWithoutIcon) {
    FakeImages images;
    images.library.insert(QStringLiteral("user-a"), QByteArray("not an image"));
    UserStickerImage view(userInputs(QStringLiteral("user-a")), &images);
    // The loaded state means that bytes were found, not that they can be decoded. The failure
    // shows up after a paint has asked for the decode, and the next paint then draws the grey
    // fallback.
    ASSERT_TRUE(test::waitUntil([&] { return view.loadState() == UserStickerLoadState::loaded; }));
    QImage img = canvas({60, 60}, Qt::transparent);
    QPainter p(&img);
    view.paint(p, QRectF(10, 10, 36, 36));
    ASSERT_TRUE(test::waitUntil([&] { return view.decodeFailed(); }));
    view.paint(p, QRectF(10, 10, 36, 36));
    p.end();
    EXPECT_EQ(img.pixelColor(20, 20).red(), 0xE6);
}

// A PNG of `side` × `side` one-bit pixels, written by hand (its pixels would not fit in memory
// as an image), all white.
QByteArray hugePng(int side) {
    // The PNG checksum, worked out bit by bit with the reversed polynomial. The expression 0u - (c
    // & 1u) is all ones when the lowest bit is set and 0 otherwise, so the polynomial is mixed in
    // just for set bits without a branch.
    const auto crc = [](const QByteArray &data) {
        quint32 c = 0xFFFFFFFFu;
        for (const char ch : data) {
            c ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    // PNG stores its numbers with the highest byte first, whatever the machine's own order: 20000
    // becomes 00 00 4E 20.
    const auto be32 = [](quint32 v) {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (24 - 8 * i)) & 0xFF);
        return b;
    };
    const auto chunk = [&](const char *type, const QByteArray &data) {
        const QByteArray body = QByteArray(type) + data;
        // The length counts the data alone, while the checksum covers the type and the data but
        // not the length. A decoder may reject a chunk that mixes these up.
        return be32(quint32(data.size())) + body + be32(crc(body));
    };
    QByteArray ihdr = be32(quint32(side)) + be32(quint32(side));
    ihdr += char(1); // bit depth
    ihdr += char(0); // greyscale
    ihdr += char(0);
    ihdr += char(0);
    ihdr += char(0);
    // Eight pixels fit in a byte and a part-filled byte still counts whole: 20000 pixels take 2500
    // bytes, 9 pixels would take 2. With the filter byte in front a row is 2501 bytes, and 20000
    // rows make 50,020,000 bytes before compression.
    const int rowBytes = (side + 7) / 8;
    QByteArray row(1 + rowBytes, char(0xFF));
    row[0] = 0; // no filter
    QByteArray raw;
    raw.reserve(qsizetype(row.size()) * side);
    for (int y = 0; y < side; ++y)
        raw += row;
    // Those four bytes are Qt's own and not part of the zlib stream that IDAT must hold. Left in,
    // they would make the image unreadable. The rows are identical, so the compressed data is tiny
    // compared with the raw rows.
    const QByteArray zlib = qCompress(raw, 9).mid(4); // qCompress puts the length first
    // The explicit length of 8 takes the signature as raw bytes. IEND carries no data but still
    // needs its length and checksum.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", zlib) + chunk("IEND", {});
}

TEST(UserStickerImage, HugeImageDecodesAtDisplaySizeWithoutBlockingThePaint) {
    const QByteArray bytes = hugePng(20000);
    const auto aspect = DecorationImageDecoding::aspectOf(bytes);
    ASSERT_TRUE(aspect);
    // The aspect is width divided by height, so a square image gives 1 whatever its size.
    EXPECT_DOUBLE_EQ(*aspect, 1.0);
    FakeImages images;
    images.library.insert(QStringLiteral("user-huge"), bytes);
    UserStickerImage view(userInputs(QStringLiteral("user-huge")), &images);
    ASSERT_TRUE(test::waitUntil([&] { return view.loadState() == UserStickerLoadState::loaded; }));
    QImage img = canvas({200, 200}, Qt::black);
    QPainter p(&img);
    view.paint(p, QRectF(0, 0, 100, 100));
    // The decode's result reaches the view through the event loop, which has not run since the
    // paint: a paint that decoded the picture itself would have it now.
    EXPECT_TRUE(view.picture().isNull()) << "the paint only asks for the decode";
    EXPECT_FALSE(view.decodeFailed());
    // The long limit allows for a slow machine working through 400 million pixels. The wait also
    // ends on a failed decode, so that a failure is reported at once and not after two minutes.
    ASSERT_TRUE(test::waitUntil([&] { return !view.picture().isNull() || view.decodeFailed(); }, std::chrono::seconds(120)));
    ASSERT_FALSE(view.decodeFailed());
    // The box is 100 pixels wide and the picture may be up to 128, so the decoder may pick a
    // somewhat larger size than the box but nowhere near the full 20000.
    EXPECT_LE(view.picture().width(), 128);
    EXPECT_LE(view.picture().height(), 128);
    view.paint(p, QRectF(0, 0, 100, 100));
    p.end();
    EXPECT_GT(qGray(img.pixel(50, 50)), 200);
}

// ---- polaroid ----

TEST(PolaroidCard, StaysSquareWithoutPhotoAndTakesThePhotoAspectOnceRead) {
    FakeImages images;
    PolaroidCardInputs in;
    in.resourceId = QStringLiteral("user-polaroid-missing");
    PolaroidCard missing(in, &images);
    ASSERT_TRUE(test::waitUntil([&] { return missing.photo().loadState() != UserStickerLoadState::loading; }));
    // The extra turn of the event loop gives late work a chance to change the card, so the checks
    // below see its settled size.
    QTest::qWait(20);
    // The card is 96 wide with side borders of 4.32, which leaves 87.36 for the photo. A square
    // photo plus 4.32 above and 21.12 below gives 87.36 + 25.44 = 112.8.
    EXPECT_NEAR(missing.cardSize().height(), 112.8, 1e-9);
    EXPECT_FALSE(kPolaroidAspectCache().contains(in.resourceId)) << "nothing stored, a later card probes again";

    in.resourceId = QStringLiteral("user-polaroid-wide");
    images.library.insert(in.resourceId, png({200, 100}, Qt::red));
    PolaroidCard wide(in, &images);
    ASSERT_TRUE(test::waitUntil([&] { return kPolaroidAspectCache().contains(in.resourceId); }));
    // The photo is twice as wide as high, so its height is 87.36 / 2 = 43.68 and the card's is
    // 43.68 + 25.44 = 69.12. The photo view's box must follow, or the picture would be fitted into
    // the old square.
    EXPECT_NEAR(wide.cardSize().height(), 69.12, 1e-6);
    EXPECT_NEAR(wide.photo().inputs().boxSize->height(), 69.12 - 4.32 - 21.12, 1e-6);
}

TEST(PolaroidCard, DrawsWhiteCardPhotoAndCaptionBand) {
    FakeImages images;
    PolaroidCardInputs in;
    in.resourceId = QStringLiteral("user-polaroid-draw");
    in.caption = QStringLiteral("Summer");
    in.scale = 2;
    images.library.insert(in.resourceId, png({100, 100}, Qt::blue));
    // With the aspect stored beforehand the card has its final size from the start. The cache
    // outlives a single card, which is why these tests use different resource ids.
    rememberPolaroidAspect(in.resourceId, 1.0);
    PolaroidCard card(in, &images);
    ASSERT_TRUE(test::waitUntil([&] { return card.photo().loadState() == UserStickerLoadState::loaded; }));
    QImage img = canvas({260, 280}, Qt::black);
    QPainter p(&img);
    card.paint(p, {20, 20});
    ASSERT_TRUE(test::waitUntil([&] { return !card.photo().picture().isNull(); }));
    card.paint(p, {20, 20});
    p.end();
    const QSizeF size = card.cardSize();
    EXPECT_NEAR(size.width(), 192, 1e-9);
    const QPointF centre = QPointF(20, 20) + QPointF(size.width() / 2, size.height() / 2);
    EXPECT_EQ(img.pixelColor(centre.toPoint() - QPoint(0, 20)), QColor(Qt::blue)) << "photo";
    // At scale 2 the card is 192 wide and its bottom border 0.22 × 192 = 42.24 high. Going up 0.11
    // × 192 = 21.12 from the lower edge lands in the middle of that border.
    const QColor band = img.pixelColor(qRound(centre.x() - 70), qRound(20 + size.height() - 0.11 * 192));
    EXPECT_GT(band.red(), 240) << "card white in the bottom border";
}

// ---- look selection and the host painter ----

Decoration decoration(DecorationKind kind, const char *resourceId, Json extras = Json::object()) {
    Decoration d;
    // The id is made from the resource id, so two decorations with the same resource also share an
    // id. Tests that need separate visuals in one painter have to set the id themselves.
    d.id = QStringLiteral("deco-") + QString::fromUtf8(resourceId);
    d.kind = kind;
    d.resourceId = QString::fromUtf8(resourceId);
    d.extras = makeDecorationExtras(std::move(extras));
    return d;
}

struct LookCase {
    const char *name;
    DecorationKind kind;
    const char *resourceId;
    // Null leaves the "render" key out of the extras altogether, which is different from an
    // unknown value.
    const char *render;
    PlaceholderSquare::Look look;
};
class LookSelection : public ::testing::TestWithParam<LookCase> {};
TEST_P(LookSelection, FirstMatchWins) {
    Json extras = Json::object();
    if (GetParam().render)
        extras["render"] = GetParam().render;
    const Decoration d = decoration(GetParam().kind, GetParam().resourceId, extras);
    EXPECT_EQ(PlaceholderSquare::fromDecoration(d, 1, std::nullopt, QString()).look(), GetParam().look) << GetParam().name;
}
using L = PlaceholderSquare::Look;
// Each row names a rule and the look it must lead to. An explicit render value counts before the
// kind, so "stamp" wins even on a tape; without one, a "user-" id is an image on a sticker but not
// on a tape. An asset id without a known path ends as the plain square.
INSTANTIATE_TEST_SUITE_P(Table, LookSelection,
                         ::testing::Values(LookCase{"stamp on any kind", DecorationKind::tape, "x", "stamp", L::stamp},
                                           LookCase{"tape", DecorationKind::sticker, "x", "tape", L::tape},
                                           LookCase{"polaroid", DecorationKind::sticker, "user-1", "polaroid", L::polaroid},
                                           LookCase{"user image", DecorationKind::sticker, "user-1", nullptr, L::userImage},
                                           LookCase{"user id on tape kind", DecorationKind::tape, "user-1", nullptr, L::plain},
                                           LookCase{"asset without a path", DecorationKind::sticker, "no-such-id", "asset", L::plain},
                                           LookCase{"unknown id", DecorationKind::stamp, "no-such-id", nullptr, L::plain}));

TEST(LookSelection, IconStickerAndPackagedImage) {
    const QString icon = placeholderStickerSpecs().first().resourceId;
    // The temporary byte array lives until the end of this statement, and the helper copies the
    // text into a QString before that, so the pointer does not dangle.
    const Decoration d = decoration(DecorationKind::sticker, icon.toUtf8().constData());
    EXPECT_EQ(PlaceholderSquare::fromDecoration(d, 1, std::nullopt, QString()).look(), L::icon);
    const QString packaged = assetDirById().cbegin().key();
    Json extras = Json::object();
    extras["render"] = "asset";
    const Decoration asset = decoration(DecorationKind::sticker, packaged.toUtf8().constData(), extras);
    EXPECT_EQ(PlaceholderSquare::fromDecoration(asset, 1, std::nullopt, QString()).look(), L::asset);
}

TEST(PlaceholderSquare, StampLabelFromTextElseDefaultElseIcon) {
    Json extras = Json::object();
    extras["render"] = "stamp";
    // Text of nothing but spaces counts as empty, so the stamp falls back to the default label
    // that belongs to its resource id.
    extras["text"] = "  ";
    PlaceholderSquare p = PlaceholderSquare::fromDecoration(decoration(DecorationKind::stamp, "stamp-done", extras), 1,
                                                            QStringLiteral("#FFFFFF"), QString());
    EXPECT_EQ(p.stampPainter().text, QStringLiteral("DONE"));
    EXPECT_EQ(p.stampPainter().color, getHighContrastInkColor(Qt::white)) << "untinted: the paper ink";
    extras["text"] = " Hi ";
    extras["tint_color"] = "#1565C0";
    p = PlaceholderSquare::fromDecoration(decoration(DecorationKind::stamp, "stamp-done", extras), 1, std::nullopt, QString());
    EXPECT_EQ(p.stampPainter().text, QStringLiteral(" Hi ")) << "stored text, not trimmed";
    EXPECT_EQ(p.stampPainter().color, QColor(0xFF1565C0));
    // Text from a live preview goes before the stored text, so a label being edited shows without
    // the decoration itself being changed.
    DecorationLivePreview preview;
    preview.text = QStringLiteral("LIVE");
    p = PlaceholderSquare::fromDecoration(decoration(DecorationKind::stamp, "stamp-done", extras), 1, std::nullopt, QString(),
                                          preview);
    EXPECT_EQ(p.stampPainter().text, QStringLiteral("LIVE"));
}

TEST(DecorationPainter, TapeTintWinsOverTapeColourAndDefaultsToAmber) {
    FakeImages images;
    DecorationPainter painter(&images);
    // The extras come in by value, so adding "render" does not touch the caller's object. The
    // three calls produce the same decoration id in one painter, so a colour kept from an earlier
    // call would also fail the test.
    const auto colourAtCentre = [&](Json extras) {
        extras["render"] = "tape";
        const Decoration d = decoration(DecorationKind::tape, "tape-1", extras);
        QImage img = canvas({200, 60}, Qt::white);
        QPainter p(&img);
        painter.paint(p, d, {10, 10}, 1.0);
        p.end();
        // The strip is 93.6 × 19.8 and starts at (10, 10), so adding 47 and 10 reaches its middle.
        return img.pixelColor(10 + 47, 10 + 10);
    };
    Json both = Json::object();
    both["tint_color"] = "#E53935";
    both["tape_color"] = "#1565C0";
    EXPECT_EQ(colourAtCentre(both), QColor(0xFFE53935));
    Json tapeOnly = Json::object();
    tapeOnly["tape_color"] = "#1565C0";
    EXPECT_EQ(colourAtCentre(tapeOnly), QColor(0xFF1565C0));
    EXPECT_EQ(colourAtCentre(Json::object()), QColor(0xFFFFE082));
}

TEST(DecorationPainter, PlacesScalesAboutTheCentreRotatesAndFades) {
    FakeImages images;
    DecorationPainter painter(&images);
    Json extras = Json::object();
    extras["render"] = "tape";
    extras["tint_color"] = "#000000";
    Decoration d = decoration(DecorationKind::tape, "tape-1", extras);
    d.transform = DecorationTransform(2.0, 0.0, 0, 1.0);
    // The position is the top left of the unscaled strip. Its centre is (146.8, 109.9), and
    // doubling about that point gives 187.2 × 39.6 with the left edge at 53.2 and not at 100.
    const QRectF rect = DecorationPainter::visualRect(d, {100, 100}, 1.0);
    EXPECT_EQ(rect, decorationVisualRect({100, 100}, {93.6, 19.8}, 2.0));
    QImage img = canvas({400, 300}, Qt::white);
    {
        QPainter p(&img);
        painter.paint(p, d, {100, 100}, 1.0);
    }
    EXPECT_EQ(qGray(img.pixel(rect.left() + 3, rect.center().y())), 0);
    EXPECT_EQ(qGray(img.pixel(rect.left() - 3, rect.center().y())), 255);
    // A quarter turn stands the strip upright about its centre.
    d.transform = DecorationTransform(2.0, M_PI / 2, 0, 0.5);
    QImage turned = canvas({400, 300}, Qt::white);
    {
        QPainter p(&turned);
        painter.paint(p, d, {100, 100}, 1.0);
    }
    const QPoint c = rect.center().toPoint();
    // The strip is 93.6 from centre to end and 19.8 from centre to side. After the quarter turn a
    // point 80 above the centre is inside it and one 80 to the left is outside. Black at half
    // opacity on white gives about 127.
    EXPECT_NEAR(qGray(turned.pixel(c.x(), c.y() - 80)), 127, 1) << "half opacity black, upright";
    EXPECT_EQ(qGray(turned.pixel(c.x() - 80, c.y())), 255);
}

TEST(DecorationPainter, UnusableNumbersPaintNothing) {
    FakeImages images;
    DecorationPainter painter(&images);
    Json extras = Json::object();
    extras["render"] = "stamp";
    const Decoration d = decoration(DecorationKind::stamp, "stamp-done", extras);
    // Covers values that are not finite, those that give no area, and one that is finite but far
    // too large to paint. A position that is not a number is tried at a normal scale, to test it
    // on its own.
    for (const double host : {std::nan(""), std::numeric_limits<double>::infinity(), 0.0, -1.0, 1e300}) {
        QImage img = canvas({100, 100}, Qt::white);
        QPainter p(&img);
        painter.paint(p, d, {10, 10}, host);
        painter.paint(p, d, {std::nan(""), 10}, 1.0);
        Decoration sticky = decoration(DecorationKind::stickyNote, "sticky");
        painter.paint(p, sticky, {10, 10}, host);
        p.end();
        int changed = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                changed += img.pixel(x, y) != 0xFFFFFFFF ? 1 : 0;
        EXPECT_EQ(changed, 0) << host;
    }
}

TEST(DecorationPainter, LockedIconStickerRingTurnsWithTheTilt) {
    FakeImages images;
    DecorationPainter painter(&images);
    const QString icon = placeholderStickerSpecs().first().resourceId;
    Decoration d = decoration(DecorationKind::sticker, icon.toUtf8().constData());
    d.locked = true;
    d.transform = DecorationTransform(3.0, 0.0, 0, 1.0);
    QImage img = canvas({200, 200}, Qt::white);
    {
        QPainter p(&img);
        painter.setPage(QStringLiteral("#FFFFFF"), QString());
        painter.paint(p, d, {82, 82}, 1.0);
    }
    // The ring lies 2 × 3 outside the 108 box centred at (100, 100).
    const QRectF ring = QRectF(46, 46, 108, 108).adjusted(-6, -6, 6, 6);
    int dark = 0;
    // The top side is searched in a band of 9 rows by 80 columns. Leaving out 20 pixels at either
    // end avoids rounded corners, and the band allows for the stroke's width and softened edges.
    for (int x = int(ring.left()) + 20; x < int(ring.right()) - 20; ++x)
        for (int dy = -4; dy <= 4; ++dy)
            dark += qGray(img.pixel(x, int(ring.top()) + dy)) < 235 ? 1 : 0;
    EXPECT_GT(dark, 40);
    EXPECT_LT(qGray(img.pixel(100, 100)), 200) << "the glyph itself";
}

TEST(DecorationPainter, UserImageRepaintsWhenLoaded) {
    FakeImages images;
    images.library.insert(QStringLiteral("user-paint"), png({10, 10}, Qt::green));
    DecorationPainter painter(&images);
    int repaints = 0;
    QObject::connect(&painter, &DecorationPainter::repaintNeeded, [&] { ++repaints; });
    const Decoration d = decoration(DecorationKind::sticker, "user-paint");
    QImage img = canvas({100, 100}, Qt::white);
    QPainter p(&img);
    painter.paint(p, d, {10, 10}, 1.0);
    ASSERT_TRUE(test::waitUntil([&] {
        // Painting inside the wait is needed because the decode is asked for by a paint that
        // already has the bytes. The paint also makes sure the visual exists before it is looked
        // up and dereferenced.
        painter.paint(p, d, {10, 10}, 1.0);
        return painter.visualFor(d.id)->userImage() && !painter.visualFor(d.id)->userImage()->picture().isNull();
    }));
    painter.paint(p, d, {10, 10}, 1.0);
    p.end();
    EXPECT_GE(repaints, 1) << "decoded";
    EXPECT_EQ(img.pixelColor(28, 28), QColor(Qt::green));
    // An empty set of ids to keep drops the visual. The lookup then returns null, so callers
    // cannot take its result for granted.
    painter.retainOnly({});
    EXPECT_EQ(painter.visualFor(d.id), nullptr);
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST(DecorationPainter, KeptPicturesFollowEveryChange) {
    FakeImages images;
    DecorationPainter painter(&images);
    // The shots share one painter, so a picture kept from an earlier shot can be reused. Each goes
    // onto a fresh white canvas, so a difference comes from the decoration and not from leftovers.
    const auto shot = [&](const Decoration &d) {
        QImage img = canvas({300, 300}, Qt::white);
        QPainter p(&img);
        painter.paint(p, d, {80, 80}, 1.0);
        return img;
    };
    Json extras = Json::object();
    extras["text"] = "first";
    Decoration note = decoration(DecorationKind::stickyNote, "sticky", extras);
    const QImage a = shot(note);
    EXPECT_EQ(shot(note), a) << "same note, same pixels";
    extras["text"] = "second text";
    // The id stays the same while the extras change, so the id alone is not enough to decide
    // whether a kept picture still fits.
    note.extras = makeDecorationExtras(extras);
    EXPECT_NE(shot(note), a);
    extras["bg_color"] = "#1565C0";
    note.extras = makeDecorationExtras(extras);
    EXPECT_EQ(shot(note).pixelColor(140, 190), QColor(0xFF1565C0));

    Json stampExtras = Json::object();
    stampExtras["render"] = "stamp";
    stampExtras["tint_color"] = "#E53935";
    Decoration stamp = decoration(DecorationKind::stamp, "stamp-done", stampExtras);
    stamp.transform = DecorationTransform(3.0, 0, 0, 1);
    const QImage red = shot(stamp);
    stampExtras["tint_color"] = "#1565C0";
    stamp.extras = makeDecorationExtras(stampExtras);
    const QImage blue = shot(stamp);
    int reds = 0, blues = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            // White has both channels at 255 and fails the upper limit, so just the ink is
            // counted. The red tint has red 229 and blue 53, the blue one red 21 and blue 192, and
            // each passes its own test but not the other.
            reds += red.pixelColor(x, y).red() > 180 && red.pixelColor(x, y).blue() < 100 ? 1 : 0;
            blues += blue.pixelColor(x, y).blue() > 150 && blue.pixelColor(x, y).red() < 60 ? 1 : 0;
        }
    EXPECT_GT(reds, 100);
    EXPECT_GT(blues, 100) << "the new tint is painted, not the kept picture";
    // A larger zoom paints a new picture at the new size.
    QImage big = canvas({300, 300}, Qt::white);
    {
        QPainter p(&big);
        painter.paint(p, stamp, {80, 80}, 1.5);
    }
    EXPECT_NE(big, blue);
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST(DecorationVisual, PackagedImageFromTheAssetsFolderHueShiftedByTheTint) {
    QTemporaryDir assets;
    const QString id = assetDirById().cbegin().key();
    const QString path = *assetPathForStickerResourceId(id);
    ASSERT_TRUE(QDir(assets.path()).mkpath(QFileInfo(path).path()));
    QImage red(40, 40, QImage::Format_ARGB32);
    red.fill(QColor(0xFFFF0000));
    // The format is given by name, so the file holds a PNG even if the path has another extension.
    // The folder has to exist first, since save does not create it.
    ASSERT_TRUE(red.save(QDir(assets.path()).filePath(path), "PNG"));
    qputenv("ZD_ASSETS_DIR", assets.path().toLocal8Bit());

    Json extras = Json::object();
    extras["render"] = "asset";
    extras["tint_color"] = "#00FF00";
    const Decoration d = decoration(DecorationKind::sticker, id.toUtf8().constData(), extras);
    FakeImages images;
    DecorationVisual visual(PlaceholderSquare::fromDecoration(d, 2.0, std::nullopt, QString()), &images);
    ASSERT_EQ(visual.look(), PlaceholderSquare::Look::asset);
    QImage img = canvas({100, 100}, Qt::white);
    QPainter p(&img);
    visual.paint(p, QRectF(10, 10, 72, 72));
    bool changed = false;
    // The signal is connected before waitUntil runs the event loop, so the notice that the picture
    // has arrived is not missed.
    QObject::connect(&visual, &DecorationVisual::changed, [&] { changed = true; });
    ASSERT_TRUE(test::waitUntil([&] { return changed; }));
    visual.paint(p, QRectF(10, 10, 72, 72));
    p.end();
    const QColor c = img.pixelColor(46, 46);
    EXPECT_GT(c.green(), c.red()) << "red turned to the green tint's hue";

    // An id whose file is missing shows an empty box.
    qputenv("ZD_ASSETS_DIR", QByteArray("/nonexistent-assets"));
    // A different id is taken on purpose: a picture kept for the first one could hide that the
    // file cannot be found. The asset table needs at least two entries for this.
    const QString other = std::next(assetDirById().cbegin()).key();
    const Decoration missing = decoration(DecorationKind::sticker, other.toUtf8().constData(), extras);
    DecorationVisual empty(PlaceholderSquare::fromDecoration(missing, 2.0, std::nullopt, QString()), &images);
    QImage blank = canvas({100, 100}, Qt::white);
    QPainter q(&blank);
    empty.paint(q, QRectF(10, 10, 72, 72));
    q.end();
    EXPECT_EQ(blank, canvas({100, 100}, Qt::white));
    // The variable holds for the whole process, so it is removed to keep later tests from looking
    // in the wrong folder.
    qunsetenv("ZD_ASSETS_DIR");
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST(DecorationPainter, IconStickersAreSolidOrHollowByTheirStyle) {
    FakeImages images;
    DecorationPainter painter(&images);
    const auto inkOf = [&](bool outline) {
        Json extras = Json::object();
        extras["tint_color"] = "#E53935";
        if (outline)
            extras["sticker_style"] = "outline";
        Decoration d = decoration(DecorationKind::sticker, "sticker-heart", extras);
        // Separate ids give the two stickers separate visuals in the painter, as the helper would
        // give both the same one.
        d.id = outline ? QStringLiteral("hollow") : QStringLiteral("solid");
        d.transform = DecorationTransform(4.0, 0, 0, 1);
        // At scale 4 the 36-pixel sticker covers 144 pixels. Its centre is at 102 + 18 = 120, the
        // middle of the canvas, so it reaches from 48 to 192 and is not cut off.
        QImage img = canvas({240, 240}, Qt::white);
        {
            QPainter p(&img);
            painter.paint(p, d, {102, 102}, 1.0);
        }
        int red = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 240; ++x) {
                const QColor c = img.pixelColor(x, y);
                red += c.red() > 150 && c.green() < 110 ? 1 : 0;
            }
        return red;
    };
    const int solid = inkOf(false);
    const int hollow = inkOf(true);
    EXPECT_GT(solid, 3000);
    EXPECT_GT(hollow, 500);
    EXPECT_GT(solid, 2 * hollow) << "the filled face draws the solid heart";
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST(DecorationPainter, RecordsSharingAnIdDoNotReloadEachOther) {
    FakeImages images;
    images.library.insert(QStringLiteral("user-one"), png({8, 8}, Qt::red));
    images.library.insert(QStringLiteral("user-two"), png({8, 8}, Qt::blue));
    DecorationPainter painter(&images);
    Decoration one = decoration(DecorationKind::sticker, "user-one");
    Decoration two = decoration(DecorationKind::sticker, "user-two");
    // The two records now differ in their resource id but not in their own id, as can happen with
    // duplicated data.
    two.id = one.id;
    QImage img = canvas({200, 100}, Qt::white);
    QPainter p(&img);
    for (int i = 0; i < 5; ++i) {
        painter.paint(p, one, {10, 10}, 1.0);
        painter.paint(p, two, {110, 10}, 1.0);
    }
    // If the records took turns in one visual, each paint would bring a new resource id and start
    // another read, up to 10 in five rounds. Two reads show that each record kept its own image.
    EXPECT_EQ(images.libraryReads, 2) << "each image read once";
}

} // namespace
} // namespace zd
