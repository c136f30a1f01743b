// Saving a free section as a JSON Canvas file from the real editor: the test answers Qt's save
// dialog and reads the written file back; a cancelled dialog says nothing; a write that fails
// keeps the file that was there and tells why; the caret outside a free section saves nothing.
#include "section_editor_fixture.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_canvas_export.h"
#include "utils/atomic_file.h"
#include "views/editor/editor_overlays.h"
#include "views/editor/section_canvas_export.h"

#include "folivane/editor/composer.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace zd {
namespace section_canvas_export_test {

using namespace folivane;

class CanvasExportTest : public test::SectionEditorFixture {
protected:
    QTemporaryDir folder;

    // The fault hook outlives a single test, so it is cleared here. A dialog left open by a failed
    // test is closed too, or the next test could find it and answer the wrong one.
    void TearDown() override {
        setAtomicWriteFaultHookForTesting({});
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w)) d->reject();
    }
    // Offset 0 is valid in an empty text as well. The export works on the section that holds the
    // caret, so this picks what gets saved.
    void caretIn(const QString &id) {
        editor->state().composer()->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition(id, TextNodePosition(0))));
        QApplication::processEvents();
    }
    // The save dialog once it shows; null when none shows within the wait.
    QFileDialog *saveDialog(std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
        // Polls the top-level widgets, since the dialog is not returned by the export call.
        // Callers that expect no dialog pass a short wait, as a null result always costs the full
        // time.
        QFileDialog *found = nullptr;
        test::waitUntil(
            [&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) found = d;
                return found != nullptr;
            },
            wait);
        return found;
    }
    // Opens the path's folder in the dialog, types the file name and presses Enter, confirming
    // the replacement of a file.
    void answer(QFileDialog *dialog, const QString &path) {
        // The line edit is found by the object name it has in Qt's own widget dialog; a native
        // dialog would have no such child.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name) << "Qt's own dialog, not the desktop's";
        // Setting the folder first means that just the file name has to be typed.
        dialog->setDirectory(QFileInfo(path).path());
        // A suggested name would otherwise stay in front of the typed characters.
        name->clear();
        QTest::keyClicks(name, QFileInfo(path).fileName());
        // The question whether to replace a file is asked in a nested event loop, while Enter
        // is still being handled: a timer answers it.
        QTimer confirm;
        // The lambda captures nothing and looks the box up on each tick, because the box does not
        // exist yet when the timer starts. If no question is asked, the ticks do nothing.
        QObject::connect(&confirm, &QTimer::timeout, [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                    box->button(QMessageBox::Yes)->click();
        });
        // It must run before the key press, which does not return while the question is open. The
        // timer is local, so it stops when this helper returns.
        confirm.start(20);
        QTest::keyClick(name, Qt::Key_Return);
        EXPECT_TRUE(test::waitUntil([&] { return !dialog->isVisible(); })) << "the dialog took the answer";
    }
    // Returns an empty string when no toast layer is shown, which the cancel test uses as its sign
    // that nothing was said.
    QString toastMessage() {
        auto *toast = qobject_cast<EditorToastLayer *>(editor->state().overlays().toastEntry());
        return toast ? toast->message() : QString();
    }
    // A file that cannot be opened reads as empty, so a missing file fails a comparison instead of
    // stopping the test.
    static QByteArray contentOf(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// A free section with one case per card: a and b are ordinary, c holds just a zero-width space and
// counts as blank, and d has a record without a box and with a colour that is no string. The
// connector e2 ends at the blank card; p0 and p9 lie outside the section.
NodeList board() {
    return {test::sectionBlock("p0", QStringLiteral("Before the board")),
            test::sectionHeader(R"({"layout": "free", "children": ["a", "b", "c", "d"], "edges": [
                {"id": "e1", "from": "a", "to": "b", "label": "then"}, {"id": "e2", "from": "a", "to": "c"}]})"),
            test::sectionBlock("a", QStringLiteral("First card"), R"({"x": 0, "y": 0, "w": 320, "color": "#3366ff"})"),
            test::sectionBlock("b", QStringLiteral("Second card"), R"({"x": 400, "y": 16, "w": 240, "frame": "dashed"})"),
            test::sectionBlock("c", QStringLiteral("\u200b"), R"({"x": 0, "y": 300, "w": 320})"),
            test::sectionBlock("d", QStringLiteral("Unplaced card"), R"({"color": 5})"),
            test::sectionBlock("p9", QStringLiteral("After the board"))};
}

