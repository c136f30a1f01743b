/*
 * Checks the conversion of HEIC pictures to JPEG: the naming of the result, input that is left
 * alone, a real decode, the size limit and a decoder library that cannot be opened. Sample
 * pictures are encoded in memory through libheif, so the tests that need them are skipped when it
 * has no HEVC encoder. Logged lines are caught by swapping in a Qt message handler that records
 * into a global, and the previous handler is put back once the awaited result has arrived. The
 * case without the library runs in a process of its own, because it changes which library gets
 * opened.
 */
#include "services/files/image_transcode_service.h"

#include "support/qcoro_wait.h"
#include "utils/first_call/first_call_library.h"

#include <gtest/gtest.h>

#include <QImage>

#include <libheif/heif.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

ZD_DECLARE_FIRST_CALL_LIBRARY(heif);

namespace zd {
namespace {

// Appends rather than assigns, so output handed over in several pieces would still join up in
// order. The message is a string literal because the caller reads it after this function has
// returned.
heif_error writeToVector(heif_context *, const void *data, size_t size, void *userdata) {
    auto *out = static_cast<std::vector<char> *>(userdata);
    out->insert(out->end(), static_cast<const char *>(data), static_cast<const char *>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// A HEIC file holding one solid image per colour, the first of them the primary image.
QByteArray makeHeic(const std::vector<std::tuple<int, int, QRgb>> &images) {
    heif_context *ctx = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    // On failure no encoder was handed out, so only the context is freed. Callers recognise the
    // empty array and assert against it.
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(ctx);
        return {};
    }
    heif_encoder_set_lossy_quality(encoder, 90);
    for (const auto &[w, h, color] : images) {
        heif_image *image = nullptr;
        heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, w, h, 8);
        int stride = 0;
        uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rows are addressed by the stride libheif reports, since it may pad them: a row
                // of 64 pixels holds 192 bytes of colour, but the next row can start later than
                // that.
                plane[y * stride + x * 3] = uint8_t(qRed(color));
                plane[y * stride + x * 3 + 1] = uint8_t(qGreen(color));
                plane[y * stride + x * 3 + 2] = uint8_t(qBlue(color));
            }
        heif_context_encode_image(ctx, image, encoder, nullptr, nullptr);
        heif_image_release(image);
    }
    heif_encoder_release(encoder);
    std::vector<char> bytes;
    heif_writer writer{1, &writeToVector};
    heif_context_write(ctx, &writer, &bytes);
    heif_context_free(ctx);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

TEST(ImageTranscode, JpegNames) {
    // An empty base name becomes "image" with its folder kept, a name without an extension gains
    // one, and the dot of a folder such as "a.b" is not taken for the start of an extension. The
    // check for transcoding ignores case but wants a real extension, so a bare "heic" does not
    // count.
    EXPECT_EQ(ImageTranscodeService::jpegFilenameFor(QStringLiteral("IMG_0001.HEIC")), QStringLiteral("IMG_0001.jpg"));
    EXPECT_EQ(ImageTranscodeService::jpegFilenameFor(QStringLiteral(".heic")), QStringLiteral("image.jpg"));
    EXPECT_EQ(ImageTranscodeService::jpegFilenameFor(QStringLiteral("photos/.heif")), QStringLiteral("photos/image.jpg"));
    EXPECT_EQ(ImageTranscodeService::jpegFilenameFor(QStringLiteral("scan")), QStringLiteral("scan.jpg"));
    EXPECT_EQ(ImageTranscodeService::jpegFilenameFor(QStringLiteral("a.b/c")), QStringLiteral("a.b/c.jpg"));
    EXPECT_TRUE(needsJpegTranscode(QStringLiteral("x.HeIf")));
    EXPECT_FALSE(needsJpegTranscode(QStringLiteral("x.png")));
    EXPECT_FALSE(needsJpegTranscode(QStringLiteral("heic")));
}

TEST(ImageTranscode, OtherImagesPassThroughAtOnce) {
    auto task = ImageTranscodeService::instance().transcodeToJpegIfNeeded(QByteArray("\x89PNG"), QStringLiteral("a.png"));
    EXPECT_FALSE(test::wait(std::move(task)).has_value());
    // Empty bytes give no result even under a name that does ask for transcoding.
    EXPECT_FALSE(test::wait(ImageTranscodeService::instance().transcodeToJpegIfNeeded(QByteArray(), QStringLiteral("a.heic")))
                     .has_value());
}

// A Qt message handler is a plain function pointer and cannot capture, so the count lives in a
// global that the test resets before use.
int g_transcodeLogLines = 0;
void countTranscodeLines(QtMsgType, const QMessageLogContext &, const QString &message) {
    // Other messages may be logged in the meantime; the prefix keeps them out of the count.
    if (message.startsWith(QStringLiteral("[ImageTranscode] ")))
        ++g_transcodeLogLines;
}

TEST(ImageTranscode, UndecodableHeicGivesNothingAndOneLogLine) {
    g_transcodeLogLines = 0;
    const QtMessageHandler previous = qInstallMessageHandler(&countTranscodeLines);
    const auto result = test::wait(
        ImageTranscodeService::instance().transcodeToJpegIfNeeded(QByteArray("not a heif file"), QStringLiteral("bad.heic")));
    qInstallMessageHandler(previous);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(g_transcodeLogLines, 1);
}

TEST(ImageTranscode, FirstImageOfAHeicBecomesAJpeg) {
    if (!heif_have_encoder_for_format(heif_compression_HEVC) || !heif_have_decoder_for_format(heif_compression_HEVC))
        GTEST_SKIP() << "no HEVC codec in this libheif";
    // The two images differ in both size and colour, so taking the wrong one would fail the size
    // check as well as both colour checks below.
    const QByteArray heic = makeHeic({{64, 48, qRgb(220, 20, 20)}, {32, 32, qRgb(20, 20, 220)}});
    ASSERT_FALSE(heic.isEmpty());
    const auto result =
        test::wait(ImageTranscodeService::instance().transcodeToJpegIfNeeded(heic, QStringLiteral("Trip.HEIC")), std::chrono::seconds(30));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->filename, QStringLiteral("Trip.jpg"));
    const QImage jpeg = QImage::fromData(result->bytes, "JPEG");
    ASSERT_FALSE(jpeg.isNull());
    EXPECT_EQ(jpeg.size(), QSize(64, 48));
    // Two lossy encodings lie between the source colour and this pixel, so the bounds are wide:
    // red starts at 220 and must stay above 150, blue starts at 20 and must stay below 80.
    const QColor centre = jpeg.pixelColor(32, 24);
    EXPECT_GT(centre.red(), 150);
    EXPECT_LT(centre.blue(), 80);
}

QString g_lastTranscodeLine;
void keepTranscodeLine(QtMsgType, const QMessageLogContext &, const QString &message) { g_lastTranscodeLine = message; }

TEST(ImageTranscode, ImageOverTheSizeLimitIsNotDecoded) {
    if (!heif_have_encoder_for_format(heif_compression_HEVC))
        GTEST_SKIP() << "no HEVC encoder in this libheif";
    const QByteArray heic = makeHeic({{64, 48, qRgb(1, 2, 3)}});
    ASSERT_FALSE(heic.isEmpty());
    ImageTranscodeService &service = ImageTranscodeService::instance();
    // The limit belongs to the shared service, so it is put back below before anything is checked.
    // A 64 pixel side is over 32 and is refused; the same bytes then succeed under the normal
    // limit, which shows that the size alone was the reason.
    service.setMaxSide(32);
    const QtMessageHandler previous = qInstallMessageHandler(&keepTranscodeLine);
    const auto result = test::wait(service.transcodeToJpegIfNeeded(heic, QStringLiteral("wide.heif")));
    qInstallMessageHandler(previous);
    service.setMaxSide(ImageTranscodeService::kMaxSide);
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(g_lastTranscodeLine.startsWith(QStringLiteral("[ImageTranscode] wide.heif: not transcoded ("))) << g_lastTranscodeLine.toStdString();
    EXPECT_TRUE(test::wait(service.transcodeToJpegIfNeeded(heic, QStringLiteral("wide.heif"))).has_value());
}

// Transcodes a picture while the decoder library cannot be opened, writes what was logged, and
// ends the program: with 0 when nothing came of it.
[[noreturn]] void transcodeWithoutTheDecoder() {
    // Must come before the first use of libheif in this process, as the replaced name only matters
    // while the library is still to be opened.
    ZD_FIRST_CALL_LIBRARY(heif).soname = "libzd_no_such_heif.so.1";
    const QtMessageHandler previous = qInstallMessageHandler(&keepTranscodeLine);
    const auto result = test::wait(
        ImageTranscodeService::instance().transcodeToJpegIfNeeded(QByteArray("not a heif file"), QStringLiteral("lost.heic")));
    qInstallMessageHandler(previous);
    std::fprintf(stderr, "%s\n", qPrintable(g_lastTranscodeLine));
    std::fflush(stderr);
    // Leaves without running static destructors or exit handlers. Such an exit need not flush
    // streams either, hence the explicit flush above.
    std::_Exit(result.has_value() ? 1 : 0);
}

// A system without the decoder library: the picture is not transcoded, the reason is logged,
// and nothing of the library is called (a call that cannot be bound would end the program).
// In a fresh run of the test program, where the library has not been opened yet.
TEST(ImageTranscode, DecoderThatCannotBeLoadedIsAClearError) {
    // The threadsafe style starts the test program anew for the death test instead of only
    // forking, which gives the child a process where nothing has touched the library yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is matched against the child's standard error, which is why the helper prints
    // the caught log line there. Exit code 0 stands for a transcode that returned no value.
    EXPECT_EXIT(transcodeWithoutTheDecoder(), ::testing::ExitedWithCode(0),
                "\\[ImageTranscode\\] lost\\.heic: not transcoded \\(the HEIF decoder could not be loaded: "
                "libzd_no_such_heif\\.so\\.1");
}

} // namespace
} // namespace zd
