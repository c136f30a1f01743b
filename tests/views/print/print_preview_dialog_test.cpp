// The print preview with real clicks: its opening settings, the page count and how paper,
// orientation and margins change it, the page row, the "100 of N pages" notice, the editor's
// paper colour, and printing through the system dialog's seam: to a PDF file whose pages and
// size match, a cancel that leaves the preview silently, a failing printer that says "Print
// failed", a second press that prints nothing more, and a page that does not decode stopping
// the print before the dialog.
#include "views/print/print_preview_dialog.h"
#include "ui/common/margin_preset_chips.h"
#include "views/print/print_service.h"

#include "core/ink/ink_blob_codec.h"
#include "core/overlay/app_toast.h"
#include "core/editor/table_node.h"
#include "folivane/model/attribution.h"
#include "folivane/model/document_node.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <chrono>

namespace zd {
namespace {

using folivane::AttributedText;
using folivane::DocumentNodePtr;
using folivane::ParagraphNode;

// Node ids run "p0", "p1" and so on, and the ink test anchors a stroke to "p1", so the scheme must
// stay. The number goes in before the text is repeated: i = 2 with repeat = 3 gives "Paragraph 2 "
// three times over. The default of 20 makes paragraphs that wrap over several lines, while 1 gives
// a single short line.
std::vector<DocumentNodePtr> paragraphs(int count, int repeat = 20) {
    std::vector<DocumentNodePtr> nodes;
    for (int i = 0; i < count; ++i)
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("p%1").arg(i),
                                                        AttributedText(QStringLiteral("Paragraph %1 ").arg(i).repeated(repeat))));
    return nodes;
}

// The request most tests here start from: A4 and standard margins, with no orientation set.
// Callers change single fields before opening. The paper colour has no effect until "as editor" is
// ticked, and its three bytes are what the colour test compares with.
PrintPreviewRequest request(std::vector<DocumentNodePtr> nodes) {
    PrintPreviewRequest r;
    r.title = QStringLiteral("Field Notes");
    r.documentNodes = std::move(nodes);
    r.editorMargins = PageMargins::fromPrintMargin(PrintMargin::standard);
    r.paperPresetId = QStringLiteral("a4");
    r.localeName = QStringLiteral("de_DE");
    r.paperColorHex = QStringLiteral("#F0E0C0");
    return r;
}

struct Tool {
    QString out;
    // Stays at -1 when the program did not run to its end, so a check for exit code 0 fails
    // instead of passing on empty output.
    int exitCode = -1;
};

// Runs a PDF command-line tool and blocks until it ends, for 30 seconds at most. Only standard
// output is kept, so a tool's error text does not show up in a failed check. The tools must be
// installed and on the path.
Tool runTool(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    // False covers a program that could not be started as well as one that ran out of time; both
    // give the default Tool.
    if (!p.waitForFinished(30000)) return {};
    return {QString::fromUtf8(p.readAllStandardOutput()), p.exitCode()};
}

