// The review of recognised handwriting, driven with real clicks and keys: the ticks, the
// editable texts, the delete choice, Insert and Cancel, and the target labels of page ink.
#include "views/ink_canvas/ink_to_text_dialog.h"
#include "views/ink_canvas/page_ink_convert.h"

#include "l10n/localization_scope.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace zd;

namespace {

InkToTextItem itemOf(const QString &text, double top) {
    InkToTextItem item;
    item.text = text;
    item.top = top;
    return item;
}

// Keeps one dialog and the last decision it submitted. An empty decision means that Insert has not
// gone through, which is how a blocked click is told from one that worked.
class InkToTextDialogTest : public ::testing::Test {
protected:
    // May be called again within a test: the new dialog replaces and destroys the old one, but
    // decision keeps its value. A failed assertion here leaves this helper, not the test, so the
    // test body goes on.
    void open(QList<InkToTextItem> items, std::optional<InkToTextTargetLabels> labels = std::nullopt) {
        InkToTextDialogConfig config;
        config.items = std::move(items);
        config.targetLabels = std::move(labels);
        dialog = std::make_unique<InkToTextDialog>(config);
        QObject::connect(dialog.get(), &InkToTextDialog::submitted, dialog.get(),
                         [this](const InkToTextDecision &d) { decision = d; });
        dialog->resize(480, 400);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    // Replaces a field's text by typing, as the user does.
    static void retype(QPlainTextEdit *field, const QString &text) {
        field->setFocus(Qt::MouseFocusReason);
        click(field);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        // Typing an empty string sends no key at all, so the old text has to be deleted first;
        // otherwise the case that wants "" would keep "two".
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

    std::unique_ptr<InkToTextDialog> dialog;
    std::optional<InkToTextDecision> decision;
};

} // namespace

TEST_F(InkToTextDialogTest, EveryLineStartsTickedAndTheDeleteChoiceUnticked) {
    open({itemOf("buy bread", 10), itemOf("call mother", 60)});
    ASSERT_EQ(dialog->rowCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(dialog->isChecked(i));
        EXPECT_TRUE(dialog->checkBox(i)->isChecked());
        EXPECT_TRUE(dialog->field(i)->isEnabled());
        EXPECT_EQ(dialog->checkBox(i)->objectName(), QStringLiteral("inkToText_check_%1").arg(i));
        EXPECT_EQ(dialog->field(i)->objectName(), QStringLiteral("inkToText_field_%1").arg(i));
        EXPECT_EQ(dialog->targetLabel(i), nullptr);
    }
    EXPECT_EQ(dialog->field(1)->toPlainText(), "call mother");
    EXPECT_FALSE(dialog->deleteOriginal());
    EXPECT_FALSE(dialog->deleteCheckBox()->isChecked());
    EXPECT_TRUE(dialog->insertButton()->isEnabled());
    EXPECT_EQ(dialog->insertButton()->objectName(), "inkToText_insert");
    EXPECT_EQ(dialog->hintLabel()->text(),
              "Check the lines to insert. You can fix any wrong words here. The text goes below the drawing.");
    // The tolerance covers rounding to 8 bits: 0.9 of 255 is 229.5, and 230 / 255 gives 0.902.
    const QPen side = InkToTextDialog::checkboxSide(QColor(20, 30, 40));
    EXPECT_EQ(side.widthF(), 2.0);
    EXPECT_NEAR(side.color().alphaF(), 0.9, 0.01);
}

// indices and texts run in parallel and hold the ticked rows. A row keeps its place in the
// original list, so the second line comes back as 1 even though nothing else is returned.
TEST_F(InkToTextDialogTest, EditingTheSecondLineAndUntickingTheFirstReturnsOnlyTheSecond) {
    open({itemOf("buy bread", 10), itemOf("cal mothr", 60)});
    click(dialog->checkBox(0));
    EXPECT_FALSE(dialog->isChecked(0));
    EXPECT_FALSE(dialog->field(0)->isEnabled()) << "an unticked line's field is greyed";
    retype(dialog->field(1), QStringLiteral("abc"));
    click(dialog->insertButton());
    ASSERT_TRUE(decision.has_value());
    EXPECT_EQ(decision->indices, QList<int>{1});
    EXPECT_EQ(decision->texts, QStringList{"abc"});
    EXPECT_FALSE(decision->deleteOriginal);
}

// Each case gets a fresh dialog with both rows ticked. A row counts toward Insert when it is
// ticked and its text is more than spaces, and one such row is enough: in the third case row 0
// holds two spaces and row 1 holds "two", so Insert is offered.
TEST_F(InkToTextDialogTest, InsertIsOfferedOnlyWhileATickedLineHasText) {
    struct Case {
        const char *name;
        QList<bool> ticks;   // the wanted ticks after clicking
        QStringList texts;   // typed into the fields
        bool insertEnabled;
    };
    const Case cases[] = {
        {"every line unticked", {false, false}, {"one", "two"}, false},
        {"the only ticked line holds spaces", {true, false}, {"   ", "two"}, false},
        {"a ticked line with text beside a blank one", {true, true}, {"  ", "two"}, true},
        {"all ticked lines blank", {true, true}, {" ", ""}, false},
    };
    for (const Case &c : cases) {
        open({itemOf("one", 0), itemOf("two", 40)});
        for (int i = 0; i < 2; ++i) {
            // The text is typed before the tick is removed, because an unticked row's field is
            // disabled and a disabled widget takes no keys.
            retype(dialog->field(i), c.texts[i]);
            if (!c.ticks[i])
                click(dialog->checkBox(i));
        }
        EXPECT_EQ(dialog->insertButton()->isEnabled(), c.insertEnabled) << c.name;
        EXPECT_EQ(dialog->canInsert(), c.insertEnabled) << c.name;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(dialog->field(i)->isEnabled(), c.ticks[i]) << c.name;
        // Drops the decision of an earlier case. Without this the third case's successful Insert
        // would still be there when the fourth expects none.
        decision.reset();
        click(dialog->insertButton());
        EXPECT_EQ(decision.has_value(), c.insertEnabled) << c.name << ": a disabled Insert closes nothing";
    }
}

// Labels match rows by index: the empty one in the middle leaves row 1 without a label while row 2
// keeps its own.
TEST_F(InkToTextDialogTest, TextsComeBackAsTypedAndEachRowShowsWhereItGoes) {
    open({itemOf("first", 0), itemOf("second", 40), itemOf("third", 80)},
         InkToTextTargetLabels{QStringLiteral("After “Intro”"), std::nullopt, QStringLiteral("At the end of the note")});
    EXPECT_EQ(dialog->hintLabel()->text(), "Check the lines to insert. You can fix any wrong words here. Each line goes "
                                           "below the paragraph it was written next to.");
    ASSERT_NE(dialog->targetLabel(0), nullptr);
    EXPECT_EQ(dialog->targetLabel(0)->objectName(), "inkToText_target_0");
    EXPECT_EQ(dialog->targetLabel(0)->text(), "After “Intro”");
    EXPECT_EQ(dialog->targetLabel(1), nullptr) << "a missing label shows none";
    EXPECT_EQ(dialog->targetLabel(2)->text(), "At the end of the note");
    // Spaces do not count when Insert is offered, but the text that is returned keeps them at both
    // ends.
    retype(dialog->field(0), QStringLiteral("  spaced out  "));
    // A line edited into two lines stays one text; the opener splits it.
    retype(dialog->field(1), QStringLiteral("two"));
    QTest::keyClick(dialog->field(1), Qt::Key_Return);
    QTest::keyClicks(dialog->field(1), QStringLiteral("lines"));
    EXPECT_EQ(dialog->field(1)->shownLines(), 2);
    click(dialog->insertButton());
    ASSERT_TRUE(decision.has_value());
    EXPECT_EQ(decision->indices, (QList<int>{0, 1, 2}));
    EXPECT_EQ(decision->texts, (QStringList{"  spaced out  ", "two\nlines", "third"}));
}

// Runs the dialog through its opener, which hands back a task that ends with a decision or with
// nothing. Every round makes the same changes, so what differs between the results is the way out
// alone.
TEST(InkToTextDialogOpener, TheDeleteRowFlipsOnItsLabelAndCancelOrEscapeReturnNothing) {
    QWidget window;
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Case {
        const char *name;
        bool viaEscape;
        bool insert;
    };
    const Case cases[] = {{"Cancel", false, false}, {"Escape", true, false}, {"Insert", false, true}};
    for (const Case &c : cases) {
        auto opening = showInkToTextDialog(&window, true, QRectF(10, 10, 100, 40), Qt::black,
                                           {itemOf("hello", 0), itemOf("world", 40)}, Qt::white);
        InkToTextDialog *dialog = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (dialog = window.findChild<InkToTextDialog *>()) && dialog->isVisible(); }))
            << c.name;
        auto *label = dialog->deleteRow()->findChild<QLabel *>(QStringLiteral("inkToText_deleteOriginal_label"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "Delete the handwriting after converting");
        // The click lands on the words and not on the box, so the row has to turn it into a tick.
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
        EXPECT_TRUE(dialog->deleteOriginal()) << c.name;
        EXPECT_TRUE(dialog->deleteCheckBox()->isChecked()) << c.name;
        // Unticks the first row, so Insert has to return index 1 with "world" alone and the other
        // two rounds have a changed state to throw away.
        QTest::mouseClick(dialog->checkBox(0), Qt::LeftButton, {}, dialog->checkBox(0)->rect().center());
        if (c.viaEscape) {
            // Escape is pressed inside a text field, which must let the key through to the dialog.
            dialog->field(1)->setFocus();
            QTest::keyClick(dialog->field(1), Qt::Key_Escape);
        } else {
            QPushButton *button = c.insert ? dialog->insertButton() : dialog->cancelButton();
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        }
        const std::optional<InkToTextDecision> result = test::wait(std::move(opening));
        if (c.insert) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->indices, QList<int>{1});
            EXPECT_EQ(result->texts, QStringList{"world"});
            EXPECT_TRUE(result->deleteOriginal);
        } else {
            EXPECT_FALSE(result.has_value()) << c.name << " returns no decision whatever was ticked";
        }
        // The closed dialog has to be gone before the next round, where findChild could otherwise
        // pick it up in place of the new one.
        EXPECT_TRUE(test::waitUntil([&] { return window.findChild<InkToTextDialog *>() == nullptr; })) << c.name;
    }
}

