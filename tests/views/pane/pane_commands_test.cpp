// The editor pane's commands as the command registry runs them on a real pane: the preview
// command shows the rendered Markdown in place of the source text and back, and never changes
// the editing mode.
#include "support/english_texts.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_source_mode.h"
#include "views/links/markdown_preview_view.h"
#include "views/source/markdown_source_editor.h"

#include "core/commands/command_registry.h"
#include "l10n/localization_scope.h"
#include "pane_window_test.h"

#include "views/source/source_search.h"
#include "views/source/source_search_bar.h"

#include <QLineEdit>
#include <QFileDialog>
#include <QFileInfo>

#include "core/editor/metadata_json.h"
#include "core/editor/rich_doc_editor_state.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/rich_body.h"
#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// Runs commands by their id through the command registry and checks what a real pane then shows.
// The fixture opens the pane either in the Markdown source or in the rich editor, makes its window
// active and moves the focus into the pane, which the commands need before they can run. Settings
// that the pane hands back are collected, so a test can show that toggling the preview stores
// nothing. The preview cases compare the flag, the visible widget and the editing mode; the last
// case runs a section command on a small document built by hand.
class PaneCommandsTest : public test::PaneWindowTest {
protected:
    PaneCommandsTest() : PaneWindowTest(QStringLiteral("Commands")) {}
    std::optional<test::EnglishTexts> m_texts;
    // Settings received from the pane's onSettingsChanged callback, oldest first. An empty list
    // means that the pane asked for nothing to be stored.
    std::vector<AppSettings> m_stored;

    void SetUp() override {
        PaneWindowTest::SetUp();
        m_texts.emplace();
    }
    // Pending writes of the pane are waited for while the vault is still there, and the texts go
    // last, in the reverse order of SetUp. The pane is null if a test ended before one was opened.
    void TearDown() override {
        if (m_pane)
            QCoro::waitFor(m_pane->flushAndWait());
        PaneWindowTest::TearDown();
        m_texts.reset();
    }
    // Returns false as soon as one step fails, so callers wrap it in ASSERT_TRUE. With `source`
    // false the preview mode keeps its default, which gives the rich editor.
    bool open(bool source) {
        EditorPaneInputs inputs;
        if (source)
            inputs.settings.previewMode = QStringLiteral("markdown");
        inputs.onSettingsChanged = [this](const AppSettings &s) { m_stored.push_back(s); };
        if (!openPane(std::move(inputs)))
            return false;
        m_window->activateWindow();
        if (!QTest::qWaitForWindowActive(m_window))
            return false;
        // The pane's commands are bound once the keyboard is inside it.
        m_pane->setFocus();
        // The source editor is filled after the pane opens. Typing before that could be lost or
        // mixed with the incoming text, so both the filling and the visibility are waited for.
        if (source)
            return waitUntil([&] { return m_pane->sourceMode()->filled() && sourceEditor()->isVisible(); }, 10s);
        return true;
    }
    MarkdownSourceEditor *sourceEditor() { return m_pane->sourceMode()->editor(); }
    // The view may be null while no preview has been shown, which counts as not visible.
    bool previewVisible() {
        MarkdownPreviewView *view = m_pane->sourceMode()->previewView();
        return view && view->isVisible();
    }
};

TEST_F(PaneCommandsTest, TogglePreviewShowsTheRenderingInTheSourceAndKeepsTheMode) {
    ASSERT_TRUE(open(true));
    QTest::keyClicks(sourceEditor(), QStringLiteral("# Title"));
    ASSERT_TRUE(sourceEditor()->text().startsWith(QStringLiteral("# Title")));
    ASSERT_TRUE(CommandRegistry::instance().execute(QStringLiteral("view.togglePreview")));
    // Both halves of the swap are waited for together: the rendering must appear and the source
    // must go.
    ASSERT_TRUE(waitUntil([&] { return previewVisible() && !sourceEditor()->isVisible(); }));
    EXPECT_TRUE(m_pane->sourceMode()->previewView()->toPlainText().contains(QStringLiteral("Title")));
    EXPECT_FALSE(m_pane->isWysiwyg());
    ASSERT_TRUE(CommandRegistry::instance().execute(QStringLiteral("view.togglePreview")));
    EXPECT_TRUE(waitUntil([&] { return !previewVisible() && sourceEditor()->isVisible(); }));
    EXPECT_FALSE(m_pane->isWysiwyg());
    EXPECT_TRUE(m_stored.empty()) << "the preview is not a stored setting";
}

