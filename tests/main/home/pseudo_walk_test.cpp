// The whole home page in the pseudo language: the library with a note open, its menus (note,
// sort, filter), the command palette, the cheat sheet, every page of the settings, the Vault
// Center, the feature tour, the print preview and the export panel are opened the way the user
// opens them, and every visible widget, action, tool tip and placeholder is walked. A text with
// letters outside the pseudo markers was written somewhere other than the text table; the
// failure names it by the widget's object path.
#include "core/commands/command_registry.h"
#include "core/nearby/nearby_device_name.h"
#include "main/vault/vault_labels.h"
#include "utils/detached_task.h"
#include "support/pseudo_texts.h"
#include "support/vault_window.h"
#include "ui/common/frosted_menu.h"
#include "views/commands/command_palette_dialog.h"
#include "views/commands/shortcut_cheatsheet_dialog.h"
#include "views/print/print_preview_dialog.h"
#include "views/settings/settings_dialog.h"
#include "views/welcome/welcome_dialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QListView>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QToolButton>

#include <set>

namespace zd {
namespace {

using namespace std::chrono_literals;

class PseudoLanguageWalk : public test::VaultWindowTest {
protected:
    void SetUp() override {
        VaultWindowTest::SetUp();
        m_pseudo = std::make_unique<test::PseudoLanguage>();
    }
    void TearDown() override {
        if (!m_found.empty() && HasFatalFailure())
            ADD_FAILURE() << m_found.size() << " texts outside the table before the walk stopped:\n" << test::describe(m_found);
        dismissFrostedMenu();
        VaultWindowTest::TearDown();
        m_pseudo.reset();
    }

    // What the user wrote or the machine named: the note's title, the vault's folder and label,
    // numbers, dates and sizes.
    bool isUserData(const QString &text) const {
        for (const QString &own : m_userTexts)
            if (!own.isEmpty() && text.contains(own))
                return true;
        // This computer's default name for nearby devices: the platform's name with the host
        // or model name, a machine's own words rather than the interface's.
        if (text == QLatin1String(kNearbyPlatformLabel) ||
            text.startsWith(QLatin1String(kNearbyPlatformLabel) + QStringLiteral(" (")) ||
            text.startsWith(QLatin1String(kNearbyPlatformLabel) + QStringLiteral(" · ")))
            return true;
        static const QRegularExpression numeric(QStringLiteral("^[\\d\\s.,:/%+\\-–·()KMGBkmgb]*$"));
        return numeric.match(text).hasMatch();
    }

    // The library's chrome reads the table in the default locale's language and the AI
    // settings in the language their locale name gives (in the app both are the interface's);
    // the pseudo language has no locale, so there they show the English of the table. Under
    // those widgets a text is from the table when it is one of the table's English texts.
    static bool followsALocaleOfItsOwn(const QString &path) {
        return path.contains(QLatin1String("/listModeRow/")) || path.contains(QLatin1String("/librarySearchBar/")) ||
               path.contains(QLatin1String("/settingsPage_aiSettings/"));
    }
    static bool isEnglishTableText(const QString &text) {
        static const QSet<QString> texts = [] {
            QSet<QString> all;
            const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(QLocale(QLocale::English));
            for (int i = 0; i < kAppLocalizationsConstantCount; ++i)
                all.insert(english->textAt(i));
            return all;
        }();
        return texts.contains(text);
    }

    // Walks every visible window of the application and keeps each text not seen before,
    // headed by the screen that showed it.
    void walk(const QString &screen) {
        QApplication::processEvents();
        const auto userData = [this](const QString &t) { return isUserData(t); };
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            for (const test::UnmarkedText &t : test::unmarkedTexts(top, userData)) {
                if (followsALocaleOfItsOwn(t.path) && isEnglishTableText(t.text))
                    continue;
                if (m_seen.insert((t.path + u'\x1f' + t.property + u'\x1f' + t.text).toStdString()).second)
                    m_found.push_back({screen + QStringLiteral(": ") + t.path, t.property, t.text});
            }
        }
    }

