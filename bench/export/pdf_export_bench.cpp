// The vector PDF export of a long note against bare cairo writing the same text: the note's
// paragraphs are broken into lines once beforehand (Qt's line breaker, the export's body font
// and size, the export's text width), and cairo draws those lines page by page into a PDF in
// memory with the same font files, so the baseline is the least any PDF writer must do. The
// export side is the whole renderer run (flow, pages, fonts, outline and information).
// Two baselines: cairo shaping each line with HarfBuzz first (cairo_show_glyphs of the shaped
// glyphs, as a cairo writer that sets kerning, ligatures and complex scripts must), the one the
// goal is set against, and cairo's own text call, which maps characters to glyphs one by one.
// Measured on a 100-page note, on one ten times longer, and on the worst shape a user can
// paste: one paragraph of CJK text without a space, running over all its pages.
#include "support/ratio_reporter.h"

#include "export/renderers/pdf_semantic_renderer.h"
#include "export/theme/block_style_map.h"
#include "export/typography/pdf_qt_fonts.h"
#include "export/typography/typography_service.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QTextLayout>

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <hb-ft.h>
#include <hb.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace zd;

namespace {

ExportBlock paragraph(int i, const QString &text) {
    ExportBlock b;
    b.id = QStringLiteral("p%1").arg(i);
    b.type = ExportBlockType::paragraph;
    b.run.text = text;
    return b;
}

QString latinParagraph(int i) {
    QString text;
    for (int w = 0; w < 90; ++w)
        text += QStringLiteral("word%1%2 ").arg(i).arg(w % 7 == 0 ? QStringLiteral(" and some longer words") : QString());
    return text.trimmed();
}

ExportDocument note(int paragraphs, bool cjk) {
    ExportDocument d;
    d.noteId = QStringLiteral("bench");
    d.metadata.title = QStringLiteral("Bench");
    if (cjk) {
        static const QString chars = QString::fromUtf8("山间的雾气很浓我们沿着小路慢慢地走向湖边看见许多树木和花草");
        QString text;
        for (int i = 0; i < paragraphs * 1650; ++i) text += chars[i % chars.size()];
        d.blocks.push_back(paragraph(0, text));
    } else {
        for (int i = 0; i < paragraphs; ++i) d.blocks.push_back(paragraph(i, latinParagraph(i)));
    }
    return d;
}

ExportContext context() {
    ExportContext::Inputs in;
    in.noteIds = QStringList{QStringLiteral("bench")};
    in.format = ExportFormat::pdf;
    return ExportContext(std::move(in));
}

int pageCount(const QByteArray &pdf) { return int(pdf.count("/Type /Page\n")); }

// The lines of every paragraph as the export's body font breaks them, in points.
struct BrokenText {
    std::vector<QByteArray> lines;  // UTF-8; an empty line between paragraphs
    double fontSize = 11;
    double lineHeight = 16;
    QByteArray fontBytes;
    int faceIndex = 0;
};

BrokenText breakLines(const ExportDocument &document, const PdfFontSet &fonts, const ExportTheme &theme, bool cjk) {
    const BlockStyleMap styles = BlockStyleMap::fromTheme(theme);
    BrokenText out;
    out.fontSize = styles.paragraph.fontSize;
    out.lineHeight = styles.paragraph.fontSize * styles.paragraph.lineHeight;
    // The face the text is in: the body font, or for CJK the first fallback with the glyphs.
    PdfFontRef face = fonts.bodyRegular;
    if (cjk) {
        for (const PdfFontRef &fallback : fonts.fallbacks)
            if (QFontMetricsF(QFont(pdfQtFamily(fallback))).inFontUcs4(0x5C71)) {
                face = fallback;
                break;
            }
    }
    const auto *ttf = dynamic_cast<const PdfTtfFont *>(face.get());
    if (!ttf) {
        std::fprintf(stderr, "the body font is no TrueType font\n");
        std::exit(1);
    }
    out.fontBytes = ttf->bytes();
    out.faceIndex = ttf->faceIndex();
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QPdfWriter device(&sink);
    device.setResolution(72);
    const QFont font = pdfQtFont(face, fonts.fallbacks, out.fontSize);
    const double width = 595 - 74 - 62;
    for (const ExportBlock &block : document.blocks) {
        QTextLayout layout(block.run.text, font, &device);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            out.lines.push_back(block.run.text.mid(line.textStart(), line.textLength()).toUtf8());
        }
        layout.endLayout();
        out.lines.emplace_back();
    }
    return out;
}