// What the find bar holds is marked in the rendering, outside code only.
TEST_F(PaneCommandsTest, ThePreviewMarksTheFindBarsText) {
    ASSERT_TRUE(open(true));
    QTest::keyClicks(sourceEditor(), QStringLiteral("Alpha beta `beta` gamma"));
    QTest::keyClick(sourceEditor(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return m_pane->sourceSearch()->barShown(); }));
    // The sample holds "beta" twice, once as plain text and once in backticks. The query is in
    // capitals, so exactly one mark around the lower-case word shows both that case is ignored and
    // that code is left out.
    QTest::keyClicks(m_pane->sourceSearch()->bar()->queryField(), QStringLiteral("BETA"));
    // Checked before the switch, so that a missing mark below cannot come from a query that never
    // arrived.
    ASSERT_EQ(m_pane->sourceSearch()->model().query(), QStringLiteral("BETA"));
    ASSERT_TRUE(CommandRegistry::instance().execute(QStringLiteral("view.togglePreview")));
    ASSERT_TRUE(waitUntil([&] { return previewVisible(); }));
    const QString html = m_pane->sourceMode()->previewView()->renderedHtml();
    EXPECT_EQ(html.count(QStringLiteral("<mark>")), 1) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<mark>beta</mark>"))) << html.toStdString();
}

// In the rich editor the flag flips and nothing shows it; entering the source shows the
// rendering at once.
TEST_F(PaneCommandsTest, TogglePreviewInTheRichEditorOnlyFlipsTheFlag) {
    ASSERT_TRUE(open(false));
    ASSERT_TRUE(CommandRegistry::instance().execute(QStringLiteral("view.togglePreview")));
    QApplication::processEvents();
    EXPECT_TRUE(m_pane->isWysiwyg());
    // previewShown() is the flag and previewVisible() asks the widget; in the rich editor the two
    // differ.
    EXPECT_TRUE(m_pane->sourceMode()->previewShown());
    EXPECT_FALSE(previewVisible());
    EXPECT_TRUE(m_stored.empty());
    // Only the preview mode changes in this copy, so the rendering that appears comes from the
    // flag set earlier and not from another toggle.
    AppSettings source = m_pane->settings();
    source.previewMode = QStringLiteral("markdown");
    m_pane->setSettings(source);
    EXPECT_TRUE(waitUntil([&] { return previewVisible(); }, 10s));
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// Section commands run on the free section around the caret of the pane's rich editor.
TEST_F(PaneCommandsTest, SectionExportCanvasAsksWhereToSaveTheFreeSectionAtTheCaret) {
    ASSERT_TRUE(open(false));
    // For the rich editor open() does not itself wait for the body to load, and the document is
    // about to be replaced.
    ASSERT_TRUE(waitUntil([&] { return m_pane->body() && m_pane->body()->editor() && m_pane->loaded(); }, 10s));
    RichDocEditor *editor = m_pane->body()->editor();
    // Makes a paragraph whose qxSpatial metadata carries its place in the section, parsed from
    // JSON.
    auto block = [](const char *id, const char *text, const char *spatial) {
        return std::make_shared<folivane::ParagraphNode>(QString::fromLatin1(id), folivane::AttributedText(QString::fromUtf8(text)),
                                                         QVariantMap{{"qxSpatial", jsonVariant(Json::parse(spatial))}});
    };
    // The section is a node of its own that names its cards by id in "children"; the cards follow
    // it as ordinary nodes. Card a covers x 0 to 320 and card b starts at 400, so they do not
    // overlap.
    editor->state().open().initEditorWithNodes(
        {std::make_shared<folivane::ParagraphNode>(
             "s", folivane::AttributedText(QStringLiteral("\u200b")),
             QVariantMap{{"qxBlockType", "spatial_section"},
                         {"sectionAttrs", jsonVariant(Json::parse(R"({"layout": "free", "children": ["a", "b"]})"))},
                         {"isDeletable", false}}),
         block("a", "First card", R"({"x": 0, "y": 0, "w": 320})"), block("b", "Second card", R"({"x": 400, "y": 0, "w": 320})")});
    // Card b is the last node, so a rectangle for it shows that the new document has been laid
    // out.
    ASSERT_TRUE(waitUntil([&] { return editor->editorView() && editor->editorView()->documentLayout().componentRect("b"); }, 10s));
    // The caret is placed in a card and not in the section node, so the command has to find the
    // section from one of its children.
    editor->state().composer()->setSelectionWithReason(
        folivane::DocumentSelection::collapsed(folivane::DocumentPosition("a", folivane::TextNodePosition(0))));
    ASSERT_TRUE(CommandRegistry::instance().execute(QStringLiteral("editor.sectionExportCanvas")));
    QFileDialog *dialog = nullptr;
    // The command returns while the dialog is still open, so the dialog is looked for among the
    // visible top-level windows.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) dialog = d;
        return dialog != nullptr;
    })) << "the command is offered and asks where to save";
    // value(0) gives an empty string for an empty selection, so the check fails without reading
    // past the list.
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QStringLiteral("section.canvas"));
    // Rejecting closes the dialog with no path chosen, so nothing is exported.
    dialog->reject();
}

} // namespace
} // namespace zd