    template <typename T>
    T *shown(const char *name = nullptr) const {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *w = qobject_cast<T *>(top); w && w->isVisible() && (!name || w->objectName() == QLatin1String(name)))
                return w;
            for (T *w : top->findChildren<T *>(name ? QString::fromLatin1(name) : QString()))
                if (w->isVisible())
                    return w;
        }
        return nullptr;
    }
    void press(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : m_window;
        QTest::keyClick(target, k, m);
        QApplication::processEvents();
    }
    bool run(const char *command) { return CommandRegistry::instance().execute(QString::fromLatin1(command)); }
    bool frostedMenuOpen() const { return openFrostedMenuPanel() && openFrostedMenuPanel()->isVisible(); }
    bool closeFrostedMenu() {
        dismissFrostedMenu();
        return test::waitUntil([&] { return !frostedMenuOpen(); }, 5s);
    }
    // A menu the library shows: a frosted panel or Qt's own popup.
    bool menuOpen() const { return frostedMenuOpen() || qobject_cast<QMenu *>(QApplication::activePopupWidget()); }
    void closeMenus() {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        closeFrostedMenu();
        QApplication::processEvents();
    }

    std::unique_ptr<test::PseudoLanguage> m_pseudo;
    QStringList m_userTexts;
    std::set<std::string> m_seen;
    std::vector<test::UnmarkedText> m_found;
};

