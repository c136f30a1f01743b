// The library search's highlight colour and weights dialog: its sliders, its reset, and
// Save handing the values to the application's root, which stores them in the settings
// file and reads them back.
#include "core/settings/settings_service.h"
#include "main/library/search_highlight_dialog.h"
#include "main/startup/notes_app_state.h"
#include "support/pseudo_texts.h"
#include "support/wait_until.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace zd;

namespace {

// What the dialog's two callbacks handed over. Both optionals stay empty until their callback has
// run, so a test can tell that nothing was saved from any saved value, and order shows which
// callback came first.
struct Saved {
    std::optional<QColor> color;
    std::optional<SearchWeights> weights;
    QStringList order;
};

class WeightsDialog : public ::testing::Test {
protected:
    // Each call makes a new dialog under the same window and only overwrites the pointer, so a
    // test that opens a second one deletes the first itself. Both callbacks write into saved,
    // which is not cleared here.
    SearchHighlightDialog *open(QColor color, SearchWeights weights) {
        dialog = new SearchHighlightDialog(
            color, weights,
            [this](const QColor &c) {
                saved.color = c;
                saved.order << QStringLiteral("color");
            },
            [this](double t, double g, double b, double p) {
                saved.weights = SearchWeights{t, g, b, p};
                saved.order << QStringLiteral("weights");
            },
            &window);
        window.resize(500, 700);
        dialog->resize(420, 560);
        window.show();
        return dialog;
    }
    QPushButton *button(const char *name) const { return dialog->findChild<QPushButton *>(QLatin1String(name)); }