// Shared steps for tests that need a live dialog. Page generation is asynchronous, so the helpers
// here wait for it instead of letting a test read a half-made preview.
class PrintPreviewDialogTest : public ::testing::Test {
protected:
    // The print hook and the toast outlive a single test. A hook left in place would still hold
    // references to the finished test's local variables, and a toast left showing would break the
    // later checks that no message is up.
    void TearDown() override {
        PrintService::setSystemDialogForTesting({});
        AppToast::instance().dismiss();
    }
    // Opens the preview and waits for its first pages.
    std::unique_ptr<PrintPreviewDialog> open(PrintPreviewRequest r) {
        auto dialog = std::make_unique<PrintPreviewDialog>(std::move(r));
        dialog->resize(900, 750);
        // Shown for real, because isVisible() is true for a child only once its window is shown,
        // and many tests check just that.
        dialog->show();
        waitForPages(*dialog);
        return dialog;
    }
    // Both conditions are needed: an idle dialog without pages has not produced its preview yet. A
    // timeout is recorded as a failure but does not stop the test.
    void waitForPages(PrintPreviewDialog &dialog) {
        EXPECT_TRUE(test::waitUntil([&] { return !dialog.isGenerating() && dialog.pageCount() > 0; },
                                    std::chrono::seconds(60)));
    }
    // Finds a control by object name and type together, so a control of another class under the
    // same name is not accepted. It uses EXPECT because ASSERT cannot be used in a function that
    // returns a value; a missing control is reported here by name and returned as null.
    template <class W> W *child(QWidget &dialog, const char *name) {
        W *w = dialog.findChild<W *>(QLatin1String(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    // Clicks a control and waits for the new pages it asks for.
    int clickAndCount(PrintPreviewDialog &dialog, QAbstractButton *button) {
        // Waiting on a counter of pagesChanged, not on the page count, also works for a change
        // that leaves the number of pages the same. The check of isGenerating() alone could pass
        // before the work has begun.
        int generations = 0;
        // Connected before the click so that a signal sent during the click itself is counted too.
        const auto connection =
            QObject::connect(&dialog, &PrintPreviewDialog::pagesChanged, [&generations] { ++generations; });
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(test::waitUntil([&] { return generations > 0 && !dialog.isGenerating(); }, std::chrono::seconds(60)))
            << "a change generates the pages again";
        // The slot holds a reference to the local counter, so it has to go before this function
        // returns; later generations would otherwise write to a dead variable.
        QObject::disconnect(connection);
        return dialog.pageCount();
    }
    // A fresh directory for each test, deleted with its PDF files when the fixture is destroyed.
    QTemporaryDir m_dir;
};

TEST(PrintPreviewSettings, OpenWithTheEditorsPaperOrientationAndMargins) {
    struct Case {
        const char *name;
        PageMargins editor;
        QString orientation, preset, locale;
        PaperSize paper;
        PrintOrientation expectedOrientation;
        PrintMargin margin;
        bool custom;
    };
    // Margins equal to a preset's come back as that preset with no custom value, while 10/12/14/16
    // matches none, so it is kept as custom and margin() stays at standard. A known paper preset
    // wins over the locale: "letter" holds even for de_DE. Without a usable one the locale
    // decides, Letter for en_US and A4 for de_DE. An unknown orientation such as "sideways"
    // becomes portrait.
    const std::vector<Case> cases{
        {"preset margins", PageMargins::fromPrintMargin(PrintMargin::narrow), "portrait", "letter", "de_DE",
         PaperSize::letter, PrintOrientation::portrait, PrintMargin::narrow, false},
        {"other margins stay custom", PageMargins{10, 12, 14, 16}, "landscape", "a5", "de_DE", PaperSize::a5,
         PrintOrientation::landscape, PrintMargin::standard, true},
        {"no paper preset: the locale's", PageMargins::fromPrintMargin(PrintMargin::wide), "", "", "en_US",
         PaperSize::letter, PrintOrientation::portrait, PrintMargin::wide, false},
        {"unknown preset in Germany", PageMargins::fromPrintMargin(PrintMargin::none), "sideways", "b5", "de_DE",
         PaperSize::a4, PrintOrientation::portrait, PrintMargin::none, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrintPreviewRequest r;
        r.editorMargins = c.editor;
        r.orientationName = c.orientation;
        r.paperPresetId = c.preset;
        r.localeName = c.locale;
        // A static function of the request alone, so these cases need neither a window nor a wait
        // for pages.
        const PrintSettings s = PrintPreviewDialog::initialSettings(r);
        EXPECT_EQ(s.paperSize(), c.paper);
        EXPECT_EQ(s.orientation(), c.expectedOrientation);
        EXPECT_EQ(s.margin(), c.margin);
        EXPECT_EQ(s.customMargins().has_value(), c.custom);
        if (c.custom) EXPECT_EQ(*s.customMargins(), c.editor);
    }
}

TEST(PrintPreviewSettings, PaperColourReadsHexOrGivesWhite) {
    // The leading # is optional. A short value is read as a number, not as a shorthand: "#FF" is
    // 0x0000FF, pure blue. Seven digits or letters that are not hex give white. Every result is
    // opaque, hence the FF in the top byte.
    const std::vector<std::pair<const char *, QRgb>> cases{
        {"#F0E0C0", 0xFFF0E0C0}, {"f0e0c0", 0xFFF0E0C0}, {"#FF", 0xFF0000FF},
        {"#zzzzzz", 0xFFFFFFFF}, {"", 0xFFFFFFFF},        {"#1234567", 0xFFFFFFFF},
    };
    for (const auto &[hex, rgb] : cases) EXPECT_EQ(PrintPreviewDialog::paperColor(hex).rgba(), rgb) << hex;
}

TEST_F(PrintPreviewDialogTest, PaperOrientationAndMarginsChangeThePageCount) {
    // One-line paragraphs: the count follows the height of the printable area.
    auto dialog = open(request(paragraphs(150, 1)));
    auto *counter = child<QLabel>(*dialog, "printPreviewCounter");
    const int a4 = dialog->pageCount();
    // The comparisons below need room to go up and down, so a document that fits on one page would
    // prove nothing.
    ASSERT_GT(a4, 1);
    EXPECT_EQ(counter->text(), QStringLiteral("1 / %1").arg(a4));

    // The changes add up: each click keeps the settings made before it. The steps are A5 portrait,
    // Legal portrait, Legal landscape, then the two margin presets on landscape Legal.
    const int a5 = clickAndCount(*dialog, child<QRadioButton>(*dialog, "printPaper_A5"));
    EXPECT_EQ(dialog->settings().paperSize(), PaperSize::a5);
    EXPECT_GT(a5, a4) << "a smaller sheet holds less";
    // Legal is 356 mm high against 297 mm for A4. It is compared with the A4 count, not with the
    // A5 count just before it.
    const int legal = clickAndCount(*dialog, child<QRadioButton>(*dialog, "printPaper_Legal"));
    EXPECT_LT(legal, a4) << "a longer sheet holds more";
    // Turning Legal on its side leaves 216 mm of height instead of 356 mm, and with one-line
    // paragraphs the lost height is what counts.
    const int landscape = clickAndCount(*dialog, child<QToolButton>(*dialog, "printOrientationLandscape"));
    EXPECT_EQ(dialog->settings().orientation(), PrintOrientation::landscape);
    EXPECT_GT(landscape, legal) << "a lying sheet is shorter";
    // The two margin presets are compared with each other, so sheet and orientation are the same
    // on both sides.
    const int none = clickAndCount(*dialog, child<QPushButton>(*dialog, "printMargin_none"));
    const int wide = clickAndCount(*dialog, child<QPushButton>(*dialog, "printMargin_wide"));
    EXPECT_EQ(dialog->settings().margin(), PrintMargin::wide);
    EXPECT_GT(wide, none) << "wider margins leave less room";
    EXPECT_EQ(counter->text(), QStringLiteral("1 / %1").arg(wide));
}

// The margin selector is the shared margin chips: the editor's own margins (no preset) show
// as their values, a preset chip replaces them and the hint's reset link brings them back
// as they are, not as the nearest preset.
TEST_F(PrintPreviewDialogTest, MarginChipsOfferTheEditorsMarginsBack) {
    PrintPreviewRequest r = request(paragraphs(20, 1));
    // These values belong to no preset, so the dialog has to open with custom margins.
    r.editorMargins = PageMargins{20, 15, 20, 15};
    auto dialog = open(std::move(r));
    auto *chips = dialog->findChild<MarginPresetChips *>(QStringLiteral("printMargin"));
    ASSERT_NE(chips, nullptr);
    EXPECT_FALSE(child<QPushButton>(*dialog, "printMargin_standard")->isChecked());
    EXPECT_TRUE(chips->offPresetLine()->isVisible());
    EXPECT_EQ(chips->offPresetLine()->text(), QStringLiteral("Custom: 20.0/15.0/20.0/15.0 mm"));
    EXPECT_FALSE(chips->diffHint()->isVisible());
    // Choosing a preset clears the custom margins from the settings. The chips still remember the
    // editor's values, which is what the hint text and the reset link rely on.
    clickAndCount(*dialog, child<QPushButton>(*dialog, "printMargin_wide"));
    EXPECT_EQ(dialog->settings().margin(), PrintMargin::wide);
    EXPECT_FALSE(dialog->settings().customMargins().has_value());
    EXPECT_TRUE(child<QPushButton>(*dialog, "printMargin_wide")->isChecked());
    ASSERT_TRUE(chips->diffHint()->isVisible());
    EXPECT_EQ(chips->diffText()->text(), QStringLiteral("Editor uses 20.0/15.0/20.0/15.0 mm"));
    clickAndCount(*dialog, child<QPushButton>(*dialog, "printMargin_reset"));
    // effectiveMargins() gives the millimetres that apply, whether they come from a preset or from
    // custom values, so it shows that the exact figures are back.
    EXPECT_EQ(dialog->settings().effectiveMargins(), (PageMargins{20, 15, 20, 15}));
    EXPECT_FALSE(chips->diffHint()->isVisible());
}

TEST_F(PrintPreviewDialogTest, PageRowMovesBetweenPagesAndHidesForOnePage) {
    auto dialog = open(request(paragraphs(30)));
    auto *prev = child<QToolButton>(*dialog, "printPreviewPrevious");
    auto *next = child<QToolButton>(*dialog, "printPreviewNext");
    auto *counter = child<QLabel>(*dialog, "printPreviewCounter");
    const int pages = dialog->pageCount();
    ASSERT_GT(pages, 1);
    EXPECT_TRUE(prev->isVisible());
    EXPECT_FALSE(prev->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    // Kept to prove that the picture changes with the page, not only the counter.
    const QImage first = dialog->currentPageImage();
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(counter->text(), QStringLiteral("2 / %1").arg(pages));
    EXPECT_NE(dialog->currentPageImage(), first) << "the second page shows its own picture";
    // The first click already moved to index 1, so this loop clicks once more than there are pages
    // left. With 4 pages it goes to 2, then 3, and the last click meets a disabled button and must
    // change nothing.
    for (int i = 1; i < pages; ++i) QTest::mouseClick(next, Qt::LeftButton);
    // currentPage() counts from 0 while the counter label counts from 1, so the last of 4 pages is
    // 3 here and "4 / 4" on screen.
    EXPECT_EQ(dialog->currentPage(), pages - 1);
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(prev->isEnabled());

    // A document of one page keeps its counter, but the two arrows are hidden, not merely
    // disabled.
    auto single = open(request(paragraphs(1)));
    EXPECT_EQ(child<QLabel>(*single, "printPreviewCounter")->text(), QStringLiteral("1 / 1"));
    EXPECT_FALSE(child<QToolButton>(*single, "printPreviewPrevious")->isVisible());
    EXPECT_FALSE(child<QToolButton>(*single, "printPreviewNext")->isVisible());
    EXPECT_FALSE(child<QLabel>(*single, "printPreviewTruncated")->isVisible());
}

TEST_F(PrintPreviewDialogTest, NarrowScreenShowsPreviewAndSettingsOnTwoTabs) {
    // Built by hand because open() does not pass the second argument, which asks for the tabbed
    // layout. The layout follows that flag, so the narrow resize below only makes the window fit
    // it.
    auto dialog = std::make_unique<PrintPreviewDialog>(request(paragraphs(150, 1)), true);
    dialog->resize(420, 700);
    dialog->show();
    waitForPages(*dialog);
    auto *tabs = child<QTabWidget>(*dialog, "printPreviewTabs");
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Print Preview"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Settings"));
    EXPECT_TRUE(child<QWidget>(*dialog, "printPreviewPage")->isVisible());
    const int a4 = dialog->pageCount();
    // The paper buttons are on the second tab, so it has to be in front before one of them can be
    // clicked. The preview page is hidden meanwhile, yet the pages are still generated again.
    tabs->setCurrentIndex(1);
    EXPECT_FALSE(child<QWidget>(*dialog, "printPreviewPage")->isVisible());
    EXPECT_GT(clickAndCount(*dialog, child<QRadioButton>(*dialog, "printPaper_A5")), a4);
    // The temporary dialog lives until the end of this statement, long enough for the search. With
    // the flag left out there is no tab widget at all.
    EXPECT_EQ(open(request(paragraphs(1)))->findChild<QTabWidget *>(), nullptr) << "wide: one row, no tabs";
}

TEST_F(PrintPreviewDialogTest, PagesPastAHundredAreCountedInTheNotice) {
    auto dialog = open(request(paragraphs(700)));
    // pageCount() is what the preview holds and stops at 100; dividedPageCount() is what the
    // document really breaks into. The counter follows the first number and the notice shows both.
    EXPECT_EQ(dialog->pageCount(), 100);
    ASSERT_GT(dialog->dividedPageCount(), 100);
    auto *notice = child<QLabel>(*dialog, "printPreviewTruncated");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("100 of %1 pages").arg(dialog->dividedPageCount()));
    EXPECT_EQ(child<QLabel>(*dialog, "printPreviewCounter")->text(), QStringLiteral("1 / 100"));
}

TEST_F(PrintPreviewDialogTest, AsEditorPaintsThePaperColour) {
    auto dialog = open(request(paragraphs(3)));
    // Two pixels in from the corner lies in the page margin, where no text is drawn, so the pixel
    // is pure paper colour. The image is fetched on each call, since ticking the box makes new
    // pages.
    const auto corner = [&] { return dialog->currentPageImage().pixelColor(2, 2).rgb(); };
    EXPECT_EQ(corner(), QColor(Qt::white).rgb());
    auto *asEditor = child<QCheckBox>(*dialog, "printAsEditor");
    EXPECT_FALSE(asEditor->isChecked()) << "off each time the preview opens";
    clickAndCount(*dialog, asEditor);
    EXPECT_TRUE(dialog->useEditorBg());
    EXPECT_TRUE(asEditor->isChecked());
    // The three bytes of "#F0E0C0" from request().
    EXPECT_EQ(corner(), QColor(0xF0, 0xE0, 0xC0).rgb());
    // Searched directly, not through child(), because child() reports a missing control as a
    // failure and here missing is the right result.
    EXPECT_EQ(dialog->findChild<QCheckBox *>(QStringLiteral("printIncludeHandwriting")), nullptr)
        << "no handwriting row for a note without page ink";
}

TEST_F(PrintPreviewDialogTest, IncludeHandwritingOverlaysTheInkOfItsPage) {
    InkStroke stroke;
    // The id links the stroke to its anchor: the pageInkAnchors entry below uses the same key 9 to
    // tie it to paragraph "p1". Changing only one of the two would leave the stroke without its
    // anchor.
    stroke.id = 9;
    stroke.points.append(InkPoint::at(20, 40));
    stroke.points.append(InkPoint::at(200, 60));
    const QByteArray blob = encodeStrokeBlob({stroke});
    PrintPreviewRequest r = request(paragraphs(3));
    r.pageInkBlobId = QStringLiteral("ink");
    r.pageInkAnchors.insert(9, PageInkAnchor{QStringLiteral("p1"), 4});
    r.services.imageResolver = [blob](const QString &reference) -> QCoro::Task<std::optional<QByteArray>> {
        if (reference == QLatin1String("att://ink")) co_return blob;
        co_return std::nullopt;
    };
    // A page of red where strokes are, so the overlay shows in the page box.
    r.services.rasterizePageInk = [](QSizeF size, QList<InkStroke> strokes,
                                     double) -> QCoro::Task<std::optional<QByteArray>> {
        // A page without strokes gives no overlay, so red in the preview can only come from
        // strokes that reached this function.
        if (strokes.isEmpty()) co_return std::nullopt;
        QImage image(size.toSize(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels. Clearing it to transparent leaves the page visible
        // under the overlay outside the red square.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.fillRect(QRect(0, 0, 40, 40), Qt::red);
        // Ends the painting before the image is encoded, so the saved picture is complete.
        p.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        co_return png;
    };
    auto dialog = open(std::move(r));
    auto *row = child<QCheckBox>(*dialog, "printIncludeHandwriting");
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->isChecked()) << "off each time the preview opens";
    auto *box = child<QWidget>(*dialog, "printPreviewPage");
    // Grabs the widget as it is drawn on screen, not currentPageImage(), so an overlay painted
    // over the page is included. One pure red pixel is enough. The same check must be false before
    // the box is ticked, which shows that nothing else in the preview is red.
    const auto sheetCornerIsRed = [&] {
        const QImage shot = box->grab().toImage();
        // The sheet's top-left corner: the first non-background pixel row from the top middle.
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y) == QColor(Qt::red)) return true;
        return false;
    };
    EXPECT_FALSE(sheetCornerIsRed());
    clickAndCount(*dialog, row);
    EXPECT_TRUE(dialog->includePageInk());
    EXPECT_TRUE(sheetCornerIsRed()) << "the handwriting lies over the page";
}

TEST_F(PrintPreviewDialogTest, PrintsToAFileWithTheSameCountAndSize) {
    struct Case {
        const char *paper;
        const char *orientation;
        const char *size;
    };
    // Sizes are in points, 72 to the inch, rounded as pdfinfo prints them. Letter is 8.5 x 11
    // inches, so 612 x 792, and lying on its side 792 x 612. A5 is 148 x 210 mm, which gives 420 x
    // 595.
    const std::vector<Case> cases{
        {"printPaper_A4", "printOrientationPortrait", "595 x 842"},
        {"printPaper_Letter", "printOrientationLandscape", "792 x 612"},
        {"printPaper_A5", "printOrientationPortrait", "420 x 595"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.paper);
        auto dialog = open(request(paragraphs(25)));
        // The preview already opens on A4 portrait, so only a real change is clicked:
        // clickAndCount waits for new pages. The name is made a std::string because comparing two
        // char pointers would compare addresses.
        if (std::string(c.paper) != "printPaper_A4") clickAndCount(*dialog, child<QRadioButton>(*dialog, c.paper));
        if (std::string(c.orientation) != "printOrientationPortrait")
            clickAndCount(*dialog, child<QToolButton>(*dialog, c.orientation));
        const QString path = m_dir.filePath(QStringLiteral("%1.pdf").arg(QLatin1String(c.paper)));
        int asked = 0;
        QPushButton *print = child<QPushButton>(*dialog, "printPreviewPrint");
        // Replaces the system dialog: it sets the printer up as a user would and returns true for
        // "print". It refers to variables of this loop round, which holds because the next round
        // sets its own hook before pressing Print and TearDown clears the last one.
        PrintService::setSystemDialogForTesting([&](QPrinter &printer) {
            ++asked;
            // A second press while the print runs prints nothing more.
            EXPECT_TRUE(dialog->isPrinting());
            // Sent from inside the hook, when the first print is surely still under way. A second
            // run would call the hook again and raise the count above 1.
            QTest::mouseClick(print, Qt::LeftButton);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            return true;
        });
        // Two flags keep "not finished yet" apart from "finished and failed".
        bool printed = false;
        bool finished = false;
        QObject::connect(dialog.get(), &PrintPreviewDialog::printFinished, [&](bool ok) {
            printed = ok;
            finished = true;
        });
        ASSERT_TRUE(print->isEnabled());
        QTest::mouseClick(print, Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return finished; }, std::chrono::seconds(60)));
        EXPECT_TRUE(printed);
        EXPECT_EQ(asked, 1);
        // The dialog is only hidden; the unique_ptr still owns it, so pageCount() can be read
        // below.
        EXPECT_FALSE(dialog->isVisible()) << "a done print closes the preview";
        const Tool info = runTool(QStringLiteral("pdfinfo"), {path});
        // Also proves that the file was written, since pdfinfo fails on a missing or broken one.
        ASSERT_EQ(info.exitCode, 0);
        // The line break in the pattern ends the number, so an expected 2 does not match a file of
        // 25 pages.
        EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(dialog->pageCount()))))
            << info.out.toStdString();
        EXPECT_TRUE(info.out.contains(QStringLiteral("Page size:       %1 pts").arg(QLatin1String(c.size))))
            << info.out.toStdString();
        // A successful print shows no message.
        EXPECT_FALSE(AppToast::instance().message().has_value());
    }
}

