// The style tab driven with real clicks and keys: the scopes and what each stores, the
// override indicator and its clear, the paper segment, the summary and the shortcuts.
#include "page_tab_fixture.h"

#include "config/picker_config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>

using namespace zd;
using namespace zd::test;

namespace {

class PageTabTest : public PageTabFixture {};

// Sets two fields, so a test that changes a third can check that the kind's other values are
// carried along.
NoteStyleOverride kindDotGrid() {
    NoteStyleOverride k;
    k.paperStyle = QStringLiteral("dotgrid");
    k.fontSize = 18;
    return k;
}

} // namespace

// Follows one field through its whole life in the note scope: inherited from the kind, overridden
// by the note, then cleared back to the kind's value.
TEST_F(PageTabTest, GridInTheNoteScopeStoresOnlyThatFieldAndClearingShowsTheKindsPaper) {
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal(), kindDotGrid())));
    EXPECT_EQ(tab->model().scope(), StyleScope::note);
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentPaper));
    // The settings say blank and the note has no override, so a selected dot grid can only come
    // from the kind.
    EXPECT_TRUE(find(QStringLiteral("paper_dotgrid"))->property("selected").toBool()) << "the kind's paper shows";
    EXPECT_FALSE(find(QStringLiteral("clear_paperStyle"))) << "nothing is overridden yet";

    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("paper_grid")));
    ASSERT_EQ(pane.notes.size(), 1);
    EXPECT_EQ(jsonOf(pane.notes.last()), R"({"paper_style":"grid"})");
    EXPECT_TRUE(pane.kinds.isEmpty());
    EXPECT_TRUE(pane.settings.isEmpty());

    // The pane gives the stored override back with its next rebuild.
    tab->setInputs(inputs(plainGlobal(), kindDotGrid(), pane.notes.last()));
    EXPECT_TRUE(find(QStringLiteral("paper_grid"))->property("selected").toBool());
    ASSERT_TRUE(find(QStringLiteral("clear_paperStyle"))) << "the paper style is this note's own";
    // The clear button belongs to a single field. Choosing grid stored only the paper style, so
    // the lines have nothing to clear.
    EXPECT_FALSE(find(QStringLiteral("clear_lined")));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("clear_paperStyle")));
    ASSERT_EQ(pane.notes.size(), 2);
    EXPECT_TRUE(pane.notes.last().isEmpty()) << "an empty override, not none";
    // The model falls back to the kind's value at once, without waiting for the pane to send new
    // inputs.
    EXPECT_EQ(tab->model().values().paperStyle, QStringLiteral("dotgrid"));
    // Looks the card up anew in each round, because the cards may be replaced while the segment
    // refreshes.
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("paper_dotgrid")) &&
                                        find(QStringLiteral("paper_dotgrid"))->property("selected").toBool(); }));
    EXPECT_FALSE(find(QStringLiteral("clear_paperStyle")));
}

TEST_F(PageTabTest, EachScopeStoresItsOwnLevelAndClearsTheNotesOverride) {
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal(), kindDotGrid())));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentPaper));

    // Kind: the difference against the global settings, and the note's override emptied.
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("scope_kind")));
    EXPECT_EQ(tab->model().scope(), StyleScope::kind);
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("paperSwatch_FFF2E2")));
    ASSERT_EQ(pane.kinds.size(), 1);
    ASSERT_TRUE(pane.kinds.last().has_value());
    // The kind stores only what differs from the settings: its font size of 18 against 16, its dot
    // grid against blank, and the colour just chosen. The two older fields must be written along
    // with it, or they would be lost.
    EXPECT_EQ(jsonOf(*pane.kinds.last()), R"({"font_size":18.0,"paper_color":"#FFF2E2","paper_style":"dotgrid"})");
    // The note had no override, yet an empty one is stored, so that nothing in the note can cover
    // the kind's new value.
    ASSERT_EQ(pane.notes.size(), 1);
    EXPECT_TRUE(pane.notes.last().isEmpty());
    EXPECT_TRUE(pane.settings.isEmpty());

    // Global: the settings, and the note's override emptied; the kind is left alone.
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("scope_global")));
    // In the global scope the tab shows the settings alone, so the kind's dot grid gives way to
    // blank.
    EXPECT_EQ(tab->model().values().paperStyle, QStringLiteral("blank"));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("paper_line")));
    ASSERT_EQ(pane.settings.size(), 1);
    EXPECT_EQ(pane.settings.last().editorPaperStyle, QStringLiteral("line"));
    // Choosing the lined paper also turns the lines on, although plainGlobal has them off.
    EXPECT_TRUE(pane.settings.last().editorLined);
    EXPECT_EQ(pane.notes.size(), 2);
    EXPECT_TRUE(pane.notes.last().isEmpty());
    EXPECT_EQ(pane.kinds.size(), 1);
}

