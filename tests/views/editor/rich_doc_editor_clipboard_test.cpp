// The editor view's copy, cut and paste keys on the application's clipboard, driven with real
// key events on the real view.
#include "views/editor/rich_doc_editor.h"
#include "views/editor/editor_overlays.h"

#include "folivane/editor/composer_commands.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

namespace zd {
namespace {

using namespace folivane;

// Drives a real editor widget with synthesized key events and reads the outcome from the system
// clipboard, the document's nodes and the toast. There is no SetUp: a test calls open() first,
// because the helpers dereference the editor, and then passes the same paragraph id to text().
// Both the system clipboard and the internal rich one outlive an editor, so open() clears the
// first and TearDown the second, which keeps one test's copy out of the next test's paste.
class RichDocEditorClipboardTest : public ::testing::Test {
protected:
    std::unique_ptr<RichDocEditor> editor;
    // The message of the toast shown over the editor, empty when none is.
    QString shownToast() {
        // The cast gives null both for no entry and for an entry of another type, so either case
        // reads as an empty message.
        auto *layer = qobject_cast<EditorToastLayer *>(editor->state().overlays().toastEntry());
        return layer ? layer->message() : QString();
    }

    void open(const QString &id, const QString &text, bool withHost = true) {
        QGuiApplication::clipboard()->clear();
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        // The host is what gives the editor its own clipboard object; without one,
        // editor->clipboard() is expected to be null.
        if (withHost) {
            ClipboardHost host;
            host.noteId = [] { return QStringLiteral("note-1"); };
            host.localeName = [] { return QStringLiteral("en"); };
            params.clipboardHost = host;
        }
        // The new editor is built before the assignment destroys the old one, so a test may call
        // open() twice.
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(800, 600);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        // Replaces the "x" body with a single paragraph under the caller's id, which text() needs
        // to find it again.
        editor->state().open().initEditorWithNodes({std::make_shared<ParagraphNode>(id, AttributedText(text))});
        QTest::qWait(30);
        editor->activateWindow();
        editor->inputWidget()->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }
    void TearDown() override {
        editor.reset();
        InternalRichClipboard::clear();
    }

    MutableDocumentComposer &composer() { return *editor->state().composer(); }
    QString text(const QString &id) {
        // Needs an open document. A node that is not text yields a readable marker, so the
        // comparison fails with a message instead of a crash.
        auto t = nodeAs<TextNode>(editor->state().tryGetDocumentOrNull()->getNodeById(id));
        return t ? t->text().text() : QStringLiteral("<none>");
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(editor->inputWidget(), Qt::Key(k), m);
        // Work the key press queued has to run before the caller looks at the result.
        QApplication::processEvents();
    }
    // Caret to the start of the paragraph, then Shift+Right over `count` characters.
    void selectFromStart(int count) {
        // Home fixes the starting point, so a count of 4 over "copy me" selects "copy" wherever
        // the caret was.
        key(Qt::Key_Home);
        for (int i = 0; i < count; ++i)
            key(Qt::Key_Right, Qt::ShiftModifier);
    }
    // The body as Markdown, one block a line.
    QString markdown() {
        QStringList out;
        for (const auto &n : editor->state().bodyNodes().getCurrentBodyNodes()) {
            QString one;
            editor->state().markdownWriter().writeNodeMarkdown(n, one);
            // Blank blocks are dropped and the rest trimmed, so an empty paragraph or trailing
            // newline does not affect the comparison.
            if (!one.trimmed().isEmpty())
                out << one.trimmed();
        }
        return out.join(QLatin1Char('\n'));
    }
};

TEST_F(RichDocEditorClipboardTest, CopyThenPasteWithKeys) {
    open(QStringLiteral("p"), QStringLiteral("copy me"));
    ASSERT_NE(editor->clipboard(), nullptr);
    selectFromStart(4);
    key(Qt::Key_C, Qt::ControlModifier);
    // Only the plain text goes to the system clipboard.
    const QMimeData *onClipboard = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(onClipboard, nullptr);
    EXPECT_EQ(onClipboard->text(), QStringLiteral("copy"));
    EXPECT_FALSE(onClipboard->hasHtml());
    EXPECT_EQ(shownToast(), QStringLiteral("Copied to clipboard"));
    // Drops the selection first; pasting over it would replace "copy" instead of adding to the
    // end.
    key(Qt::Key_Right);
    key(Qt::Key_End);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text(QStringLiteral("p")), QStringLiteral("copy mecopy"));
    EXPECT_FALSE(editor->clipboard()->pasteInFlight());
}

TEST_F(RichDocEditorClipboardTest, CutRemovesTheSelectionOnlyAfterTheWrite) {
    open(QStringLiteral("p"), QStringLiteral("cut this"));
    QStringList textAtWrite;
    // Connected after open(), so the clearing done there is not recorded. Each change appends the
    // paragraph's text at that moment, and the first entry is the one that matters.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, editor.get(),
                     [&] { textAtWrite << text(QStringLiteral("p")); });
    selectFromStart(4);
    key(Qt::Key_X, Qt::ControlModifier);
    // Four characters take in the space, which leaves "this" without a leading blank.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("cut "));
    EXPECT_EQ(text(QStringLiteral("p")), QStringLiteral("this"));
    // When the clipboard changed the text was still whole.
    ASSERT_FALSE(textAtWrite.isEmpty());
    EXPECT_EQ(textAtWrite.front(), QStringLiteral("cut this"));
    EXPECT_EQ(shownToast(), QStringLiteral("Cut to clipboard"));
    // And the cut text pastes back.
    key(Qt::Key_End);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text(QStringLiteral("p")), QStringLiteral("thiscut "));
}

TEST_F(RichDocEditorClipboardTest, HtmlFromTheClipboardPastesAsBlocks) {
    open(QStringLiteral("p"), QString());
    auto *data = new QMimeData;
    data->setHtml(QStringLiteral("<h2>Plans</h2><ul><li>first</li><li>second</li></ul>"));
    data->setText(QStringLiteral("Plans\nfirst\nsecond"));
    // The clipboard takes ownership of the data, so the test does not delete it and needs a new
    // object for the second paste.
    QGuiApplication::clipboard()->setMimeData(data);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editor->clipboard()->lastPasteHandler(), QStringLiteral("HtmlPaste"));
    EXPECT_EQ(markdown(), QStringLiteral("## Plans\n- first\n- second"));

    // Ctrl+Shift+V of the same clipboard takes the plain text only.
    open(QStringLiteral("q"), QString());
    auto *again = new QMimeData;
    again->setHtml(QStringLiteral("<h2>Plans</h2>"));
    // The two flavours hold different words, so the pasted text tells which one was used.
    again->setText(QStringLiteral("plain words"));
    QGuiApplication::clipboard()->setMimeData(again);
    key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(text(QStringLiteral("q")), QStringLiteral("plain words"));
    EXPECT_EQ(editor->clipboard()->lastPasteHandler(), QString());
}

TEST_F(RichDocEditorClipboardTest, WithoutAHostTheKeysStayWithTheLibrary) {
    open(QStringLiteral("p"), QStringLiteral("copy me"), false);
    EXPECT_EQ(editor->clipboard(), nullptr);
    selectFromStart(4);
    key(Qt::Key_C, Qt::ControlModifier);
    // No toast shows that the editor's own copy handling did not run for this key.
    EXPECT_EQ(editor->state().overlays().toastEntry(), nullptr);
}

} // namespace
} // namespace zd