    QWidget window;
    SearchHighlightDialog *dialog = nullptr;
    Saved saved;
};

TEST_F(WeightsDialog, SlidersMoveInHalfStepsFromZeroToTheirMaximum) {
    open(QColor(0xFF, 0xEB, 0x3B), SearchWeights{});
    // One slider step is half a point, so steps is max divided by 0.5: 8.0 gives 16 steps and 2.0
    // gives 4.
    const struct {
        int row;
        int steps;
        double max;
    } rows[] = {{0, 16, 8.0}, {1, 16, 8.0}, {2, 16, 8.0}, {3, 4, 2.0}};
    for (const auto &r : rows) {
        QSlider *slider = dialog->slider(r.row);
        EXPECT_EQ(slider->minimum(), 0) << r.row;
        EXPECT_EQ(slider->maximum(), r.steps) << r.row;
        EXPECT_EQ(slider->singleStep(), 1) << r.row;
        // Keys cannot take it past either end.
        slider->setFocus();
        // Three presses more than the slider has steps: after 19 presses a 16-step row must still
        // read 8.0.
        for (int i = 0; i < r.steps + 3; ++i)
            QTest::keyClick(slider, Qt::Key_Right);
        EXPECT_EQ(dialog->badge(r.row)->text(), QString::number(r.max, 'f', 1)) << r.row;
        for (int i = 0; i < r.steps + 3; ++i)
            QTest::keyClick(slider, Qt::Key_Left);
        EXPECT_EQ(dialog->badge(r.row)->text(), QStringLiteral("0.0")) << r.row;
        // One step up from zero proves the size of a step and leaves the row at 0.5, which the
        // check of all four weights after the loop relies on.
        QTest::keyClick(slider, Qt::Key_Right);
        EXPECT_EQ(dialog->badge(r.row)->text(), QStringLiteral("0.5")) << r.row;
    }
    const SearchWeights w = dialog->weights();
    EXPECT_EQ(w, (SearchWeights{0.5, 0.5, 0.5, 0.5}));
    EXPECT_GE(dialog->sliderLabelWidth(), SearchHighlightDialog::kMinLabelWidth);
}

TEST_F(WeightsDialog, ResetThenCancelChangesNothingResetThenSaveStoresTheDefaults) {
    const QColor offPalette(0x12, 0x34, 0x56);
    // All weights start at 2, which is no row's default (5, 3, 1 and 0.5), so a reset that did
    // nothing would show in the badges.
    open(offPalette, SearchWeights{2, 2, 2, 2});
    // A colour not in the palette selects no chip.
    for (QToolButton *chip : dialog->chips())
        EXPECT_FALSE(chip->isChecked());
    QTest::mouseClick(button("searchHighlightReset"), Qt::LeftButton);
    EXPECT_EQ(dialog->badge(0)->text(), QStringLiteral("5.0"));
    EXPECT_EQ(dialog->badge(3)->text(), QStringLiteral("0.5"));
    QTest::mouseClick(button("searchHighlightCancel"), Qt::LeftButton);
    // Reset changes only what the dialog shows: neither callback has run, so both optionals are
    // still empty after Cancel.
    EXPECT_FALSE(saved.color);
    EXPECT_FALSE(saved.weights);

    // Opening again replaces only the pointer, so the cancelled dialog is deleted here. Since
    // saved is still empty, whatever it holds below came from the second dialog's Save.
    delete dialog;
    open(offPalette, SearchWeights{2, 2, 2, 2});
    QTest::mouseClick(button("searchHighlightReset"), Qt::LeftButton);
    QTest::mouseClick(button("searchHighlightSave"), Qt::LeftButton);
    ASSERT_TRUE(saved.color && saved.weights);
    EXPECT_EQ(saved.order, (QStringList{QStringLiteral("color"), QStringLiteral("weights")}));
    EXPECT_EQ(saved.color->rgba(), offPalette.rgba()) << "the colour is not reset";
    EXPECT_EQ(*saved.weights, (SearchWeights{5, 3, 1, 0.5}));
}

TEST_F(WeightsDialog, ATappedChipIsTheColourSaved) {
    open(QColor(0xFF, 0xEB, 0x3B), SearchWeights{});
    ASSERT_EQ(dialog->chips().size(), 8u);
    EXPECT_TRUE(dialog->chips()[0]->isChecked());
    QTest::mouseClick(dialog->chips()[4], Qt::LeftButton);
    EXPECT_FALSE(dialog->chips()[0]->isChecked());
    EXPECT_TRUE(dialog->chips()[4]->isChecked());
    EXPECT_EQ(dialog->chips()[4]->toolTip(), QStringLiteral("Sky"));
    QTest::mouseClick(button("searchHighlightSave"), Qt::LeftButton);
    ASSERT_TRUE(saved.color);
    // rgba() packs a colour as 0xAARRGGBB, so the leading FF is full opacity and BBDEFB is the
    // chip's own colour.
    EXPECT_EQ(saved.color->rgba(), 0xFFBBDEFBu);
}

// A hand-edited settings file may hold weights the sliders cannot show: they are clamped
// into the range and onto the half steps, and a value that is no number is the default.
TEST(WeightsDialogValues, DamagedStoredWeightsAreShownOnTheSliderGrid) {
    // Values go to the nearest half: 2.26 is 4.52 steps, rounds to 5 and gives 2.5, while 2.2 is
    // 4.4 steps and gives 2.0. NaN and infinity take the default passed in, and the last row shows
    // that this 3.0 comes back unchanged even where max is only 2.0.
    const struct {
        double stored;
        double max;
        double expected;
    } cases[] = {
        {12.0, 8.0, 8.0}, {-3.0, 8.0, 0.0}, {2.26, 8.0, 2.5}, {2.2, 8.0, 2.0}, {5.0, 8.0, 5.0},
        {9.0, 2.0, 2.0},  {-0.1, 2.0, 0.0}, {std::nan(""), 8.0, 3.0}, {INFINITY, 2.0, 3.0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SearchHighlightDialog::sliderValue(c.stored, c.max, 3.0), c.expected) << c.stored << " max " << c.max;
}

TEST_F(WeightsDialog, OutOfRangeStoredWeightsOpenClampedAndSaveAsShown) {
    // 40 is cut to 8.0 (step 16), -2 is raised to 0.0, 1.3 is 2.6 steps and rounds to 3, which is
    // 1.5, and 7 is cut to the last row's 2.0. Save hands over these values, not the ones the
    // dialog was opened with.
    open(QColor(0xFF, 0xEB, 0x3B), SearchWeights{40, -2, 1.3, 7});
    EXPECT_EQ(dialog->slider(0)->value(), 16);
    EXPECT_EQ(dialog->badge(0)->text(), QStringLiteral("8.0"));
    EXPECT_EQ(dialog->badge(1)->text(), QStringLiteral("0.0"));
    EXPECT_EQ(dialog->badge(2)->text(), QStringLiteral("1.5"));
    EXPECT_EQ(dialog->badge(3)->text(), QStringLiteral("2.0"));
    QTest::mouseClick(button("searchHighlightSave"), Qt::LeftButton);
    ASSERT_TRUE(saved.weights);
    EXPECT_EQ(*saved.weights, (SearchWeights{8, 0, 1.5, 2}));
}

TEST_F(WeightsDialog, EveryTextComesFromTheTable) {
    // Created before the dialog, so that the texts the dialog takes from the table while it is
    // built are already the marked ones.
    test::PseudoLanguage pseudo;
    open(QColor(0xFF, 0xEB, 0x3B), SearchWeights{});
    // The badges show numbers.
    const auto unmarked = test::unmarkedTexts(dialog);
    for (const auto &u : unmarked)
        ADD_FAILURE() << u.path.toStdString() << " " << u.property.toStdString() << ": " << u.text.toStdString();
}

// Save hands the values to the root, which writes them to the settings file; a new root
// reads them back.
TEST(WeightsDialogRoot, SavedValuesAreStoredAndReadBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app_settings.json"));
    SettingsService service(path);
    ManualClock clock;
    NotesAppServices services;
    services.settings = &service;
    services.clock = &clock;
    services.broadcast = [](const QString &, const QVariantMap &, int) {};
    {
        // The first root lives only inside this block, so the second cannot get the values from
        // it; what the two share is the settings service.
        NotesAppState root(services);
        QCoro::waitFor(root.loadAppSettings());
        QWidget window;
        // The dialog opens with the default weights and two rows are left untouched, which is why
        // the tag weight is read back as 3.0 at the end.
        auto *dialog = new SearchHighlightDialog(
            root.highlightColor(), SearchWeights{},
            [&root](const QColor &c) { root.pickHighlight(c); },
            [&root](double t, double g, double b, double p) { root.updateWeights(t, g, b, p); }, &window);
        window.show();
        QTest::mouseClick(dialog->chips()[7], Qt::LeftButton);
        // setValue takes steps, not weights: 3 steps are 1.5 and 4 steps are 2.0.
        dialog->slider(0)->setValue(3);
        dialog->slider(3)->setValue(4);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("searchHighlightSave")), Qt::LeftButton);
        EXPECT_EQ(root.highlightColor().rgba(), 0xFF80CBC4u);
        EXPECT_EQ(root.settings().searchWeightTitle, 1.5);
        // Each turn runs the posted events and then waits for the service to flush, so a write
        // that is only queued while events are handled is still caught by a later turn. This has
        // to happen before the root goes away.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QCoro::waitFor(service.flush());
        }
    }
    NotesAppState again(services);
    QCoro::waitFor(again.loadAppSettings());
    EXPECT_EQ(again.highlightColor().rgba(), 0xFF80CBC4u);
    EXPECT_EQ(again.settings().searchWeightTitle, 1.5);
    EXPECT_EQ(again.settings().searchWeightTag, 3.0);
    EXPECT_EQ(again.settings().searchWeightPin, 2.0);
}

} // namespace
