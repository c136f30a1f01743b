// The export panel: its suggested names, settings and margin presets, the chips and sections
// it shows, and an export started with real clicks through the save-dialog seam.
#include "views/export/export_panel_dialog.h"
#include "ui/common/margin_preset_chips.h"
#include "views/export/export_progress_dialog.h"

#include "export/renderers/pdf_semantic_renderer.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

namespace zd {
namespace {

// Builds panel inputs for notes "n0", "n1" and so on; notes = 2 gives n0 and n1, and 0 gives an
// empty list. Each loader is a coroutine that answers at once without touching a vault, so a note
// n0 has the title "Title n0" and the Markdown "Text of n0". Tests that need stored blocks,
// attachments or page margins overwrite the fields concerned on the returned copy.
ExportPanelInputs inputs(int notes, std::optional<QString> title = std::nullopt, QString vaultName = "Work") {
    ExportPanelInputs in;
    for (int i = 0; i < notes; ++i)
        in.noteIds << QStringLiteral("n%1").arg(i);
    in.noteTitle = title;
    in.vaultName = vaultName;
    in.paperColorHex = QStringLiteral("#EFF3E8");
    // Answers no draft for each id, so there is no block document to export unless a test puts its
    // own loader here.
    in.loadDraftJson = [](QString) -> QCoro::Task<std::optional<SharedJson>> { co_return std::nullopt; };
    in.loadMarkdown = [](QString id) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("Text of ") + id; };
    in.resolveResource = [](QString, QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    in.getMetadata = [](QString id) -> QCoro::Task<std::optional<IndexRecord>> {
        IndexRecord r;
        r.id = id;
        r.title = QStringLiteral("Title ") + id;
        co_return r;
    };
    in.listAttachments = [](QString) -> QCoro::Task<QStringList> { co_return QStringList(); };
    return in;
}

// A stand-alone PDF renderer whose only job is to be registered, since the panel offers the PDF
// format only then. The tests that register it never start an export, so its four bytes need not
// form a readable PDF.
class StubPdf : public BinaryExportRenderer {
public:
    QCoro::Task<QByteArray> renderToBytes(const ExportDocument &, const ExportContext &) override { co_return QByteArray("%PDF"); }
    ExportFormat format() const override { return ExportFormat::pdf; }
};

// Asks whether the child would show if root itself were shown, so the answer doesn't depend on the
// window system having mapped the window. A name that matches no child also answers false, so a
// false result alone does not tell "hidden" from "not there".
bool visibleChild(QWidget *root, const QString &name) {
    QWidget *w = root->findChild<QWidget *>(name);
    return w && w->isVisibleTo(root);
}

// Answers a marker text instead of an empty string for a missing or hidden label, so a failed
// comparison shows which of the two happened: wrong text or no visible label.
QString labelOf(QWidget *root, const char *name) {
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    return label && label->isVisibleTo(root) ? label->text() : QStringLiteral("<hidden>");
}

// Runs the event loop a fixed three times, so that work queued by one pass (layouts, posted
// updates) is handled by a later one. It waits for no condition; anything that takes real time,
// such as an export, needs test::waitUntil instead.
void settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// The time is passed in rather than read from the clock, which makes the stamped names exact: 1
// May 2024, 13:45:12 becomes "2024-05-01_13-45-12".
TEST(ExportPanelState, SuggestedNamesFollowNotesTitleAndArchive) {
    const QDateTime now(QDate(2024, 5, 1), QTime(13, 45, 12));
    struct Case {
        ExportPanelInputs in;
        ExportFormat format;
        bool zip;
        QString name;
        bool folder;
    };
    // One titled note is named by its title: ':', '/' and '?' each turn into '_', and runs of
    // blanks or tabs shrink to one space with the ends trimmed. One untitled note gives "note_"
    // plus the stamp; several give vault name, count and stamp, the vault name being cleaned the
    // same way ("A/B" to "A_B"). ZIP replaces the extension, and turns the Markdown folder
    // question into a file question.
    const QList<Case> cases = {
        {inputs(1, QStringLiteral("Plan: Q3/Q4?")), ExportFormat::pdf, false, "Plan_ Q3_Q4_.pdf", false},
        {inputs(1, QStringLiteral("  Two   words\there ")), ExportFormat::latex, false, "Two words here.tex", false},
        {inputs(1), ExportFormat::doc, false, "note_2024-05-01_13-45-12.docx", false},
        {inputs(3), ExportFormat::html, false, "Work_3notes_2024-05-01_13-45-12.html", false},
        {inputs(3), ExportFormat::html, true, "Work_3notes_2024-05-01_13-45-12.zip", false},
        {inputs(2, std::nullopt, "A/B"), ExportFormat::notesPackage, false, "A_B_2notes_2024-05-01_13-45-12.qxn", false},
        {inputs(1, QStringLiteral("M")), ExportFormat::markdownFolder, false, "M.md", true},
        {inputs(1, QStringLiteral("M")), ExportFormat::markdownFolder, true, "M.zip", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ExportPanelState state(c.in);
        state.setFormat(c.format);
        state.setCompressAsZip(c.zip);
        EXPECT_EQ(state.suggestedFileName(now), c.name);
        EXPECT_EQ(state.asksForFolder(), c.folder);
    }
}

TEST(ExportPanelState, SettingsGiveListBreaksPaperAndMargins) {
    // The match is case-sensitive: "BlockLevelOnly" with a capital B is treated as unknown, and
    // both unknown and absent text fall back to headingOnly.
    for (const auto &[text, expected] : QList<std::pair<std::optional<QString>, ListBreakBehavior>>{
             {QStringLiteral("blockLevelOnly"), ListBreakBehavior::blockLevelOnly},
             {QStringLiteral("anyNonList"), ListBreakBehavior::anyNonList},
             {QStringLiteral("BlockLevelOnly"), ListBreakBehavior::headingOnly},
             {std::nullopt, ListBreakBehavior::headingOnly}})
        EXPECT_EQ(ExportPanelState::parseListBreakBehavior(text), expected);

    struct Case {
        PageMargins margins;
        std::optional<PrintMargin> preset;
    };
    // Matching allows a small difference: 12.72 on one side still counts as the 12.7 narrow
    // preset. Margins that fit no preset, whether uneven (20 and 15) or even (30), answer nullopt
    // rather than the nearest one.
    const QList<Case> presets = {
        {PageMargins::uniform(25.4), PrintMargin::standard}, {PageMargins{12.7, 12.72, 12.7, 12.7}, PrintMargin::narrow},
        {PageMargins::uniform(0), PrintMargin::none},       {PageMargins{20, 15, 20, 15}, std::nullopt},
        {PageMargins::uniform(30), std::nullopt},
    };
    for (const Case &c : presets)
        EXPECT_EQ(MarginPresetChips::matchPreset(c.margins), c.preset) << c.margins.top;

    AppSettings settings;
    settings.listBreakBehavior = QStringLiteral("blockLevelOnly");
    // The settings hold an unknown paper name while the inputs hold a known one, which shows that
    // the inputs win. The same settings are used again below without a paper preset in the inputs.
    settings.pagePaperPreset = QStringLiteral("nonsense");
    settings.editorFirstLineIndent = true;
    ExportPanelInputs in = inputs(1);
    // Upper case here still has to give PaperSize::letter, unlike the list break text above, where
    // case matters.
    in.pagePaperPreset = QStringLiteral("LETTER");
    in.pageMarginTopMm = 20;
    in.pageMarginRightMm = 15;
    in.pageMarginBottomMm = 20;
    in.pageMarginLeftMm = 15;
    ExportPanelState state(in);
    state.applySettings(settings);
    EXPECT_EQ(state.options().pdf.paperSize, PaperSize::letter);
    EXPECT_EQ(state.options().pdf.listBreakBehavior, ListBreakBehavior::blockLevelOnly);
    // The preset stays at standard while customMargins carries the real values, because 20 and 15
    // mm fit no preset. Code reading these options must therefore look at customMargins first and
    // use the preset only when that is empty.
    EXPECT_EQ(state.options().pdf.margin, PrintMargin::standard);
    EXPECT_EQ(state.options().pdf.customMargins, (PageMargins{20, 15, 20, 15}));
    EXPECT_EQ(state.options().word.customMargins, (PageMargins{20, 15, 20, 15}));
    EXPECT_EQ(state.options().editorFirstLineIndent, std::optional<bool>(true));
    // The first margin choice drops the custom margins.
    state.setPdfMargins(PageMargins::uniform(38.1));
    // 38.1 mm on all sides is recognised as the wide preset, so the choice is stored as the preset
    // and the custom margins become empty.
    EXPECT_EQ(state.options().pdf.margin, PrintMargin::wide);
    EXPECT_FALSE(state.options().pdf.customMargins.has_value());
    // No paper preset given and an unknown one in the settings: A4.
    ExportPanelState other(inputs(1));
    other.applySettings(settings);
    EXPECT_EQ(other.options().pdf.paperSize, PaperSize::a4);
}

// Switching the colour mode must leave the paper colour from the inputs in the options, and must
// not invent an ink colour where the inputs gave none.
TEST(ExportPanelState, ColourModeTakesTheInputsAgain) {
    ExportPanelInputs in = inputs(1);
    // Cleared explicitly, so the case does not depend on what the struct starts with.
    in.inkColorHex.reset();
    ExportPanelState state(in);
    EXPECT_EQ(state.options().colorMode, ExportColorMode::asEditor);
    state.setColorMode(ExportColorMode::standard);
    EXPECT_EQ(state.options().colorMode, ExportColorMode::standard);
    EXPECT_EQ(state.options().paperColorHex, std::optional<QString>("#EFF3E8"));
    EXPECT_FALSE(state.options().inkColorHex.has_value());
}

// Runs the panel inside a real window with its outside contacts replaced: settings, flushing and
// the save dialog. The hooks are static on ExportPanelView and two of them capture this fixture,
// so TearDown must clear them before the fixture goes away. A test sets answer before clicking
// Export, then reads requests and flushes to see what the panel asked for.
class ExportPanelViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The activity tracker is a single shared instance, so it is reset to keep one test's
        // state from reaching the next.
        AutoLockActivity::instance().resetForTesting();
        ExportPanelView::setSettingsLoaderForTesting([]() -> QCoro::Task<AppSettings> { co_return AppSettings{}; });
        ExportPanelView::setFlushForTesting([this]() -> QCoro::Task<void> {
            ++flushes;
            co_return;
        });
        // Records the request before answering, so even a cancelled dialog leaves a trace to
        // check. The answer is read at the time of the call: nullopt means the user cancelled, a
        // path means that place was chosen.
        ExportPanelView::setLocationPickerForTesting([this](QWidget *, ExportLocationRequest r) -> QCoro::Task<std::optional<QString>> {
            requests << r;
            co_return answer;
        });
        // The window has to be shown, because isVisible() on a child is false as long as its
        // window is hidden.
        window.resize(1000, 800);
        window.show();
    }
    void TearDown() override {
        // ExportService is shared by the whole process. A PDF renderer left registered would make
        // PDF available in later tests that count on Markdown being the chosen format.
        ExportService::instance().unregisterRenderer(ExportFormat::pdf);
        ExportPanelView::setSettingsLoaderForTesting({});
        ExportPanelView::setFlushForTesting({});
        ExportPanelView::setLocationPickerForTesting({});
    }
    QWidget window;
    QList<ExportLocationRequest> requests;
    std::optional<QString> answer;
    int flushes = 0;
};

TEST_F(ExportPanelViewTest, OnlyRegisteredFormatsShowAndSectionsFollowTheChip) {
    {
        // This view lives in its own scope and is destroyed before the PDF renderer is registered;
        // the second view is then built with PDF on offer.
        ExportPanelView view(inputs(1), &window);
        view.resize(500, 600);
        view.show();
        settle();
        // Without a PDF renderer Markdown (chosen) and the notes package are offered.
        EXPECT_EQ(view.state().format(), ExportFormat::markdownFolder);
        EXPECT_FALSE(visibleChild(&view, "exportChipPdf"));
        EXPECT_TRUE(visibleChild(&view, "exportChipMarkdown"));
        EXPECT_TRUE(visibleChild(&view, "exportChipPackage"));
        for (const char *hidden : {"exportChipHtml", "exportChipWord", "exportChipLatex"})
            EXPECT_FALSE(visibleChild(&view, hidden)) << hidden;
        EXPECT_TRUE(visibleChild(&view, "exportIncludeHandwriting"));
        EXPECT_FALSE(visibleChild(&view, "exportColorMode"));
    }
    ExportService::instance().registerRenderer(ExportFormat::pdf, std::make_shared<StubPdf>());
    ExportPanelView view(inputs(1), &window);
    view.resize(500, 600);
    view.show();
    settle();
    // With a PDF renderer present the panel starts on PDF instead of Markdown, and the handwriting
    // choice gives way to the colour mode section.
    EXPECT_EQ(view.state().format(), ExportFormat::pdf);
    EXPECT_TRUE(visibleChild(&view, "exportChipPdf"));
    EXPECT_TRUE(visibleChild(&view, "exportColorMode"));
    EXPECT_FALSE(visibleChild(&view, "exportRenderMode_Image"));
    EXPECT_TRUE(visibleChild(&view, "exportRenderMode_Vector"));
    EXPECT_FALSE(visibleChild(&view, "exportIncludeHandwriting"));
    EXPECT_FALSE(visibleChild(&view, "exportPdf_pageBreakBetweenNotes")); // one note
    EXPECT_EQ(view.findChild<QLabel *>("exportRenderModeDescription")->text(), QStringLiteral("Vector text, searchable & copyable"));
    EXPECT_EQ(view.findChild<QLabel *>("exportPanelCount")->text(), QStringLiteral("1 note selected"));

    // "Show Header" off hides "Show on First Page" and keeps its value.
    QCheckBox *first = view.findChild<QCheckBox *>("exportPdf_showHeaderOnFirstPage");
    ASSERT_TRUE(first);
    // The box starts unticked, so this click gives it a value that differs from the default.
    // Finding it ticked after the header has been switched off and on again then proves that the
    // value was kept and not merely set anew.
    first->click();
    settle();
    view.findChild<QCheckBox *>("exportPdf_showHeader")->click();
    settle();
    EXPECT_FALSE(visibleChild(&view, "exportPdf_showHeaderOnFirstPage"));
    view.findChild<QCheckBox *>("exportPdf_showHeader")->click();
    settle();
    ASSERT_TRUE(visibleChild(&view, "exportPdf_showHeaderOnFirstPage"));
    // The box is looked up again rather than read through the earlier pointer, so the check holds
    // whether the panel reuses the row or builds a new one.
    EXPECT_TRUE(view.findChild<QCheckBox *>("exportPdf_showHeaderOnFirstPage")->isChecked());

    // Switching the format keeps the options of hidden sections.
    QTest::mouseClick(view.findChild<QToolButton *>("exportChipMarkdown"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(visibleChild(&view, "exportPdf_showHeader"));
    // Read from the state and not from a widget, as the PDF section is no longer visible at this
    // point.
    EXPECT_TRUE(view.state().options().pdf.showHeaderOnFirstPage);
    QComboBox *images = view.findChild<QComboBox *>("exportMarkdownImages");
    ASSERT_TRUE(images);
    images->setCurrentIndex(1);
    // QComboBox sends activated only for a user's choice, not for setCurrentIndex, so the signal
    // is sent by hand to imitate picking the second entry.
    emit images->activated(1);
    settle();
    EXPECT_EQ(view.state().options().markdown.imageStrategy, ImageStrategy::copy);
    EXPECT_EQ(view.findChild<QLabel *>("exportImageDescription")->text(),
              QStringLiteral("Image files copied to assets subfolder, referenced by relative paths"));
}

// The PDF margin row is the shared margin chips, with the editor's margins as the reference:
// a preset replaces them, the reset link brings them back as they are.
TEST_F(ExportPanelViewTest, MarginChipsChooseAPresetAndResetToTheEditorsMargins) {
    ExportService::instance().registerRenderer(ExportFormat::pdf, std::make_shared<StubPdf>());
    ExportPanelInputs in = inputs(1);
    in.pageMarginTopMm = 20;
    in.pageMarginRightMm = 15;
    in.pageMarginBottomMm = 20;
    in.pageMarginLeftMm = 15;
    ExportPanelView view(in, &window);
    view.resize(500, 900);
    view.show();
    // The editor's margins arrive with the settings, as the dialog loads them.
    test::wait(view.loadSettingsAndInitOptions());
    settle();
    // Searches for the chips on each use instead of keeping a pointer, so a panel that rebuilds
    // its rows after a click cannot leave the test holding a deleted widget.
    auto chips = [&] { return view.findChild<MarginPresetChips *>(QStringLiteral("exportPdfMargin")); };
    ASSERT_NE(chips(), nullptr);
    ASSERT_TRUE(chips()->offPresetLine()->isVisibleTo(&view));
    EXPECT_EQ(chips()->offPresetLine()->text(), QStringLiteral("Custom: 20.0/15.0/20.0/15.0 mm"));
    QTest::mouseClick(view.findChild<QPushButton *>(QStringLiteral("exportPdfMargin_wide")), Qt::LeftButton);
    settle();
    EXPECT_EQ(view.state().options().pdf.margin, PrintMargin::wide);
    EXPECT_FALSE(view.state().options().pdf.customMargins.has_value());
    // The hint appears only while the chosen margins differ from the editor's; after the reset
    // below, the two agree and it is hidden again.
    ASSERT_TRUE(chips()->diffHint()->isVisibleTo(&view));
    EXPECT_EQ(chips()->diffText()->text(), QStringLiteral("Editor uses 20.0/15.0/20.0/15.0 mm"));
    // Reset must bring back the four uneven values themselves, not the standard preset, which is
    // why customMargins is compared and not only the preset.
    QTest::mouseClick(view.findChild<QPushButton *>(QStringLiteral("exportPdfMargin_reset")), Qt::LeftButton);
    settle();
    EXPECT_EQ(view.state().options().pdf.customMargins, (PageMargins{20, 15, 20, 15}));
    EXPECT_FALSE(chips()->diffHint()->isVisibleTo(&view));
}

// The counterpart of the one-note case: the page break option appears only once there are notes to
// put a break between.
TEST_F(ExportPanelViewTest, TwoNotesOfferPageBreaksAndLabelsShareAWidth) {
    ExportService::instance().registerRenderer(ExportFormat::pdf, std::make_shared<StubPdf>());
    ExportPanelView view(inputs(2), &window);
    view.resize(500, 600);
    view.show();
    settle();
    EXPECT_TRUE(visibleChild(&view, "exportPdf_pageBreakBetweenNotes"));
    EXPECT_EQ(view.findChild<QLabel *>("exportPanelCount")->text(), QStringLiteral("2 notes selected"));
    // A lower bound only, because the measured width depends on the font in use.
    EXPECT_GE(ExportPanelView::labelWidth(&view), 120);
}

TEST_F(ExportPanelViewTest, CancelledSaveDialogLeavesThePanelAsItWas) {
    ExportPanelView view(inputs(1, QStringLiteral("Plan")), &window);
    view.show();
    settle();
    // No PDF renderer is registered here, so the format is Markdown, which would ask for a folder.
    // Ticking ZIP makes the panel ask for a file named "Plan.zip" instead.
    view.findChild<QCheckBox *>("exportCompressAsZip")->click();
    settle();
    answer.reset();
    QTest::mouseClick(view.findChild<QPushButton *>("exportPanelExport"), Qt::LeftButton);
    // Both conditions are needed: busy() is also false before the export has begun, so the
    // recorded request proves that the dialog was reached, and busy() that the panel came back
    // from it.
    ASSERT_TRUE(test::waitUntil([&] { return requests.size() == 1 && !view.state().busy(); }));
    EXPECT_FALSE(requests.first().folder);
    EXPECT_EQ(requests.first().suggestedName, QStringLiteral("Plan.zip"));
    EXPECT_EQ(requests.first().extension, QStringLiteral("zip"));
    EXPECT_EQ(requests.first().title, QStringLiteral("Save Export As"));
    EXPECT_TRUE(view.findChild<QPushButton *>("exportPanelExport")->isEnabled());
    EXPECT_TRUE(view.state().options().compressAsZip);
    // Pending edits are flushed only after a place has been chosen, so a cancelled dialog causes
    // no flush; the completed run in the next test counts exactly one.
    EXPECT_EQ(flushes, 0);
}

// Lists files only, by their path relative to dir. The result is sorted because QDirIterator
// promises no order. A folder that does not exist gives an empty list.
QStringList panelFilesUnder(const QString &dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

TEST_F(ExportPanelViewTest, ExportRunsThroughTheProgressDialogAndAnswersItsResult) {
    QTemporaryDir tmp;
    // The folder "md" is not created here, so whatever is found in it later was put there by the
    // export.
    answer = tmp.filePath("md");
    // A QCoro task starts running at the call, so the dialog opens without being awaited. It
    // finishes only after Done is pressed; the test therefore works the widgets first and waits
    // for the task last.
    QCoro::Task<std::optional<ExportResult>> task = ExportPanelDialog::show(&window, inputs(2));
    QPushButton *exportButton = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        exportButton = window.findChild<QPushButton *>("exportPanelExport");
        return exportButton && exportButton->isVisible();
    }));
    QTest::mouseClick(exportButton, Qt::LeftButton);
    QPushButton *done = nullptr;
    // The Done button alone is not enough: the view must also have stopped saving and hold the
    // completed state, otherwise the click could come before the files are written.
    ASSERT_TRUE(test::waitUntil([&] {
        done = window.findChild<QPushButton *>("exportDone");
        auto *progress = window.findChild<ExportProgressView *>();
        return done && done->isVisible() && progress && !progress->saving() &&
               std::holds_alternative<ExportProgressCompleted>(progress->progress());
    }));
    ASSERT_EQ(requests.size(), 1);
    // Two notes as Markdown without ZIP become one file per note, so the panel asks for a folder.
    EXPECT_TRUE(requests.first().folder);
    EXPECT_EQ(flushes, 1);
    QTest::mouseClick(done, Qt::LeftButton);
    const std::optional<ExportResult> result = test::wait(task);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->successCount(), 2);
    EXPECT_EQ(panelFilesUnder(tmp.filePath("md")), (QStringList{"Title n0.md", "Title n1.md"}));
    // The result may arrive before the widgets are gone, so the removal of the panel is waited for
    // separately.
    EXPECT_TRUE(test::waitUntil([&] { return window.findChild<ExportPanelView *>() == nullptr; }));
}