// Printed through the system print dialog itself to a PDF file: the sheet keeps the chosen
// paper and orientation, and the text is printed as text (fonts in the file, text that reads
// back), not as a picture of the page.
TEST_F(PrintPreviewDialogTest, TheSystemDialogPrintsTheChosenSheetWithRealText) {
    struct Case {
        const char *paper;
        const char *orientation;
        const char *size;
        QPageSize::PageSizeId paperId;
        QPageLayout::Orientation lies;
    };
    const std::vector<Case> cases{
        {"printPaper_Letter", "printOrientationLandscape", "792 x 612", QPageSize::Letter, QPageLayout::Landscape},
        {"printPaper_A4", "printOrientationPortrait", "595 x 842", QPageSize::A4, QPageLayout::Portrait},
    };
    // An empty hook means that PrintService opens the real QPrintDialog, which this test then
    // operates through its widgets.
    PrintService::setSystemDialogForTesting({});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.paper);
        // Three repeats keep each paragraph short enough for one line, so the search in the
        // extracted text below is not broken by a line wrap.
        auto dialog = open(request(paragraphs(3, 3)));
        if (std::string(c.paper) != "printPaper_A4") clickAndCount(*dialog, child<QRadioButton>(*dialog, c.paper));
        if (std::string(c.orientation) != "printOrientationPortrait")
            clickAndCount(*dialog, child<QToolButton>(*dialog, c.orientation));
        bool finished = false, printed = false;
        QObject::connect(dialog.get(), &PrintPreviewDialog::printFinished, [&](bool ok) {
            printed = ok;
            finished = true;
        });
        QTest::mouseClick(child<QPushButton>(*dialog, "printPreviewPrint"), Qt::LeftButton);
        QPrintDialog *system = nullptr;
        // The system dialog does not have to exist when the click returns, so it is searched for
        // again until it is there and visible.
        ASSERT_TRUE(test::waitUntil([&] {
            system = dialog->findChild<QPrintDialog *>(QStringLiteral("printDialog"));
            return system && system->isVisible();
        }, std::chrono::seconds(30)));
        // The dialog (and through it the printer) is told the paper by name and which way it
        // lies, so it neither offers nor sends a portrait sheet for a landscape one.
        ASSERT_TRUE(system->printer());
        EXPECT_EQ(system->printer()->pageLayout().pageSize().id(), c.paperId);
        EXPECT_EQ(system->printer()->pageLayout().orientation(), c.lies);
        // Print to a file: the dialog's printer list ends with the PDF writer.
        auto *printers = system->findChild<QComboBox *>(QStringLiteral("printers"));
        ASSERT_TRUE(printers);
        printers->setCurrentIndex(printers->count() - 1);
        // "printers" and "filename" are object names inside Qt's own print dialog, not in this
        // application, so these steps depend on the platform and on how Qt builds that dialog
        // there.
        auto *file = system->findChild<QLineEdit *>(QStringLiteral("filename"));
        ASSERT_TRUE(file);
        const QString path = m_dir.filePath(QStringLiteral("system-%1.pdf").arg(QLatin1String(c.paper)));
        file->setText(path);
        auto *buttons = system->findChild<QDialogButtonBox *>();
        ASSERT_TRUE(buttons && buttons->button(QDialogButtonBox::Ok));
        // Confirms the dialog as a user would; printFinished arrives later and is waited for
        // below.
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return finished; }, std::chrono::seconds(60)));
        ASSERT_TRUE(printed);
        const Tool info = runTool(QStringLiteral("pdfinfo"), {path});
        ASSERT_EQ(info.exitCode, 0);
        EXPECT_TRUE(info.out.contains(QStringLiteral("Page size:       %1 pts").arg(QLatin1String(c.size)))) << info.out.toStdString();
        // pdffonts prints two heading lines even when the file has no fonts. A page printed as a
        // picture would stop at 2 lines, and one embedded font makes it 3.
        const Tool fonts = runTool(QStringLiteral("pdffonts"), {path});
        ASSERT_EQ(fonts.exitCode, 0);
        // Below the two heading lines, one line per font.
        EXPECT_GT(fonts.out.trimmed().split(QLatin1Char('\n')).size(), 2) << fonts.out.toStdString();
        // The "-" sends the text to standard output, where runTool reads it, instead of to a file.
        const Tool text = runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        EXPECT_TRUE(text.out.contains(QStringLiteral("Paragraph 0 Paragraph 0 Paragraph 0"))) << text.out.toStdString();
        EXPECT_TRUE(text.out.contains(QStringLiteral("Paragraph 2"))) << text.out.toStdString();
    }
}

