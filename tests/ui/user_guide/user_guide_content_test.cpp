/*
 * Drives the user guide page through real widgets and checks its language choice, cards,
 * navigation list, search, scrolling, theming and narrow layout. The fixture puts the page in its
 * own window; tests then find widgets by object name, send mouse and key events, and compare what
 * the widgets show with the page's state object. The fixture's open call must come first, because
 * the other helpers use the page pointer it sets. Some effects are checked straight after an
 * event, while removed entries, animated scrolling and the closing sheet need the event loop to
 * run first.
 */
#include "ui/user_guide/user_guide_content.h"

#include "../../support/wait_until.h"
#include "config/app_config.h"
#include "theme/theme.h"
#include "ui/user_guide/guide_blocks.h"
#include "ui/user_guide/guide_content.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace zd;
using namespace std::chrono_literals;

namespace {

// The guide as the guide window shows it, in a window of its own.
class GuidePage : public ::testing::Test {
protected:
    // The ASSERT in here ends this function and not the test that called it, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE. A second call in one test replaces the window and with it
    // the earlier page, so widget pointers taken before it are dead.
    void open(std::optional<QString> locale = QStringLiteral("en"), bool forceWide = true, QSize size = QSize(1200, 800)) {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new UserGuideContent(std::move(locale), forceWide, window.get());
        layout->addWidget(page);
        window->resize(size);
        window->show();
        ASSERT_TRUE(test::waitUntil([&] { return page->isVisible(); }, 5s));
        // Lets the first layout and queued work finish, so that positions and scroll ranges are
        // real when a test reads them.
        QApplication::processEvents();
    }
    QLineEdit *search() { return page->findChild<QLineEdit *>(QStringLiteral("guideSearch")); }
    QStringList navIds() {
        QStringList ids;
        // The search covers the whole page, so entries of an open contents sheet would be counted
        // too, as they use the same name prefix. Entries marked as deleting or hidden within the
        // page are left out. The prefix "guideNav:" is 9 characters long, so mid(9) turns
        // "guideNav:vault" into "vault".
        for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
            if (b->objectName().startsWith(QLatin1String("guideNav:")) && !b->property("deleting").toBool() &&
                b->isVisibleTo(page))
                ids << b->objectName().mid(9);
        return ids;
    }
    // Waits for the list rebuilt after typing: the old entries go on the next turn.
    QStringList settledNavIds() {
        // Deferred deletes are sent explicitly because processEvents alone does not deliver the
        // ones posted at the current event loop level. Without this the replaced entries would
        // still be children of the page.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        return navIds();
    }
    // Types the text as key presses; a character the key table lacks (Chinese) comes as
    // the text of a key event, as an input method delivers it.
    QStringList typeQuery(const QString &text) {
        // Each call starts from an empty field, so a query never builds on the one before it.
        search()->clear();
        search()->setFocus();
        for (const QChar c : text) {
            if (c.unicode() < 128) {
                QTest::keyClick(search(), c.toLatin1());
            } else {
                // Key code 0 carries no key meaning, so the line edit takes the character from the
                // event's text.
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(search(), &press);
            }
        }
        return settledNavIds();
    }
    QWidget *card(const QString &id) { return page->findChild<QWidget *>(QStringLiteral("guideSection:") + id); }
    // Moving this bar directly stands for scrolling by the user, in contrast to scrollToSection,
    // which sets the programmatic flag.
    QScrollBar *bar() { return page->state().scrollController()->verticalScrollBar(); }

    // Owns the page through the Qt parent link, so the raw page pointer below is valid just as
    // long as this window lives.
    std::unique_ptr<QWidget> window;
    UserGuideContent *page = nullptr;
};

} // namespace

