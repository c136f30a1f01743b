// Cell images through the editor's table edit host: a stored image's reference reaches the
// note's resource reader as an attachment reference, and image bytes are stored through the
// editor's image store, the reference taken from the Markdown image it answers.
#include "views/editor/rich_doc_editor.h"
#include "views/editor/table_edit_host.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_cell_menu.h"
#include "views/table/table_cell_inline.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/editor/table_node.h"
#include "ui/common/frosted_menu.h"

#include "support/wait_until.h"
#include "table_rich_editor_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zd {
namespace {

using namespace folivane;
using namespace std::chrono_literals;

// Each row pairs a Markdown text with the target expected from it, where nullopt means there is no
// image to take. The first image wins when there are several, its target comes back with percent
// escapes left as written, so b%20c.jpg keeps its %20, and a plain link or an image with an empty
// target counts as none.
TEST(TableHostImageText, TheMarkdownImagesTargetAndTheAttachmentReference) {
    struct Target {
        const char *markdown;
        std::optional<QString> target;
    };
    const std::vector<Target> targets{
        {"![](att://a.png)", QStringLiteral("att://a.png")},
        {"text ![alt text](att://b%20c.jpg) more ![x](att://second.png)", QStringLiteral("att://b%20c.jpg")},
        {"[not an image](att://a.png)", std::nullopt},
        {"![empty]()", std::nullopt},
        {"", std::nullopt},
    };
    for (const Target &t : targets)
        EXPECT_EQ(markdownImageTarget(QString::fromUtf8(t.markdown)), t.target) << t.markdown;
    // The scheme is added only where it is missing, so applying the function to its own result
    // changes nothing.
    EXPECT_EQ(attachmentReference(QStringLiteral("img.png")), QStringLiteral("att://img.png"));
    EXPECT_EQ(attachmentReference(QStringLiteral("att://img.png")), QStringLiteral("att://img.png"));
}

// Opens a 2x2 table in the rich editor with both image callbacks replaced by recorders that answer
// before they return. Tests set storeAnswer before they cause a save, since it is read at the
// moment the save arrives.
class TableHostImages : public test::TableInRichEditorTest {
protected:
    QStringList asked;
    std::vector<QByteArray> saved;
    // The Markdown the store returns for the next save; nullopt plays a store that kept nothing.
    std::optional<QString> storeAnswer;

    // The images are keyed by row and column, both counted from 0, so {1, 1} is the cell holding
    // "d".
    void open(QHash<QPair<int, int>, QString> images) {
        std::vector<TableNode::Row> cells{{AttributedText("a"), AttributedText("b")}, {AttributedText("c"), AttributedText("d")}};
        openWithTable(std::make_shared<TableNode>("tb", std::move(cells), QVariantMap{}, std::move(images)),
                      [this](RichDocEditorParams &params) {
                          params.onImageResolve = [this](const QString &reference, EncryptedImageWidgetState::LoadDone done) {
                              asked << reference;
                              // Every load fails at once. The tests look only at which references
                              // were asked for, so no picture has to be decoded.
                              done(std::nullopt, QStringLiteral("no such attachment"));
                          };
                          params.onImageSave = [this](const QByteArray &bytes, std::function<void(std::optional<QString>)> done) {
                              saved.push_back(bytes);
                              done(storeAnswer);
                          };
                      });
    }
};

TEST_F(TableHostImages, ACellImagesBareIdIsReadAsAnAttachmentAndAFullReferenceAsItIs) {
    open({{{0, 0}, QStringLiteral("bare.png")}, {{1, 1}, QStringLiteral("att://full.png")}});
    // The requests need not have arrived by the time open() returns, so the test waits for both
    // before it looks at what they contain.
    ASSERT_TRUE(test::waitUntil([&] { return asked.size() >= 2; })) << asked.join(", ").toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("att://bare.png"))) << asked.join(", ").toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("att://full.png")));
    // Guards against the prefix being put on a reference that already carries it.
    EXPECT_FALSE(asked.contains(QStringLiteral("att://att://full.png")));
}

TEST_F(TableHostImages, StoredBytesAnswerTheTargetOfTheStoresMarkdownImage) {
    open({});
    struct Case {
        std::optional<QString> store;
        std::optional<QString> reference;
    };
    const std::vector<Case> cases{
        {QStringLiteral("![](att://pic.png)"), QStringLiteral("att://pic.png")},
        {QStringLiteral("stored, but no image link"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        storeAnswer = c.store;
        // The outer optional tells whether the callback has run and the inner one what it
        // answered. Without the two levels, an answer of nullopt could not be told from no answer
        // yet.
        std::optional<std::optional<QString>> answer;
        // The callback writes to a local of this round by reference, so the wait below also keeps
        // that local alive until the answer is in.
        editor->tableHost().saveImageBytes(QByteArray("png bytes"), [&](std::optional<QString> reference) { answer = reference; });
        ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.reference) << c.store.value_or(QStringLiteral("<none>")).toStdString();
    }
    // The bytes reach the store in all three cases, including the two that end without a
    // reference.
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved.front(), QByteArray("png bytes"));
}

