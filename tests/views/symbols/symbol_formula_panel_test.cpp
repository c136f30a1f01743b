// The symbol and formula panel driven with real mouse and key events: the tab it opens on,
// its category chips, a search typed into the field, picks that hand text to the host, right
// clicks and long presses that flip favourites, the date chip, the wheel over a chip row and
// the texts it shows.
#include "views/symbols/symbol_formula_panel.h"

#include "l10n/localization_scope.h"
#include "utils/date_display.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

#include <memory>
#include <ostream>

// GoogleTest finds this overload through argument-dependent lookup, so it has to sit in the global
// namespace where QString lives. Inside zd it would not be picked up, and failed comparisons would
// be hard to read.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace zd {
namespace {

// The defaulted comparison covers both fields, so the right text with the wrong LaTeX flag still
// fails a test.
struct Inserted {
    QString text;
    bool isLatex = false;
    bool operator==(const Inserted &) const = default;
};

// Tests call open() for a panel and then read what its callbacks recorded here. The records belong
// to the fixture and not to the panel: opening another panel keeps earlier entries, so a test that
// opens several must clear the lists or count on from them.
class SymbolPanelTest : public ::testing::Test {
protected:
    std::unique_ptr<QObject> l10nRoot;
    std::unique_ptr<SymbolFormulaPanelState> panel;
    QList<Inserted> inserted;
    QList<QStringList> favouriteReports;
    int closes = 0;

    void SetUp() override { useLanguage("en"); }
    void TearDown() override {
        // The panel goes first, while the translations it was built with still exist. The root
        // object is released later, with the fixture, after S has been reset.
        panel.reset();
        S::resetForTesting();
    }
    // The root owns the scope, and assigning a new root deletes the old one together with its
    // scope. S::init must follow at once, because S was last set up with the root that has just
    // gone. A test that checks a panel's texts in the new language opens a new panel afterwards.
    void useLanguage(const char *code) {
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QString::fromLatin1(code)));
        S::init(l10nRoot.get());
    }
    // Replaces an earlier panel, so pointers to its chips are dead after this call. The callbacks
    // capture the fixture, which outlives the panel. A failed assertion in here leaves this helper
    // alone, and the test carries on.
    void open(int initialTab, QStringList favourites = {}, bool closable = true) {
        SymbolFormulaPanel config;
        config.initialTab = initialTab;
        config.favoriteIds = std::move(favourites);
        config.onInsert = [this](const QString &text, bool isLatex) { inserted.append({text, isLatex}); };
        config.onFavoritesChanged = [this](const QStringList &ids) { favouriteReports.append(ids); };
        // Without this the callback stays empty, which is how a host asks for a panel that has no
        // close button.
        if (closable) {
            config.onClose = [this] { ++closes; };
        }
        panel = std::make_unique<SymbolFormulaPanelState>(std::move(config));
        panel->resize(640, 160);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }
    // Keeps the order of the grid, so comparing the result with a list checks the sequence as well
    // as the content.
    QStringList chipIds() const {
        QStringList ids;
        for (SymbolChip *chip : panel->symbolChips()) {
            ids << chip->entry().id;
        }
        return ids;
    }
    // Gives null when the current grid has no such entry. The pointer is good for the present grid
    // only, so look the chip up again after a step that may rebuild it.
    SymbolChip *chip(const QString &id) const {
        for (SymbolChip *c : panel->symbolChips()) {
            if (c->entry().id == id) {
                return c;
            }
        }
        return nullptr;
    }
    // Category chips carry their category id as object name, which is what the tests pass in here.
    QAbstractButton *rowChip(const QString &name) const {
        for (QAbstractButton *c : panel->rowChips()) {
            if (c->objectName() == name) {
                return c;
            }
        }
        return nullptr;
    }
    // Returns a list and not a single id, so a test would notice two chips checked at once as well
    // as none.
    QStringList checkedRowChips() const {
        QStringList ids;
        for (QAbstractButton *c : panel->rowChips()) {
            if (c->isCheckable() && c->isChecked()) {
                ids << c->objectName();
            }
        }
        return ids;
    }
    // Clicks a chip of the grid after scrolling it into view.
    void clickChip(const QString &id, Qt::MouseButton button = Qt::LeftButton) {
        SymbolChip *c = chip(id);
        // Ends just this helper when the chip is missing; the test then sees that nothing was
        // inserted or reported.
        ASSERT_NE(c, nullptr) << id.toStdString();
        panel->gridArea()->ensureWidgetVisible(c);
        // Scrolling can leave layout and move events pending. They have to run before the click,
        // or it could miss the chip.
        QApplication::processEvents();
        QTest::mouseClick(c, button, {}, c->rect().center());
    }
    // Types each character as a key press carrying its text (also characters no key names).
    static void typeInto(QWidget *field, const QString &text) {
        // sendEvent delivers at once and straight to the field, so no keyboard focus is needed and
        // the tests can read the query right after this returns.
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(field, &release);
        }
    }
    // tabRect() is in the tab bar's own coordinates, so the click goes to the bar itself.
    void clickTab(int index) {
        QTabBar *tabs = panel->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }
    static std::vector<QString> idsOf(const std::vector<SymbolEntry> &entries) {
        std::vector<QString> ids;
        for (const SymbolEntry &e : entries) {
            ids.push_back(e.id);
        }
        return ids;
    }
    // Builds the expected grid for a tab with no category selected: the table's entries of one
    // kind, in table order.
    static QStringList idsOfCategories(bool unicode) {
        QStringList ids;
        for (const SymbolEntry &e : LatexSymbolDatabase::symbols()) {
            if (e.isUnicode() == unicode) {
                ids << e.id;
            }
        }
        return ids;
    }
};

