/*
 * Covers the settings that drive an export: the JSON written for the options, the copyWith rules,
 * margins and paper sizes, and the building of an ExportContext. Options are plain values, and a
 * Changes struct names what a copy should alter. The builder collects its parts in any order, and
 * build throws for the first required part it finds missing. The cancel token is the one piece of
 * state shared between contexts: single-note copies share it with their source, while separate
 * builds do not.
 */
#include "export/models/export_context.h"
#include "export/models/export_options.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

TEST(ExportOptions, DefaultJson) {
    // The comparison is byte for byte, so key order matters as well as the values. An unset
    // customCss is written as null, while unset custom margins leave no key at all. The editor's
    // look and the colour mode do not appear here.
    EXPECT_EQ(dumpJson(ExportOptions{}.toJson()),
              QByteArray(R"({"pdf":{"paperSize":"a4","orientation":"portrait","margin":"standard","showHeader":true,)"
                         R"("showHeaderOnFirstPage":false,"showFooter":true,"showMetadata":true,"pageBreakBetweenNotes":true,)"
                         R"("orderedListStyle":"simple","listBreakBehavior":"headingOnly"},)"
                         R"("html":{"mode":"singleFile","theme":"system","embedFonts":false,"showMetadata":true,"customCss":null},)"
                         R"("word":{"paperSize":"a4","orientation":"portrait","margin":"standard","showMetadata":true,"mapHeadingStyles":true},)"
                         R"("markdown":{"includeFrontmatter":true,"imageStrategy":"link","preserveWikilinks":true},)"
                         R"("includeImages":true,"includeAttachments":true,"compressAsZip":false,"includePageInk":false})"));
}

TEST(ExportOptions, FormatsNameAndExtension) {
    struct Case {
        ExportFormat f;
        const char *name, *ext;
    };
    // The extension can't be derived from the enumerator: doc gives .docx, latex gives .tex and
    // notesPackage gives .qxn.
    for (const Case c : {Case{ExportFormat::markdownFolder, "Markdown Folder", ".md"},
                         Case{ExportFormat::markdownZip, "Markdown ZIP", ".zip"}, Case{ExportFormat::pdf, "PDF", ".pdf"},
                         Case{ExportFormat::html, "HTML", ".html"}, Case{ExportFormat::doc, "Word Document", ".docx"},
                         Case{ExportFormat::latex, "LaTeX", ".tex"}, Case{ExportFormat::notesPackage, "Notes Package", ".qxn"}}) {
        EXPECT_EQ(exportFormatDisplayName(c.f), QString::fromLatin1(c.name));
        EXPECT_EQ(exportFormatExtension(c.f), QString::fromLatin1(c.ext));
    }
}

// copyWith cases: each change, and the changes that never take.
TEST(ExportOptions, CopyWithCases) {
    // The order is top, right, bottom, left, as the JSON check further down shows: 10 is written
    // as topMm and 13 as leftMm.
    const PageMargins m{10, 11, 12, 13};
    // When one change both sets and clears the margins, clearing wins. The separate flag is needed
    // because an empty optional in Changes already means that the value is left alone.
    PdfExportOptions::Changes setBoth;
    setBoth.customMargins = m;
    setBoth.clearCustomMargins = true;
    EXPECT_FALSE(PdfExportOptions{}.copyWith(setBoth).customMargins);
    PdfExportOptions::Changes set;
    set.customMargins = m;
    set.paperSize = PaperSize::letter;
    set.listBreakBehavior = ListBreakBehavior::anyNonList;
    PdfExportOptions pdf = PdfExportOptions{}.copyWith(set);
    EXPECT_EQ(pdf.customMargins, m);
    EXPECT_EQ(pdf.paperSize, PaperSize::letter);
    // The key appears once margins are set, and whole numbers are written as doubles, so 10
    // becomes 10.0.
    EXPECT_EQ(dumpJson(pdf.toJson()["customMargins"]), QByteArray(R"({"topMm":10.0,"rightMm":11.0,"bottomMm":12.0,"leftMm":13.0})"));
    EXPECT_EQ(pdf.toJson()["listBreakBehavior"], "anyNonList");
    pdf.showFooter = false;
    EXPECT_FALSE(pdf.copyWith({}).showFooter); // carried over
    EXPECT_EQ(pdf.copyWith({}).customMargins, m);

    ExportOptions weird;
    weird.includeImages = false;
    weird.includeAttachments = false;
    weird.editorFontFamily = QStringLiteral("Inter");
    ExportOptions::Changes oc;
    oc.paperColorHex = QStringLiteral("#fafafa");
    oc.colorMode = ExportColorMode::asEditor;
    // Both include flags come back as true although weird has them off. The editor font, which oc
    // doesn't mention either, is carried over from weird.
    const ExportOptions copy = weird.copyWith(oc);
    EXPECT_TRUE(copy.includeImages);
    EXPECT_TRUE(copy.includeAttachments);
    EXPECT_EQ(copy.editorFontFamily, QStringLiteral("Inter"));
    EXPECT_EQ(copy.paperColorHex, QStringLiteral("#fafafa"));
    EXPECT_EQ(copy.colorMode, ExportColorMode::asEditor);
    // An empty change keeps the paper colour that the earlier copy set.
    EXPECT_EQ(copy.copyWith({}).paperColorHex, QStringLiteral("#fafafa"));

    HtmlExportOptions html;
    html.customCss = QStringLiteral("p{}");
    HtmlExportOptions::Changes hc;
    hc.mode = HtmlOutputMode::folder;
    // Changing the mode must not lose the custom CSS, which is now written as a string in place of
    // null.
    EXPECT_EQ(dumpJson(html.copyWith(hc).toJson()),
              QByteArray(R"({"mode":"folder","theme":"system","embedFonts":false,"showMetadata":true,"customCss":"p{}"})"));
    MarkdownExportOptions::Changes mc;
    mc.imageStrategy = ImageStrategy::embed;
    EXPECT_EQ(MarkdownExportOptions{}.copyWith(mc).toJson()["imageStrategy"], "embed");
}