// The cell menu of an edited cell offers "Insert Image"; the picked file's bytes are stored and
// the stored reference becomes the active cell's image. A store that keeps nothing leaves the
// cell as it was and says why in the diagnostics log.
TEST_F(TableHostImages, InsertImageFromTheEditedCellsMenuStoresThePickedFileAsTheCellsImage) {
    open({});
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("pic.png"));
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path, "PNG"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The encoded file is read back because the store must receive these exact bytes, not the
    // pixels encoded anew.
    const QByteArray fileBytes = file.readAll();

    int picks = 0;
    // Stands in for the file picker and answers at once with the picture's path, so no dialog
    // opens. It can only be set after open(), which brings up the table state.
    state->pickImageFile = [&](std::function<void(std::optional<QString>)> done) {
        ++picks;
        done(path);
    };
    struct Case {
        std::optional<QString> store;
        std::optional<QString> image;
    };
    const std::vector<Case> cases{{std::nullopt, std::nullopt}, {QStringLiteral("![](att://stored.png)"), QStringLiteral("att://stored.png")}};
    for (const Case &c : cases) {
        storeAnswer = c.store;
        // The log is one shared instance that may already hold entries, so the test looks for
        // growth beyond this count and not for a fixed size.
        const int logged = int(DiagnosticLog::instance().entries().size());
        state->inlineEdit().beginInlineCellEdit(1, 0, true);
        ASSERT_TRUE(test::waitUntil([&] { return state->inlineEditing; }));
        // A point 4 right of and 4 below the top-left corner of row 1, column 0, which is the cell
        // being edited.
        const QPointF cell = state->gridOrigin() + QPointF(4, state->layoutRowOffsets[1] + 4);
        state->cellMenu().showCellMenu(QPointF(state->mapToGlobal(cell.toPoint())), true);
        ASSERT_TRUE(test::waitUntil([] { return openFrostedMenuPanel() != nullptr; }));
        QWidget *entry = test::frostedMenuEntry(QStringLiteral("Insert Image"));
        ASSERT_NE(entry, nullptr) << test::frostedMenuLabels().join(", ").toStdString();
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
        // A stored image can be awaited on the node itself. A failed store changes nothing there,
        // so the new log entry is the sign that the attempt has finished.
        if (c.image) {
            ASSERT_TRUE(test::waitUntil([&] { return state->node()->cellImageAt(1, 0) == c.image; }));
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return int(DiagnosticLog::instance().entries().size()) > logged; }));
            EXPECT_TRUE(DiagnosticLog::instance().entries().last().contains(QStringLiteral("[Table] Image insert error")));
            EXPECT_EQ(state->node()->cellImageAt(1, 0), std::nullopt) << "nothing stored, nothing set";
        }
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(saved.back(), fileBytes);
        EXPECT_FALSE(state->overlayOpen);
        // An edit left open would satisfy the next round's wait for inlineEditing before its own
        // edit had begun.
        if (state->inlineEditing)
            state->inlineEdit().cancelInlineCellEdit();
    }
    EXPECT_EQ(picks, 2);
}

// The table is opened without the parameter callback, so no onImageSave is set, and that alone
// must keep the entry out of the menu.
TEST_F(TableHostImages, WithoutAnImageStoreTheEditedCellsMenuOffersNoImage) {
    openWithTable(std::make_shared<TableNode>("tb", std::vector<TableNode::Row>{{AttributedText("a")}}));
    state->inlineEdit().beginInlineCellEdit(0, 0, true);
    ASSERT_TRUE(test::waitUntil([&] { return state->inlineEditing; }));
    QStringList labels;
    for (const FrostedMenuEntry &e : state->cellMenu().cellMenuEntries(true))
        labels << e.label;
    EXPECT_FALSE(labels.contains(QStringLiteral("Insert Image"))) << labels.join(", ").toStdString();
    // Finding Cut shows that the list was really built, so the missing image entry is not just the
    // result of an empty menu.
    EXPECT_TRUE(labels.contains(QStringLiteral("Cut")));
}

} // namespace
} // namespace zd
