// The sticker picker over a window, driven with real mouse events: a pick completes it with
// the chosen sticker and closes it, the close button and a click beside it complete it with none, and
// its shape follows the window's width.
#include "views/stickers/sticker_picker_dialog.h"

#include "sticker_test_support.h"
#include "ui/common/movable_dialog.h"

#include <QLayout>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QScrollArea>
#include <QTest>
#include <QToolButton>

namespace zd {
namespace {

using test::waitUntil;

// Opens the picker over a bare window and records how it was completed. As in any class, members
// go in reverse order, so the window is destroyed before the world that serves it.
class StickerPicker : public ::testing::Test {
protected:
    test::EnglishTexts texts;
    test::StickerWorld world;
    std::unique_ptr<QWidget> window;
    // Two levels: the outer one is empty until the picker answers, the inner one is empty when it
    // was closed without a pick. Tests wait on the outer level and then check the inner.
    std::optional<std::optional<StickerSpec>> result;
    // Counts callbacks, since result alone would hide a second answer.
    int answers = 0;

    StickerPickerShell *open(QSize size) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        StickerPickerInputs in;
        in.paperColorHex = QStringLiteral("#FFFDF7");
        in.services = world.services();
        openStickerPicker(window.get(), in, [this](std::optional<StickerSpec> spec) {
            ++answers;
            result = spec;
        });
        StickerPickerShell *shell = nullptr;
        // The picker may appear with a delay, so the shell is looked up again in each poll and
        // stored on the way. On a timeout the caller may get null and has to check.
        EXPECT_TRUE(waitUntil([&] { return (shell = window->findChild<StickerPickerShell *>()) && shell->isVisible(); }));
        return shell;
    }
    // Tiles may arrive after the shell is visible, so this polls for them. It returns null if none
    // shows up in time.
    StickerTile *firstTile(StickerPickerShell *shell) {
        StickerTile *tile = nullptr;
        waitUntil([&] {
            for (StickerTile *t : shell->findChildren<StickerTile *>())
                if (t->isVisibleTo(window.get()))
                    return (tile = t) != nullptr;
            return false;
        });
        return tile;
    }
};

TEST_F(StickerPicker, APickCompletesWithTheSpecAndCloses) {
    StickerPickerShell *shell = open({900, 800});
    ASSERT_TRUE(shell);
    StickerTile *tile = firstTile(shell);
    ASSERT_TRUE(tile);
    // Copied first, because the pick closes the picker and its tiles go with it.
    const QString id = tile->spec().resourceId;
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->resourceId, id);
    // The answer can come before the shell is deleted. Counting the answers after it is gone also
    // catches a second one sent while closing.
    ASSERT_TRUE(waitUntil([&] { return !window->findChild<StickerPickerShell *>(); }));
    EXPECT_EQ(answers, 1);
    ASSERT_TRUE(waitUntil([&] { return world.recent().value(0) == id; }));
}

