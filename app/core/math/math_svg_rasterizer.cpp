/*
 * Parses an SVG with librsvg and has cairo draw it straight into the memory of a QImage, so no
 * pixels are copied between the two. Each step that can fail returns a text in place of the image.
 * The unique_ptr deleters release the C objects on every return path.
 */
#include "core/math/math_svg_rasterizer.h"

// glib's headers use "signals" as a member name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <librsvg/rsvg.h>
#pragma pop_macro("signals")

#include <cairo.h>

#include <memory>

namespace zd {

namespace {

struct GObjectRelease {
    void operator()(RsvgHandle *handle) const { g_object_unref(handle); }
};
struct SurfaceRelease {
    void operator()(cairo_surface_t *surface) const { cairo_surface_destroy(surface); }
};
struct CairoRelease {
    void operator()(cairo_t *cr) const { cairo_destroy(cr); }
};

// Takes ownership of the error and frees it, so the text is copied out first. A null error, or one
// without a message, gives the fallback.
QString takeGError(GError *error, const char *fallback) {
    const QString text = error && error->message ? QString::fromUtf8(error->message) : QString::fromUtf8(fallback);
    if (error) {
        g_error_free(error);
    }
    return text;
}

} // namespace

std::variant<QImage, QString> rasterizeMathSvg(const QByteArray &svg, QSize pixelSize) {
    if (pixelSize.isEmpty()) {
        return QStringLiteral("the picture has no area");
    }
    GError *error = nullptr;
    std::unique_ptr<RsvgHandle, GObjectRelease> handle(rsvg_handle_new_from_data(
        reinterpret_cast<const guint8 *>(svg.constData()), static_cast<gsize>(svg.size()), &error));
    if (!handle) {
        return takeGError(error, "the picture cannot be read");
    }
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return QStringLiteral("no memory for a %1 x %2 picture").arg(pixelSize.width()).arg(pixelSize.height());
    }
    // A new QImage has uninitialised pixels, and the SVG need not cover them all.
    image.fill(Qt::transparent);
    // Cairo's ARGB32 has the same premultiplied layout as the image. The image is declared first,
    // so the surface and context using its memory are destroyed before it.
    std::unique_ptr<cairo_surface_t, SurfaceRelease> surface(cairo_image_surface_create_for_data(
        image.bits(), CAIRO_FORMAT_ARGB32, image.width(), image.height(), static_cast<int>(image.bytesPerLine())));
    // Cairo reports failure through a surface in an error state, not through a null pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return QString::fromUtf8(cairo_status_to_string(cairo_surface_status(surface.get())));
    }
    std::unique_ptr<cairo_t, CairoRelease> cr(cairo_create(surface.get()));
    const RsvgRectangle viewport{0, 0, static_cast<double>(pixelSize.width()), static_cast<double>(pixelSize.height())};
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
        return takeGError(error, "the picture cannot be drawn");
    }
    // Finishes pending drawing before the pixels are read directly.
    cairo_surface_flush(surface.get());
    return image;
}

} // namespace zd