TEST(GuideLanguage, ChineseSettingsShowTheChineseGuideAndEverythingElseEnglish) {
    // The rows show an order of precedence. A locked locale wins over both other inputs, as in the
    // last row, where "en" still gives the Chinese guide. Next comes an explicit setting: "en_US"
    // gives English although the effective locale is zh_CN. With "system" or no setting at all,
    // the effective locale decides. Region does not matter, so zh_TW and zh both give "zh", and
    // languages without a guide, such as de and fr, fall back to English.
    const struct {
        std::optional<QString> setting;
        const char *effective;
        std::optional<QLocale> locked;
        const char *guide;
    } cases[] = {
        {QStringLiteral("zh_TW"), "en_US", std::nullopt, "zh"},
        {QStringLiteral("zh"), "en_US", std::nullopt, "zh"},
        {QStringLiteral("en_US"), "zh_CN", std::nullopt, "en"},
        {QStringLiteral("de"), "de_DE", std::nullopt, "en"},
        {QStringLiteral("fr"), "fr_FR", std::nullopt, "en"},
        {QStringLiteral("system"), "zh_CN", std::nullopt, "zh"},
        {QStringLiteral("system"), "de_DE", std::nullopt, "en"},
        {std::nullopt, "zh_CN", std::nullopt, "zh"},
        {QStringLiteral("en"), "en_US", QLocale(QLocale::Chinese, QLocale::China), "zh"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UserGuideContentState::guideLanguageFor(c.setting, QString::fromLatin1(c.effective), c.locked),
                  QString::fromLatin1(c.guide))
            << c.setting.value_or(QStringLiteral("(none)")).toStdString() << " / " << c.effective;
}

TEST_F(GuidePage, ShowsTheHeroTwentyOneCardsAndTheFooter) {
    // Set before the page is opened, so the version label is built from these values. The label is
    // expected to show 3.4.5 and not the 678.
    AppConfig::setForTesting(QStringLiteral("3.4.5"), QStringLiteral("678"));
    ASSERT_NO_FATAL_FAILURE(open());
    const QList<GuideSection> &sections = page->state().sections();
    // Fatal on purpose: the loop below indexes the list up to 20 and must not run on a shorter
    // one.
    ASSERT_EQ(sections.size(), 21);
    for (int i = 0; i < 21; ++i) {
        // The page has to keep the order of the shared id table, and each id must also have a
        // visible card, so a section added to one place alone fails here.
        EXPECT_EQ(sections[i].id, QLatin1String(kGuideSectionOrder[i]));
        EXPECT_TRUE(card(sections[i].id) && card(sections[i].id)->isVisible()) << sections[i].id.toStdString();
    }
    EXPECT_EQ(settledNavIds().size(), 21);
    auto *title = page->findChild<QLabel *>(QStringLiteral("guideHeroTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("User Guide"));
    auto *version = page->findChild<QLabel *>(QStringLiteral("guideVersion"));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->text(), QStringLiteral("Zodozad Erire · Version 3.4.5"));
    // With the page still at offset 0 and nothing clicked, the first mark is already set.
    EXPECT_EQ(page->state().activeSectionId(), QStringLiteral("interface"));
}

TEST_F(GuidePage, TypingNarrowsTheNavigationAndLeavesEveryCard) {
    ASSERT_NO_FATAL_FAILURE(open());
    // The queries cover trimming and letter case ("  CTRL+F  " finds search), a phrase found in
    // two sections, and words that lead to a single section. "hotkey" has to stay last, because
    // the empty result it leaves is what the checks after the loop look at.
    const struct {
        const char *query;
        QStringList ids;
    } cases[] = {
        {"toolbox", {"interface"}},
        {"  CTRL+F  ", {"search"}},
        {"JSON Canvas", {"sections", "canvas"}},
        {"collapsible", {"advanced"}},
        {"glimmer", {"vault"}},
        {"hotkey", {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(typeQuery(QString::fromUtf8(c.query)), c.ids) << c.query;
        // Search filters the navigation alone. All 21 cards stay in the page whatever the query,
        // even when it matches nothing.
        EXPECT_EQ(page->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^guideSection:"))).size(), 21);
    }
    auto *none = page->findChild<QLabel *>(QStringLiteral("guideNoMatch"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(), QStringLiteral("No matching sections"));
    // The clear icon empties the field and brings every entry back.
    QAction *clear = search()->findChild<QAction *>(QStringLiteral("guideSearchClear"));
    ASSERT_TRUE(clear);
    EXPECT_TRUE(clear->isVisible());
    // The text and the icon change at once, but the list needs settledNavIds, since its old
    // entries are deleted later.
    clear->trigger();
    EXPECT_TRUE(search()->text().isEmpty());
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(settledNavIds().size(), 21);
    // A query of spaces shows every section.
    EXPECT_EQ(typeQuery(QStringLiteral("   ")).size(), 21);
}

TEST_F(GuidePage, TheChineseGuideSearchesItsOwnKeywords) {
    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("zh_CN")));
    // The setting zh_CN is reduced to the guide's own locale id, "zh".
    EXPECT_EQ(page->state().locale(), QStringLiteral("zh"));
    EXPECT_EQ(search()->placeholderText(), QStringLiteral("搜索章节..."));
    // The reverse of the English guide, where "hotkey" finds nothing and "toolbox" finds
    // interface. This shows that the keywords belong to the guide's language and are not merged.
    EXPECT_EQ(typeQuery(QStringLiteral("hotkey")), QStringList{"shortcuts"});
    EXPECT_EQ(typeQuery(QStringLiteral("toolbox")), QStringList{});
    EXPECT_EQ(typeQuery(QStringLiteral("画板")), (QStringList{"canvas", "ink_canvas"}));
    auto *none = page->findChild<QLabel *>(QStringLiteral("guideNoMatch"));
    EXPECT_EQ(typeQuery(QStringLiteral("zzzz")), QStringList{});
    none = page->findChild<QLabel *>(QStringLiteral("guideNoMatch"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(), QStringLiteral("无匹配章节"));
}

TEST_F(GuidePage, ClickingAnEntryScrollsItsCardToTheTopAndMarksIt) {
    ASSERT_NO_FATAL_FAILURE(open());
    // Without a scroll range no card could be brought to the top and the position checks below
    // would mean nothing.
    ASSERT_GT(bar()->maximum(), 0);
    auto *entry = page->findChild<QAbstractButton *>(QStringLiteral("guideNav:vault"));
    ASSERT_TRUE(entry);
    QTest::mouseClick(entry, Qt::LeftButton);
    // Marked at once, before the page moves.
    EXPECT_EQ(page->state().activeSectionId(), QStringLiteral("vault"));
    EXPECT_TRUE(page->state().isProgrammaticScroll());
    // The flag stays set while the page moves to the card, so the position is read after it has
    // dropped.
    ASSERT_TRUE(test::waitUntil([&] { return !page->state().isProgrammaticScroll(); }, 5s));
    QWidget *vault = card(QStringLiteral("vault"));
    // Measured against the viewport, so this is where the card appears on screen. It must rest
    // exactly at the inset and not at 0.
    const int top = vault->mapTo(page->state().scrollController()->viewport(), QPoint(0, 0)).y();
    EXPECT_EQ(top, UserGuideContentState::kScrollTopInset);
    // Looked up again instead of reusing the clicked entry, so the check reads the button that is
    // in the navigation now.
    auto *marked = page->findChild<QAbstractButton *>(QStringLiteral("guideNav:vault"));
    ASSERT_TRUE(marked);
    EXPECT_TRUE(marked->property("guideActive").toBool());

    // The user scrolls: the card whose top passed the tracking line is marked.
    const int syncTop = card(QStringLiteral("sync"))->mapTo(page->state().scrollController()->widget(), QPoint(0, 0)).y();
    // Puts the top of the sync card 100 pixels below the viewport's top edge. The card is already
    // marked there, so the tracking line lies at least that far down. No events are processed in
    // between: the mark follows the bar's value change directly.
    bar()->setValue(syncTop - 100);
    EXPECT_EQ(page->state().activeSectionId(), QStringLiteral("sync"));
    // Near the end the last section is marked, whatever its card's place.
    bar()->setValue(bar()->maximum() - 40);
    EXPECT_EQ(page->state().activeSectionId(), QStringLiteral("shortcuts"));
    bar()->setValue(0);
    EXPECT_EQ(page->state().activeSectionId(), QStringLiteral("interface"));
    // An id that is not a section changes nothing.
    page->state().scrollToSection(QStringLiteral("nope"));
    EXPECT_EQ(page->state().activeSectionId(), QStringLiteral("interface"));
    EXPECT_FALSE(page->state().isProgrammaticScroll());
}

TEST_F(GuidePage, ThemeChangesRebuildTheBodiesOnlyForAnotherPrimaryOrBrightness) {
    ASSERT_NO_FATAL_FAILURE(open());
    // A running count of body builds. The test compares differences, so it does not matter how
    // many builds opening the page took.
    const int builds = page->state().sectionBuilds();
    ColorScheme same = page->colorScheme();
    // The copy differs in secondary alone, which must not cost a rebuild.
    same.secondary = Qt::red;
    page->setColorScheme(same);
    EXPECT_EQ(page->state().sectionBuilds(), builds);
    // Query, mark and scroll offset are all moved away from their defaults first, so that losing
    // any of them in the rebuild would show.
    QTest::keyClicks(search(), QStringLiteral("tag"));
    bar()->setValue(bar()->maximum() / 2);
    const QString marked = page->state().activeSectionId();
    const int offset = bar()->value();
    page->setColorScheme(Theme::getDarkTheme(QColor(0xFF339D82)).colorScheme);
    // Exactly one more build, however many colours of the dark scheme differ from the old one.
    EXPECT_EQ(page->state().sectionBuilds(), builds + 1);
    EXPECT_EQ(page->state().searchQuery(), QStringLiteral("tag"));
    EXPECT_EQ(page->state().activeSectionId(), marked);
    // The offset is compared after pending events have run, when the new bodies have been laid out
    // and a late jump would be visible.
    QApplication::processEvents();
    EXPECT_EQ(bar()->value(), offset);
}

TEST_F(GuidePage, TheSideNavigationTakesTheNewThemeWithThePage) {
    ASSERT_NO_FATAL_FAILURE(open());
    auto *nav = page->findChild<QWidget *>(QStringLiteral("guideSideNav"));
    auto *tile = page->findChild<QWidget *>(QStringLiteral("guideAppIcon"));
    ASSERT_TRUE(nav && tile && search());
    // What each surface shows, where only its background is drawn.
    const auto shown = [&](QWidget *w, QPoint at) { return w->grab().toImage().pixelColor(at).rgb(); };
    // Pairs the colour seen with the colour expected for the navigation, the search field and the
    // icon tile. The points avoid text, icons and rounded corners, for example 40 pixels in from
    // the right end of the search field.
    const auto surfaces = [&](const ColorScheme &scheme) {
        return std::vector<std::pair<QRgb, QRgb>>{
            {shown(nav, QPoint(4, nav->height() - 4)), scheme.surface.rgb()},
            {shown(search(), QPoint(search()->width() - 40, search()->height() / 2)),
             guide_colors::surfaceTone(scheme, scheme.surfaceContainerHigh).rgb()},
            {shown(tile, QPoint(3, tile->height() / 2)), scheme.primaryContainer.rgb()},
        };
    };
    const ColorScheme light = page->colorScheme();
    const ColorScheme dark = Theme::getDarkTheme(QColor(0xFF339D82)).colorScheme;
    // Fatal, because this is the baseline: if a point does not show its surface in the first
    // theme, the comparison after the change would prove nothing. Colours are compared as names
    // such as #rrggbb so that a failure is readable.
    for (const auto &[seen, expected] : surfaces(light))
        ASSERT_EQ(QColor(seen).name().toStdString(), QColor(expected).name().toStdString());
    page->setColorScheme(dark);
    QApplication::processEvents();
    int i = 0;
    for (const auto &[seen, expected] : surfaces(dark))
        EXPECT_EQ(QColor(seen).name().toStdString(), QColor(expected).name().toStdString()) << "surface " << i++;
}

TEST_F(GuidePage, WithoutTheWideFlagANarrowWindowOffersTheContentsSheet) {
    // With the wide flag off, the window's width decides. 900 still counts as narrow and 901,
    // tried at the end, as wide.
    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("en"), false, QSize(900, 700)));
    auto *nav = page->findChild<QWidget *>(QStringLiteral("guideSideNav"));
    auto *contents = page->findChild<QToolButton *>(QStringLiteral("guideContentsButton"));
    ASSERT_TRUE(nav && contents);
    EXPECT_FALSE(nav->isVisible());
    EXPECT_TRUE(contents->isVisible());
    EXPECT_EQ(contents->toolTip(), QStringLiteral("Contents"));
    QTest::mouseClick(contents, Qt::LeftButton);
    auto *sheet = page->findChild<QWidget *>(QStringLiteral("guideTocSheet"));
    ASSERT_TRUE(sheet);
    // It opens at 60 % of the height and its handle drags it up to 85 % at most.
    auto *panel = sheet->findChild<QWidget *>(QStringLiteral("guideTocPanel"))->parentWidget();
    ASSERT_TRUE(test::waitUntil([&] { return panel->isVisible(); }, 5s));
    // Both limits are cut to whole pixels. A sheet 701 high gives 420 for 0.6 and 595 for 0.85.
    EXPECT_EQ(panel->height(), int(sheet->height() * 0.6));
    auto *handle = sheet->findChild<QWidget *>(QStringLiteral("guideTocHandle"));
    ASSERT_TRUE(handle);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, handle->rect().center());
    // The target, 5 pixels below the sheet's top, asks for almost the full height, so the upper
    // limit has to take effect. The point is mapped into the handle's coordinates again for the
    // release, because the handle travels with the panel during the drag.
    QTest::mouseMove(handle, handle->mapFrom(sheet, QPoint(sheet->width() / 2, 5)));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFrom(sheet, QPoint(sheet->width() / 2, 5)));
    EXPECT_EQ(panel->height(), int(sheet->height() * 0.85));
    auto *sheetSearch = sheet->findChild<QLineEdit *>(QStringLiteral("guideTocSearch"));
    ASSERT_TRUE(sheetSearch);
    QTest::keyClicks(sheetSearch, QStringLiteral("backup"));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The sheet's query is its own.
    EXPECT_TRUE(page->state().searchQuery().isEmpty());
    // Searched within the sheet, as the hidden side navigation uses the same entry names.
    auto *entry = sheet->findChild<QAbstractButton *>(QStringLiteral("guideNav:sync"));
    ASSERT_TRUE(entry);
    QTest::mouseClick(entry, Qt::LeftButton);
    EXPECT_EQ(page->state().activeSectionId(), QStringLiteral("sync"));
    // Choosing an entry also closes the sheet. The wait ends once it is gone from the page's
    // children and not merely hidden.
    ASSERT_TRUE(test::waitUntil([&] { return !page->findChild<QWidget *>(QStringLiteral("guideTocSheet")); }, 5s));
    // 901 wide is wide.
    window->resize(901, 700);
    // The pointer taken at the start is still used here: the side navigation is hidden in a narrow
    // window and not destroyed.
    ASSERT_TRUE(test::waitUntil([&] { return nav->isVisible(); }, 5s));
    EXPECT_FALSE(contents->isVisible());
}

// The keyboard shortcuts body: four groups, each a heading over a table.
TEST_F(GuidePage, TheShortcutsSectionHasFourTablesOfItsKeys) {
    // Both languages must have the same structure, so counts are checked for each, while the
    // heading texts are compared for English alone.
    for (const char *locale : {"en", "zh"}) {
        ASSERT_NO_FATAL_FAILURE(open(QString::fromLatin1(locale)));
        QWidget *body = card(QStringLiteral("shortcuts"));
        ASSERT_TRUE(body);
        QStringList headings;
        for (const QLabel *h : body->findChildren<QLabel *>(QStringLiteral("guideHeading")))
            headings << h->text();
        EXPECT_EQ(headings.size(), 4) << locale;
        QList<int> rows;
        QStringList keys;
        for (const QWidget *table : body->findChildren<QFrame *>(QStringLiteral("guideShortcutTable"))) {
            rows << int(table->findChildren<QLabel *>(QStringLiteral("guideShortcutKeys")).size());
            // Dividers stand between rows and not after the last one, so a table of 13 keys has
            // 12.
            EXPECT_EQ(table->findChildren<QFrame *>(QStringLiteral("guideShortcutDivider")).size(), rows.back() - 1);
            for (const QLabel *k : table->findChildren<QLabel *>(QStringLiteral("guideShortcutKeys")))
                keys << k->text();
        }
        // The order matters as well as the counts: the tables come in the order of their groups,
        // 38 keys in all.
        EXPECT_EQ(rows, (QList<int>{13, 13, 6, 6})) << locale;
        EXPECT_TRUE(keys.contains(QStringLiteral("Ctrl+Shift+`")));
        EXPECT_TRUE(keys.contains(QStringLiteral("Alt+↑")));
        // Key names stay the same in both guides, but the word for the mouse wheel is translated.
        EXPECT_TRUE(keys.contains(QString::fromLatin1(locale) == QLatin1String("zh") ? QStringLiteral("Ctrl+滚轮")
                                                                                      : QStringLiteral("Ctrl+Scroll")));
        if (QString::fromLatin1(locale) == QLatin1String("en")) {
            EXPECT_EQ(headings, (QStringList{"Common Operations", "Editing", "Paragraph Formatting", "Zoom"}));
        }
    }
}