TEST_F(StickerPicker, TheCloseButtonAndAClickBesideItCompleteWithNone) {
    StickerPickerShell *shell = open({900, 800});
    ASSERT_TRUE(shell);
    auto *close = shell->findChild<QToolButton *>(QStringLiteral("sticker-panel-close"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close"));
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());

    // Without this the next wait would end at once on the answer from the close button.
    result.reset();
    shell = open({900, 800});
    ASSERT_TRUE(shell);
    DialogRoute *route = DialogRoute::of(shell);
    ASSERT_TRUE(route);
    // The route covers the area around the dialog. In a window of 900 by 800 the point (4, 4) lies
    // in its corner, well away from the floating panel.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(world.recent().isEmpty()) << "nothing was picked";
}

TEST_F(StickerPicker, ANarrowWindowIsCoveredAndAWideOneGetsAFloatingPanel) {
    // The shape changes at a width of 600: 599 is covered, 600 floats. There the panel may take
    // 552 by 560; in the large window 80 % of 1200 would be 960, so the caps of 640 by 720 apply.
    const struct {
        QSize window;
        bool narrow;
        QSize maxPanel;
    } cases[] = {
        {{599, 700}, true, {599, 700}},
        {{600, 700}, false, {600 - 48, 560}},   // 80 % of the height
        {{1400, 1200}, false, {640, 720}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.window.width());
        result.reset();
        StickerPickerShell *shell = open(c.window);
        ASSERT_TRUE(shell);
        EXPECT_EQ(shell->narrow(), c.narrow);
        ASSERT_TRUE(shell->panel());
        EXPECT_EQ(shell->panel()->findChild<QWidget *>(QStringLiteral("sticker-panel-grabber")) != nullptr, c.narrow);
        // Once the frame has placed it.
        ASSERT_TRUE(waitUntil([&] {
            // The frame may not exist yet in the first polls, hence the null check.
            const MovableDialogFrame *frame = MovableDialogFrame::of(shell);
            return frame && frame->contentVisible() && shell->panel()->width() > 0;
        }));
        // Applies any pending layout now, so the sizes read below are final.
        shell->layout()->activate();
        if (c.narrow) {
            EXPECT_EQ(shell->mapTo(window.get(), QPoint()), QPoint(0, 0));
            EXPECT_EQ(shell->size(), c.window);
        } else {
            EXPECT_EQ(window->size(), c.window);
            EXPECT_LE(shell->width(), c.window.width()) << shell->width();
            EXPECT_LE(shell->panel()->width(), c.maxPanel.width());
            EXPECT_LE(shell->panel()->height(), c.maxPanel.height());
            // The upper bounds alone would accept a tiny panel; this requires the width to come
            // within 40 pixels of the largest allowed.
            EXPECT_GE(shell->panel()->width(), c.maxPanel.width() - 40);
        }
    }
    // The window grows past 600: the same picker floats.
    result.reset();
    StickerPickerShell *shell = open({500, 700});
    ASSERT_TRUE(shell->narrow());
    window->resize(1000, 800);
    // The shell pointer is the one from before the resize, so this shows the open picker changing
    // shape and not a new one being opened.
    ASSERT_TRUE(waitUntil([&] { return !shell->narrow(); }));
    ASSERT_TRUE(waitUntil([&] { return shell->panel() && shell->panel()->isVisible(); }));
    EXPECT_FALSE(shell->panel()->findChild<QWidget *>(QStringLiteral("sticker-panel-grabber")));
}

TEST_F(StickerPicker, APickedDecorationIsReadyToBePlaced) {
    window = std::make_unique<QWidget>();
    window->resize(900, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    std::optional<std::optional<Decoration>> picked;
    // The lambda captures nothing on purpose: it is a temporary that is gone after this statement,
    // while the coroutine is still suspended. Parameters live on in the coroutine's frame, and out
    // refers to picked, which outlives the task.
    auto task = [](QWidget *w, StickerServices s, std::optional<std::optional<Decoration>> &out) -> QCoro::Task<void> {
        out = co_await pickDecorationFromStickerPanel(w, QStringLiteral("#FFFFFF"), s);
    }(window.get(), world.services(), picked);
    StickerPickerShell *shell = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (shell = window->findChild<StickerPickerShell *>()) && shell->isVisible(); }));
    // This way of opening passes no note, so there is nothing to base suggestions on.
    EXPECT_FALSE(shell->panel()->aiSuggestions());
    StickerTile *tile = firstTile(shell);
    ASSERT_TRUE(tile);
    // The panel and its tiles go with the closed picker.
    const QString tileResource = tile->spec().resourceId;
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    ASSERT_TRUE(waitUntil([&] { return picked.has_value(); }));
    ASSERT_TRUE(picked->has_value());
    EXPECT_EQ((*picked)->resourceId, tileResource);
    EXPECT_TRUE((*picked)->id.isEmpty()) << "the placing view gives the id";
    // Lets the coroutine run to its end before picked is cleared and used for the second round.
    test::wait(std::move(task));

    // Dismissed: none.
    picked.reset();
    auto second = [](QWidget *w, StickerServices s, std::optional<std::optional<Decoration>> &out) -> QCoro::Task<void> {
        out = co_await pickDecorationFromStickerPanel(w, QStringLiteral("#FFFFFF"), s);
    }(window.get(), world.services(), picked);
    ASSERT_TRUE(waitUntil([&] { return (shell = window->findChild<StickerPickerShell *>()) && shell->isVisible(); }));
    QTest::mouseClick(DialogRoute::of(shell), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(waitUntil([&] { return picked.has_value(); }));
    // The outer level has a value and the inner one has none: the coroutine was resumed, but
    // without a decoration.
    EXPECT_FALSE(picked->has_value());
    test::wait(std::move(second));
}

} // namespace
} // namespace zd