// Tab numbers run from 0 to 2: -1 opens tab 0 and 5 opens tab 2. The favourites tab has no
// category to check, and its grid is empty because no favourites are passed.
TEST_F(SymbolPanelTest, OpensOnTheClampedTabWithItsDefaultCategory) {
    struct Case {
        int initialTab;
        int tab;
        QStringList checked;
        QString firstChip;
        int chips;
    };
    const Case cases[] = {
        {0, 0, {QStringLiteral("templates")}, QStringLiteral("tpl_superscript"), 16},
        {-1, 0, {QStringLiteral("templates")}, QStringLiteral("tpl_superscript"), 16},
        {1, 1, {QStringLiteral("unicode_math")}, QStringLiteral("u_pm"), 24},
        {2, 2, {}, QString(), 0},
        {5, 2, {}, QString(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.initialTab);
        open(c.initialTab);
        EXPECT_EQ(panel->currentTab(), c.tab);
        EXPECT_EQ(panel->tabBar()->currentIndex(), c.tab);
        EXPECT_EQ(checkedRowChips(), c.checked);
        EXPECT_EQ(panel->symbolChips().size(), c.chips);
        // first() must not be called on an empty list, which is what the favourites rows give.
        if (c.chips > 0) {
            EXPECT_EQ(chipIds().first(), c.firstChip);
        }
    }
    // The LaTeX row lists the 13 LaTeX categories; the Unicode row the 10 Unicode ones and the two clock chips.
    open(0);
    EXPECT_EQ(panel->rowChips().size(), 13);
    open(1);
    // rowChips() leaves the date and time chips out, so those are looked up by name below.
    EXPECT_EQ(panel->rowChips().size(), 10);
    EXPECT_NE(panel->findChild<DateTimeChip *>(QStringLiteral("symbolDateChip")), nullptr);
    EXPECT_NE(panel->findChild<DateTimeChip *>(QStringLiteral("symbolTimeChip")), nullptr);
}

// A click on an unselected chip selects it; a second click on the same chip clears the selection
// and widens the grid from 33 Greek entries to the 202 LaTeX ones.
TEST_F(SymbolPanelTest, CategoryChipsSelectAndDeselect) {
    open(0);
    QTest::mouseClick(rowChip(QStringLiteral("greek")), Qt::LeftButton);
    EXPECT_EQ(panel->selectedCategory(), QStringLiteral("greek"));
    EXPECT_EQ(checkedRowChips(), QStringList{QStringLiteral("greek")});
    EXPECT_EQ(panel->symbolChips().size(), 33);
    // Deselecting the selected chip shows every entry of the tab's categories.
    QTest::mouseClick(rowChip(QStringLiteral("greek")), Qt::LeftButton);
    EXPECT_FALSE(panel->selectedCategory().has_value());
    // The expected ids come from the table itself, so the fixed count on the next line is there to
    // notice entries that vanish from the table, which both lists would miss.
    EXPECT_EQ(chipIds(), idsOfCategories(false));
    EXPECT_EQ(panel->symbolChips().size(), 202);

    clickTab(1);
    // This chip is already selected as the tab's default, so a single click is enough to deselect
    // it.
    QTest::mouseClick(rowChip(QStringLiteral("unicode_math")), Qt::LeftButton);
    EXPECT_EQ(chipIds(), idsOfCategories(true));
    EXPECT_EQ(panel->symbolChips().size(), 195);
}

// The text handed over need not resemble the id: picking epsilon gives \varepsilon, and the matrix
// entry gives a marker word unchanged. The flag tells the host whether the text is LaTeX, and it
// is false for the Unicode entries.
TEST_F(SymbolPanelTest, PicksHandTheInsertedTextToTheHost) {
    struct Case {
        int tab;
        const char *category; // chip to select first; empty keeps the default
        const char *id;
        Inserted expected;
    };
    // This character marks the empty slots of a template, so frac arrives with one in the
    // numerator and one in the denominator.
    const QString slot = QString(QChar(0x2B1A));
    const Case cases[] = {
        {0, "basic", "frac", {QStringLiteral("\\frac{") + slot + QStringLiteral("}{") + slot + u'}', true}},
        {0, "greek", "epsilon", {QStringLiteral("\\varepsilon"), true}},
        {0, "", "tpl_euler", {QStringLiteral("e^{i\\pi} + 1 = 0"), true}},
        {0, "linear_algebra", "mxn", {QStringLiteral("__MATRIX__"), true}},
        {1, "", "u_inf", {QString::fromUtf16(u"\u221E"), false}},
        {1, "unicode_emoji", "u_heart_emoji", {QString::fromUtf16(u"\u2764\uFE0F"), false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        open(c.tab);
        // open() does not empty the record, so without this the second case would count two picks.
        inserted.clear();
        if (*c.category) {
            QTest::mouseClick(rowChip(QLatin1String(c.category)), Qt::LeftButton);
        }
        clickChip(QLatin1String(c.id));
        ASSERT_EQ(inserted.size(), 1);
        EXPECT_EQ(inserted.first(), c.expected);
    }
}

// A query overrides the tab, the category and the favourites filter. The favourites case shows
// this best: no favourites are set there, yet two entries are found.
TEST_F(SymbolPanelTest, SearchCoversTheWholeTableWhateverTheTab) {
    open(1);
    typeInto(panel->searchField(), QStringLiteral(" alpha "));
    // The spaces typed around the word are dropped from the query; with them the search for alpha
    // would be a different one.
    EXPECT_EQ(panel->query(), QStringLiteral("alpha"));
    EXPECT_EQ(chipIds(), QStringList{QStringLiteral("alpha")}); // a LaTeX entry found from the Unicode tab
    // Matches on display, inserted text, id and keywords, in table order.
    struct Case {
        int tab;
        QString query;
        QStringList some;
    };
    // The rows reach their entries by different routes. The upper-case words match neither id and
    // show that case is ignored, \varphi leads to the entry phi, and tpl_b is part of two ids.
    const Case cases[] = {
        {0, QStringLiteral("yen"), {QStringLiteral("u_yen")}},
        {0, QStringLiteral("\\varphi"), {QStringLiteral("phi")}},
        {1, QStringLiteral("SQUARE ROOT"), {QStringLiteral("sqrt"), QStringLiteral("u_sqrt")}},
        {2, QString::fromUtf16(u"\u221E"), {QStringLiteral("infty"), QStringLiteral("u_inf")}},
        {1, QStringLiteral("tpl_b"), {QStringLiteral("tpl_binomial"), QStringLiteral("tpl_bayes")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        open(c.tab);
        typeInto(panel->searchField(), c.query);
        const QStringList shown = chipIds();
        // Despite the field's name this compares the complete list, so an additional hit fails the
        // case too.
        EXPECT_EQ(shown, QStringList(c.some));
        // Works the hits out a second time from the table, by the rule that the query occurs in
        // one of the fields, ignoring case. The grid and getSymbolsForCurrentTab() are thus
        // checked independently.
        std::vector<QString> expected;
        for (const SymbolEntry &e : LatexSymbolDatabase::symbols()) {
            bool hit = e.id.contains(c.query, Qt::CaseInsensitive) || e.display.contains(c.query, Qt::CaseInsensitive) ||
                       e.latex.contains(c.query, Qt::CaseInsensitive);
            for (const QString &k : e.keywords) {
                // Keywords are folded into one flag, so an entry that matches in several places is
                // still listed once.
                hit = hit || k.contains(c.query, Qt::CaseInsensitive);
            }
            if (hit) {
                expected.push_back(e.id);
            }
        }
        EXPECT_EQ(idsOf(panel->getSymbolsForCurrentTab()), expected);
    }
    // Clearing the field returns to the tab's category view.
    open(0);
    typeInto(panel->searchField(), QStringLiteral("zzz"));
    EXPECT_EQ(panel->emptyMessage(), QStringLiteral("No match"));
    // Selecting and pressing Backspace clears the field the way a user does, in one step from
    // "zzz" to nothing.
    panel->searchField()->selectAll();
    QTest::keyClick(panel->searchField(), Qt::Key_Backspace);
    EXPECT_TRUE(panel->query().isEmpty());
    // 16 is the size of the templates category, so the default selection is back in effect after
    // the search.
    EXPECT_EQ(panel->symbolChips().size(), 16);
    EXPECT_TRUE(panel->emptyMessage().isEmpty());
}

// Leaves tab 0 with both a category and a query set, to show that neither survives. Coming back
// selects templates and not the earlier greek, so a tab does not remember its last category.
TEST_F(SymbolPanelTest, SwitchingTabsEmptiesTheSearchAndShowsTheDefaultCategory) {
    open(0);
    QTest::mouseClick(rowChip(QStringLiteral("greek")), Qt::LeftButton);
    typeInto(panel->searchField(), QStringLiteral("beta"));
    clickTab(1);
    EXPECT_EQ(panel->currentTab(), 1);
    EXPECT_TRUE(panel->searchField()->text().isEmpty());
    EXPECT_TRUE(panel->query().isEmpty());
    EXPECT_EQ(panel->selectedCategory(), QStringLiteral("unicode_math"));
    EXPECT_EQ(panel->symbolChips().size(), 24);
    clickTab(0);
    EXPECT_EQ(panel->selectedCategory(), QStringLiteral("templates"));
    clickTab(2);
    EXPECT_FALSE(panel->selectedCategory().has_value());
    // isVisibleTo() asks whether the row would show with the panel, so the result doesn't depend
    // on the state of the window.
    EXPECT_FALSE(panel->chipRowArea()->isVisibleTo(panel.get()));
}

// Starts with one real and one unknown favourite, so the reports show that flipping another symbol
// preserves both. A new favourite is added at the end of the list, and flipping it again takes out
// just that id.
TEST_F(SymbolPanelTest, RightClicksAndLongPressesFlipFavourites) {
    open(0, {QStringLiteral("pi"), QStringLiteral("no_such_symbol")});
    QTest::mouseClick(rowChip(QStringLiteral("greek")), Qt::LeftButton);
    clickChip(QStringLiteral("alpha"), Qt::RightButton);
    // The report may arrive after the click has returned, so the test polls for it before reading
    // the list.
    ASSERT_TRUE(test::waitUntil([&] { return favouriteReports.size() == 1; }));
    EXPECT_EQ(favouriteReports.last(),
              (QStringList{QStringLiteral("pi"), QStringLiteral("no_such_symbol"), QStringLiteral("alpha")}));
    ASSERT_NE(chip(QStringLiteral("alpha")), nullptr);
    EXPECT_TRUE(chip(QStringLiteral("alpha"))->isFavorite()); // the star shows at once
    EXPECT_TRUE(inserted.isEmpty());

    clickChip(QStringLiteral("alpha"), Qt::RightButton);
    ASSERT_TRUE(test::waitUntil([&] { return favouriteReports.size() == 2; }));
    EXPECT_EQ(favouriteReports.last(), (QStringList{QStringLiteral("pi"), QStringLiteral("no_such_symbol")}));
    EXPECT_FALSE(chip(QStringLiteral("alpha"))->isFavorite());

    // A long press flips it too, and does not insert.
    SymbolChip *omega = chip(QStringLiteral("Omega"));
    // The button is pressed here and stays down while the test waits; the third report can
    // therefore come from the hold alone, before there is a release.
    panel->gridArea()->ensureWidgetVisible(omega);
    QTest::mousePress(omega, Qt::LeftButton, {}, omega->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return favouriteReports.size() == 3; }));
    // Looked up again because the favourite change may have rebuilt the grid, which would leave
    // the earlier pointer dangling.
    omega = chip(QStringLiteral("Omega"));
    QTest::mouseRelease(omega, Qt::LeftButton, {}, omega->rect().center());
    EXPECT_TRUE(inserted.isEmpty());
    // A normal click after the hold must insert again, which shows that ignoring the long press's
    // release does not swallow the next tap.
    clickChip(QStringLiteral("beta"));
    EXPECT_EQ(inserted.size(), 1);

    // The favourites tab lists them in table order; the unknown id stays stored but shows no chip.
    clickTab(2);
    // Alpha was added and removed again, so pi and Omega are what remains of the known ids.
    EXPECT_EQ(chipIds(), (QStringList{QStringLiteral("pi"), QStringLiteral("Omega")}));
    EXPECT_TRUE(panel->localFavIds().contains(QStringLiteral("no_such_symbol")));
}

// With no favourites set, the favourites tab keeps its hint on how to add one even while a query
// is active. The other two tabs say that nothing matched.
TEST_F(SymbolPanelTest, EmptyGridMessagesDependOnTheTab) {
    struct Case {
        int tab;
        QString query;
        QString message;
    };
    const Case cases[] = {
        {2, QString(), QStringLiteral("Right-click a symbol to add to favorites")},
        {2, QStringLiteral("nothing at all"), QStringLiteral("Right-click a symbol to add to favorites")},
        {0, QStringLiteral("nothing at all"), QStringLiteral("No match")},
        {1, QStringLiteral("nothing at all"), QStringLiteral("No match")},
    };
    for (const Case &c : cases) {
        open(c.tab);
        // An empty query sends no key events, so the first row reads the message of an untouched
        // panel.
        typeInto(panel->searchField(), c.query);
        EXPECT_EQ(panel->emptyMessage(), c.message) << c.tab << " " << c.query.toStdString();
        EXPECT_TRUE(panel->symbolChips().isEmpty());
    }
}

TEST_F(SymbolPanelTest, TooltipsNameTheEntryAndTheFavouriteAction) {
    // An entry without keywords has no readable name to offer, so its tooltip falls back to the id
    // u_custom.
    SymbolEntry bare{QStringLiteral("u_custom"), QStringLiteral("#"), QStringLiteral("#"), QStringLiteral("unicode_marks"), {}, false};
    const SymbolEntry &gauss = *LatexSymbolDatabase::byId(QStringLiteral("tpl_gauss"));
    struct Case {
        SymbolEntry entry;
        bool favourite;
        QString message;
    };
    // The rows cover the shapes of the first part: symbol and command, name and symbol, id and
    // symbol, and a formula with its source on a line of its own. The last line depends on the
    // favourite flag alone.
    const Case cases[] = {
        {*LatexSymbolDatabase::byId(QStringLiteral("alpha")), false,
         QString::fromUtf16(u"\u03B1  \\alpha\nRight-click to add to favorites")},
        {*LatexSymbolDatabase::byId(QStringLiteral("u_yen")), true,
         QString::fromUtf16(u"yen  \u00A5\nRight-click to remove from favorites")},
        {bare, false, QStringLiteral("u_custom  #\nRight-click to add to favorites")},
        {gauss, false, gauss.display + u'\n' + gauss.latex + QStringLiteral("\nRight-click to add to favorites")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SymbolChip::tooltipMessage(c.entry, c.favourite), c.message) << c.entry.id.toStdString();
    }
    // The message is built when it is asked for, so the new language applies at once and no panel
    // is needed.
    useLanguage("de");
    EXPECT_EQ(SymbolChip::tooltipMessage(cases[0].entry, true),
              QString::fromUtf16(u"\u03B1  \\alpha\nRechtsklick: aus Favoriten entfernen"));
}

TEST_F(SymbolPanelTest, RestingOnAChipShowsItsTooltipAfterTheDelayAndATapHidesIt) {
    open(0, {QStringLiteral("tpl_euler")});
    SymbolChip *euler = chip(QStringLiteral("tpl_euler"));
    ASSERT_NE(euler, nullptr);
    // Removes a tooltip that an earlier test may have left, since the check before the delay needs
    // none on screen.
    QToolTip::hideText();
    QTest::mouseMove(euler, euler->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return euler->hovered(); }));
    // Half the delay is long enough to catch a tooltip that appears immediately and short enough
    // to end before the proper one is due.
    QTest::qWait(SymbolChip::kTooltipDelayMs / 2);
    EXPECT_FALSE(QToolTip::isVisible()) << "not before the delay";
    ASSERT_TRUE(test::waitUntil([&] { return QToolTip::isVisible(); }));
    // The second argument is true because this chip was passed in as a favourite, hence the
    // wording about removing it.
    EXPECT_EQ(QToolTip::text(), SymbolChip::tooltipMessage(euler->entry(), true));
    EXPECT_TRUE(QToolTip::text().endsWith(QStringLiteral("Right-click to remove from favorites")));
    QTest::mousePress(euler, Qt::LeftButton, {}, euler->rect().center());
    // QToolTip hides with a short lag, so this polls. The button is held meanwhile, and the wait
    // has to end before the long press fires, or the release would insert nothing.
    EXPECT_TRUE(test::waitUntil([&] { return !QToolTip::isVisible(); }));
    QTest::mouseRelease(euler, Qt::LeftButton, {}, euler->rect().center());
    EXPECT_EQ(inserted.size(), 1);
}

TEST_F(SymbolPanelTest, CloseButtonOnlyWithACloseCallback) {
    open(0, {}, false);
    // Checked through the accessor and by object name, so a button that exists but is merely
    // hidden would fail as well.
    EXPECT_EQ(panel->closeButton(), nullptr);
    EXPECT_EQ(panel->findChild<QToolButton *>(QStringLiteral("symbolClose")), nullptr);
    open(0, {}, true);
    ASSERT_NE(panel->closeButton(), nullptr);
    EXPECT_EQ(panel->closeButton()->toolTip(), QStringLiteral("Close"));
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    useLanguage("fr");
    // The panel from before was built with English texts, so a new one is opened to read the
    // French.
    open(0);
    EXPECT_EQ(panel->closeButton()->toolTip(), QStringLiteral("Fermer"));
    EXPECT_EQ(panel->searchField()->placeholderText(), QStringLiteral("Name, keyword, \\cmd..."));
    useLanguage("zh");
    open(2);
    EXPECT_EQ(panel->tabBar()->tabText(2), QString::fromUtf16(u"\u2605 \u6536\u85CF"));
}

// Undoes what SetUp() prepared, so the panel is built with no translations at hand. It must still
// come up, with English texts. TearDown() resets S a second time, which has to be harmless.
TEST_F(SymbolPanelTest, BuildingWithoutTranslationsReadsEnglish) {
    S::resetForTesting();
    open(0, {}, true);
    ASSERT_NE(panel->closeButton(), nullptr);
    EXPECT_EQ(panel->closeButton()->toolTip(), QStringLiteral("Close"));
}

TEST_F(SymbolPanelTest, DateAndTimeChipsInsertTheClockAsPlainText) {
    open(1);
    auto *date = panel->findChild<DateTimeChip *>(QStringLiteral("symbolDateChip"));
    auto *time = panel->findChild<DateTimeChip *>(QStringLiteral("symbolTimeChip"));
    ASSERT_NE(date, nullptr);
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(date->label(), QStringLiteral("Date"));
    EXPECT_EQ(date->toolTip(), QStringLiteral("Insert current date"));
    EXPECT_EQ(time->toolTip(), QStringLiteral("Insert current time"));
    // The clock chips may lie outside the visible part of the row, and a click needs them in view.
    panel->chipRowArea()->ensureWidgetVisible(date);
    QApplication::processEvents();
    QTest::mouseClick(date, Qt::LeftButton, {}, date->rect().center());
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0], (Inserted{dateText(QDate::currentDate()), false}));
    panel->chipRowArea()->ensureWidgetVisible(time);
    // The clock may move on between this reading and the click. The text is therefore accepted if
    // it equals the time taken before the click or the one taken after it.
    const QString before = timeText(QDateTime::currentDateTime());
    QTest::mouseClick(time, Qt::LeftButton, {}, time->rect().center());
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_TRUE(inserted[1].text == before || inserted[1].text == timeText(QDateTime::currentDateTime()));
    EXPECT_FALSE(inserted[1].isLatex);
}