// A stored note document of these blocks, in this order.
SharedJson storedNote(const std::vector<std::pair<std::string, Json>> &blocks) {
    Json root = Json::array();
    Json map = Json::object();
    for (const auto &[id, block] : blocks) {
        root.push_back(id);
        map[id] = block;
    }
    return SharedJson(Json{{"doc", {{"root", root}, {"blocks", map}}}, {"meta", Json::object()}});
}

// Answers what the program wrote to standard output; its exit code and error output are not looked
// at. A program that cannot be started also makes waitForFinished return false, so a tool that is
// not installed shows up as "<timed out>" too.
QString runTool(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return QStringLiteral("<timed out>");
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Clicks through the panel to a finished run and answers the progress view, still open.
ExportProgressView *exportThroughPanel(QWidget &window) {
    QPushButton *exportButton = nullptr;
    EXPECT_TRUE(test::waitUntil([&] {
        exportButton = window.findChild<QPushButton *>("exportPanelExport");
        return exportButton && exportButton->isVisible();
    }));
    if (!exportButton)
        return nullptr;
    QTest::mouseClick(exportButton, Qt::LeftButton);
    ExportProgressView *progress = nullptr;
    // Real rendering of many notes can take long, hence the two minutes instead of the default
    // wait.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            progress = window.findChild<ExportProgressView *>();
            QPushButton *done = window.findChild<QPushButton *>("exportDone");
            return done && done->isVisible() && progress && !progress->saving() &&
                   std::holds_alternative<ExportProgressCompleted>(progress->progress());
        },
        std::chrono::seconds(120)));
    return progress;
}