TEST(ExportOptions, WordEffectiveMargins) {
    struct Case {
        PrintMargin preset;
        double mm;
    };
    // The presets are 0, 0.5, 1 and 1.5 inches in millimetres, at 25.4 mm to the inch. The
    // comparison allows for floating-point error.
    for (const Case c : {Case{PrintMargin::none, 0}, Case{PrintMargin::narrow, 12.7}, Case{PrintMargin::standard, 25.4},
                         Case{PrintMargin::wide, 38.1}}) {
        WordExportOptions w;
        w.margin = c.preset;
        const PageMargins m = w.effectiveMargins();
        EXPECT_NEAR(m.top, c.mm, 1e-9);
        EXPECT_NEAR(m.left, c.mm, 1e-9);
    }
    // Custom margins hide the preset without replacing it. Clearing them brings back the wide
    // preset, which was stored all along, so the top margin is 38.1 again.
    WordExportOptions w;
    w.customMargins = PageMargins{1, 2, 3, 4};
    w.margin = PrintMargin::wide;
    EXPECT_EQ(w.effectiveMargins(), (PageMargins{1, 2, 3, 4}));
    WordExportOptions::Changes clear;
    clear.clearCustomMargins = true;
    EXPECT_NEAR(w.copyWith(clear).effectiveMargins().top, 38.1, 1e-9);
}

TEST(PageSetup, PaperSizesAndPresetIds) {
    // Sizes are in points, 72 to the inch, and A4 is rounded to whole points. Letter is 8.5 by 11
    // inches: 8.5 * 72 = 612 and 11 * 72 = 792.
    EXPECT_EQ(paperSizePoints(PaperSize::a4), QSizeF(595, 842));
    EXPECT_EQ(paperSizePoints(PaperSize::letter), QSizeF(612, 792));
    // Preset ids match in upper case too, and an unknown id yields the fallback passed as second
    // argument. Margin names have no fallback, and an unknown one gives an empty optional.
    EXPECT_EQ(paperSizeFromPresetId(QStringLiteral("LETTER")), PaperSize::letter);
    EXPECT_EQ(paperSizeFromPresetId(QStringLiteral("A5")), PaperSize::a5);
    EXPECT_EQ(paperSizeFromPresetId(QStringLiteral("custom"), PaperSize::legal), PaperSize::legal);
    EXPECT_EQ(paperSizeFromName(QStringLiteral("legal")), PaperSize::legal);
    EXPECT_EQ(printMarginFromName(QStringLiteral("bogus")), std::nullopt);
    // One missing side rejects the whole object, so a damaged setting can't turn into a zero
    // margin.
    EXPECT_EQ(PageMargins::fromJson(Json::parse(R"({"topMm":1,"rightMm":2,"bottomMm":3})")), std::nullopt);
    EXPECT_EQ(PageMargins::fromJson(PageMargins{1, 2, 3, 4}.toJson()), (PageMargins{1, 2, 3, 4}));
}

