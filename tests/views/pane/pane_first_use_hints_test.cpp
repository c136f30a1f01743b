// The first-use hints the pane's editor reports: the first block drag with the drag hint up
// stores `blockDragHintShown` in the app settings, once.
#include "pane_window_test.h"

#include "views/editor/block_drag_gutter_strip.h"
#include "views/editor/block_drag_session.h"
#include "views/editor/editor_gutter_drag.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/rich_body.h"

#include "folivane/model/mutable_document.h"

#include <QApplication>
#include <QTest>

namespace zd {
namespace {

class PaneFirstUseHintsTest : public test::PaneWindowTest {
protected:
    PaneFirstUseHintsTest() : PaneWindowTest(QStringLiteral("Hints")) {}
    RichDocEditor &editor() { return *m_pane->body()->editor(); }
    BlockDragGutterStrip *strip() { return editor().gutterDrag() ? editor().gutterDrag()->strip() : nullptr; }
    // The ids of the paragraphs typed into the note.
    QStringList blocks() {
        QStringList out;
        for (const auto &node : editor().state().tryGetDocumentOrNull()->nodes())
            if (!node->id().startsWith(QLatin1String("__")))
                out << node->id();
        return out;
    }
    QPoint stripPoint(const QString &id, double dy) {
        editor().editorView()->ensureLaidOut();
        const QRectF rect = editor().blockDragLayout().globalRectOf(id).value_or(QRectF());
        return QPoint(strip()->width() / 2, strip()->mapFromGlobal(QPointF(0, rect.top() + dy)).toPoint().y());
    }
    // Drags the last block above the first one by the gutter strip.
    void dragLastToTop() {
        const QStringList ids = blocks();
        const QPoint from = stripPoint(ids.back(), 4), to = stripPoint(ids.front(), 2);
        QTest::mouseMove(strip(), from);
        QTest::mousePress(strip(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= 12; ++i) {
            QTest::mouseMove(strip(), from + (to - from) * i / 12);
            QApplication::processEvents();
        }
        QTest::mouseRelease(strip(), Qt::LeftButton, {}, to);
        QApplication::processEvents();
    }
    // The pane with two typed paragraphs; every settings change is recorded in `stored`.
    void openTyped(bool seenBefore) {
        EditorPaneInputs inputs = paneInputs();
        inputs.settings.blockDragHintShown = seenBefore;
        inputs.onSettingsChanged = [this](const AppSettings &s) { stored.push_back(s.blockDragHintShown); };
        ASSERT_TRUE(openPane(std::move(inputs)));
        QApplication::processEvents();
        m_pane->body()->focusAtEnd();
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }));
        QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral("First line"));
        QTest::keyClick(m_pane->body()->inputWidget(), Qt::Key_Return);
        QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral("Second line"));
        ASSERT_TRUE(test::waitUntil([&] { return blocks().size() >= 2; })) << "fixture: two paragraphs";
        ASSERT_NE(strip(), nullptr);
    }
    // Puts the hint up (nothing does by itself) and drags; true once the drag moved the block.
    bool dragWithHintUp() {
        editor().blockDrag().setBlockDragHintVisible(true);
        const QString moved = blocks().back();
        dragLastToTop();
        return test::waitUntil([&] { return blocks().front() == moved; });
    }
    std::vector<bool> stored;
};

TEST_F(PaneFirstUseHintsTest, TheFirstBlockDragWithTheHintUpStoresTheSettingOnce) {
    ASSERT_NO_FATAL_FAILURE(openTyped(false));
    ASSERT_TRUE(dragWithHintUp()) << "fixture: the drag ran";
    EXPECT_TRUE(m_pane->settings().blockDragHintShown) << "the pane keeps the setting";
    EXPECT_EQ(stored, std::vector<bool>({true})) << "stored through the settings change, once";
    EXPECT_FALSE(editor().blockDrag().blockDragHintVisible()) << "the drag dismissed the hint";
    ASSERT_TRUE(dragWithHintUp());
    EXPECT_EQ(stored.size(), 1u) << "a later drag stores nothing again";
}

TEST_F(PaneFirstUseHintsTest, AHintSeenBeforeIsNotStoredAgain) {
    ASSERT_NO_FATAL_FAILURE(openTyped(true));
    ASSERT_TRUE(dragWithHintUp());
    EXPECT_TRUE(editor().blockDrag().blockDragHintDismissed());
    EXPECT_TRUE(stored.empty()) << "the setting is set already";
}

} // namespace
} // namespace zd
