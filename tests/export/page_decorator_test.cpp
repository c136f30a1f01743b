// The running header and footer of paged exports with their page numbers, drawn into a page
// band, and the options and context of printing a locked note.
#include "export/layout/page_decorator.h"

#include "export/export_service.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QCoro/QCoroTimer>

using namespace zd;

namespace {

// The given header and footer replace those of the A4 preset, so passing nullopt really removes
// them and a test doesn't depend on what the preset holds. The position goes into the layout, and
// it decides the place of the number when no footer spec is given. With a footer spec the position
// inside the spec wins: the cases below leave this argument at bottomCenter and still get numbers
// at the sides.
PageDecorator decorator(std::optional<HeaderSpec> header, std::optional<FooterSpec> footer,
                        PageNumberPosition position = PageNumberPosition::bottomCenter) {
    LayoutSpec layout = LayoutPresets::a4Standard();
    layout.header = std::move(header);
    layout.footer = std::move(footer);
    layout.pageNumberPosition = position;
    return PageDecorator(layout, nullptr, nullptr, {}, 10.0);
}

// Page numbers count from one here: page(1, 3) is the first page, which the header treats in its
// own way. The default title and date are the strings the expectations below compare with.
PageContext page(int n, int count, QString title = QStringLiteral("Trip"), QString date = QStringLiteral("1 May 2026")) {
    return PageContext::forPage(n, count, std::move(title), std::move(date));
}

// Only the three given fields are set; the other fields keep the defaults of FooterSpec, and a
// caller that wants a separator sets it afterwards.
FooterSpec footerAt(PageNumberPosition position, bool showTotal = false, std::optional<QString> format = std::nullopt) {
    FooterSpec f;
    f.position = position;
    f.showTotal = showTotal;
    f.format = std::move(format);
    return f;
}

// Columns holding ink, as the leftmost and rightmost inked column.
std::pair<int, int> inkedColumns(const QImage &image) {
    // These start values make an image without ink return lo greater than hi, for example {600,
    // -1} at a width of 600. Callers rely on that to tell an empty band from a drawn one.
    int lo = image.width(), hi = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 200) {
                // Gray below 200 counts as ink, so the faintest antialiased edges on white are
                // ignored. qGray doesn't look at alpha, and a fully transparent black pixel would
                // count as ink, so the image must first be filled with an opaque light colour.
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
    return {lo, hi};
}

} // namespace

TEST(PageDecorator, Placeholders) {
    // The title holds placeholders itself. They must come out unchanged, because an inserted value
    // isn't searched again; a chain of replacements over the whole string would turn the title
    // into "Plan 1 May 2026 3".
    const PageContext p = page(3, 10, QStringLiteral("Plan {date} {page}"));
    // No format gives no text at all, which a caller can tell apart from a format that resolves to
    // an empty string.
    EXPECT_FALSE(PageDecorator::resolvePlaceholders(std::nullopt, p).has_value());
    // The page context made here carries no section or author, so both placeholders vanish and
    // only the brackets around them remain.
    EXPECT_EQ(*PageDecorator::resolvePlaceholders(QStringLiteral("{page}/{total} {title} [{section}{author}] {date}"), p),
              QStringLiteral("3/10 Plan {date} {page} [] 1 May 2026"));
}

