// The context toolbar of a note-header field: which of its buttons act for what the field
// allows, the header-style shortcut only when given, and in a window that a secondary click
// shows it and its buttons cut, copy and paste through the clipboard and then close it.
#include "views/header/header_text_field.h"
#include "views/header/header_text_field_toolbar.h"

#include "support/wait_until.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zd {
namespace {

// Checks the toolbar on two levels. The first test asks headerFieldToolbarActions directly, with a
// field that is never shown, and lists the actions it offers for a given text, selection,
// read-only state and clipboard. The fixture then puts a focused field in a real window, opens the
// toolbar with a context-menu event and presses its buttons. Both levels share the system
// clipboard, so every case sets it before the toolbar or its actions are asked for.
QStringList hftPresent(const HeaderFieldToolbarActions &a) {
    QStringList out;
    if (a.cut)
        out << QStringLiteral("cut");
    if (a.copy)
        out << QStringLiteral("copy");
    if (a.paste)
        out << QStringLiteral("paste");
    if (a.selectAll)
        out << QStringLiteral("selectAll");
    if (a.headerStyle)
        out << QStringLiteral("headerStyle");
    return out;
}

TEST(HeaderFieldToolbarActionsTest, EachActionIsOfferedOnlyWhenTheFieldAllowsIt) {
    struct Case {
        const char *name;
        const char *text;
        int from, to;
        bool readOnly;
        const char *clipboard;
        bool style;
        QStringList present;
    };
    // Cut and copy need a selection, and select all is dropped once 0 to 4 of "abcd" is selected.
    // Read only removes cut and paste but keeps copy. Paste also needs something on the clipboard,
    // so the caret case with an empty one offers only select all and the header style.
    const std::vector<Case> cases{
        {"a selection", "abcd", 1, 3, false, "X", false, {"cut", "copy", "paste", "selectAll"}},
        {"a caret", "abcd", 2, 2, false, "X", false, {"paste", "selectAll"}},
        {"all selected", "abcd", 0, 4, false, "X", false, {"cut", "copy", "paste"}},
        {"read only", "abcd", 1, 3, true, "X", false, {"copy", "selectAll"}},
        {"empty field, empty clipboard", "", 0, 0, false, "", false, {}},
        {"with the header style", "abcd", 2, 2, false, "", true, {"selectAll", "headerStyle"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->setText(QString::fromLatin1(c.clipboard));
        // Setting an empty text still puts a text on the clipboard, so the empty cases clear it as
        // well.
        if (!*c.clipboard)
            QGuiApplication::clipboard()->clear();
        HeaderTextField field;
        field.setPlainText(QString::fromLatin1(c.text));
        // The text has to be in place first, as the range counts positions in it.
        field.setSelectionRange(c.from, c.to);
        field.setReadOnly(c.readOnly);
        // Only whether the function is set matters here. A default one is empty and means no
        // shortcut; the lambda with an empty body counts as given and is not called by this test.
        std::function<void()> style;
        if (c.style)
            style = [] {};
        EXPECT_EQ(hftPresent(headerFieldToolbarActions(field, style)), c.present);
    }
}

class HeaderFieldToolbarInWindow : public ::testing::Test {
protected:
    std::unique_ptr<QWidget> window;
    HeaderTextField *field = nullptr;
    // The field can take the keyboard focus only once its window is shown, so the focus is
    // requested last and waited for. A failed assertion here keeps the test body from running.
    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        field = new HeaderTextField(window.get());
        field->setPlainText(QStringLiteral("abcd"));
        layout->addWidget(field);
        layout->addStretch(1);
        window->resize(500, 300);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        field->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
    }
    // Searches afresh on each call. A toolbar that still exists but is hidden counts as closed, so
    // the waits for null work whether it is deleted or only hidden.
    QWidget *toolbar() const {
        for (QWidget *w : window->findChildren<QWidget *>(QStringLiteral("headerFieldSelectionToolbar")))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // Returns null both when no toolbar is visible and when no button has exactly this accessible
    // name.
    QToolButton *button(const QString &label) const {
        if (QWidget *t = toolbar())
            for (QToolButton *b : t->findChildren<QToolButton *>())
                if (b->accessibleName() == label)
                    return b;
        return nullptr;
    }
    // The event goes to the viewport, the child widget that receives the mouse in a text edit,
    // with the same point in local and screen coordinates. A timeout ends only this helper, not
    // the test that called it.
    void openToolbar() {
        const QPoint at = field->viewport()->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, field->viewport()->mapToGlobal(at));
        QApplication::sendEvent(field->viewport(), &event);
        ASSERT_TRUE(test::waitUntil([&] { return toolbar() != nullptr; }));
    }
};

TEST_F(HeaderFieldToolbarInWindow, ItsButtonsCutCopyAndPasteAndThenItCloses) {
    struct Case {
        const char *name;
        const char *press;
        const char *clipboardBefore;
        const char *textAfter;
        const char *clipboardAfter;
    };
    // The selection 1 to 3 of "abcd" is "bc". Copy leaves the text alone, cut leaves "ad", and
    // pasting X over the selection gives "aXd" with X still on the clipboard.
    const std::vector<Case> cases{
        {"copy", "Copy", "old", "abcd", "bc"},
        {"cut", "Cut", "old", "ad", "bc"},
        {"paste over the selection", "Paste", "X", "aXd", "X"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have changed the text and the selection, so both are set again.
        field->setPlainText(QStringLiteral("abcd"));
        field->setSelectionRange(1, 3);
        QGuiApplication::clipboard()->setText(QString::fromLatin1(c.clipboardBefore));
        openToolbar();
        EXPECT_EQ(window->findChildren<QWidget *>(QStringLiteral("headerFieldToolbarDivider")).size(), 0)
            << "no header style without the header's action";
        QToolButton *b = button(QString::fromLatin1(c.press));
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->property("hftPresent").toBool());
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        // Waiting for the toolbar to close lets its action finish before the text and the
        // clipboard are compared.
        ASSERT_TRUE(test::waitUntil([&] { return toolbar() == nullptr; })) << "it closes after its action";
        EXPECT_EQ(field->toPlainText(), QString::fromLatin1(c.textAfter));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(c.clipboardAfter));
    }
    // Escape closes it too, and the header style shows behind a divider when given.
    int styled = 0;
    // Set before the toolbar is opened again, so that the new one includes the shortcut and its
    // divider.
    field->openHeaderStyle = [&styled] { ++styled; };
    openToolbar();
    ASSERT_NE(button(QStringLiteral("Header Style…")), nullptr);
    EXPECT_EQ(window->findChildren<QWidget *>(QStringLiteral("headerFieldToolbarDivider")).size(), 1);
    QToolButton *style = button(QStringLiteral("Header Style…"));
    QTest::mouseClick(style, Qt::LeftButton, {}, style->rect().center());
    // Checked without waiting, so the action has to run within the click itself.
    EXPECT_EQ(styled, 1);
    openToolbar();
    // The key is sent to the field and not to the toolbar, so Escape has to work while the user is
    // still in the text.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return toolbar() == nullptr; }));
}

} // namespace
} // namespace zd
