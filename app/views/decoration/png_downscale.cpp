/*
 * Reads a PNG's size from its leading bytes, and decodes a PNG through libpng into a smaller
 * picture by averaging blocks of pixels. Each decoded row is added to the sums of the target row
 * it falls in; once a source row belongs to the next target row, the sums are divided, written out
 * and cleared. libpng pulls its input through a callback over the byte array, and its errors
 * return through setjmp, which ends the decode with a null image.
 */
#include "views/decoration/png_downscale.h"

#include <QDebug>

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace zd {

namespace {

struct Source {
    const QByteArray *bytes;
    qsizetype at = 0;
};

void readFromBuffer(png_structp png, png_bytep out, png_size_t length) {
    auto *src = static_cast<Source *>(png_get_io_ptr(png));
    // png_error does not return: it jumps back to the setjmp in decodePngDownscaled, so the copy
    // below runs only when enough bytes are left.
    if (src->at + qsizetype(length) > src->bytes->size())
        png_error(png, "truncated");
    std::memcpy(out, src->bytes->constData() + src->at, length);
    src->at += qsizetype(length);
}

void warn(png_structp, png_const_charp) {}

// The length is tested first because png_sig_cmp reads eight bytes.
bool isPng(const QByteArray &bytes) { return bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.constData()), 0, 8) == 0; }

} // namespace

std::optional<QSize> pngSize(const QByteArray &bytes) {
    if (!isPng(bytes) || bytes.size() < 24)
        return std::nullopt;
    // PNG numbers are big-endian, with the width at byte 16 and the height at byte 20, hence the
    // 24 bytes asked for above. 00 00 03 20 gives 800. The quint8 cast keeps bytes above 127 from
    // being sign-extended.
    const auto be = [&bytes](int at) {
        return (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16) |
               (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
    };
    const quint32 w = be(16), h = be(20);
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return std::nullopt;
    return QSize(int(w), int(h));
}

QImage decodePngDownscaled(const QByteArray &bytes, const QSize &target) {
    if (!isPng(bytes) || target.isEmpty())
        return {};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, warn);
    if (!png)
        return {};
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return {};
    }
    Source source{&bytes};
    std::vector<png_byte> row;
    std::vector<quint64> sums;
    QImage out(target, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        qWarning().noquote() << "[UserStickerImage] large PNG could not be read";
        return {};
    }
    png_set_read_fn(png, &source, readFromBuffer);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // Interlaced rows come in several passes, so a single pass would not give finished rows to
    // sum.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    const int colorType = png_get_color_type(png, info);
    // Palette, low-bit grey, 16-bit and opaque images all become 8-bit RGBA here, which the steps
    // of four bytes below rely on.
    png_set_expand(png);
    png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != png_size_t(width) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    const int tw = target.width(), th = target.height();
    row.resize(size_t(width) * 4);
    sums.assign(size_t(tw) * 4, 0);
    // Source columns per target column, fixed for every row.
    std::vector<int> columnOf(width);
    // Ten source columns onto four: 0 to 2 go to 0, 3 and 4 to 1, 5 to 7 to 2, 8 and 9 to 3. The
    // counts 3, 2, 3, 2 differ, so each column keeps its own divisor.
    for (png_uint_32 x = 0; x < width; ++x)
        columnOf[x] = int(quint64(x) * quint64(tw) / width);
    std::vector<quint32> columnCount(size_t(tw), 0);
    for (png_uint_32 x = 0; x < width; ++x)
        ++columnCount[size_t(columnOf[x])];
    int currentRow = 0;
    quint32 rowsInTarget = 0;
    const auto flush = [&](int ty) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(ty));
        for (int tx = 0; tx < tw; ++tx) {
            const quint64 n = quint64(columnCount[size_t(tx)]) * rowsInTarget;
            quint64 *s = &sums[size_t(tx) * 4];
            if (n == 0) {
                line[tx] = 0;
            } else {
                const auto a = int(s[3] / n);
                // The sums are of premultiplied channels.
                line[tx] = qRgba(int(s[0] / n), int(s[1] / n), int(s[2] / n), a);
            }
            s[0] = s[1] = s[2] = s[3] = 0;
        }
        rowsInTarget = 0;
    };
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        const int ty = int(quint64(y) * quint64(th) / height);
        if (ty != currentRow) {
            flush(currentRow);
            currentRow = ty;
        }
        for (png_uint_32 x = 0; x < width; ++x) {
            const png_byte *px = &row[size_t(x) * 4];
            const quint32 a = px[3];
            quint64 *s = &sums[size_t(columnOf[x]) * 4];
            // Weighting by alpha keeps the colour of transparent pixels out of the average: red
            // 200 at alpha 128 adds 100. No colour sum can exceed the alpha sum, as the
            // premultiplied format requires.
            s[0] += quint32(px[0]) * a / 255;
            s[1] += quint32(px[1]) * a / 255;
            s[2] += quint32(px[2]) * a / 255;
            s[3] += a;
        }
        ++rowsInTarget;
    }
    // The last target row has no later row to trigger its flush.
    flush(currentRow);
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

} // namespace zd