// A table holding formulas and a cell written wholly as inline code: the code is printed as
// written, the formulas as their results, as the editor shows them.
TEST_F(PrintPreviewDialogTest, ACodeCellPrintsAsWrittenBesideFormulas) {
    using folivane::AttributionSpan;
    const auto plain = [](const char *t) { return AttributedText(QString::fromUtf8(t)); };
    // The end of the span is inclusive: 0 to 3 covers all four characters of "=1+2". The cell
    // counts as code because the whole of it is marked.
    AttributedText code(QStringLiteral("=1+2"), {AttributionSpan{folivane::namedAttribution(QStringLiteral("inline_code")), 0, 3}});
    std::vector<DocumentNodePtr> nodes{std::make_shared<TableNode>(
        QStringLiteral("t"), std::vector<TableNode::Row>{{plain("Code"), plain("Sum")}, {code, plain("=2*3")}})};
    auto dialog = open(request(std::move(nodes)));
    const QString path = m_dir.filePath(QStringLiteral("table.pdf"));
    PrintService::setSystemDialogForTesting([&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        return true;
    });
    bool finished = false;
    QObject::connect(dialog.get(), &PrintPreviewDialog::printFinished, [&](bool) { finished = true; });
    QTest::mouseClick(child<QPushButton>(*dialog, "printPreviewPrint"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return finished; }, std::chrono::seconds(60)));
    const Tool text = runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    ASSERT_EQ(text.exitCode, 0);
    // simplified() turns line breaks and runs of spaces into single spaces, so the table cells
    // become neighbouring words however the tool lays them out.
    QStringList words = text.out.simplified().split(QLatin1Char(' '));
    // The note header's title comes first; the table's cells follow in reading order.
    const qsizetype at = words.indexOf(QStringLiteral("Code"));
    ASSERT_GE(at, 0) << text.out.toStdString();
    // "=1+2" has to stay as typed and not turn into 3, while the plain cell "=2*3" is calculated
    // and printed as 6.
    EXPECT_EQ(words.mid(at, 4), (QStringList{"Code", "Sum", "=1+2", "6"})) << text.out.toStdString();
}