TEST_F(PageTabTest, ClearingTheOnlyFieldOfTheKindsStyleRemovesIt) {
    NoteStyleOverride kind;
    // With a single field set, clearing it leaves the kind's style empty.
    kind.lined = true;
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal(), kind)));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentPaper));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("scope_kind")));
    ASSERT_TRUE(find(QStringLiteral("clear_lined")));
    EXPECT_FALSE(find(QStringLiteral("clear_paperStyle")));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("clear_lined")));
    ASSERT_EQ(pane.kinds.size(), 1);
    // This differs from the note, whose emptied override is stored as an empty object and not as a
    // missing one.
    EXPECT_FALSE(pane.kinds.last().has_value()) << "an emptied kind style is removed";
    // Without a kind style the value comes from the settings, where the lines are off.
    EXPECT_FALSE(tab->model().values().lined);
}

TEST_F(PageTabTest, OnlyTheAvailableScopesShowAndRequestsForOthersAreDropped) {
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal(), std::nullopt, std::nullopt, true, false)));
    EXPECT_TRUE(find(QStringLiteral("scope_global")));
    EXPECT_TRUE(find(QStringLiteral("scope_note")));
    EXPECT_FALSE(find(QStringLiteral("scope_kind")));

    // The request is handled within the call, so the scope and the cleared request can be checked
    // right after it.
    controller.openPageStyle(StyleScope::kind);
    EXPECT_EQ(tab->model().scope(), StyleScope::note) << "no kind scope here";
    // Clearing a request that cannot be served keeps it from taking effect later, for instance
    // when a note with a kind scope is shown.
    EXPECT_FALSE(controller.scopeRequest.value().has_value()) << "the request is cleared";
    controller.openPageStyle(StyleScope::global);
    EXPECT_EQ(tab->model().scope(), StyleScope::global);
    EXPECT_TRUE(find<QToolButton>(QStringLiteral("scope_global"))->property("current").toBool());

    // A note that loses its note scope falls back to the global one.
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("scope_note")));
    // The chosen scope is no longer offered by the new inputs. Keeping it would let the tab store
    // into a note override it may not change.
    tab->setInputs(inputs(plainGlobal(), std::nullopt, std::nullopt, false, false));
    EXPECT_EQ(tab->model().scope(), StyleScope::global);
    EXPECT_FALSE(find(QStringLiteral("scope_note")));
}

TEST_F(PageTabTest, APendingScopeRequestIsServedWhenTheTabStarts) {
    // Made before the tab exists, so it waits in the controller. The tab then starts in the kind
    // scope instead of the note scope it would otherwise open with.
    controller.openPageStyle(StyleScope::kind);
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal(), kindDotGrid())));
    EXPECT_EQ(tab->model().scope(), StyleScope::kind);
    EXPECT_EQ(tab->model().values().paperStyle, QStringLiteral("dotgrid"));
    EXPECT_FALSE(controller.scopeRequest.value().has_value());
}

TEST_F(PageTabTest, ControlDigitsSelectSegmentsAndAKeyForTheShownSegmentIsLeftToOthers) {
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal())));
    // Tells whether the key was taken. A key event starts out accepted, and a widget that does not
    // handle it marks it ignored, so the flag left afterwards is the answer.
    auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
        QKeyEvent event(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(tab, &event);
        return event.isAccepted();
    };
    // The digits count from one and the summary chips from zero: Ctrl+3 opens the same segment as
    // summary_2.
    EXPECT_TRUE(press(Qt::Key_3, Qt::ControlModifier));
    EXPECT_EQ(tab->model().segment(), kSegmentPaper);
    EXPECT_TRUE(find(QStringLiteral("paperSegment")));
    // The key changes nothing here, so it is left unaccepted and another handler can still use it.
    EXPECT_FALSE(press(Qt::Key_3, Qt::ControlModifier)) << "already shown";
    EXPECT_FALSE(press(Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier)) << "the keypad does not count";
    EXPECT_FALSE(press(Qt::Key_1, Qt::NoModifier));
    EXPECT_EQ(tab->model().segment(), kSegmentPaper);
    EXPECT_TRUE(press(Qt::Key_1, Qt::ControlModifier));
    EXPECT_EQ(tab->model().segment(), kSegmentPresets);
}