TEST(PageDecorator, HeaderKeepsItsAreaOnTheFirstPage) {
    // Page 2 is used on purpose: on page 1 the first-page rule could also explain a missing title,
    // while here the missing spec is the only reason.
    EXPECT_FALSE(decorator(std::nullopt, std::nullopt).buildPdfHeader(page(2, 3)).has_value());
    const PageDecorator d = decorator(HeaderSpec{}, std::nullopt);
    const auto first = d.buildPdfHeader(page(1, 3));
    ASSERT_TRUE(first.has_value());
    // On the first page the header exists but is marked as an empty box. Returning no header
    // instead would mean that no area is kept, and that is the result reserved for a missing spec.
    EXPECT_TRUE(first->emptyBox);
    const auto second = d.buildPdfHeader(page(2, 3));
    ASSERT_TRUE(second && second->title);
    EXPECT_FALSE(second->emptyBox);
    EXPECT_EQ(second->title->text, QStringLiteral("Trip"));
    EXPECT_EQ(second->title->style.color, kPageTitleColor);
    EXPECT_DOUBLE_EQ(second->title->style.size, 8.0);
    EXPECT_EQ(second->title->maxLines, 1);
    ASSERT_TRUE(second->separator);
    EXPECT_DOUBLE_EQ(second->separator->height, 0.4);
    EXPECT_DOUBLE_EQ(second->separator->spaceAbove, 5);
    EXPECT_DOUBLE_EQ(second->spaceBelow, 12);
    // With showOnFirstPage the title appears even on page 1 of 1, and switching off the separator
    // leaves that optional unset instead of giving it a height of zero.
    HeaderSpec always;
    always.showOnFirstPage = true;
    always.showSeparator = false;
    const auto shown = decorator(always, std::nullopt).buildPdfHeader(page(1, 1));
    EXPECT_FALSE(shown->emptyBox);
    EXPECT_FALSE(shown->separator.has_value());
}

TEST(PageDecorator, FooterNumbersAndPlaces) {
    // A null pointer and an empty string mean different things in this table. A centre text with a
    // null left expects a single centred line; an empty left or right expects a row whose cell on
    // that side exists but has no text.
    struct Case {
        FooterSpec spec;
        int pageNumber;
        const char *left;
        const char *center;
        const char *right;
    };
    // Outer means right on odd pages and left on even ones, and inner is the reverse, as for
    // facing pages: outer puts 3 on the right and 4 on the left. A format is added after the
    // number and doesn't replace it, so " / {total}" on page 3 of 10 gives "3 / 10" even with
    // showTotal off.
    const Case cases[] = {
        {footerAt(PageNumberPosition::bottomCenter, true), 3, nullptr, "3 of 10", nullptr},
        {footerAt(PageNumberPosition::bottomCenter, false, QStringLiteral(" / {total}")), 3, nullptr, "3 / 10", nullptr},
        {footerAt(PageNumberPosition::bottomCenter), 3, nullptr, "3", nullptr},
        {footerAt(PageNumberPosition::bottomOuter), 3, "", nullptr, "3"},
        {footerAt(PageNumberPosition::bottomOuter), 4, "4", nullptr, ""},
        {footerAt(PageNumberPosition::bottomInner), 3, "3", nullptr, ""},
        {footerAt(PageNumberPosition::bottomInner), 4, "", nullptr, "4"},
        {footerAt(PageNumberPosition::none), 4, "", nullptr, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pageNumber);
        const auto footer = decorator(std::nullopt, c.spec).buildPdfFooter(page(c.pageNumber, 10));
        ASSERT_TRUE(footer.has_value());
        EXPECT_DOUBLE_EQ(footer->spaceAbove, 8);
        if (c.center && !c.left) {
            ASSERT_TRUE(footer->single);
            EXPECT_EQ(footer->single->text, QString::fromUtf8(c.center));
            EXPECT_EQ(footer->single->style.color, kPageNumberColor);
            EXPECT_DOUBLE_EQ(footer->single->style.size, 8.0);
            EXPECT_DOUBLE_EQ(footer->single->style.letterSpacing, 0.5);
            // A centred footer has no row, so the checks of the left and right cells below don't
            // apply to it.
            continue;
        }
        // Position none also arrives here: with a footer spec the row is still built, with both
        // cells empty. Without a spec the same position gives no footer, as the next test shows.
        ASSERT_TRUE(footer->row);
        EXPECT_EQ(footer->left.text, QString::fromUtf8(c.left));
        EXPECT_EQ(footer->right.text, QString::fromUtf8(c.right));
        EXPECT_FALSE(footer->center.has_value());
        EXPECT_EQ(footer->left.style.color, kPageSecondaryColor);
        // The text at the sides is a tenth smaller than a centred number: 8.0 * 0.9 is 7.2.
        EXPECT_DOUBLE_EQ(footer->right.style.size, 8.0 * 0.9);
        EXPECT_EQ(footer->right.align, Qt::AlignRight);
    }
    FooterSpec separated = footerAt(PageNumberPosition::bottomCenter);
    separated.showSeparator = true;
    const auto withLine = decorator(std::nullopt, separated).buildPdfFooter(page(1, 1));
    ASSERT_TRUE(withLine->separator);
    EXPECT_DOUBLE_EQ(withLine->separator->spaceBelow, 10);
}