TEST_F(PrintPreviewDialogTest, CancelLeavesThePreviewSilentlyAndAFailureSaysSo) {
    auto dialog = open(request(paragraphs(5)));
    auto *print = child<QPushButton>(*dialog, "printPreviewPrint");
    // Empty until the signal comes. A cancel and a failure both report false, so the value alone
    // cannot tell them apart; the toast does.
    std::optional<bool> result;
    QObject::connect(dialog.get(), &PrintPreviewDialog::printFinished, [&](bool ok) { result = ok; });

    // Returning false is how the hook says that the user cancelled.
    PrintService::setSystemDialogForTesting([](QPrinter &) { return false; });
    QTest::mouseClick(print, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_TRUE(dialog->isVisible()) << "a cancel leaves the preview open";
    EXPECT_FALSE(AppToast::instance().message().has_value()) << "and says nothing";
    EXPECT_TRUE(print->isEnabled()) << "printing can be tried again";

    // A printer that cannot write its output: a failure, not a cancel.
    result.reset();
    // The hook accepts, so the print goes ahead and fails only when it has to open a file in a
    // directory that does not exist.
    PrintService::setSystemDialogForTesting([](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QStringLiteral("/nonexistent-dir/sub/out.pdf"));
        return true;
    });
    QTest::mouseClick(print, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    // A failure keeps the preview open just as a cancel does; only a finished print closes it.
    EXPECT_TRUE(dialog->isVisible());
    // An ASSERT because the next line reads the message, which must exist for that.
    ASSERT_TRUE(AppToast::instance().message().has_value());
    EXPECT_EQ(AppToast::instance().message()->text, QStringLiteral("Print failed"));
    EXPECT_TRUE(print->isEnabled());
}

// Calls the service directly with encoded pages, without a preview. There is no fixture here, so
// the test removes its own hook at the end.
TEST(PrintServiceTest, APageThatDoesNotDecodeStopsThePrintBeforeTheDialog) {
    QImage page(40, 60, QImage::Format_RGB32);
    page.fill(Qt::white);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        page.save(&buffer, "PNG");
    }
    int asked = 0;
    // Counts how often the dialog would open and always cancels, so nothing is printed even when
    // the pages are good.
    PrintService::setSystemDialogForTesting([&](QPrinter &) {
        ++asked;
        return false;
    });
    const PrintSettings settings(PaperSize::a4, PrintOrientation::portrait, PrintMargin::standard, std::nullopt);
    struct Case {
        const char *name;
        std::vector<QByteArray> pages;
        std::vector<std::optional<QByteArray>> ink;
    };
    // The damaged page sits second of three, so checking only the first page would miss it.
    // Handwriting is either an empty list or has one entry per page: two pages with one overlay is
    // refused.
    const std::vector<Case> cases{
        {"a damaged page among good ones", {png, QByteArray("not a png"), png}, {}},
        {"no page", {}, {}},
        {"damaged handwriting", {png}, {QByteArray("nope")}},
        {"handwriting for another number of pages", {png, png}, {png}},
    };
    for (const Case &c : cases) {
        // test::wait passes on the exception raised in the task, so a refused print is an
        // exception and not a false result.
        EXPECT_THROW(test::wait(PrintService::printFromImages(nullptr, c.pages, c.ink, std::nullopt, settings, "T")),
                     std::exception)
            << c.name;
    }
    EXPECT_EQ(asked, 0) << "the dialog never opened";
    // The counter-check: one good page and no handwriting reaches the dialog, and false now means
    // the cancel from the hook. Without it, a service that never opened the dialog would pass the
    // check above.
    EXPECT_FALSE(test::wait(PrintService::printFromImages(nullptr, {png}, {}, std::nullopt, settings, "T")));
    EXPECT_EQ(asked, 1);
    PrintService::setSystemDialogForTesting({});
}

} // namespace
} // namespace zd