// Returns only once the panel is gone from the window. Without that wait, a test that opens a
// second dialog in the same window could find the old panel by name and click on it.
void pressDone(QWidget &window) {
    if (QPushButton *done = window.findChild<QPushButton *>("exportDone"))
        QTest::mouseClick(done, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return window.findChild<ExportPanelView *>() == nullptr; }));
}

// A note holding a file block, a link to another attached file and a picture, exported as
// Markdown with copied files into a folder and into a ZIP: every link of the Markdown (as
// cmark-gfm reads it) leads to a file of the export holding that attachment's bytes.
TEST_F(ExportPanelViewTest, MarkdownWithCopiedFilesLinksEveryAttachmentToItsCopy) {
    // Each attachment has different bytes, so content alone tells which one a copied file came
    // from. The space in "Report Q3.pdf" makes the export deal with percent-encoding in links.
    const QHash<QString, QByteArray> attachments{
        {"Report Q3.pdf", QByteArray("%PDF-1.4\n% a report\n")},
        {"notes.txt", QByteArray("plain notes\n")},
        {"photo.png", QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")},
    };
    const SharedJson note = storedNote({
        {"a1", {{"type", "asset"}, {"content", {{"text", "Report Q3.pdf"}}},
                {"attrs", {{"resource_id", "att://Report%20Q3.pdf"}, {"mime", "application/pdf"}}}}},
        {"p1", {{"type", "paragraph"},
                {"content", {{"text", "see notes"},
                             {"spans", Json::array({{{"kind", "link"}, {"start", 4}, {"end", 8}, {"data", {{"url", "att://notes.txt"}}}}})}}},
                {"attrs", Json::object()}}},
        {"i1", {{"type", "image"}, {"content", {{"resource_id", "photo.png"}, {"alt", "photo"}}}, {"attrs", Json::object()}}},
    });
    struct Case {
        const char *name;
        bool zip;
    };
    for (const Case &c : {Case{"folder", false}, Case{"zip", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString target = c.zip ? tmp.filePath("notes.zip") : tmp.filePath("md");
        answer = target;
        ExportPanelInputs in = inputs(1);
        in.loadDraftJson = [note](QString) -> QCoro::Task<std::optional<SharedJson>> { co_return note; };
        // Both maps are captured by value, so the coroutines do not depend on this loop's locals.
        // An id that is not among the attachments answers nullopt, so a wrongly decoded name would
        // show up as a missing copy.
        in.resolveResource = [attachments](QString, QString id) -> QCoro::Task<std::optional<QByteArray>> {
            if (!attachments.contains(id))
                co_return std::nullopt;
            co_return attachments.value(id);
        };
        QCoro::Task<std::optional<ExportResult>> task = ExportPanelDialog::show(&window, in);
        ExportPanelView *panel = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (panel = window.findChild<ExportPanelView *>()) && panel->isVisible(); }));
        QTest::mouseClick(panel->findChild<QToolButton *>("exportChipMarkdown"), Qt::LeftButton);
        QComboBox *images = panel->findChild<QComboBox *>("exportMarkdownImages");
        ASSERT_TRUE(images);
        // Moves the choice with the keyboard, as a user would, so the combo box sends activated
        // itself. One step down goes from the first entry to the second, copy.
        images->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(images, Qt::Key_Down);
        ASSERT_EQ(panel->state().options().markdown.imageStrategy, ImageStrategy::copy);
        if (c.zip)
            panel->findChild<QCheckBox *>("exportCompressAsZip")->click();
        ExportProgressView *progress = exportThroughPanel(window);
        ASSERT_TRUE(progress);
        EXPECT_EQ(progress->statusTitle(), QStringLiteral("Export Completed"));
        pressDone(window);
        ASSERT_TRUE(test::wait(task).has_value());

        // The export's files by their relative names.
        QHash<QString, QByteArray> files;
        if (c.zip) {
            // The -Z1 option prints bare entry names, one to a line, which is why splitting at
            // line ends is enough.
            for (const QString &entry : runTool("unzip", {"-Z1", target}).split('\n', Qt::SkipEmptyParts)) {
                QProcess unzip;
                // The -p option writes just the entry's bytes to standard output. The arguments
                // are passed as a list, so an entry name with a space stays one argument.
                unzip.start("unzip", {"-p", target, entry});
                ASSERT_TRUE(unzip.waitForFinished(30000));
                files.insert(entry, unzip.readAllStandardOutput());
            }
        } else {
            QDirIterator it(target, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                // Keyed by the path relative to the export folder, the same form as the ZIP entry
                // names, so the link check below works alike for both cases.
                files.insert(QDir(target).relativeFilePath(f.fileName()), f.readAll());
            }
        }
        ASSERT_TRUE(files.contains("Title n0.md")) << QStringList(files.keys()).join(',').toStdString();
        const QString markdownFile = tmp.filePath("read.md");
        {
            // The inner scope closes the file, and so writes out its buffer, before cmark-gfm
            // opens it.
            QFile f(markdownFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(files.value("Title n0.md"));
        }
        const QString xml = runTool("cmark-gfm", {"-t", "xml", markdownFile});
        QStringList reached;
        // Group 1 is the kind of element and group 2 its destination, so links and pictures are
        // gathered in a single pass.
        const QRegularExpression destination(QStringLiteral("<(link|image) destination=\"([^\"]*)\""));
        for (auto m = destination.globalMatch(xml); m.hasNext();) {
            const auto match = m.next();
            // Undoes percent-encoding to get a file name: "Report%20Q3.pdf" becomes "Report
            // Q3.pdf". This target hides the outer one, which is the place of the export.
            const QString target = QUrl::fromPercentEncoding(match.captured(2).toUtf8());
            ASSERT_TRUE(files.contains(target)) << target.toStdString() << "\n" << files.value("Title n0.md").toStdString();
            // Compares bytes, not names, so a copy may be stored under another name or in a
            // subfolder as long as the link reaches it.
            for (auto it = attachments.cbegin(); it != attachments.cend(); ++it)
                if (it.value() == files.value(target))
                    reached << it.key();
        }
        reached.sort();
        // The comparison is exact: each attachment must be reached by one link, so a missing link
        // fails and so does a doubled one. Capital letters sort first, which puts the report ahead
        // of the others.
        EXPECT_EQ(reached, (QStringList{"Report Q3.pdf", "notes.txt", "photo.png"})) << files.value("Title n0.md").toStdString();
    }
}

// Many notes into one PDF: the result names every note, and the file holds them all.
TEST_F(ExportPanelViewTest, ManyNotesInOnePdfAreCountedOneByOne) {
    // Installs the real renderer, since the text of the finished PDF is read back below; TearDown
    // removes it again.
    installSemanticPdfRenderer(ExportService::instance());
    QTemporaryDir tmp;
    const QString target = tmp.filePath("notes.pdf");
    answer = target;
    ExportPanelInputs in = inputs(56);
    // Gives each note its own paragraph, "Body of n0" to "Body of n55", so that a note can be
    // recognised in the combined file.
    in.loadDraftJson = [](QString id) -> QCoro::Task<std::optional<SharedJson>> {
        co_return storedNote({{"p", {{"type", "paragraph"}, {"content", {{"text", ("Body of " + id).toStdString()}}}, {"attrs", Json::object()}}}});
    };
    QCoro::Task<std::optional<ExportResult>> task = ExportPanelDialog::show(&window, in);
    ExportPanelView *panel = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (panel = window.findChild<ExportPanelView *>()) && panel->isVisible(); }));
    QTest::mouseClick(panel->findChild<QToolButton *>("exportChipPdf"), Qt::LeftButton);
    ASSERT_EQ(panel->state().format(), ExportFormat::pdf);
    ExportProgressView *progress = exportThroughPanel(window);
    ASSERT_TRUE(progress);
    // The count is of notes and not of files written: one PDF, but 56 successes.
    EXPECT_EQ(labelOf(progress, "exportResultSuccessText"), QStringLiteral("56 notes exported successfully"));
    pressDone(window);
    const std::optional<ExportResult> result = test::wait(task);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->successCount(), 56);
    // The "-" makes pdftotext print the text to standard output, where runTool picks it up.
    const QString text = runTool("pdftotext", {target, "-"});
    // First, middle and last note. None of these texts is the beginning of another note's text, as
    // "Body of n5" would be of "Body of n55", so each match proves its own note is present.
    for (const char *body : {"Body of n0", "Body of n27", "Body of n55"})
        EXPECT_TRUE(text.contains(QLatin1String(body))) << body;
}

} // namespace
} // namespace zd