// Without a footer spec the number comes as one aligned line, not as a row with two cells, and at
// size 10 instead of 8. The odd and even rule for outer and inner is the same as with a spec.
TEST(PageDecorator, DefaultPageNumberWithoutFooterSpec) {
    struct Case { PageNumberPosition position; int pageNumber; Qt::Alignment align; };
    const Case cases[] = {
        {PageNumberPosition::bottomCenter, 2, Qt::AlignHCenter}, {PageNumberPosition::bottomOuter, 2, Qt::AlignLeft},
        {PageNumberPosition::bottomOuter, 3, Qt::AlignRight},    {PageNumberPosition::bottomInner, 2, Qt::AlignRight},
        {PageNumberPosition::bottomInner, 3, Qt::AlignLeft},
    };
    for (const Case &c : cases) {
        const auto footer = decorator(std::nullopt, std::nullopt, c.position).buildPdfFooter(page(c.pageNumber, 5));
        ASSERT_TRUE(footer && footer->single);
        EXPECT_EQ(footer->single->text, QString::number(c.pageNumber));
        EXPECT_EQ(footer->single->align, c.align);
        EXPECT_DOUBLE_EQ(footer->single->style.size, 10.0);
    }
    EXPECT_FALSE(decorator(std::nullopt, std::nullopt, PageNumberPosition::none).buildPdfFooter(page(1, 1)).has_value());
}

TEST(PageDecorator, FooterTextIsDrawnWhereItIsPlaced) {
    // The band is 600 pixels wide and is read as three parts of 200, where third is 0 for left, 1
    // for centre and 2 for right.
    struct Case { PageNumberPosition position; int pageNumber; int third; };
    for (const Case &c : {Case{PageNumberPosition::bottomCenter, 3, 1}, Case{PageNumberPosition::bottomOuter, 3, 2},
                          Case{PageNumberPosition::bottomOuter, 4, 0}}) {
        QImage band(600, 60, QImage::Format_RGB32);
        band.fill(Qt::white);
        const auto footer = decorator(std::nullopt, footerAt(c.position, true)).buildPdfFooter(page(c.pageNumber, 10));
        ASSERT_TRUE(footer);
        {
            // The inner scope ends the painter before the pixels are read, so the drawing is
            // complete by then.
            QPainter p(&band);
            paintPageFooter(p, QRectF(0, 0, 600, 60), *footer);
        }
        const auto [lo, hi] = inkedColumns(band);
        // This must come before the divisions below: an empty band would give 600 / 200 = 3 and -1
        // / 200 = 0, which says nothing useful about the place.
        ASSERT_LE(lo, hi) << "nothing drawn";
        // Both ends of the ink must fall in the same third. Text from column 290 to 310 gives 1
        // and 1 and passes for the centre, while text running from 190 to 310 gives 0 and 1 and
        // fails.
        EXPECT_EQ(lo / 200, c.third);
        EXPECT_EQ(hi / 200, c.third);
        // The space above the footer is 8 already, so a greater height shows that the text line is
        // counted too.
        EXPECT_GT(pageFooterHeight(*footer), 8);
    }
    // An empty first-page header draws nothing and takes no text height.
    const auto empty = decorator(HeaderSpec{}, std::nullopt).buildPdfHeader(page(1, 2));
    QImage band(600, 60, QImage::Format_RGB32);
    band.fill(Qt::white);
    {
        QPainter p(&band);
        paintPageHeader(p, QRectF(0, 0, 600, 60), *empty);
    }
    // Leftmost beyond rightmost is the result for a band without ink.
    EXPECT_GT(inkedColumns(band).first, inkedColumns(band).second);
}