TEST_F(CanvasExportTest, TheAnsweredDialogGetsOneTextNodePerCardAndOneEdge) {
    ASSERT_TRUE(folder.isValid());
    open(board());
    caretIn("a");
    controller.sections().exportCurrentSectionJsonCanvas();
    QFileDialog *dialog = saveDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export JSON Canvas"));
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("canvas"));
    // The name is typed without an extension, so the .canvas on the written file has to come from
    // the dialog's default suffix.
    const QString path = folder.filePath(QStringLiteral("board"));
    answer(dialog, path);
    const QString written = path + QStringLiteral(".canvas");
    // The file may appear after the dialog has closed, so its existence is waited for before it is
    // read.
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(written); })) << "the extension is added";
    const Json canvas = Json::parse(contentOf(written).toStdString());
    // Four members give three nodes, because the blank c is skipped. Asserted, since the nodes are
    // read by index below.
    ASSERT_EQ(canvas["nodes"].size(), 3u) << canvas.dump(2);
    QStringList texts;
    for (const Json &n : canvas["nodes"]) {
        EXPECT_EQ(n["type"], "text");
        texts.push_back(QString::fromStdString(n["text"].get<std::string>()));
    }
    EXPECT_EQ(texts, (QStringList{"First card", "Second card", "Unplaced card"})) << "the blank card is left out";
    EXPECT_EQ(canvas["edges"], Json::parse(R"([{"id": "e1", "fromNode": "a", "toNode": "b", "label": "then"}])"))
        << "the connector to the blank card goes with it";
    // Nodes come in the order of the children list, so index 2 is d once c is left out.
    const Json &a = canvas["nodes"][0], &b = canvas["nodes"][1], &d = canvas["nodes"][2];
    EXPECT_EQ(a["color"], "#3366ff");
    EXPECT_EQ(b["daveruz:borderStyle"], "dashed");
    EXPECT_EQ(b["x"], 400);
    EXPECT_EQ(b["width"], 240);
    EXPECT_GT(a["height"].get<int>(), 0);
    EXPECT_NE(a["height"], 40) << "a laid-out card has its own height";
    EXPECT_EQ(d["x"], 0) << "a card without a box goes below the others";
    // The card d has no stored place, so it must start at or below the bottom edge of b, which is
    // b's y plus its laid-out height.
    EXPECT_GE(d["y"].get<int>(), b["y"].get<int>() + b["height"].get<int>());
    EXPECT_TRUE(test::waitUntil([&] { return toastMessage() == QStringLiteral("Saved to: ") + written; })) << toastMessage().toStdString();
    // Checks the raw text, because parsing would hide both the indentation and the order of the
    // keys.
    EXPECT_TRUE(contentOf(written).startsWith("{\n  \"nodes\": [")) << "indented by two";
}

TEST_F(CanvasExportTest, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("kept.canvas"));
    {
        // The inner scope closes the file, so the old content is on disk before the export tries
        // to replace it.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old canvas");
    }
    open(board());
    caretIn("b");
    // The disk fills up while the new content is written.
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &) { return step != AtomicWriteStep::TempWritten; });
    controller.sections().exportCurrentSectionJsonCanvas();
    QFileDialog *dialog = saveDialog();
    ASSERT_TRUE(dialog);
    // The path already exists here, so the dialog asks whether to replace it and the timer in
    // answer has to press Yes.
    answer(dialog, path);
    EXPECT_TRUE(test::waitUntil([&] { return toastMessage().startsWith(QStringLiteral("Export failed: ")); }))
        << toastMessage().toStdString();
    // The wait above matches the prefix alone; a longer message proves that a reason was added.
    EXPECT_GT(toastMessage().size(), QStringLiteral("Export failed: ").size()) << "the error's text follows";
    // The failing step concerns the temporary file, so the target must still hold its old bytes.
    EXPECT_EQ(contentOf(path), "old canvas");
}

