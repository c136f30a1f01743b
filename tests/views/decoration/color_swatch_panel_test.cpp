/*
 * Checks the colour picker from its hex conversions up to the complete panel. Table tests pin down
 * how colours are written and parsed; a fixture then shows a swatch panel, clicks it with real
 * mouse events and compares the recorded picks and the selected swatches with the stored colour
 * text. Sticky notes add a switch between background and text colour, each with the tint as
 * fallback. The last test drives the outer panel, where a style row and the swatches report
 * through separate callbacks.
 */
#include "views/decoration/color_swatch_panel.h"
#include "views/decoration/sticker_style_segmented.h"

#include "theme/colors.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include <optional>
#include <vector>

namespace zd {
namespace {

// The alpha byte is dropped on output, so 0x00ABCDEF gives "#ABCDEF", and leading zeros are kept,
// so 0xFF000001 gives "#000001" and not "#1".
struct HexCase {
    quint32 argb;
    const char *hex;
};
class ArgbToHex : public ::testing::TestWithParam<HexCase> {};
TEST_P(ArgbToHex, LowBitsUpperCasePadded) { EXPECT_EQ(argbToHex(GetParam().argb), QLatin1String(GetParam().hex)); }
INSTANTIATE_TEST_SUITE_P(Table, ArgbToHex,
                         ::testing::Values(HexCase{0xFFE53935, "#E53935"}, HexCase{0xFF009688, "#009688"},
                                           HexCase{0xFF111111, "#111111"}, HexCase{0x00ABCDEF, "#ABCDEF"},
                                           HexCase{0xFF00BCD4, "#00BCD4"}, HexCase{0xFF000001, "#000001"}));

// An empty argb means that the text must be rejected. Six digits get alpha FF; with eight digits
// the first pair is the alpha, so "#80E53935" gives 0x80E53935.
struct ParseCase {
    const char *text;
    std::optional<quint32> argb;
};
class ColorFromHex : public ::testing::TestWithParam<ParseCase> {};
TEST_P(ColorFromHex, ReadsSixOrEightDigits) {
    const auto color = decorationColorFromHex(QString::fromUtf8(GetParam().text));
    // This has to be an ASSERT: it stops the case when one side is empty, so the dereference of
    // the expected value below is sound.
    ASSERT_EQ(color.has_value(), GetParam().argb.has_value()) << GetParam().text;
    if (color) {
        EXPECT_EQ(color->rgba(), *GetParam().argb) << GetParam().text;
    }
}
// Just one "#" is removed: "##E53935" still holds a "#" afterwards and fails. "#+E5393" and "#E53
// 935" fail because a sign or an inner space is no hex digit, although outer spaces are trimmed.
INSTANTIATE_TEST_SUITE_P(
    Table, ColorFromHex,
    ::testing::Values(ParseCase{"#E53935", 0xFFE53935}, ParseCase{"E53935", 0xFFE53935}, ParseCase{"  #E53935  ", 0xFFE53935},
                      ParseCase{"#80E53935", 0x80E53935}, ParseCase{"#e53935", 0xFFE53935},
                      ParseCase{"E539#35", 0xFFE53935}, // the first "#" goes wherever it stands
                      ParseCase{"#FFF", std::nullopt}, ParseCase{"#E5393", std::nullopt}, ParseCase{"", std::nullopt},
                      ParseCase{"#E5393G", std::nullopt}, ParseCase{"##E53935", std::nullopt},
                      ParseCase{"#+E5393", std::nullopt}, ParseCase{"#E53 935", std::nullopt}));

TEST(ColorFromHex, AbsentGivesNone) { EXPECT_FALSE(decorationColorFromHex(std::optional<QString>()).has_value()); }

// A shown swatch panel with every pick recorded.
struct PanelFixture {
    // Declared before the panel and so destroyed after it, since the panel's callback writes here.
    std::vector<DecorationColorPickResult> picks;
    std::unique_ptr<DecorationColorSwatchPanel> panel;

