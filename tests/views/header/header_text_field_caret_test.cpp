// The breathing caret of a header field, on a real field driven by real keys: it breathes
// while the field has the keyboard, shows fully at once after a typed key or a caret move but
// not after a change that leaves the caret where it was, shows nothing without the keyboard,
// stands still with reduced motion, and sits 1 px left of the caret, 2 px wide, as tall as it.
#include "views/header/header_text_field.h"
#include "views/header/header_text_field_caret.h"

#include "support/wait_until.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zd {
namespace {

using namespace std::chrono_literals;

class HeaderFieldCaretTest : public ::testing::Test {
protected:
    std::unique_ptr<QWidget> window;
    HeaderTextField *field = nullptr;
    QLineEdit *other = nullptr;
    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        field = new HeaderTextField(window.get());
        field->setPlainText(QStringLiteral("abcd"));
        other = new QLineEdit(window.get());
        layout->addWidget(field);
        layout->addWidget(other);
        window->resize(400, 200);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        field->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
    }
    HeaderFieldBreathingCaret &caret() { return *field->caret(); }
    // Waits until the breath has faded well below full.
    bool faded() {
        return test::waitUntil([&] { return caret().breathValue() < 0.4; }, 3000ms);
    }
};

TEST_F(HeaderFieldCaretTest, TheCaretBreathesWhileTheFieldHasTheKeyboard) {
    EXPECT_EQ(field->cursorWidth(), 0) << "the field's own caret gives way";
    EXPECT_TRUE(caret().breathing());
    ASSERT_TRUE(faded());
    EXPECT_TRUE(test::waitUntil([&] { return caret().breathValue() > 0.9; }, 3000ms)) << "and comes back";
}

TEST_F(HeaderFieldCaretTest, KeysThatMoveTheCaretShowItFullyAndOthersDoNot) {
    struct Case {
        const char *name;
        std::function<void()> act;
        bool full;
    };
    const std::vector<Case> cases{
        {"a typed character", [&] { QTest::keyClicks(field, QStringLiteral("x")); }, true},
        {"an arrow", [&] { QTest::keyClick(field, Qt::Key_Left); }, true},
        {"a change that keeps the caret", [&] { field->setTextColor(Qt::red); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(faded());
        const double before = caret().breathValue();
        c.act();
        if (c.full)
            EXPECT_DOUBLE_EQ(caret().breathValue(), 1.0);
        else
            EXPECT_LT(caret().breathValue(), std::max(0.6, before + 0.2));
        EXPECT_TRUE(caret().breathing());
    }
}

TEST_F(HeaderFieldCaretTest, NoKeyboardNoCaretAndReducedMotionStandsStill) {
    ASSERT_TRUE(caret().caretRectInMe().has_value());
    other->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return other->hasFocus(); }));
    EXPECT_FALSE(caret().caretRectInMe().has_value());
    EXPECT_FALSE(caret().breathing());
    field->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
    EXPECT_TRUE(caret().breathing());
    caret().setReduceMotion(true);
    QTest::qWait(500);
    EXPECT_FALSE(caret().breathing());
    EXPECT_DOUBLE_EQ(caret().opacity(), 1.0);
}

TEST_F(HeaderFieldCaretTest, TheBoxStartsOnePixelLeftOfTheCaretAndIsTwoWide) {
    for (int offset : {0, 2, 4}) {
        SCOPED_TRACE(offset);
        field->setCaret(offset);
        const QRect native = field->cursorRect();
        const auto box = caret().caretRectInMe();
        ASSERT_TRUE(box.has_value());
        const QPoint at = caret().mapFrom(field->viewport(), native.topLeft());
        EXPECT_DOUBLE_EQ(box->left(), at.x() - 1);
        EXPECT_DOUBLE_EQ(box->top(), at.y());
        EXPECT_DOUBLE_EQ(box->width(), 2.0);
        EXPECT_DOUBLE_EQ(box->height(), native.height());
    }
}

} // namespace
} // namespace zd
