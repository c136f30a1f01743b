// The presets segment driven with real clicks: applying a preset, the second tap that turns
// it back, the "Modified" mark, saving the current style and deleting the user's presets,
// and unreadable stored presets surviving a save.
#include "page_tab_fixture.h"

#include "config/picker_config.h"
#include "ui/common/frosted_menu.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>

using namespace zd;
using namespace zd::test;

namespace {

class PagePresetsTest : public PageTabFixture {
protected:
    // The settings' presets as the last write left them.
    Json storedPresets() const {
        // A null value has size 0, so a test that expects presets fails on its size check instead
        // of on a parse error.
        if (pane.settings.isEmpty())
            return Json();
        // The setting holds the whole list as one JSON text, so the last write alone gives the
        // full state.
        return Json::parse(pane.settings.last().editorCustomPresets.toStdString());
    }
    // A card that is not shown counts as not applied, just like one without the mark.
    bool applied(const QString &id) const {
        QWidget *card = find(QStringLiteral("preset_") + id);
        return card && card->property("applied").toBool();
    }
    // Returns after the click on OK without checking that anything was stored, because the blank
    // name case uses it too. Callers wait for pane.settings themselves. The name is typed into the
    // field without clearing it first.
    void saveAs(const QString &name) {
        ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("savePresetButton")));
        ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("presetNameField")) != nullptr; }));
        auto *field = find<QLineEdit>(QStringLiteral("presetNameField"));
        QTest::keyClicks(field, name);
        ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("presetNameOk")));
    }
    void openMenuOn(const QString &id) {
        QWidget *card = find(QStringLiteral("preset_") + id);
        ASSERT_TRUE(card);
        // The event is built by hand with both the local and the global position. sendEvent
        // delivers it before returning and does not take ownership, so it can live on the stack.
        QContextMenuEvent event(QContextMenuEvent::Mouse, card->rect().center(), card->mapToGlobal(card->rect().center()));
        QApplication::sendEvent(card, &event);
    }
    // Searches from the top-level window that holds the open menu panel and matches the accessible
    // name. It gives null when no menu is open, so it serves both for polling and for checking
    // that a menu is absent.
    QWidget *menuRow(const QString &label) const {
        QWidget *panel = openFrostedMenuPanel();
        if (!panel)
            return nullptr;
        for (QWidget *w : panel->window()->findChildren<QWidget *>())
            if (w->accessibleName() == label && w->isVisible())
                return w;
        return nullptr;
    }
    // Goes through the menu, its Delete row and the confirmation, waiting for each to appear
    // before clicking it. It ends with the last click, so the caller still has to wait for the
    // stored result.
    void deleteByMenu(const QString &id) {
        ASSERT_NO_FATAL_FAILURE(openMenuOn(id));
        ASSERT_TRUE(waitUntil([&] { return menuRow(QStringLiteral("Delete")) != nullptr; }));
        QTest::mouseClick(menuRow(QStringLiteral("Delete")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("deletePresetConfirmYes")) != nullptr; }));
        ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("deletePresetConfirmYes")));
    }
};

} // namespace