    explicit PanelFixture(DecorationColorSwatchPanelInputs inputs) {
        // Replaces any pick callback the caller has set. The lambda holds the fixture's address,
        // so a fixture must stay where it was built.
        inputs.onColorPicked = [this](const DecorationColorPickResult &r) { picks.push_back(r); };
        panel = std::make_unique<DecorationColorSwatchPanel>(std::move(inputs), nullptr, QColor(0xFF3478F6));
        panel->setFixedWidth(ColorPickerPanel::kWidth);
        panel->show();
        panel->adjustSize();
        // Lets pending layout events run, so that the swatch positions and click targets read by
        // the tests are final.
        QCoreApplication::processEvents();
    }
    // Counts the clear swatch too, so a result of 1 means that nothing else is marked beside the
    // expected swatch.
    int selectedCount() const {
        int n = panel->clearSwatch()->selected() ? 1 : 0;
        for (int i = 0; i < int(decorationPalette.size()); ++i)
            n += panel->colorSwatch(i)->selected() ? 1 : 0;
        return n;
    }
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
};

TEST(DecorationColorSwatchPanel, FiveSwatchesALineInFiveLines) {
    PanelFixture f({});
    QList<int> lineTops;
    // The clear swatch takes the first place, which makes 25 items in 5 lines. Colours 0 to 3
    // therefore fill up the first line and colour 4 starts the second.
    QList<QWidget *> all{f.panel->clearSwatch()};
    for (int i = 0; i < 24; ++i)
        all << f.panel->colorSwatch(i);
    for (QWidget *w : all)
        if (!lineTops.contains(w->y()))
            lineTops << w->y();
    ASSERT_EQ(lineTops.size(), 5);
    // A swatch is 32 px and the gap 6 px, so the pitch is 38 px both down and across.
    EXPECT_EQ(lineTops[1] - lineTops[0], 32 + 6);
    EXPECT_EQ(f.panel->colorSwatch(3)->y(), lineTops[0]);
    EXPECT_EQ(f.panel->colorSwatch(4)->y(), lineTops[1]);
    EXPECT_EQ(f.panel->colorSwatch(0)->x() - f.panel->clearSwatch()->x(), 38);
}

TEST(DecorationColorSwatchPanel, StickerWithoutTintSelectsClearAndTapReportsEmpty) {
    PanelFixture f({});
    EXPECT_TRUE(f.panel->clearSwatch()->selected());
    EXPECT_EQ(f.selectedCount(), 1);
    // A sticker has a single colour to set, so the purpose switch does not exist and its accessor
    // gives null.
    EXPECT_EQ(f.panel->purposeSegment(DecorationColorPurpose::stickyBg), nullptr);
    PanelFixture::click(f.panel->clearSwatch());
    ASSERT_EQ(f.picks.size(), 1u);
    EXPECT_EQ(f.picks[0], (DecorationColorPickResult{QString(), DecorationColorPurpose::stickerTint}));
}

// The mark compares text, ignoring case, and not parsed colours: "E53935" and "#FFE53935" are
// readable as the same red, yet they mark no swatch. An empty text counts as no colour and marks
// the clear swatch.
struct MarkCase {
    const char *stored;
    int selectedIndex; // -1: clear swatch, -2: none at all
};
class SwatchMarks : public ::testing::TestWithParam<MarkCase> {};
TEST_P(SwatchMarks, MarkFollowsStoredText) {
    DecorationColorSwatchPanelInputs in;
    in.tintColorHex = QString::fromUtf8(GetParam().stored);
    PanelFixture f(std::move(in));
    const int idx = GetParam().selectedIndex;
    EXPECT_EQ(f.panel->clearSwatch()->selected(), idx == -1);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(f.panel->colorSwatch(i)->selected(), i == idx) << i;
}
INSTANTIATE_TEST_SUITE_P(Table, SwatchMarks,
                         ::testing::Values(MarkCase{"#e53935", 4}, MarkCase{"#E53935", 4}, MarkCase{"E53935", -2},
                                           MarkCase{"#FFE53935", -2}, MarkCase{"", -1}, MarkCase{"#4CAF50", 12}));

TEST(DecorationColorSwatchPanel, StickyBackgroundFallsBackToTintAndTextSwitchPicksWithItsPurpose) {
    DecorationColorSwatchPanelInputs in;
    // No background colour is set here, so the background purpose shows the tint, while the text
    // purpose has a colour of its own.
    in.colorPurpose = DecorationColorPurpose::stickyBg;
    in.tintColorHex = QStringLiteral("#E53935");
    in.textColorHex = QStringLiteral("#1565C0");
    PanelFixture f(std::move(in));
    QAbstractButton *bg = f.panel->purposeSegment(DecorationColorPurpose::stickyBg);
    QAbstractButton *text = f.panel->purposeSegment(DecorationColorPurpose::stickyText);
    ASSERT_TRUE(bg && text);
    EXPECT_TRUE(bg->isChecked());
    EXPECT_FALSE(text->isChecked());
    EXPECT_TRUE(f.panel->colorSwatch(4)->selected()); // red, from the tint

    PanelFixture::click(text);
    EXPECT_TRUE(f.picks.empty()) << "switching purpose picks nothing";
    EXPECT_EQ(f.panel->state().activePurpose(), DecorationColorPurpose::stickyText);
    EXPECT_TRUE(text->isChecked());
    EXPECT_FALSE(bg->isChecked());
    EXPECT_FALSE(f.panel->colorSwatch(4)->selected());
    EXPECT_TRUE(f.panel->colorSwatch(17)->selected()); // #1565C0

    PanelFixture::click(f.panel->colorSwatch(12));
    ASSERT_EQ(f.picks.size(), 1u);
    EXPECT_EQ(f.picks[0], (DecorationColorPickResult{QStringLiteral("#4CAF50"), DecorationColorPurpose::stickyText}));

    // New inputs keep the purpose the user switched to.
    DecorationColorSwatchPanelInputs again = f.panel->state().inputs();
    // Asks for the background purpose again; the switch made by the click above must outlast it.
    again.colorPurpose = DecorationColorPurpose::stickyBg;
    f.panel->setInputs(again);
    EXPECT_EQ(f.panel->state().activePurpose(), DecorationColorPurpose::stickyText);
}

// Without a text colour the text purpose shows the tint (swatch 4) and not the background colour
// (swatch 9), which appears once the background segment is pressed.
TEST(DecorationColorSwatchPanel, TextPurposeFallsBackToTint) {
    DecorationColorSwatchPanelInputs in;
    in.colorPurpose = DecorationColorPurpose::stickyText;
    in.tintColorHex = QStringLiteral("#E53935");
    in.bgColorHex = QStringLiteral("#FFEB3B");
    PanelFixture f(std::move(in));
    EXPECT_TRUE(f.panel->colorSwatch(4)->selected());
    PanelFixture::click(f.panel->purposeSegment(DecorationColorPurpose::stickyBg));
    EXPECT_TRUE(f.panel->colorSwatch(9)->selected());
}

// A pick equal to the current colour is passed on and not filtered out, so the receiver has to
// cope with picks that change nothing.
TEST(DecorationColorSwatchPanel, RepeatedPickOfCurrentColourIsReported) {
    DecorationColorSwatchPanelInputs in;
    in.tintColorHex = QStringLiteral("#111111");
    PanelFixture f(std::move(in));
    PanelFixture::click(f.panel->colorSwatch(0));
    ASSERT_EQ(f.picks.size(), 1u);
    EXPECT_EQ(f.picks[0].hex, QStringLiteral("#111111"));
}

TEST(DecorationColorSwatchPanel, SelectedSwatchIsRingedInPrimaryWithContrastingMark) {
    DecorationColorSwatchPanelInputs in;
    in.tintColorHex = QStringLiteral("#FFEB3B");
    PanelFixture f(std::move(in));
    ColorSwatch *yellow = f.panel->colorSwatch(9);
    const QImage shot = yellow->grab().toImage();
    // The swatch is 32 px wide, so x = 16 is the middle of its top edge, and y = 1 lies within the
    // ring.
    EXPECT_EQ(QColor(shot.pixel(16, 1)).rgb(), QColor(0xFF3478F6).rgb()) << "primary ring at the top";
    // The bright yellow carries a dark mark at its centre area.
    int dark = 0;
    // Samples the inner 16 × 16 pixels. The yellow itself has a qGray of 214, so values below 100
    // can come only from the mark.
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x)
            dark += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
    EXPECT_GT(dark, 10);
    ColorSwatch *plain = f.panel->colorSwatch(4);
    const QImage red = plain->grab().toImage();
    EXPECT_EQ(QColor(red.pixel(16, 16)).rgb(), QColor(0xFFE53935).rgb()) << "unselected: no mark";
}

TEST(ColorPickerPanel, StyleRowReportsOutlineAndPicksReachCallback) {
    // Both lists are captured by reference and must outlive the panel, hence their place before
    // it.
    std::vector<bool> styles;
    std::vector<DecorationColorPickResult> picks;
    ColorPickerPanelInputs in;
    in.panelColor = QColor(0xFFFAFAFA);
    in.inkColor = QColor(0, 0, 0, 222);
    in.paperColorHex = QStringLiteral("#FFFFFF");
    in.showStyleRow = true;
    in.stickerOutline = false;
    in.onStyle = [&](bool outline) { styles.push_back(outline); };
    in.onPick = [&](const DecorationColorPickResult &r) { picks.push_back(r); };
    ColorPickerPanel panel(in);
    panel.show();
    panel.adjustSize();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.width(), 240);
    // As tall as the style row, header and five lines of swatches, not more.
    EXPECT_GT(panel.height(), 5 * 38 + 36);
    // 5 × 38 + 36 is 226, so the height has to lie between 227 and 345; a panel stretched by spare
    // space would fail.
    EXPECT_LT(panel.height(), 5 * 38 + 36 + 120);
    ASSERT_NE(panel.styleRow(), nullptr);
    StickerStyleSegmented *row = panel.styleRow();
    // The current (filled) segment does not react; the other reports outline.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->segmentRect(false).center().toPoint());
    EXPECT_TRUE(styles.empty());
    QTest::mouseClick(row, Qt::LeftButton, {}, row->segmentRect(true).center().toPoint());
    ASSERT_EQ(styles.size(), 1u);
    EXPECT_TRUE(styles[0]);
    // Assistive tools see two buttons named by their labels, the current one checked; pressing
    // the current one reports nothing, the other its style.
    EXPECT_EQ(row->segmentButton(false)->accessibleName(), QStringLiteral("Filled"));
    EXPECT_EQ(row->segmentButton(true)->accessibleName(), QStringLiteral("Outline"));
    // The outline segment was clicked above, yet the filled one is still checked: a press only
    // reports the wish, and the mark moves when setOutline() is called. This is also why the
    // second press on outline below reports again.
    EXPECT_TRUE(row->segmentButton(false)->isChecked());
    EXPECT_FALSE(row->segmentButton(true)->isChecked());
    row->segmentButton(false)->click();
    EXPECT_EQ(styles.size(), 1u);
    EXPECT_TRUE(row->segmentButton(false)->isChecked()) << "the current segment stays checked";
    row->segmentButton(true)->click();
    ASSERT_EQ(styles.size(), 2u);
    EXPECT_TRUE(styles[1]);
    row->setOutline(true);
    EXPECT_TRUE(row->segmentButton(true)->isChecked());
    EXPECT_FALSE(row->segmentButton(false)->isChecked());
    QWidget *green = panel.swatchPanel()->colorSwatch(12);
    QTest::mouseClick(green, Qt::LeftButton, {}, green->rect().center());
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].hex, QStringLiteral("#4CAF50"));
    EXPECT_EQ(panel.swatchPanel()->inkColor(), getHighContrastInkColor(Qt::white));
    // The ink is translucent, so its alpha is checked as well as its equality with the shared ink
    // function.
    EXPECT_LT(panel.swatchPanel()->inkColor().alphaF(), 0.9) << "dark ink on white paper";
}

} // namespace
} // namespace zd