TEST_F(PageTabTest, PaperControlsFollowThePaperStyleAndTheLinedSwitch) {
    // The start values make each effect visible: a wavy line that can be reset, a special ruling
    // that can vanish from the choices, and lines that can be turned on.
    AppSettings g = plainGlobal();
    g.editorLineStyle = QStringLiteral("wavy");
    g.editorPaperStyle = QStringLiteral("cornell");
    g.editorLined = false;
    ASSERT_NO_FATAL_FAILURE(show(inputs(g, std::nullopt, std::nullopt, false, false)));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentPaper));
    EXPECT_TRUE(find(QStringLiteral("paper_cornell"))) << "the current special ruling is offered";
    EXPECT_TRUE(find(QStringLiteral("linedHint")));
    EXPECT_FALSE(find(QStringLiteral("lineControls"))->isEnabled()) << "lines are off";

    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("paper_line")));
    ASSERT_EQ(pane.settings.size(), 1);
    EXPECT_TRUE(pane.settings.last().editorLined);
    EXPECT_EQ(pane.settings.last().editorLineStyle, QStringLiteral("solid")) << "choosing Lined resets the line style";
    // Cornell was offered only because it was the current paper, so its card goes away once
    // another one is chosen.
    ASSERT_TRUE(waitUntil([&] { return !find(QStringLiteral("paper_cornell")); }));
    EXPECT_TRUE(find(QStringLiteral("lineControls"))->isEnabled());
    // The switch shows its state: the accent track with the knob at the right when on; a tap
    // anywhere on it turns the lines off.
    QWidget *lined = find(QStringLiteral("linedSwitch"));
    ASSERT_TRUE(lined);
    // Renders the switch afresh and reads one pixel at half its height, at the given fraction of
    // its width. It captures the pointer by reference and so follows the switch when it is looked
    // up again.
    const auto trackAt = [&](double across) {
        return lined->grab().toImage().pixelColor(int(lined->width() * across), lined->height() / 2);
    };
    EXPECT_EQ(trackAt(0.78), QColor(Qt::white)) << "the knob sits at the right when on";
    EXPECT_NE(trackAt(0.2), QColor(Qt::white));
    const int before = int(pane.settings.size());
    // Clicks 3 pixels from the right edge, and further down 3 from the left, to check that the
    // whole switch reacts and not just the knob.
    QTest::mouseClick(lined, Qt::LeftButton, {}, QPoint(lined->width() - 3, lined->height() / 2));
    ASSERT_EQ(int(pane.settings.size()), before + 1);
    EXPECT_FALSE(pane.settings.last().editorLined);
    // Storing the change may rebuild the controls and leave the old pointer dangling. The wait
    // therefore finds the switch again and keeps it for the checks that follow.
    lined = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (lined = find(QStringLiteral("linedSwitch"))) && !static_cast<QCheckBox *>(lined)->isChecked(); }));
    EXPECT_EQ(trackAt(0.22), QColor(Qt::white)) << "off: the knob at the left";
    EXPECT_NE(trackAt(0.72), QColor(Qt::white)) << "off: the track beside it";
    // The pixel at 0.97 lies beyond the track. If the one at 0.72 had the same colour, the check
    // above would pass on the bare background.
    EXPECT_NE(trackAt(0.72), trackAt(0.97)) << "the track is drawn, not the ground";
    QTest::mouseClick(lined, Qt::LeftButton, {}, QPoint(3, lined->height() / 2));
    EXPECT_TRUE(pane.settings.last().editorLined);
    ASSERT_TRUE(waitUntil([&] { return (lined = find(QStringLiteral("linedSwitch"))) && static_cast<QCheckBox *>(lined)->isChecked(); }));

    auto *box = find<QComboBox>(QStringLiteral("lineStyleBox"));
    ASSERT_TRUE(box);
    // Has to be changed together with the list of line styles whenever one is added or removed.
    EXPECT_EQ(box->count(), 19);
    // The item's data holds the stored id, apart from the label the user reads.
    EXPECT_EQ(box->currentData().toString(), QStringLiteral("solid"));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("lineSwatch_2C3E50")));
    EXPECT_EQ(pane.settings.last().editorLineColorHex, QStringLiteral("#2C3E50"));

    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("paper_blank")));
    EXPECT_FALSE(pane.settings.last().editorLined);
    // Blank paper turns the lines off and also locks the switch, while on other papers, such as
    // Cornell above, it stays usable.
    EXPECT_FALSE(find(QStringLiteral("linedSwitch"))->isEnabled()) << "blank paper has no lines to show";
    EXPECT_FALSE(find(QStringLiteral("lineControls"))->isEnabled());
}

