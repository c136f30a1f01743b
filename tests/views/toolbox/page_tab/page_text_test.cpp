// The text segment driven with real clicks and keys: the steppers and their rounding, the
// font picker and its search, alignment, indent, text colour and ligatures, each stored in
// the scope shown.
#include "page_tab_fixture.h"

#include "config/picker_config.h"

#include <QCheckBox>
#include <QLineEdit>

using namespace zd;
using namespace zd::test;

namespace {

// Checks what the text segment sends to the pane when its controls are used. Most tests build
// global settings, show the tab with inputs for one scope, switch to the text segment and click
// controls found by object name. The result is then read from the recording pane, where global
// changes land in its settings list and note changes in its notes list. That order matters, since
// the controls belong to the segment and must be on show before they are clicked. The rounding
// rule alone is tested without a window, by calling the step function directly.
class PageTextTest : public PageTabFixture {
protected:
    // The parts carry the same names in each stepper, so the search has to start from the stepper
    // of the given key. A missing stepper and a missing part both give null.
    QWidget *inStepper(const QString &key, const QString &part) const {
        QWidget *stepper = find(QStringLiteral("stepper_") + key);
        return stepper ? stepper->findChild<QWidget *>(part) : nullptr;
    }
    // A failed ASSERT only leaves this helper, not the test that called it, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    void clickIn(const QString &key, const QString &part) {
        QWidget *w = inStepper(key, part);
        ASSERT_TRUE(w) << part.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // Hidden tiles are left out, so an empty result means that the user sees no font at all.
    QList<QWidget *> fontTiles() const {
        QList<QWidget *> out;
        for (QWidget *w : window.findChildren<QWidget *>(QStringLiteral("fontTile")))
            if (w->isVisible())
                out << w;
        return out;
    }
};

} // namespace

TEST_F(PageTextTest, StepperPressesRoundToTheirStepAndStayInRange) {
    const struct {
        double value, delta;
        bool isInt;
        double expected;
    } cases[] = {{1.23, 0.1, false, 1.3}, {1.23, -0.1, false, 1.1}, {3.95, 0.1, false, 4.0},
                 {60, -1, true, 48},      {16.4, 1, true, 17},       {0.8, -0.1, false, 0.8}};
    // Each expected value is the sum, rounded to one decimal or to a whole number and then held in
    // the range: 1.23 + 0.1 = 1.33 gives 1.3, 16.4 + 1 = 17.4 gives 17, 3.95 + 0.1 = 4.05 ends at
    // 4.0 and 60 - 1 = 59 ends at 48.
    for (const auto &c : cases) {
        const double max = c.isInt ? 48 : 4;
        const double min = c.isInt ? 12 : 0.8;
        EXPECT_DOUBLE_EQ(PageTab::stepValue(c.value, c.delta, min, max, c.isInt), c.expected) << c.value << " " << c.delta;
    }
}

TEST_F(PageTextTest, AStoredSizeAboveTheStepperStepsDownToItsTop) {
    AppSettings g = plainGlobal();
    // The stored size lies above the stepper's top of 48, so only the way down may be open.
    g.editorFontSize = 60;
    ASSERT_NO_FATAL_FAILURE(show(inputs(g, std::nullopt, std::nullopt, false, false)));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentText));
    EXPECT_FALSE(inStepper(QStringLiteral("fontSize"), QStringLiteral("stepperPlus"))->isEnabled());
    EXPECT_TRUE(inStepper(QStringLiteral("fontSize"), QStringLiteral("stepperMinus"))->isEnabled());
    ASSERT_NO_FATAL_FAILURE(clickIn(QStringLiteral("fontSize"), QStringLiteral("stepperMinus")));
    ASSERT_EQ(pane.settings.size(), 1);
    EXPECT_DOUBLE_EQ(pane.settings.last().editorFontSize, 48);
}