TEST_F(PseudoLanguageWalk, EveryScreenOfTheHomePageShowsOnlyTextsOfTheTable) {
    ASSERT_NO_FATAL_FAILURE(openWindow(QSize(1280, 860)));
    ASSERT_TRUE(test::waitUntil([] { return CommandRegistry::instance().hasHandler(QStringLiteral("help.commandPalette")); }, 20s));
    const QString title = QStringLiteral("Walked note");
    const auto note = createNote(title);
    m_userTexts << title << QFileInfo(m_vault).fileName() << VaultLabels::readVaultLabelSync(m_vault);
    QCoro::waitFor(m_page->state().scan());
    ASSERT_TRUE(test::waitUntil([&] { return listed(note.record.id) != nullptr; }, 10s));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(note.record.id)));
    // A body to print.
    const QString words = QStringLiteral("Words to print");
    m_userTexts << words;
    type(words);
    ASSERT_NO_FATAL_FAILURE(saveShownNote());
    walk(QStringLiteral("library"));

    // The note menu of the note's row, and its More page.
    int row = -1;
    for (int i = 0; i < list()->titles().size(); ++i)
        if (list()->titles().at(i)->id() == note.record.id)
            row = i;
    ASSERT_GE(row, 0);
    QTest::mouseClick(list()->titlesView()->viewport(), Qt::RightButton, Qt::NoModifier, list()->rowRect(row).center());
    ASSERT_TRUE(test::waitUntil([&] { return frostedMenuOpen(); }, 5s)) << "no note menu";
    walk(QStringLiteral("note menu"));
    if (QWidget *more = openFrostedMenuPanel()->findChild<QWidget *>(QStringLiteral("noteMenu_more"))) {
        QTest::mouseClick(more, Qt::LeftButton, Qt::NoModifier, more->rect().center());
        test::waitUntil([&] { return openFrostedMenuPanel() && openFrostedMenuPanel()->findChild<QWidget *>(QStringLiteral("noteMenu_duplicate")); }, 5s);
        walk(QStringLiteral("note menu, more"));
    }
    closeMenus();

    // The sort menu and the filter panel.
    auto *sort = shown<QWidget>("librarySortButton");
    ASSERT_NE(sort, nullptr);
    QTest::mouseClick(sort, Qt::LeftButton, Qt::NoModifier, sort->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return menuOpen(); }, 5s)) << "no sort menu";
    walk(QStringLiteral("sort menu"));
    closeMenus();
    auto *filter = shown<QWidget>("filterButton");
    ASSERT_NE(filter, nullptr);
    QTest::mouseClick(filter, Qt::LeftButton, Qt::NoModifier, filter->rect().center());
    QTest::qWait(300);
    walk(QStringLiteral("filter"));
    closeMenus();
    if (filter->isVisible())
        QTest::mouseClick(filter, Qt::LeftButton, Qt::NoModifier, filter->rect().center());

    // The command palette and the cheat sheet.
    ASSERT_TRUE(run("help.commandPalette"));
    ASSERT_TRUE(test::waitUntil([&] { return shown<CommandPaletteDialog>() != nullptr; }, 5s));
    walk(QStringLiteral("command palette"));
    press(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return shown<CommandPaletteDialog>() == nullptr; }, 5s));
    ASSERT_TRUE(run("help.shortcuts"));
    ASSERT_TRUE(test::waitUntil([&] { return shown<ShortcutCheatsheetDialog>() != nullptr; }, 5s));
    walk(QStringLiteral("cheat sheet"));
    press(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return shown<ShortcutCheatsheetDialog>() == nullptr; }, 5s));

    // Every page of the settings.
    ASSERT_TRUE(run("app.settings"));
    SettingsDialog *settings = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (settings = shown<SettingsDialog>()) != nullptr; }, 10s));
    for (int s = int(SettingsSection::security); s <= int(SettingsSection::helpAndInfo); ++s) {
        const auto section = SettingsSection(s);
        settings->state().selectSection(section);
        QTest::qWait(100);
        walk(QStringLiteral("settings/") + settingsSectionId(section));
    }
    settings->close();
    ASSERT_TRUE(test::waitUntil([&] { return shown<SettingsDialog>() == nullptr; }, 5s));

    // The Vault Center, from its button in the activity bar.
    auto *center = shown<QWidget>("activity_vault_center");
    ASSERT_NE(center, nullptr);
    QTest::mouseClick(center, Qt::LeftButton, Qt::NoModifier, center->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return shown<QWidget>("maintenanceCenter") != nullptr; }, 10s)) << "no Vault Center";
    QTest::qWait(300);
    walk(QStringLiteral("vault center"));
    auto *closeCenter = shown<QWidget>("mcClose");
    ASSERT_NE(closeCenter, nullptr);
    QTest::mouseClick(closeCenter, Qt::LeftButton, Qt::NoModifier, closeCenter->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return shown<QWidget>("maintenanceCenter") == nullptr; }, 5s)) << "the Vault Center stayed open";

    // The feature tour, page by page.
    runDetachedTask(showWelcomeDialog(m_page), QStringLiteral("[test] feature tour"));
    WelcomeDialog *tour = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (tour = shown<WelcomeDialog>()) != nullptr; }, 5s));
    for (int page = 0; page < WelcomeDialog::kPageCount; ++page) {
        walk(QStringLiteral("welcome/%1").arg(page));
        QTest::mouseClick(tour->nextButton(), Qt::LeftButton);
        if (page + 1 < WelcomeDialog::kPageCount)
            ASSERT_TRUE(test::waitUntil([&] { return tour->currentPage() == page + 1; }, 5s));
    }
    ASSERT_TRUE(test::waitUntil([&] { return shown<WelcomeDialog>() == nullptr; }, 5s));

    // The print preview from the pane's print button, then the export panel of the open note.
    QToolButton *print = nullptr;
    for (QToolButton *b : m_window->findChildren<QToolButton *>(QStringLiteral("panePrintButton")))
        print = b;
    ASSERT_NE(print, nullptr) << "the pane has no print button";
    QTest::mouseClick(print, Qt::LeftButton, Qt::NoModifier, print->rect().center());
    PrintPreviewDialog *preview = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (preview = shown<PrintPreviewDialog>()) != nullptr; }, 15s)) << "no print preview";
    EXPECT_TRUE(test::waitUntil([&] { return !preview->isGenerating() && preview->pageCount() > 0; }, 60s));
    walk(QStringLiteral("print preview"));
    if (auto *cancel = preview->findChild<QPushButton *>(QStringLiteral("printPreviewCancel")))
        QTest::mouseClick(cancel, Qt::LeftButton, Qt::NoModifier, cancel->rect().center());
    EXPECT_TRUE(test::waitUntil([&] { return shown<PrintPreviewDialog>() == nullptr; }, 5s)) << "the preview stayed open";

    ASSERT_TRUE(run("file.export"));
    ASSERT_TRUE(test::waitUntil([&] { return shown<QWidget>("exportPanel") != nullptr; }, 10s)) << "no export panel";
    QTest::qWait(200);
    walk(QStringLiteral("export panel"));
    if (auto *close = shown<QWidget>("exportPanelClose"))
        QTest::mouseClick(close, Qt::LeftButton, Qt::NoModifier, close->rect().center());

    EXPECT_TRUE(m_found.empty()) << m_found.size() << " texts outside the table:\n" << test::describe(m_found);
}

} // namespace
} // namespace zd
