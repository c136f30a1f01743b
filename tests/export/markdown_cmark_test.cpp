// The Markdown written for styled text, read back by cmark-gfm: every span must come back as
// the same formatting over the same characters, with no marker left over as text.
#include "export/renderers/markdown_renderer.h"

#include "text_print.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <gtest/gtest.h>

#include <QFile>

#include <random>

using namespace zd;

namespace {

// Bits that combine into one mask per character, so bold over italic reads as 3 whichever of the
// two encloses the other.
enum Format : unsigned { kBold = 1, kItalic = 2, kStrike = 4 };

// Returns the document tree and hands out the parser too; the caller frees both. The parser has to
// outlive parsing because the HTML renderer asks it for its extension list.
cmark_node *parse(const QString &markdown, cmark_parser **parserOut) {
    // Must come before the loop: an extension can be found by name only once it is registered.
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser *parser = cmark_parser_new(CMARK_OPT_UNSAFE);
    for (const char *ext : {"table", "strikethrough", "tasklist"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(ext));
    const QByteArray utf8 = markdown.toUtf8();
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    *parserOut = parser;
    return cmark_parser_finish(parser);
}

QString html(const QString &markdown) {
    cmark_parser *parser = nullptr;
    cmark_node *doc = parse(markdown, &parser);
    // Without CMARK_OPT_UNSAFE the renderer would put a placeholder comment where raw HTML stood.
    // The extension list belongs to the parser, so the parser is freed only after this call.
    char *out = cmark_render_html(doc, CMARK_OPT_UNSAFE, cmark_parser_get_syntax_extensions(parser));
    const QString text = QString::fromUtf8(out);
    free(out);
    cmark_node_free(doc);
    cmark_parser_free(parser);
    return text;
}

// The text read back, and the formats over each of its characters.
void collect(cmark_node *node, unsigned formats, QString &text, QList<unsigned> &perChar) {
    // formats is a copy, so a change made at this level reaches later siblings and their children
    // but never the caller. For bold ab holding italic cd, followed by ef in em tags, the masks
    // are 1 for ab, 3 for cd and 2 for ef.
    for (cmark_node *c = cmark_node_first_child(node); c; c = cmark_node_next(c)) {
        const QString type = QString::fromUtf8(cmark_node_get_type_string(c));
        if (type == "text") {
            const QString t = QString::fromUtf8(cmark_node_get_literal(c));
            text += t;
            for (qsizetype i = 0; i < t.size(); ++i)
                perChar << formats;
        } else if (type == "html_inline") {
            // Raw tags are siblings of the text between them, not its parents, so an opening tag
            // sets its bit for the nodes that follow and the closing tag clears it.
            const QString tag = QString::fromUtf8(cmark_node_get_literal(c));
            const unsigned f = tag.contains("strong") ? kBold : tag.contains("em") ? kItalic : tag.contains("del") ? kStrike : 0;
            formats = tag.startsWith("</") ? formats & ~f : formats | f;
        } else {
            const unsigned f = type == "strong" ? kBold : type == "emph" ? kItalic : type == "strikethrough" ? kStrike : 0;
            collect(c, formats | f, text, perChar);
        }
    }
}

} // namespace

TEST(MarkdownCmark, RandomStyledTextReadsBackWithTheSameFormatting) {
    // The fixed seed, with plain modulo in place of a library distribution, repeats the same 400
    // rounds on each run.
    std::mt19937 random(20261219);
    const QString text = "alpha beta gamma delta epsilon zeta";
    const ExportSpanType types[] = {ExportSpanType::bold, ExportSpanType::italic, ExportSpanType::strikethrough};
    const unsigned formatOf[] = {kBold, kItalic, kStrike};
    for (int round = 0; round < 400; ++round) {
        QList<ExportSpan> spans;
        QList<unsigned> expected(text.size(), 0);
        for (int t = 0; t < 3; ++t) {
            if (random() % 3 == 0)
                continue;
            // One span per kind, over whole words, so no reader rule about flanking
            // punctuation or spaces inside markers is in play.
            const QList<int> starts = {0, 6, 11, 17, 23, 31};
            // b lies between a and 5, so a span covers at least one word.
            const int a = int(random() % 6), b = a + int(random() % (6 - a));
            ExportSpan s;
            s.type = types[t];
            s.start = starts[a];
            // Ends are inclusive, and the next word's start minus 2 steps back over the space.
            // With a = 1 and b = 2 the span runs from 6 to 15, "beta gamma".
            s.end = b + 1 < 6 ? starts[b + 1] - 2 : int(text.size()) - 1;
            spans << s;
            for (int i = s.start; i <= s.end; ++i)
                expected[i] |= formatOf[t];
        }
        const QString markdown = MarkdownRenderer::renderTextRun(ExportTextRun{text, spans});
        cmark_parser *parser = nullptr;
        cmark_node *doc = parse(markdown, &parser);
        QString readText;
        QList<unsigned> readFormats;
        collect(cmark_node_first_child(doc), 0, readText, readFormats);
        cmark_node_free(doc);
        cmark_parser_free(parser);
        // Equal texts also mean one mask per character, which the indexing below relies on.
        ASSERT_EQ(readText, text) << markdown.toStdString();
        // Spaces between words may or may not fall inside a marker pair; letters must agree.
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text.at(i) != ' ')
                ASSERT_EQ(readFormats[i], expected[i]) << markdown.toStdString() << " at " << i;
    }
}

TEST(MarkdownCmark, WholeNoteReadsBackNested) {
    QFile f(QStringLiteral(ZD_FIXTURES_DIR "/export/note_full.md"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // With no end given, section keeps everything from the second separator on, including any
    // later rule.
    const QString body = QString::fromUtf8(f.readAll()).section("---\n", 2); // after the front matter
    const QString out = html(body);
    for (const char *expected :
         {"<p><strong>ab<em>cd</em></strong><em>ef</em></p>", "<li>First\n<ul>\n<li>Nested\n<ol>\n<li>Deeper</li>",
          "<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> Passport</li>", "<td align=\"left\"><strong>Cake</strong>|Pie</td>",
          "<td align=\"right\">10</td>", "<a href=\"https://example.com/docs\">docs</a>",
          "<img src=\"assets/photo%201.png\" alt=\"Photo\" />", "<p>東京 “quoted” <strong>🎉</strong> done</p>"})
        EXPECT_TRUE(out.contains(QString::fromUtf8(expected))) << expected << "\n" << out.toStdString();
}
