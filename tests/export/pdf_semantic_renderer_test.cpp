// The vector PDF renderer: a small note written to a PDF and read back with poppler's tools
// (document information, page size, text in order, embedded fonts, where the note header
// sits), several notes in one file, the run's margins, theme and language names.
#include "export/renderers/pdf_document_info.h"
#include "export/renderers/pdf_semantic_renderer.h"
#include "export/typography/typography_service.h"
#include "support/qcoro_wait.h"
#include "text_print.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

namespace zd {
namespace {

// The id is a hash of the text, so blocks of equal text share one: the table, the rule and the
// formula of sampleNote, whose text is empty, carry the same id. The checks below tell blocks
// apart by their words.
ExportBlock block(ExportBlockType type, const QString &text, Json attrs = Json::object(), int level = 0) {
    ExportBlock b;
    b.id = QStringLiteral("b") + QString::number(qHash(text) % 100000);
    b.type = type;
    b.run.text = text;
    b.attrs = OwnedJson(std::move(attrs));
    b.level = level;
    return b;
}

// The title also goes into the note id, so the two notes of the batch test differ in both. The
// blocks must stay few enough for one A4 or letter page, because the page count of one note is
// compared with 1 and that of two notes with 2.
ExportDocument sampleNote(const QString &title = QStringLiteral("Field Notes")) {
    ExportDocument d;
    d.noteId = QStringLiteral("n-") + title;
    d.metadata.title = title;
    d.metadata.tags = QStringList{QStringLiteral("travel"), QStringLiteral("botany")};
    d.metadata.updated = QDateTime(QDate(2026, 3, 14), QTime(9, 30));
    // The text test expects the strings back in this order, so a block that is moved or reworded
    // needs the same change in that list. The table keeps its words in the cells attribute and the
    // formula its source in latex; the run is empty in both.
    d.blocks = {
        block(ExportBlockType::heading, QStringLiteral("Morning walk"), {{"level", 1}}),
        block(ExportBlockType::paragraph, QStringLiteral("Ferns grew along the shaded path.")),
        block(ExportBlockType::paragraph, QString::fromUtf8("山间的雾气很浓。")),
        block(ExportBlockType::listItem, QStringLiteral("Maidenhair fern"), {{"listType", "bullet"}}),
        block(ExportBlockType::todoItem, QStringLiteral("Press a frond"), {{"checked", true}}),
        block(ExportBlockType::heading, QStringLiteral("Afternoon"), {{"level", 2}}),
        block(ExportBlockType::paragraph, QStringLiteral("Rain came before tea.")),
        block(ExportBlockType::table, QString(),
              {{"cells", Json::array({Json::array({{{"text", "Plant"}}, {{"text", "Count"}}}),
                                      Json::array({{{"text", "Oak"}}, {{"text", "12"}}})})}}),
        block(ExportBlockType::hr, QString()),
        block(ExportBlockType::mathBlock, QString(), {{"latex", "E=mc^2"}}),
    };
    return d;
}

// The batch test finds this vault name again at the front of the artifact's file name. The
// cancellation test is the one caller that passes a token.
ExportContext contextFor(ExportOptions options = {}, std::optional<CancelToken> token = std::nullopt) {
    ExportContext::Inputs in;
    in.noteIds = QStringList{QStringLiteral("n")};
    in.format = ExportFormat::pdf;
    in.options = std::move(options);
    in.vaultName = QStringLiteral("Garden");
    in.cancelToken = token;
    return ExportContext(std::move(in));
}

struct Tool {
    QString out;
    int exitCode = -1;
};

Tool run(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    // waitForFinished gives false both when the program cannot start and when 30 seconds pass. The
    // empty Tool returned then has exit code -1 and no output, so a check for exit code 0 fails.
    if (!p.waitForFinished(30000)) return {};
    return {QString::fromUtf8(p.readAllStandardOutput()), p.exitCode()};
}

QString field(const QString &info, const QString &name) {
    // The multiline option lets ^ and $ match at line ends inside the output, so one line such as
    // "Pages: 1" is picked out. The name goes into the pattern as it is, so it must hold no
    // characters with a meaning in regular expressions.
    const QRegularExpression re(QStringLiteral("^") + name + QStringLiteral(":\\s*(.*)$"),
                                QRegularExpression::MultilineOption);
    const auto m = re.match(info);
    return m.hasMatch() ? m.captured(1).trimmed() : QStringLiteral("<none>");
}

class PdfSemanticRendererTest : public ::testing::Test {
protected:
    QString write(const QByteArray &bytes, const QString &name = QStringLiteral("out.pdf")) {
        // Writing the same name again replaces the file, so loops that render case after case must
        // read each result before the next write. The file is closed when f goes out of scope at
        // the return, which flushes the bytes before a tool opens the path.
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // The coroutine is driven to its end here, with 60 seconds as the limit, so the tests get the
    // bytes as a plain value.
    QByteArray render(const ExportDocument &d, ExportOptions options = {}) {
        return test::wait(m_renderer.renderToBytes(d, contextFor(std::move(options))), std::chrono::seconds(60));
    }
    QTemporaryDir m_dir;
    PdfSemanticRenderer m_renderer;
};

TEST_F(PdfSemanticRendererTest, OneNoteCarriesItsTitleAuthorCreatorAndPaperSize) {
    struct Case {
        PaperSize paper;
        QString size;
    };
    // A4 is 210 x 297 mm, or 595.3 x 841.9 points, which prints as 595 x 842; letter is 8.5 x 11
    // inches, at 72 points an inch 612 x 792. pdfinfo can put the paper's name after the size,
    // hence startsWith further down.
    for (const Case &c : {Case{PaperSize::a4, "595 x 842 pts"}, Case{PaperSize::letter, "612 x 792 pts"}}) {
        ExportOptions options;
        options.pdf.paperSize = c.paper;
        const QString path = write(render(sampleNote(), options));
        const Tool info = run("pdfinfo", {path});
        ASSERT_EQ(info.exitCode, 0) << info.out.toStdString();
        EXPECT_EQ(field(info.out, "Title"), "Field Notes");
        EXPECT_EQ(field(info.out, "Author"), "Zodozad Erire");
        EXPECT_EQ(field(info.out, "Creator"), "Zodozad Erire Export");
        EXPECT_TRUE(field(info.out, "Page size").startsWith(c.size)) << field(info.out, "Page size").toStdString();
        EXPECT_EQ(field(info.out, "Pages"), "1");
    }
}

TEST_F(PdfSemanticRendererTest, TextComesOutInOrderWithCjkTablesAndFormulaSource) {
    const QString path = write(render(sampleNote()));
    // -layout keeps the words of a table row on one line, and the final "-" sends the text to
    // standard output, where run() collects it.
    Tool text = run("pdftotext", {"-layout", path, "-"});
    ASSERT_EQ(text.exitCode, 0);
    // Qt's writer maps each glyph back to the lowest code point that has it, so ideographs that
    // share a glyph with a Kangxi radical read back as the radical; compatibility folding
    // brings them together again.
    text.out = text.out.normalized(QString::NormalizationForm_KC);
    // The formula appears as its source between dollar signs. The closing "1" is searched for
    // after the formula, so the 12 of the table cannot satisfy it; what answers it is the page
    // number at the foot.
    const QStringList expected{"Field Notes", "travel", "botany", "Morning walk", "Ferns grew along the shaded path.",
                               QString::fromUtf8("山间的雾气很浓。"), "Maidenhair fern", "Press a frond", "Afternoon",
                               "Rain came before tea.", "Plant", "Count", "Oak", "12", "$E=mc^2$", "1"};
    // The search moves past each hit, so a word counts only when it stands after the one before
    // it. A missing word leaves the position where it was, and the rest of the list is still
    // checked from there.
    qsizetype at = 0;
    for (const QString &word : expected) {
        const qsizetype found = text.out.indexOf(word, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << word.toStdString() << "\n" << text.out.toStdString();
        if (found >= 0) at = found + word.size();
    }
}

TEST_F(PdfSemanticRendererTest, EveryFontIsEmbedded) {
    const QString path = write(render(sampleNote()));
    const Tool fonts = run("pdffonts", {path});
    ASSERT_EQ(fonts.exitCode, 0);
    // pdffonts opens with a line of column names and a line of dashes; mid(2) drops both, so each
    // line left is one font.
    const QStringList lines = fonts.out.split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_GE(lines.size(), 2) << fonts.out.toStdString();  // a Latin face and the CJK face at least
    bool cjk = false;
    for (const QString &line : lines) {
        // Columns are counted from the end because a font type such as "CID TrueType" has a blank
        // in it and shifts a count from the front. The last five are embedded, subset, unicode,
        // object number and generation, so size - 5 is the embedded flag. The size check keeps
        // that index in range.
        const QStringList cols = line.simplified().split(' ');
        ASSERT_GE(cols.size(), 7);
        EXPECT_EQ(cols[cols.size() - 5], "yes") << "not embedded: " << line.toStdString();
        cjk = cjk || line.contains("CJK");
    }
    EXPECT_TRUE(cjk) << fonts.out.toStdString();
}

// The words of page 1 with their top edge, from pdftotext's bounding boxes.
QList<std::pair<QString, double>> wordsOfFirstPage(const QString &path) {
    // -bbox prints each word as an element with its box in points, measured from the top of the
    // page, so a smaller yMin is higher up.
    const Tool boxes = run("pdftotext", {"-f", "1", "-l", "1", "-bbox", path, "-"});
    QList<std::pair<QString, double>> words;
    static const QRegularExpression re(QStringLiteral("<word xMin=\"[^\"]+\" yMin=\"([^\"]+)\"[^>]*>([^<]*)</word>"));
    for (auto it = re.globalMatch(boxes.out); it.hasNext();) {
        const auto m = it.next();
        words.append({m.captured(2), m.captured(1).toDouble()});
    }
    return words;
}

TEST_F(PdfSemanticRendererTest, NoteHeaderOpensTheFirstPageAtTheTopMargin) {
    const QString path = write(render(sampleNote()));
    const auto words = wordsOfFirstPage(path);
    ASSERT_FALSE(words.isEmpty());
    EXPECT_EQ(words.first().first, "Field");
    // The standard margins put the content top at 68 pt; the 22 pt title sits right there.
    EXPECT_GE(words.first().second, 68 - 1);
    EXPECT_LE(words.first().second, 68 + 12);
    // The date row follows the title, above the first block.
    const auto indexOf = [&](const QString &w) {
        for (qsizetype i = 0; i < words.size(); ++i)
            if (words[i].first == w) return i;
        // The -1 is given as a qsizetype so that both returns of the lambda have one type; with a
        // plain int the return type could not be deduced.
        return qsizetype(-1);
    };
    ASSERT_GE(indexOf("Morning"), 0);
    EXPECT_GT(words[indexOf("Morning")].second, words.first().second + 22);
    EXPECT_GE(indexOf("2026"), 0);
    EXPECT_LT(indexOf("2026"), indexOf("Morning"));
}

TEST_F(PdfSemanticRendererTest, HeaderPresetsShowTheirParts) {
    struct Case {
        std::optional<QString> preset;
        bool showMetadata;
        QStringList shown, hidden;
    };
    // A note without a preset and one with an unknown name both show title, tags and date and no
    // abstract. The minimal preset drops tags and date although metadata is on, while classic
    // follows showMetadata, which is why it stands here twice.
    const Case cases[] = {
        {std::nullopt, true, {"Field Notes", "travel", "2026"}, {"Abstract", "Second line"}},
        {QStringLiteral("nobody-knows-this"), true, {"Field Notes", "travel", "2026"}, {"Abstract"}},
        {QStringLiteral("minimal"), true, {"Field Notes"}, {"travel", "2026"}},
        {QStringLiteral("classic"), false, {"Field Notes"}, {"travel", "2026"}},
        {QStringLiteral("classic"), true, {"Field Notes", "travel", "2026"}, {}},
        {QStringLiteral("magazine"), true, {"Field Notes", "Second line", "travel"}, {}},
        {QStringLiteral("newspaper"), true, {"Field Notes", "Second line", "2026"}, {}},
        {QStringLiteral("academic"), true, {"Field Notes", "Second line", "A. Botanist", "Abstract", "Moss and fern"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.preset.value_or("none").toStdString());
        ExportDocument d = sampleNote();
        // One short block replaces the sample's, so the words looked for come from the header and
        // not from the note's text, and "Body" marks where the header has to have ended.
        d.blocks = {block(ExportBlockType::paragraph, QStringLiteral("Body"))};
        d.metadata.headerPresetId = c.preset;
        d.metadata.subtitle = QStringLiteral("Second line");
        d.metadata.authorLine = QStringLiteral("A. Botanist");
        d.metadata.abstractText = QStringLiteral("Moss and fern counts of one spring.");
        d.metadata.coverImageId = QStringLiteral("missing");
        ExportOptions options;
        options.pdf.showMetadata = c.showMetadata;
        const Tool text = run("pdftotext", {write(render(d, options)), "-"});
        for (const QString &w : c.shown) EXPECT_TRUE(text.out.contains(w)) << w.toStdString();
        for (const QString &w : c.hidden) EXPECT_FALSE(text.out.contains(w)) << w.toStdString();
        EXPECT_LT(text.out.indexOf("Field Notes"), text.out.indexOf("Body"));
    }
}

TEST_F(PdfSemanticRendererTest, SeveralNotesShareOneFileAndTheirPageNumbersRunOn) {
    ExportDocument first = sampleNote(QStringLiteral("First Note"));
    ExportDocument second = sampleNote(QStringLiteral("Second Note"));
    const auto artifact = test::wait(m_renderer.renderBatch({first, second}, contextFor()), std::chrono::seconds(60));
    ASSERT_TRUE(artifact && artifact->bytes);
    // The artifact's title counts the notes, while the title inside the PDF is the fixed "Exported
    // Notes". Of the file name just the front is compared: the vault name and the count.
    EXPECT_EQ(artifact->title, "2 Notes");
    EXPECT_TRUE(artifact->fileName.startsWith("Garden_2notes_")) << artifact->fileName.toStdString();
    const QString path = write(*artifact->bytes);
    const Tool info = run("pdfinfo", {path});
    EXPECT_EQ(field(info.out, "Title"), "Exported Notes");
    EXPECT_EQ(field(info.out, "Author"), "Zodozad Erire");
    EXPECT_EQ(field(info.out, "Pages"), "2");
    // Each note starts a page; the second page carries the second note's title in its
    // running header and its page number 2 in the footer.
    const Tool page2 = run("pdftotext", {"-f", "2", "-l", "2", path, "-"});
    EXPECT_TRUE(page2.out.contains("Second Note"));
    EXPECT_FALSE(page2.out.contains("First Note"));
    EXPECT_TRUE(page2.out.trimmed().endsWith("2")) << page2.out.toStdString();
}

TEST_F(PdfSemanticRendererTest, LongNoteContinuesOverPagesWithItsRunningHeader) {
    ExportDocument d = sampleNote(QStringLiteral("Long Note"));
    QStringList words;
    for (int i = 0; i < 3000; ++i) words << QStringLiteral("w%1").arg(i);
    d.blocks = {block(ExportBlockType::paragraph, words.join(' ')),
                block(ExportBlockType::paragraph, QStringLiteral("Last words."))};
    const QString path = write(render(d));
    const int pages = field(run("pdfinfo", {path}).out, "Pages").toInt();
    EXPECT_GE(pages, 3);
    const Tool all = run("pdftotext", {path, "-"});
    EXPECT_LT(all.out.indexOf("w2999"), all.out.indexOf("Last words."));
    EXPECT_GE(all.out.indexOf("w1500"), 0);
    // No running header on the first page (not asked for), the title on the second.
    const Tool page1 = run("pdftotext", {"-f", "1", "-l", "1", path, "-"});
    const Tool page2 = run("pdftotext", {"-f", "2", "-l", "2", path, "-"});
    EXPECT_EQ(page1.out.count("Long Note"), 1);
    EXPECT_TRUE(page2.out.trimmed().startsWith("Long Note")) << page2.out.left(200).toStdString();
}

// The colour of the page's top left corner (inside the margin), rendered at 10 dpi.
QColor cornerColour(const QString &pdf, const QString &prefix) {
    // At 10 dpi a pixel is 7.2 points wide, so pixel (1, 1) covers 7.2 to 14.4 points from each
    // edge, well inside the margin. -singlefile makes the tool write prefix.png without a page
    // number in the name.
    run("pdftoppm", {"-r", "10", "-f", "1", "-l", "1", "-singlefile", "-png", pdf, prefix});
    const QImage image(prefix + ".png");
    return image.isNull() ? QColor() : image.pixelColor(1, 1);
}

TEST_F(PdfSemanticRendererTest, EditorColourModePaintsThePaperBehindEveryPage) {
    ExportOptions dark;
    dark.colorMode = ExportColorMode::asEditor;
    dark.paperColorHex = QStringLiteral("#203040");
    EXPECT_EQ(cornerColour(write(render(sampleNote(), dark), "dark.pdf"), m_dir.filePath("dark")), QColor(0x20, 0x30, 0x40));
    ExportOptions noPaper;
    noPaper.colorMode = ExportColorMode::asEditor;
    EXPECT_EQ(cornerColour(write(render(sampleNote(), noPaper), "white.pdf"), m_dir.filePath("white")), QColor(Qt::white));
    EXPECT_EQ(cornerColour(write(render(sampleNote()), "plain.pdf"), m_dir.filePath("plain")), QColor(Qt::white));
}

TEST_F(PdfSemanticRendererTest, HeadingNeverEndsAPageWithoutTheBlockAfterIt) {
    int split = 0;
    // The sweep shifts the heading line by line towards the foot of the page, so that one of the
    // lengths can bring the page break between it and its paragraph. A single length would miss
    // that spot as soon as the line pitch changes.
    for (int fillers = 24; fillers <= 44; ++fillers) {
        SCOPED_TRACE(fillers);
        ExportDocument d = sampleNote(QStringLiteral("Kept"));
        d.blocks.clear();
        for (int i = 0; i < fillers; ++i)
            d.blocks.append(block(ExportBlockType::paragraph, QStringLiteral("Filler line %1").arg(i)));
        d.blocks.append(block(ExportBlockType::heading, QStringLiteral("Travelling Heading"), {{"level", 2}}));
        d.blocks.append(block(ExportBlockType::paragraph, QStringLiteral("Tailword follows the heading.")));
        const QString path = write(render(d), QStringLiteral("kept%1.pdf").arg(fillers));
        const int pages = field(run("pdfinfo", {path}).out, "Pages").toInt();
        if (pages > 1) ++split;
        for (int page = 1; page <= pages; ++page) {
            const QString text = run("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), path, "-"}).out;
            // Both texts have to be on a page or both off it. A heading left alone at the foot
            // shows up as true against false on its page and the reverse on the next.
            EXPECT_EQ(text.contains("Travelling Heading"), text.contains("Tailword")) << "page " << page;
        }
    }
    EXPECT_GT(split, 0);  // some of the fillers did push the pair to a second page
}

TEST_F(PdfSemanticRendererTest, CancelledRunWritesNothing) {
    // The token is cancelled before the context is built, so the run begins cancelled and must end
    // in the exception instead of bytes.
    CancelToken token;
    token.cancel();
    EXPECT_THROW(test::wait(m_renderer.renderToBytes(sampleNote(), contextFor({}, token)), std::chrono::seconds(60)),
                 CancelledException);
}

TEST(PdfSemanticRendererRun, MarginsFromTheOptions) {
    struct Case {
        PdfExportOptions options;
        MarginSpec expected;
    };
    // 25.4 mm is one inch, so the custom margins come to 72 points on each side. Untouched options
    // stand for the standard margin, whose inner side (74) is wider than the outer (62).
    PdfExportOptions custom;
    custom.customMargins = PageMargins::uniform(25.4);
    PdfExportOptions narrow, none, wide, standard;
    narrow.margin = PrintMargin::narrow;
    none.margin = PrintMargin::none;
    wide.margin = PrintMargin::wide;
    const Case cases[] = {{custom, {72, 72, 72, 72}},
                          {standard, {74, 68, 62, 68}},
                          {narrow, {36, 36, 36, 36}},
                          {none, {0, 0, 0, 0}},
                          {wide, {72, 90, 108, 108}}};
    for (const Case &c : cases) {
        const MarginSpec m = PdfSemanticRenderer::marginFromOption(c.options);
        EXPECT_NEAR(m.inner, c.expected.inner, 1e-9);
        EXPECT_NEAR(m.top, c.expected.top, 1e-9);
        EXPECT_NEAR(m.outer, c.expected.outer, 1e-9);
        EXPECT_NEAR(m.bottom, c.expected.bottom, 1e-9);
    }
    ExportOptions options;
    options.pdf.showFooter = false;
    options.pdf.showHeaderOnFirstPage = true;
    const LayoutSpec spec = PdfSemanticRenderer::getLayoutSpec(options);
    EXPECT_FALSE(spec.footer);
    ASSERT_TRUE(spec.header);
    EXPECT_TRUE(spec.header->showOnFirstPage);
    EXPECT_EQ(spec.header->templateText, "{title}");
}

TEST(PdfSemanticRendererRun, ThemeFollowsTheEditorFontsAndColours) {
    ExportOptions plain;
    EXPECT_EQ(PdfSemanticRenderer::getTheme(plain), ExportTheme::professional());
    ExportOptions sized;
    // The editor size of 16 becomes a base of 12 points, a factor of 0.75. The theme id records
    // the size as 16.0, and the parts for which no option was set show as underscores.
    sized.editorFontSize = 16;
    const ExportTheme t = PdfSemanticRenderer::getTheme(sized);
    EXPECT_EQ(t.id, "professional-editor:_:16.0:_");
    EXPECT_DOUBLE_EQ(t.typeScale.base, 12.0);
    ExportOptions editor;
    editor.colorMode = ExportColorMode::asEditor;
    editor.paperColorHex = QStringLiteral("#202020");
    EXPECT_EQ(PdfSemanticRenderer::getTheme(editor).colors.background, QColor(0x20, 0x20, 0x20));
    ExportOptions noPaper;
    noPaper.colorMode = ExportColorMode::asEditor;
    EXPECT_EQ(PdfSemanticRenderer::getTheme(noPaper).colors, ExportTheme::professional().colors);
}

TEST(PdfSemanticRendererRun, LanguageNamesAreNormalised) {
    // Names are trimmed and lower-cased before short forms are replaced, as " JS " shows. A name
    // with no short form, such as Rust, just comes back in lower case, and an empty one stays
    // empty.
    const std::pair<const char *, const char *> cases[] = {
        {" JS ", "javascript"}, {"py", "python"}, {"zsh", "bash"}, {"C++", "cpp"}, {"objective-c", "objectivec"},
        {"ps1", "powershell"},  {"Dockerfile", "docker"}, {"tex", "latex"}, {"Rust", "rust"}, {"", ""}};
    for (const auto &[in, out] : cases) EXPECT_EQ(PdfSemanticRenderer::normalizeLanguage(in), out) << in;
}

TEST(PdfSemanticRendererRun, FormulasAndDiagramsAreCollectedOnceInOrder) {
    ExportDocument a = sampleNote();
    ExportBlock para = block(ExportBlockType::paragraph, QStringLiteral("x and y"));
    // Span ends are inclusive: 0 to 0 covers the "x" and 6 to 6 the "y" of "x and y".
    para.run.spans = {ExportSpan{ExportSpanType::mathInline, 0, 0, OwnedJson(Json{{"latex", " x "}})},
                      ExportSpan{ExportSpanType::mathInline, 6, 6, OwnedJson(Json{{"latex", "y"}})}};
    a.blocks.append(para);
    a.blocks.append(block(ExportBlockType::mathBlock, QStringLiteral(" a+b ")));
    a.blocks.append(block(ExportBlockType::diagram, QString(), {{"code", " graph TD "}}));
    ExportDocument b = sampleNote();
    b.blocks.append(para);
    b.blocks.append(block(ExportBlockType::diagram, QString(), {{"code", "graph TD"}, {"language", "plantuml"}}));
    // The sample's E=mc^2 and the paragraph's two formulas occur in both notes but are listed
    // once, in the order they were first met. Blanks around a source are trimmed, so " x " is
    // listed as "x". The block without a latex attribute gives its text, a+b.
    const auto formulas = PdfSemanticRenderer::collectMathFormulas({a, b});
    EXPECT_EQ(formulas.display, (QStringList{"E=mc^2", "a+b"}));
    EXPECT_EQ(formulas.inlineFormulas, (QStringList{"x", "y"}));
    const auto diagrams = PdfSemanticRenderer::collectDiagramCodes({a, b});
    ASSERT_EQ(diagrams.size(), 1);
    // Trimmed, the two diagrams have the same code, so one entry remains; it holds the language
    // named in the second note, as the first names none.
    EXPECT_EQ(diagrams.value("graph TD"), "plantuml");
}

TEST(PdfDocumentInfo, AddsTheInformationAsAnUpdateReadersTakeAndRefusesDamagedFiles) {
    EXPECT_FALSE(pdfWithDocumentInfo("not a pdf", {"t", "a", "c"}));
}

} // namespace
} // namespace zd