TEST(LockedNotePrint, OptionsAndContext) {
    LockedNotePrintSetup setup;
    setup.paperSize = PaperSize::letter;
    setup.orientation = PrintOrientation::landscape;
    setup.margin = PrintMargin::narrow;
    // The setup supplies the paper, its orientation and the margin; the colour, the font scale and
    // the flags come as separate arguments. Headers, footers and metadata must stay off, whatever
    // ExportOptions has as defaults.
    const ExportOptions o = lockedNotePrintOptions(setup, QStringLiteral("#FAF0C8"), 1.2, true, true);
    EXPECT_EQ(o.pdf.paperSize, PaperSize::letter);
    EXPECT_EQ(o.pdf.orientation, PrintOrientation::landscape);
    EXPECT_FALSE(o.pdf.showHeader || o.pdf.showHeaderOnFirstPage || o.pdf.showFooter || o.pdf.showMetadata);
    EXPECT_TRUE(o.pdf.pageBreakBetweenNotes);
    EXPECT_EQ(o.colorMode, ExportColorMode::asEditor);
    EXPECT_EQ(o.paperColorHex, QStringLiteral("#FAF0C8"));
    EXPECT_EQ(o.decorationFontScale, 1.2);
    EXPECT_TRUE(o.includePageInk);
    EXPECT_EQ(lockedNotePrintOptions(setup, QString(), 1, false, false).colorMode, ExportColorMode::standard);

    LockedNotePrintLoaders loaders;
    // These loaders find nothing, which is enough here: building a context needs the functions to
    // be set, not the note to exist.
    loaders.loadDraftJson = [](QString) -> QCoro::Task<std::optional<SharedJson>> { co_return std::nullopt; };
    loaders.resolveResource = [](QString, QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    loaders.getMetadata = [](QString) -> QCoro::Task<std::optional<IndexRecord>> { co_return std::nullopt; };
    const ExportContext context = lockedNotePrintContext(QStringLiteral("n1"), o, loaders);
    EXPECT_EQ(context.noteIds, QStringList{QStringLiteral("n1")});
    EXPECT_EQ(context.format, ExportFormat::pdf);
    // No Markdown or attachment loader was handed in, yet both can be called on the context and
    // answer with nothing, so an exporter may use them without a check.
    EXPECT_FALSE(test::wait(context.loadMarkdown(QStringLiteral("n1"))).has_value());
    EXPECT_TRUE(test::wait(context.listAttachments(QStringLiteral("n1"))).isEmpty());
    LockedNotePrintLoaders missing = loaders;
    // Clearing one loader in a copy leaves the others valid, so the exception must come from the
    // missing metadata loader. It is thrown while the context is built, before a render starts.
    missing.getMetadata = {};
    EXPECT_ANY_THROW(lockedNotePrintContext(QStringLiteral("n1"), o, missing));
}

namespace {

// A PDF renderer that notes who was asked and what options came with the run.
class NamedPdf : public BinaryExportRenderer {
public:
    explicit NamedPdf(QByteArray name) : m_name(std::move(name)) {}
    ExportFormat format() const override { return ExportFormat::pdf; }
    // Both parameters are references, so the caller must keep the document and the context alive
    // until the task is done. An exception thrown here is kept in the task and comes out where the
    // task is awaited.
    QCoro::Task<QByteArray> renderToBytes(const ExportDocument &document, const ExportContext &context) override {
        ++renders;
        // The options are copied, since the context may be gone when the test looks at them after
        // the run.
        lastOptions = context.options;
        if (document.metadata.title == QLatin1String("boom"))
            throw std::runtime_error("no pages");
        // The bytes name the renderer and the note, so "visual:Plan" proves in one comparison who
        // rendered what.
        co_return m_name + ":" + document.metadata.title.toUtf8();
    }
    int renders = 0;
    std::optional<ExportOptions> lastOptions;

private:
    QByteArray m_name;
};

LockedNotePrintLoaders loadersFor(QString title) {
    LockedNotePrintLoaders loaders;
    loaders.getMetadata = [title](QString id) -> QCoro::Task<std::optional<IndexRecord>> {
        QTimer timer; // a real wait, so that runs overlap
        timer.setSingleShot(true);
        timer.start(5);
        co_await timer;
        IndexRecord r;
        r.id = id;
        // The title belongs to the closure, not to the coroutine's own frame, and it is read after
        // the wait. The stored loader must therefore outlive the task it returned.
        r.title = title;
        co_return r;
    };
    loaders.loadDraftJson = [](QString) -> QCoro::Task<std::optional<SharedJson>> {
        // nlohmann turns a braced list of pairs that begin with a string into an object, and {"p"}
        // into an array. So root is ["p"], and blocks is an object with the one paragraph under
        // the key p.
        Json doc = {{"doc", {{"root", {"p"}}, {"blocks", {{"p", {{"type", "paragraph"}, {"content", {{"text", "hi"}}}}}}}}}};
        co_return SharedJson(doc);
    };
    loaders.resolveResource = [](QString, QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    return loaders;
}

} // namespace

TEST(LockedNotePrint, PrintsThroughTheVisualRendererAndLeavesTheChoiceAsItWas) {
    ExportService service;
    auto visual = std::make_shared<NamedPdf>("visual");
    auto semantic = std::make_shared<NamedPdf>("semantic");
    service.setPdfRenderers(visual, semantic);
    // The print needs the visual renderer, so the starting choice must be the other one; otherwise
    // the later check that the choice is unchanged would prove nothing.
    ASSERT_EQ(service.pdfRendererType(), PdfRendererType::semantic);

    const auto bytes = test::wait(buildLockedNotePrintPdf(loadersFor(QStringLiteral("Plan")), true, QStringLiteral("n1"),
                                                          QStringLiteral("#FAF0C8"), 1.25, {}, true, &service));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, QByteArray("visual:Plan"));
    EXPECT_EQ(service.pdfRendererType(), PdfRendererType::semantic);
    ASSERT_TRUE(visual->lastOptions.has_value());
    EXPECT_TRUE(visual->lastOptions->includePageInk);
    EXPECT_EQ(visual->lastOptions->decorationFontScale, 1.25);
    EXPECT_EQ(visual->lastOptions->colorMode, ExportColorMode::asEditor);

    // A run started while the print is under way still gets the renderer chosen for it.
    QCoro::Task<std::optional<QByteArray>> printing = buildLockedNotePrintPdf(
        loadersFor(QStringLiteral("Slow")), false, QStringLiteral("n2"), QString(), 1, {}, false, &service);
    // A QCoro task starts running when it is called, so the print has already gone as far as the
    // timer in its metadata loader. The event loop doesn't turn before the next wait, which holds
    // it there while this second context is made.
    const ExportContext other = lockedNotePrintContext(QStringLiteral("n3"), ExportOptions{}, loadersFor(QStringLiteral("Other")));
    EXPECT_EQ(visual->renders, 1) << "the print is still running";
    QCoro::Task<ExportResult> panel = service.exportSingle(other, QStringLiteral("n3"));
    // Waiting turns the event loop, and both runs can move on in it. Each result must carry the
    // name of its own renderer, so neither run may see the choice made for the other.
    EXPECT_EQ(*test::wait(std::move(printing)), QByteArray("visual:Slow"));
    EXPECT_EQ(*test::wait(std::move(panel)).artifacts.first().bytes, QByteArray("semantic:Other"));

    // A failing export reaches the caller, and the choice is restored then too.
    EXPECT_THROW(test::wait(buildLockedNotePrintPdf(loadersFor(QStringLiteral("boom")), false, QStringLiteral("n4"),
                                                    QString(), 1, {}, false, &service)),
                 StateError);
    // The renderer threw a std::runtime_error, but the caller gets a StateError. The choice must
    // be put back on this path as well, or the next export would silently use the visual renderer.
    EXPECT_EQ(service.pdfRendererType(), PdfRendererType::semantic);
}