TEST_F(SymbolPanelTest, AWheelOverAChipRowMovesItSideways) {
    open(1);
    panel->resize(260, 160); // narrower than the row
    QApplication::processEvents();
    QScrollBar *bar = panel->chipRowArea()->horizontalScrollBar();
    // Without something to scroll, the checks below would compare 0 with 0 and prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    QWidget *viewport = panel->chipRowArea()->viewport();
    const QPointF at(10, 10);
    // Sends the same amount as pixel and as angle delta, straight to the viewport where a real
    // wheel event would arrive.
    const auto wheel = [&](int dy) {
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(0, dy), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };
    wheel(-40);
    // The vertical delta is turned round and applied one to one: -40 moves the bar from 0 to 40.
    EXPECT_EQ(bar->value(), 40);
    wheel(100000);
    EXPECT_EQ(bar->value(), 0); // kept at the start
    wheel(-100000);
    // The far end holds in the same way, since the delta is much larger than the row.
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(SymbolPanelTest, TheHostsFavouritesReplaceTheWorkingCopyOnlyWhenTheyDiffer) {
    open(2, {QStringLiteral("beta"), QStringLiteral("alpha"), QStringLiteral("beta")});
    // The host's list names beta twice. The working copy drops the repeat and keeps the order
    // given, while the chips below follow the table and put alpha first.
    EXPECT_EQ(panel->localFavIds(), (QStringList{QStringLiteral("beta"), QStringLiteral("alpha")}));
    EXPECT_EQ(chipIds(), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
    // From here the working copy, now just beta, differs from the list the host passed in.
    clickChip(QStringLiteral("alpha"), Qt::RightButton);
    ASSERT_TRUE(test::waitUntil([&] { return favouriteReports.size() == 1; }));
    // The same list again keeps the working copy; another list replaces it.
    panel->setFavoriteIds({QStringLiteral("beta"), QStringLiteral("alpha"), QStringLiteral("beta")});
    // Alpha stays removed, so the incoming list is compared with the one the host gave last and
    // not with the working copy. Otherwise a host that repeats its old list would undo the user's
    // change.
    EXPECT_EQ(panel->localFavIds(), QStringList{QStringLiteral("beta")});
    panel->setFavoriteIds({QStringLiteral("u_yen")});
    EXPECT_EQ(chipIds(), QStringList{QStringLiteral("u_yen")});
}

} // namespace
} // namespace zd