namespace {

// Sets every part that build insists on, so a test can remove one and know that it caused the
// error. The callbacks finish at once and report nothing found, and resolveDecorationBlob is left
// unset on purpose because it is not required.
ExportContextBuilder completeBuilder() {
    ExportContextBuilder b;
    b.noteIds = QStringList{"n1", "n2"};
    b.format = ExportFormat::pdf;
    b.vaultPath = QString();
    b.vaultName = QString();
    b.loadDraftJson = [](QString) -> QCoro::Task<std::optional<SharedJson>> { co_return std::nullopt; };
    b.loadMarkdown = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    b.resolveResource = [](QString, QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    b.getMetadata = [](QString) -> QCoro::Task<std::optional<IndexRecord>> { co_return std::nullopt; };
    b.listAttachments = [](QString) -> QCoro::Task<QStringList> { co_return QStringList{}; };
    return b;
}

} // namespace

TEST(ExportContext, BuilderChecksInOrder) {
    struct Case {
        std::function<void(ExportContextBuilder &)> damage;
        const char *message;
    };
    // The order is proved by the cases that break two parts: with noteIds empty and format
    // missing, the message names noteIds, and with format and vaultPath both missing it names
    // format. An empty note list is refused like an absent one. Assigning nullptr empties a
    // callback.
    const std::vector<Case> cases{
        {[](ExportContextBuilder &b) { b.noteIds = QStringList{}; b.format.reset(); }, "noteIds is required and must not be empty"},
        {[](ExportContextBuilder &b) { b.noteIds.reset(); }, "noteIds is required and must not be empty"},
        {[](ExportContextBuilder &b) { b.format.reset(); b.vaultPath.reset(); }, "format is required"},
        {[](ExportContextBuilder &b) { b.vaultPath.reset(); }, "vaultPath is required"},
        {[](ExportContextBuilder &b) { b.vaultName.reset(); }, "vaultName is required"},
        {[](ExportContextBuilder &b) { b.loadDraftJson = nullptr; }, "loadDraftJson callback is required"},
        {[](ExportContextBuilder &b) { b.loadMarkdown = nullptr; }, "loadMarkdown callback is required"},
        {[](ExportContextBuilder &b) { b.resolveResource = nullptr; }, "resolveResource callback is required"},
        {[](ExportContextBuilder &b) { b.getMetadata = nullptr; }, "getMetadata callback is required"},
        {[](ExportContextBuilder &b) { b.listAttachments = nullptr; }, "listAttachments callback is required"},
    };
    for (const Case &c : cases) {
        // A fresh builder for each case keeps one case's damage out of the next.
        ExportContextBuilder b = completeBuilder();
        c.damage(b);
        try {
            b.build();
            ADD_FAILURE() << "built despite " << c.message;
        } catch (const ExportArgumentError &e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
        }
    }
    const ExportContext ok = completeBuilder().build(); // no decoration blob callback needed
    EXPECT_FALSE(ok.resolveDecorationBlob);
    EXPECT_FALSE(ok.cancelToken.isCancelled());
    EXPECT_EQ(ok.noteIds, (QStringList{"n1", "n2"}));
}

TEST(ExportContext, CancelTokenIsSharedBySingleNoteCopies) {
    // build works on a const builder and leaves it usable, so the same one can produce several
    // contexts.
    const ExportContextBuilder b = completeBuilder();
    ExportContext run = b.build();
    ExportContext second = b.build();
    // The copy narrows the note list to one id and keeps the rest, including the link to the run's
    // cancel token.
    ExportContext single = run.forSingleNote(QStringLiteral("n2"));
    EXPECT_EQ(single.noteIds, QStringList{"n2"});
    EXPECT_EQ(single.format, ExportFormat::pdf);
    EXPECT_NO_THROW(single.cancelToken.throwIfCancelled());
    // Cancelling through the copy cancels the whole run, which is how work on one note can see or
    // cause a stop for all of them.
    single.cancelToken.cancel();
    EXPECT_TRUE(run.cancelToken.isCancelled());
    EXPECT_FALSE(second.cancelToken.isCancelled()); // every build gets its own token
    // The state lives in the shared token and not in the copy, so a copy made after cancelling
    // starts out cancelled.
    EXPECT_TRUE(run.forSingleNote(QStringLiteral("n1")).cancelToken.isCancelled());
    try {
        run.cancelToken.throwIfCancelled();
        ADD_FAILURE() << "no throw";
    } catch (const CancelledException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Export was cancelled"));
    }
}