TEST_F(PageTextTest, InTheNoteScopeTheLineHeightStoresOnlyThatField) {
    AppSettings g = plainGlobal();
    g.editorLineHeight = 1.5;
    ASSERT_NO_FATAL_FAILURE(show(inputs(g)));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentText));
    ASSERT_NO_FATAL_FAILURE(clickIn(QStringLiteral("lineHeight"), QStringLiteral("stepperPlus")));
    ASSERT_EQ(pane.notes.size(), 1);
    // The whole JSON is compared, so a second field copied from the global settings into the note
    // would fail here.
    EXPECT_EQ(jsonOf(pane.notes.last()), R"({"line_height":1.6})");
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("clear_lineHeight")) != nullptr; }));
    // Only the field the note overrides gets a clear button; the font size still comes from the
    // global settings.
    EXPECT_FALSE(find(QStringLiteral("clear_fontSize")));
}

TEST_F(PageTextTest, TheFontPickerSearchesAndAChoiceIsStored) {
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal())));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentText));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("fontPickerHeader")));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("fontSearch")) != nullptr; }));
    ASSERT_FALSE(fontTiles().isEmpty());
    EXPECT_EQ(fontTiles().first()->property("family").toString(), PickerConfig::defaultFont()) << "the default comes first";

    auto *search = find<QLineEdit>(QStringLiteral("fontSearch"));
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("zzzz-no-such-font"));
    ASSERT_TRUE(waitUntil([&] { return fontTiles().isEmpty(); })) << "nothing matches";
    // The pointer is compared, so a search that rebuilt the field along with the tiles would fail
    // even if the new field took the focus.
    EXPECT_EQ(QApplication::focusWidget(), search) << "typing keeps the field";

    // Closing the picker forgets the query; reopening shows the whole list again.
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("fontPickerHeader")));
    ASSERT_TRUE(waitUntil([&] { return !find(QStringLiteral("fontSearch")); }));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("fontPickerHeader")));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("fontSearch")) != nullptr; }));
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("fontSearch"))->text().isEmpty());
    // The second tile is used below because the first is the default font; this check keeps at(1)
    // within the list.
    ASSERT_GE(fontTiles().size(), 2);
    QWidget *tile = fontTiles().at(1);
    // The family is read before the click, because the choice closes the list the tile belongs to.
    const QString family = tile->property("family").toString();
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    // Exactly one change also shows that opening, searching and closing the picker stored nothing.
    ASSERT_EQ(pane.notes.size(), 1);
    EXPECT_EQ(pane.notes.last().fontFamily, std::optional<QString>(family));
    ASSERT_TRUE(waitUntil([&] { return !find(QStringLiteral("fontSearch")); })) << "a choice closes the list";
}

TEST_F(PageTextTest, AlignmentIndentColourAndLigaturesReachTheGlobalSettings) {
    AppSettings g = plainGlobal();
    // Stored in lower case on purpose, while the swatch's object name is in upper case.
    g.editorFontColorHex = QStringLiteral("#2c3e50");
    g.editorLigatures = true;
    ASSERT_NO_FATAL_FAILURE(show(inputs(g, std::nullopt, std::nullopt, false, false)));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentText));
    EXPECT_TRUE(find(QStringLiteral("fontSwatch_2C3E50"))->property("selected").toBool()) << "letter case is ignored";
    EXPECT_FALSE(find(QStringLiteral("fontColorMore"))->property("showsCurrent").toBool());

    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("align_justify")));
    EXPECT_EQ(pane.settings.last().editorTextAlign, QStringLiteral("justify"));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("firstLineIndentSwitch")));
    EXPECT_TRUE(pane.settings.last().editorFirstLineIndent);
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("fontSwatch_3D2B1F")));
    EXPECT_EQ(pane.settings.last().editorFontColorHex, QStringLiteral("#3D2B1F"));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("ligatureSwitch")));
    EXPECT_FALSE(pane.settings.last().editorLigatures);
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("ligatureOff")) &&
                                        find(QStringLiteral("ligatureOff"))->property("selected").toBool(); }));
    // Four clicks, four stored changes: no control reports twice, and none of the waits adds one.
    EXPECT_EQ(pane.settings.size(), 4);
}