TEST_F(PageTabTest, ASwatchMatchesIgnoringCaseAndAnOtherColourShowsOnTheMoreButton) {
    AppSettings g = plainGlobal();
    // Stored in lower case, while the swatch is named in upper case.
    g.editorPaperColorHex = QStringLiteral("#fdf6e3");
    ASSERT_NO_FATAL_FAILURE(show(inputs(g, std::nullopt, std::nullopt, false, false)));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentPaper));
    EXPECT_TRUE(find(QStringLiteral("paperSwatch_FDF6E3"))->property("selected").toBool());
    // The button shows the current colour only when no swatch does, so exactly one of the two
    // marks it.
    EXPECT_FALSE(find(QStringLiteral("paperColorMore"))->property("showsCurrent").toBool());

    // The grouped dialog: a dot chosen there is stored.
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("paperColorMore")));
    // find searches below the window, so it also reaches the dialog's dots once they are visible.
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("colorDot_0F172A")) != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("colorDot_0F172A")));
    ASSERT_TRUE(waitUntil([&] { return !pane.settings.isEmpty(); }));
    EXPECT_EQ(pane.settings.last().editorPaperColorHex, QStringLiteral("#0F172A"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("paperColorMore")) &&
                                        find(QStringLiteral("paperColorMore"))->property("showsCurrent").toBool(); }));
    // The new colour is not among the swatches, so the mark moves from the swatch to the button.
    EXPECT_FALSE(find(QStringLiteral("paperSwatch_FDF6E3"))->property("selected").toBool());
}

TEST_F(PageTabTest, TheSummaryNamesThePartsAndJumpsToTheirSegments) {
    AppSettings g = plainGlobal();
    // A colour that none of the named choices has, so the paper chip reads Custom.
    g.editorPaperColorHex = QStringLiteral("#123456");
    g.editorFontFamily = QStringLiteral("Fifteen Letters");
    g.editorFontSize = 15.5;
    ASSERT_NO_FATAL_FAILURE(show(inputs(g, std::nullopt, std::nullopt, false, false)));
    // These values match no preset, so the first chip shows only a dash.
    EXPECT_EQ(tab->summaryChip(0)->text(), QStringLiteral("—"));
    EXPECT_EQ(tab->summaryChip(2)->text(), QStringLiteral("Blank · Custom"));
    // The font name has 15 characters, one too many, so it is cut to its first 12 plus two dots.
    // The size of 15.5 is rounded to 16.
    EXPECT_EQ(tab->summaryChip(3)->text(), QStringLiteral("Fifteen Lett.. · 16"));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("summary_2")));
    EXPECT_EQ(tab->model().segment(), kSegmentPaper);
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("summary_0")));
    EXPECT_EQ(tab->model().segment(), kSegmentPresets);

    // The two sides of the length limit: 14 characters are shown in full, 15 are shortened to 14
    // with the dots included.
    const struct {
        const char *font;
        const char *shown;
    } names[] = {{"Fourteen Chars", "Fourteen Chars · 16"}, {"Fifteen Letters", "Fifteen Lett.. · 16"}};
    for (const auto &n : names)
        EXPECT_EQ(PageTab::summaryFontText(QString::fromUtf8(n.font), 15.5), QString::fromUtf8(n.shown));
    // An unknown paper style falls back to its raw id as label and has no description, so a value
    // from the settings that is not in the list still shows as something.
    EXPECT_EQ(PageTab::paperStyleLabel(QStringLiteral("odd")), QStringLiteral("odd"));
    EXPECT_EQ(PageTab::paperStyleDesc(QStringLiteral("odd")), QString());
}