TEST_F(CanvasExportTest, ACancelledDialogSaysNothingAndTheCaretOutsideAFreeSectionSavesNothing) {
    open(board());
    caretIn("a");
    controller.sections().exportCurrentSectionJsonCanvas();
    QFileDialog *dialog = saveDialog();
    ASSERT_TRUE(dialog);
    dialog->reject();
    // Gives a wrongly shown toast time to appear; checking at once could pass too early.
    QTest::qWait(100);
    EXPECT_EQ(toastMessage(), QString());
    ASSERT_TRUE(editor->state().sectionViewCommands);
    for (const char *outside : {"p0", "p9"}) {
        SCOPED_TRACE(outside);
        caretIn(QString::fromLatin1(outside));
        // Calls the command directly to read its result: false means that the caret is in no
        // section that can be exported.
        EXPECT_FALSE(editor->state().sectionViewCommands->exportCurrentSectionJsonCanvas());
        EXPECT_FALSE(saveDialog(std::chrono::milliseconds(300))) << "no dialog is shown";
    }
}

// The caret is inside a section this time, so the refusal comes from its columns layout and not
// from the caret's place.
TEST_F(CanvasExportTest, AColumnSectionIsNotExported) {
    open({test::sectionHeader(R"({"layout": "columns", "children": ["a", "b"]})"),
          test::sectionBlock("a", QStringLiteral("Left"), R"({"column": 0})"),
          test::sectionBlock("b", QStringLiteral("Right"), R"({"column": 1})"), test::sectionBlock("p9", QStringLiteral("After"))});
    caretIn("a");
    EXPECT_FALSE(editor->state().sectionViewCommands->exportCurrentSectionJsonCanvas());
    EXPECT_FALSE(saveDialog(std::chrono::milliseconds(300)));
}

} // namespace section_canvas_export_test
} // namespace zd

namespace zd {
namespace section_canvas_export_test {

TEST_F(CanvasExportTest, CardTextsAreTheMarkdownOfTheirBlocksWithImagesAndAttachmentsNamed) {
    // Wraps a record as block metadata under the key qxSpatial, for node types that the shared
    // block helper does not make.
    auto spatial = [](const char *json) { return QVariantMap{{"qxSpatial", jsonVariant(Json::parse(json))}}; };
    QVariantMap asset = spatial(R"({"x": 0, "y": 400, "w": 320})");
    asset.insert("blockType", "asset_block");
    asset.insert("qxBlockType", "asset");
    asset.insert("resource_id", "files/2026/report%20Q1.pdf");
    // Copies the attachment's metadata and then overwrites the box and the resource id. A number
    // in place of the path leaves no file name to show, which leads to the fallback text
    // Attachment.
    QVariantMap bare = asset;
    bare.insert("qxSpatial", jsonVariant(Json::parse(R"({"x": 400, "y": 400, "w": 320})")));
    bare.insert("resource_id", 7);
    // Seven members but five nodes: l follows t and is written into t's node, and e is blank.
    open({test::sectionHeader(R"({"layout": "free", "children": ["t", "l", "img", "img2", "as", "as2", "e"],
                                  "edges": [{"id": "e1", "from": "l", "to": "img"}, {"id": "e2", "from": "t", "to": "e"}]})"),
          test::sectionBlock("t", QStringLiteral("Plain words"), R"({"x": 0, "y": 0, "w": 320})"),
          std::make_shared<ListItemNode>("l", ListItemType::unordered, AttributedText(QStringLiteral("a point")),
                                         spatial(R"({"follow": true})")),
          std::make_shared<ImageNode>("img", QStringLiteral("att://r1.png"), QStringLiteral("  A sunset  "),
                                      spatial(R"({"x": 400, "y": 0, "w": 240})")),
          std::make_shared<ImageNode>("img2", QStringLiteral("att://r2.png"), QStringLiteral(" "),
                                      spatial(R"({"x": 400, "y": 200, "w": 240})")),
          std::make_shared<ParagraphNode>("as", AttributedText(QStringLiteral("\u200b")), asset),
          std::make_shared<ParagraphNode>("as2", AttributedText(QString()), bare),
          test::sectionBlock("e", QString(), R"({"x": 0, "y": 600, "w": 320})"),
          test::sectionBlock("p9", QStringLiteral("After"))});
    // Builds the canvas straight from the editor, without dialog or file, since just the content
    // matters here.
    const auto canvas = sectionCanvasBuildOf(*editor).buildSectionJsonCanvas("s");
    ASSERT_TRUE(canvas);
    // Keyed by node id, so the checks do not depend on the order of the nodes.
    QHash<QString, QString> texts;
    for (const Json &n : (*canvas)["nodes"])
        texts.insert(QString::fromStdString(n["id"].get<std::string>()), QString::fromStdString(n["text"].get<std::string>()));
    EXPECT_EQ(texts.keys().size(), 5) << canvas->dump(2);
    EXPECT_TRUE(texts.value("t").startsWith("Plain words")) << texts.value("t").toStdString();
    // Start and end are checked separately, which leaves open what separates the two blocks'
    // Markdown.
    EXPECT_TRUE(texts.value("t").endsWith("- a point")) << "the follower's Markdown is in its head's node";
    // The image's alt text is trimmed. The alt text of img2 is a single space, so nothing is left
    // of it and the word Image stands in.
    EXPECT_EQ(texts.value("img"), "A sunset");
    EXPECT_EQ(texts.value("img2"), "Image");
    // From files/2026/report%20Q1.pdf the part after the last slash is kept, and then %20 is
    // decoded to a space.
    EXPECT_EQ(texts.value("as"), "report Q1.pdf") << "the last part of the path, decoded";
    EXPECT_EQ(texts.value("as2"), "Attachment");
    EXPECT_FALSE(texts.contains("e")) << "a blank card is not written";
    // The stored e1 starts at l, which has no node of its own, so its start becomes t. The stored
    // e2 ends at the blank e and is dropped.
    EXPECT_EQ((*canvas)["edges"], Json::parse(R"([{"id": "e1", "fromNode": "t", "toNode": "img"}])"))
        << "a connector from a follower starts at its card; the one to the blank card is gone";
    EXPECT_FALSE(sectionCanvasBuildOf(*editor).buildSectionJsonCanvas("t")) << "a member is no section";
}

} // namespace section_canvas_export_test
} // namespace zd