TEST_F(PagePresetsTest, ASecondTapOnTheLastAppliedPresetRestoresTheStyleBeforeTheFirst) {
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal())));
    // A copy taken before the first tap, to be compared with the values after the revert.
    const PageStyleValues before = tab->model().values();
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("preset_writing")));
    ASSERT_FALSE(pane.notes.isEmpty());
    // In the note scope the preset's page style is stored as the note's override. The header
    // style, the drop cap and the density that come with a preset each go through their own
    // handler.
    const Json writing = pane.notes.last().toJson();
    EXPECT_EQ(writing["paper_style"], "line");
    EXPECT_EQ(writing["font_family"], "Georgia");
    EXPECT_EQ(writing["font_size"], 18.0);
    EXPECT_EQ(pane.headerStyles.last(), HeaderStyle::classic);
    EXPECT_TRUE(applied(QStringLiteral("writing")));
    EXPECT_EQ(tab->summaryChip(0)->text(), QStringLiteral("Writing"));

    // A second preset on top of the first must not renew the snapshot. It still holds the style
    // from before Writing, which is what the revert below brings back.
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("preset_editorial")));
    EXPECT_EQ(pane.dropCaps.last(), true);
    ASSERT_FALSE(pane.settings.isEmpty()) << "the editorial density reaches the global settings";
    EXPECT_EQ(pane.settings.last().headerDensity, QStringLiteral("expanded"));
    ASSERT_TRUE(waitUntil([&] { return applied(QStringLiteral("editorial")); }));
    auto *mark = find(QStringLiteral("preset_editorial"))->findChild<QLabel *>(QStringLiteral("presetMark"));
    EXPECT_EQ(mark->toolTip(), QStringLiteral("Click again to revert to previous style"));

    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("preset_editorial")));
    EXPECT_EQ(tab->model().values(), before) << "the style before Writing is back";
    // The revert stores an empty override instead of spelling out the old values, so later changes
    // to the kind or the settings still reach this note.
    EXPECT_TRUE(pane.notes.last().isEmpty()) << "the note again follows its kind and the settings";
    EXPECT_FALSE(tab->model().hasSnapshot());
    EXPECT_EQ(pane.headerStyles.last(), HeaderStyle::defaultStyle);

    // The revert used up the snapshot, so this tap on the same card counts as a first one again.
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("preset_editorial")));
    EXPECT_EQ(pane.notes.last().toJson()["font_family"], "Cambria") << "a further tap applies it anew";
}

TEST_F(PagePresetsTest, ATapOnACardThatMatchesOnlyByValuesAppliesItInsteadOfReverting) {
    AppSettings g = plainGlobal();
    // The settings already look like "Minimal".
    g.editorPaperColorHex = QStringLiteral("#F8F5F1");
    g.editorLineColorHex = QStringLiteral("#E2DDD8");
    g.editorFontColorHex = QStringLiteral("#333333");
    g.editorLineHeight = 1.625;
    g.editorLigatures = false;
    ASSERT_NO_FATAL_FAILURE(show(inputs(g)));
    // The card shows as applied by comparing values alone, although nobody has tapped a preset
    // yet.
    EXPECT_TRUE(applied(QStringLiteral("minimal")));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("preset_minimal")));
    // A revert would have left no snapshot, as the test above shows. Having one, together with the
    // active id, proves that the tap applied the preset.
    EXPECT_TRUE(tab->model().hasSnapshot());
    EXPECT_EQ(tab->model().activePresetId(), std::optional<QString>(QStringLiteral("minimal")));
    EXPECT_TRUE(applied(QStringLiteral("minimal")));
}

TEST_F(PagePresetsTest, ALineColourChangeTurnsTheAppliedCardIntoAModifiedOne) {
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal())));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("preset_writing")));
    ASSERT_TRUE(waitUntil([&] { return applied(QStringLiteral("writing")); }));
    EXPECT_FALSE(find(QStringLiteral("preset_writing"))->findChild<QWidget *>(QStringLiteral("modifiedChip")));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentPaper));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("lineSwatch_D4AF37")));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentPresets));
    // The applied mark follows the values, so one changed colour removes it, while the preset
    // tapped last is still remembered and gets the chip.
    EXPECT_FALSE(applied(QStringLiteral("writing")));
    EXPECT_TRUE(find(QStringLiteral("preset_writing"))->findChild<QWidget *>(QStringLiteral("modifiedChip")));
    // Structured does not match the current style either, but it was not the preset applied, so it
    // must not be called modified.
    EXPECT_FALSE(find(QStringLiteral("preset_structured"))->findChild<QWidget *>(QStringLiteral("modifiedChip")));
}