// The label says "After" when the target block has text of its own. Otherwise the search goes back
// to the nearest block with text and the label says "Below"; with none before it the line goes to
// the start, and with no target or an unknown one to the end.
TEST(InkToTextTargetLabel, ALineGoesAfterItsBlockOrBelowTheTextBeforeIt) {
    // The paragraph's outer spaces are trimmed before the cut, so the 16 characters kept are
    // "Shopping list fo". From zw the search steps over img, which has no text, to p.
    const QList<PageInkBodyNode> nodes{
        {"h", QStringLiteral("Groceries")},
        {"p", QStringLiteral("  Shopping list for the weekend  ")},
        {"img", std::nullopt},
        {"zw", QString::fromUtf16(u"\u200B\u200B")},
    };
    // The text after the image does not count, since the search goes backwards.
    const QList<PageInkBodyNode> imageFirst{{"img", std::nullopt}, {"p", QStringLiteral("Text")}};
    struct Case {
        const char *name;
        QList<PageInkBodyNode> nodes;
        std::optional<QString> target;
        QString label;
    };
    const Case cases[] = {
        {"a short paragraph", nodes, QStringLiteral("h"), QString::fromUtf16(u"After “Groceries”")},
        {"a long paragraph is cut at 16", nodes, QStringLiteral("p"), QString::fromUtf16(u"After “Shopping list fo…”")},
        {"an image takes the paragraph before it", nodes, QStringLiteral("img"), QString::fromUtf16(u"Below “Shopping list fo…”")},
        {"zero-width spaces are no text", nodes, QStringLiteral("zw"), QString::fromUtf16(u"Below “Shopping list fo…”")},
        {"no text block before", imageFirst, QStringLiteral("img"), "At the start of the note"},
        {"no anchor", nodes, std::nullopt, "At the end of the note"},
        {"a block no longer there", nodes, QStringLiteral("gone"), "At the end of the note"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(inkToTextTargetLabel(c.nodes, c.target), c.label) << c.name;
}

// French has a word for Cancel but takes the other texts from English, so one locale can mix both.
// The counts 1 and 3 check the singular and plural forms, which in Chinese differ in the number
// alone.
TEST(InkToTextTexts, EachLanguageHasItsWordsAndItsCountOfParagraphs) {
    struct Case {
        const char *locale;
        QString title, cancel, one, three, after;
    };
    const Case cases[] = {
        {"en", "Convert to text", "Cancel", "Inserted 1 paragraph", "Inserted 3 paragraphs", QString::fromUtf16(u"After “x”")},
        {"de", "In Text umwandeln", "Abbrechen", "1 Absatz eingefügt", "3 Absätze eingefügt", QString::fromUtf16(u"Nach „x“")},
        {"zh", QString::fromUtf16(u"转成文字"), QString::fromUtf16(u"取消"), QString::fromUtf16(u"已插入 1 段文字"),
         QString::fromUtf16(u"已插入 3 段文字"), QString::fromUtf16(u"插在「x」后")},
        {"fr", "Convert to text", "Annuler", "Inserted 1 paragraph", "Inserted 3 paragraphs", QString::fromUtf16(u"After “x”")},
    };
    for (const Case &c : cases) {
        QObject root;
        auto *scope = new LocalizationScope(&root);
        scope->load(QLocale(QString::fromLatin1(c.locale)));
        S::init(&root);
        EXPECT_EQ(InkToTextTexts::title(), c.title) << c.locale;
        EXPECT_EQ(InkToTextTexts::cancel(), c.cancel) << c.locale;
        EXPECT_EQ(InkToTextTexts::inserted(1), c.one) << c.locale;
        EXPECT_EQ(InkToTextTexts::inserted(3), c.three) << c.locale;
        EXPECT_EQ(InkToTextTexts::after(QStringLiteral("x")), c.after) << c.locale;
        S::resetForTesting();
    }
}

// Forty rows are far more than the panel may show, so the list has to scroll while the buttons
// stay in view.
TEST(InkToTextDialogOpener, ManyLinesScrollInsideAPanelOfAtMostFourFifthsOfTheScreen) {
    QWidget window;
    window.resize(1000, 1000);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QList<InkToTextItem> items;
    for (int i = 0; i < 40; ++i)
        items << itemOf(QStringLiteral("line %1").arg(i), i * 40);
    auto opening = showInkToTextDialog(&window, true, std::nullopt, Qt::black, items, Qt::white);
    InkToTextDialog *dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = window.findChild<InkToTextDialog *>()) && dialog->isVisible(); }));
    QTest::qWait(50);
    const int screenHeight = window.screen()->availableGeometry().height();
    // With 1000 pixels of available height the dialog may take 800, even though the window below
    // it is 1000 tall.
    EXPECT_LE(dialog->height(), int(screenHeight * 0.8));
    EXPECT_LE(dialog->width(), InkToTextDialog::kMaxWidth);
    auto *list = dialog->findChild<QScrollArea *>(QStringLiteral("inkToText_list"));
    ASSERT_NE(list, nullptr);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0) << "the rows scroll";
    EXPECT_TRUE(dialog->insertButton()->isVisible());
    // The button's lower edge is mapped into the dialog's coordinates and has to lie between 0 and
    // the dialog's height, which fails if the button scrolls away with the rows.
    EXPECT_GE(dialog->insertButton()->mapTo(dialog, QPoint(0, dialog->insertButton()->height())).y(), 0);
    EXPECT_LE(dialog->insertButton()->mapTo(dialog, QPoint(0, dialog->insertButton()->height())).y(), dialog->height());
    // Closing the dialog ends the task; without this the wait below would have nothing to end it.
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton, {}, dialog->cancelButton()->rect().center());
    EXPECT_FALSE(test::wait(std::move(opening)).has_value());
}