namespace zd {
namespace section_canvas_export_test {

TEST_F(CanvasExportTest, DamagedBoxesAreWrittenWhereTheBoardShowsThemAndKept) {
    // One absurd value per card: x in the first, width in the second, y in the third. The values
    // are far beyond the range of a 32-bit integer or of any usable board.
    const char *damaged[] = {R"({"x": 1e300, "y": 0, "w": 320})", R"({"x": 0, "y": 0, "w": 1e9})", R"({"x": 0, "y": 1e12, "w": 320})"};
    open({test::sectionHeader(R"({"layout": "free", "children": ["a", "b", "c"]})"), test::sectionBlock("a", QStringLiteral("Far right"), damaged[0]),
          test::sectionBlock("b", QStringLiteral("Very wide"), damaged[1]), test::sectionBlock("c", QStringLiteral("Far down"), damaged[2]),
          test::sectionBlock("p9", QStringLiteral("After"))});
    std::optional<Json> canvas;
    // The result is declared outside so that the build can run inside the macro; huge numbers must
    // neither throw nor make the build give up.
    ASSERT_NO_THROW(canvas = sectionCanvasBuildOf(*editor).buildSectionJsonCanvas("s"));
    ASSERT_TRUE(canvas);
    ASSERT_EQ((*canvas)["nodes"].size(), 3u);
    // Each node is held to all three limits, so a bad value in one card may not push another card
    // out of range either.
    for (const Json &n : (*canvas)["nodes"]) {
        SCOPED_TRACE(n.dump());
        EXPECT_LE(n["x"].get<double>(), 4000);
        EXPECT_LE(n["width"].get<double>(), 4000);
        EXPECT_LE(n["y"].get<double>(), 4000) << "a card far below comes under the others";
    }
    // The ids a, b and c are made from the index and match the order of the damaged records.
    // Limiting values is for the written canvas alone; the document must keep 1e300 and the others
    // as stored.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(spatial(QString(QChar('a' + i))), Json::parse(damaged[i])) << "the stored records are kept";
}

} // namespace section_canvas_export_test
} // namespace zd