TEST_F(PagePresetsTest, SavingAddsAPresetThatShowsAppliedAndABlankNameIsRefused) {
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal())));
    ASSERT_NO_FATAL_FAILURE(saveAs(QStringLiteral("   ")));
    EXPECT_TRUE(find(QStringLiteral("presetNameField"))) << "the dialog stays open";
    EXPECT_TRUE(pane.settings.isEmpty());
    // The dialog still holds the three blanks, so the field now reads "   Mine  ". The stored name
    // is "Mine", which shows that blanks are cut at both ends.
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("presetNameField")), QStringLiteral("Mine  "));
    // Return confirms the dialog just as the OK button does.
    QTest::keyClick(find<QLineEdit>(QStringLiteral("presetNameField")), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !pane.settings.isEmpty(); }));
    const Json stored = storedPresets();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["name"], "Mine");
    EXPECT_TRUE(stored[0]["fontFamily"].is_null()) << "the default font is stored as null";
    // The id is made while saving and the card's object name is built from it, so it has to be
    // read from the stored JSON before the card can be found.
    const QString id = QString::fromStdString(stored[0]["id"].get<std::string>());
    ASSERT_TRUE(waitUntil([&] { return applied(id); }));
    EXPECT_FALSE(find(QStringLiteral("presetNameField")));
}

TEST_F(PagePresetsTest, DeletingRemovesOnlyThePresetWhoseIdWasChosen) {
    AppSettings g = plainGlobal();
    // Both presets have the same name, so only the id can tell them apart. They carry no style
    // fields, and both still get a card.
    g.editorCustomPresets = QStringLiteral(R"([{"id":"1","name":"Twin"},{"id":"2","name":"Twin"}])");
    ASSERT_NO_FATAL_FAILURE(show(inputs(g)));
    ASSERT_TRUE(find(QStringLiteral("preset_1")));
    ASSERT_TRUE(find(QStringLiteral("preset_2")));
    ASSERT_NO_FATAL_FAILURE(openMenuOn(QStringLiteral("daveruz")));
    EXPECT_FALSE(menuRow(QStringLiteral("Delete"))) << "built-in presets have no menu";

    ASSERT_NO_FATAL_FAILURE(deleteByMenu(QStringLiteral("2")));
    ASSERT_TRUE(waitUntil([&] { return !pane.settings.isEmpty(); }));
    const Json stored = storedPresets();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["id"], "1");
    // Waits until the card is gone, since the stored list can change before the cards are rebuilt.
    ASSERT_TRUE(waitUntil([&] { return !find(QStringLiteral("preset_2")); }));
    EXPECT_TRUE(find(QStringLiteral("preset_1")));
}

TEST_F(PagePresetsTest, UnreadableStoredPresetsShowNoneButSurviveTheNextSave) {
    // Each case gives the stored text, the number of presets that can be read from it and the
    // pieces that must survive. Text that is not JSON is kept whole as one string element, while
    // in a valid array only the element that cannot be read is set aside.
    const struct {
        const char *name;
        const char *stored;
        int shownCustom;
        Json kept;
    } cases[] = {
        {"not JSON", "{oops", 0, Json::array({"{oops"})},
        {"an element of another type", R"([{"id":"a","name":"A"},{"id":"b","fontSize":"big"}])", 1,
         Json::array({Json::parse(R"({"id":"b","fontSize":"big"})")})},
    };
    for (const auto &c : cases) {
        // Emptied so that the wait below sees this round's save and not the one of the round
        // before.
        pane.settings.clear();
        // The tab is a child of the window, so an old one would stay visible and find could return
        // its cards. In the first round the pointer is null and the delete does nothing.
        delete tab;
        AppSettings g = plainGlobal();
        g.editorCustomPresets = QString::fromUtf8(c.stored);
        ASSERT_NO_FATAL_FAILURE(show(inputs(g)));
        EXPECT_EQ(int(tab->model().customPresets().size()), c.shownCustom) << c.name;
        ASSERT_NO_FATAL_FAILURE(saveAs(QStringLiteral("New")));
        ASSERT_TRUE(waitUntil([&] { return !pane.settings.isEmpty(); })) << c.name;
        const Json stored = storedPresets();
        // The order is readable presets, the new one, then the kept pieces. The first case gives 0
        // + 1 + 1 = 2 elements, the second 1 + 1 + 1 = 3, with the new preset at index 1.
        ASSERT_EQ(int(stored.size()), c.shownCustom + 1 + int(c.kept.size())) << c.name;
        EXPECT_EQ(stored[c.shownCustom]["name"], "New") << c.name;
        for (size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(stored[c.shownCustom + 1 + i], c.kept[i]) << c.name << ": the unreadable part is kept";
    }
}
