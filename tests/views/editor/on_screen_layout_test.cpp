// What the editor puts on screen right after a paste that makes a long note, read back from the
// window's flushed picture (what the user sees) rather than from a fresh paint.
#include "views/editor/rich_doc_editor.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QClipboard>
#include <QScreen>
#include <QTest>

namespace zd {
namespace {

using namespace folivane;

// The part of the window's last flushed picture that the viewport covers.
QImage shownOnScreen(QWidget *viewport) {
    QWidget *window = viewport->window();
    const QPoint at = viewport->mapTo(window, QPoint(0, 0));
    return window->screen()->grabWindow(window->winId(), at.x(), at.y(), viewport->width(), viewport->height()).toImage();
}

// Rows of the picture that hold a dark pixel (text).
int inkedRows(const QImage &image) {
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                ++rows;
                break;
            }
    return rows;
}

TEST(OnScreenLayout, ALargePasteShowsTheTextAroundTheCaret) {
    RichDocEditorParams params;
    params.markdown = QStringLiteral("x");
    auto editor = std::make_unique<RichDocEditor>(std::move(params));
    editor->resize(800, 600);
    editor->show();
    QApplication::setActiveWindow(editor.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    editor->state().open().initEditorWithNodes({std::make_shared<ParagraphNode>(QStringLiteral("p"), AttributedText(QStringLiteral("start")))});
    QTest::qWait(30);
    editor->inputWidget()->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    // Far more blocks than are laid out at once: those far from the view take estimated heights,
    // which the lines' real heights then replace.
    QStringList lines;
    for (int i = 0; i < 400; ++i)
        lines << QStringLiteral("Pasted line %1 with some words").arg(i);
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
    QTest::keyClick(editor->inputWidget(), Qt::Key_End);
    QTest::keyClick(editor->inputWidget(), Qt::Key_V, Qt::ControlModifier);
    FolivaneView &view = *editor->editorView();
    ASSERT_TRUE(test::waitUntil([&] { return view.documentLayout().componentCount() >= 400; }));
    // The view scrolls to the caret at the end of the paste, and stays within the note once
    // the blocks it passes take their real heights.
    ScrollPosition &scroll = view.documentScrollPosition();
    const auto caretShown = [&] {
        const auto selection = editor->state().composer()->selection();
        const auto caret = selection ? view.documentLayout().getRectForPosition(selection->extent()) : std::nullopt;
        return caret && QRectF(view.viewport()->rect()).contains(view.documentToViewport(*caret).center());
    };
    EXPECT_TRUE(test::waitUntil([&] { return !scroll.isAnimating() && scroll.pixels() <= scroll.maxScrollExtent() && caretShown(); },
                                std::chrono::seconds(10)))
        << "offset " << scroll.pixels() << " of at most " << scroll.maxScrollExtent();
    EXPECT_TRUE(test::waitUntil([&] { return inkedRows(shownOnScreen(view.viewport())) > 100; }, std::chrono::seconds(10)))
        << "the screen shows the pasted lines";
}

} // namespace
} // namespace zd