// Bare cairo: a PDF in memory, the lines drawn top to bottom, a new page when one is full;
// each line shaped by HarfBuzz first when `shape` is set.
size_t cairoPdf(const BrokenText &text, FT_Library library, bool shape, int *pages = nullptr) {
    QByteArray bytes;
    cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(
        [](void *closure, const unsigned char *data, unsigned int length) {
            static_cast<QByteArray *>(closure)->append(reinterpret_cast<const char *>(data), qsizetype(length));
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes, 595, 842);
    FT_Face ftFace = nullptr;
    FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte *>(text.fontBytes.constData()), FT_Long(text.fontBytes.size()),
                       text.faceIndex, &ftFace);
    cairo_font_face_t *face = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
    cairo_t *cr = cairo_create(surface);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, text.fontSize);
    FT_Set_Char_Size(ftFace, 0, FT_F26Dot6(text.fontSize * 64), 72, 72);
    hb_font_t *hbFont = hb_ft_font_create_referenced(ftFace);
    hb_buffer_t *buffer = hb_buffer_create();
    std::vector<cairo_glyph_t> glyphs;
    const double top = 68, bottom = 842 - 68;
    double y = top + text.lineHeight;
    int count = 1;
    for (const QByteArray &line : text.lines) {
        if (y > bottom) {
            cairo_show_page(cr);
            ++count;
            y = top + text.lineHeight;
        }
        if (!line.isEmpty() && shape) {
            hb_buffer_clear_contents(buffer);
            hb_buffer_add_utf8(buffer, line.constData(), int(line.size()), 0, int(line.size()));
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(hbFont, buffer, nullptr, 0);
            unsigned count = 0;
            const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buffer, &count);
            const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buffer, &count);
            glyphs.resize(count);
            double x = 74;
            for (unsigned g = 0; g < count; ++g) {
                glyphs[g].index = info[g].codepoint;
                glyphs[g].x = x + pos[g].x_offset / 64.0;
                glyphs[g].y = y - pos[g].y_offset / 64.0;
                x += pos[g].x_advance / 64.0;
            }
            cairo_show_glyphs(cr, glyphs.data(), int(count));
        } else if (!line.isEmpty()) {
            cairo_move_to(cr, 74, y);
            cairo_show_text(cr, line.constData());
        }
        y += line.isEmpty() ? text.lineHeight / 2 : text.lineHeight;
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(hbFont);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(face);
    FT_Done_Face(ftFace);
    if (pages) *pages = count;
    return size_t(bytes.size());
}

void measure(const char *label, int paragraphs, bool cjk, int rounds, FT_Library library) {
    // ZD_BENCH_ONLY=<text> runs only the shapes whose label contains it (profiling).
    if (const char *only = std::getenv("ZD_BENCH_ONLY"); only && !std::strstr(label, only)) return;
    PdfSemanticRenderer renderer;
    const ExportDocument document = note(paragraphs, cjk);
    const ExportContext ctx = context();
    const auto render = [&] { return QCoro::waitFor(renderer.renderToBytes(document, ctx)); };
    const QByteArray first = render();  // loads the fonts once, as any run after the first
    const ExportTheme theme = PdfSemanticRenderer::getTheme(ctx.options);
    const auto fonts = QCoro::waitFor(TypographyService::instance().loadFontsForTheme(theme));
    const BrokenText text = breakLines(document, *fonts, theme, cjk);
    int cairoPages = 0;
    cairoPdf(text, library, true, &cairoPages);
    std::printf("%s: export %d pages, cairo %d pages of %zu lines\n", label, pageCount(first), cairoPages,
                text.lines.size());

    bench::PairedSamples shaped, unshaped;
    size_t sink = 0;
    for (int r = 0; r < rounds; ++r) {
        double exportNs = 0;
        const auto exportRound = [&] {
            exportNs = bench::nanosecondsOf([&] { sink += size_t(render().size()); });
            return exportNs;
        };
        bench::addRound(shaped, exportRound, [&] { return bench::nanosecondsOf([&] { sink += cairoPdf(text, library, true); }); });
        unshaped.add(exportNs, bench::nanosecondsOf([&] { sink += cairoPdf(text, library, false); }));
    }
    std::printf("(checksum %zu)\n", sink % 7);
    bench::printMedianRatio(shaped, label, "bare cairo with HarfBuzz shaping, same lines and fonts", " (goal <= 3)");
    bench::printMedianRatio(unshaped, label, "bare cairo text call without shaping", " (for reference)");
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rounds = std::getenv("ZD_BENCH_ROUNDS") ? std::atoi(std::getenv("ZD_BENCH_ROUNDS")) : 5;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "FreeType could not start\n");
        return 1;
    }
    measure("100-page note to PDF", 284, false, rounds, library);
    measure("1,000-page note to PDF", 2840, false, std::max(1, rounds / 2), library);
    measure("100 pages of CJK in one paragraph to PDF", 100, true, rounds, library);
    FT_Done_FreeType(library);
    return 0;
}
