// The shortcut cheat sheet with the real catalogue: its categories and counts, the search
// filtering while one types, the message when nothing matches in three languages, the
// switch between the two forms, collapsing a category, Escape and the close button.
#include "views/commands/shortcut_cheatsheet_dialog.h"

#include "core/commands/command_catalogue.h"
#include "l10n/localization_scope.h"
#include "ui/common/movable_dialog.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"
#include "views/commands/interface_language.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <optional>

namespace zd {
namespace {

using test::waitUntil;

using test::InterfaceLanguage;

// Drives the shortcut cheat sheet with clicks and keys inside a real window and reads the result
// back from its widgets by object name. The fixture fills the shared command registry and shows
// the window, open() starts the dialog's task and finds its sheet, and the teardown closes what is
// still open, waits for the task and empties the registry. Expected counts come from the registry,
// so they follow the catalogue. A test that closes the sheet itself must set the pointer to null,
// or the teardown would pop it again. The names below stand in the order of CommandCategory, since
// loops index them by its value.
const char *const kCategoryNames[] = {"file", "edit", "format", "insert", "navigate", "view", "tag", "vault", "help"};

class ShortcutCheatsheetTest : public ::testing::Test {
protected:
    QWidget window;
    // Optional so that open() can replace a finished task with a new one. Being declared after the
    // window, it is also destroyed before it.
    std::optional<QCoro::Task<void>> task;
    // Not owned: the sheet is a descendant of the window. Null means that the teardown has nothing
    // to close.
    ShortcutCheatsheetDialog *sheet = nullptr;

    void SetUp() override {
        initializeCommands();
        window.resize(900, 900);
        window.show();
        // The dialog must be able to take keyboard focus later, which open() waits for, so the
        // window has to be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override {
        // The pop has to come before the wait below, because the task ends when the sheet is
        // closed.
        if (sheet)
            DialogRoute::pop(sheet);
        if (task) {
            // An expectation rather than an assertion, so that the registry is still cleared after
            // a timeout.
            EXPECT_TRUE(waitUntil([&] { return task->isReady(); }));
        }
        // The registry is one instance for the whole process; commands left in it would carry over
        // into the next test.
        CommandRegistry::instance().clear();
    }

    void open() {
        task.emplace(showShortcutCheatsheet(&window));
        // The open one: a sheet closed before may still wait for its deletion.
        ASSERT_TRUE(waitUntil([&] {
            // Reset on each poll, so the result rests on the sheets found in this pass and not on
            // a pointer kept from an earlier one.
            sheet = nullptr;
            for (ShortcutCheatsheetDialog *s : window.findChildren<ShortcutCheatsheetDialog *>())
                if (!DialogRoute::of(s)->closed())
                    sheet = s;
            return sheet != nullptr;
        }));
        // The test never sets the focus itself, so this also proves that the sheet gives it to the
        // search field.
        ASSERT_TRUE(waitUntil([&] { return sheet->searchField()->hasFocus(); }));
    }

    // Types each character as a key event carrying its text (any script).
    void type(const QString &text) {
        // One event is sent per UTF-16 unit. That suits the texts used here; a character outside
        // the basic plane would arrive as two halves.
        for (const QChar ch : text) {
            // The key code says nothing, so the line edit takes its input from the event's text.
            // This is what lets a sign such as ⌘ be typed without a key for it.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(sheet->searchField(), &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(sheet->searchField(), &release);
        }
        // Lets work queued by the text change run before the caller reads counts and rows.
        QApplication::processEvents();
    }

    // Selecting everything first makes the clearing a single edit, so no shorter search text is
    // tried on the way.
    void clearSearch() {
        sheet->searchField()->selectAll();
        QTest::keyClick(sheet->searchField(), Qt::Key_Backspace);
        QApplication::processEvents();
    }

    // Gives null when the category is not listed, which tests use as the sign that the search or
    // the catalogue left it out.
    QWidget *header(const char *category) const {
        return sheet->findChild<QWidget *>(QStringLiteral("cheatsheetHeader_") + QLatin1String(category));
    }

    // An absent label gives no value, which keeps "not listed" apart from a count of 0. Text that
    // is no number reads as 0.
    std::optional<int> countOf(const char *category) const {
        auto *label = sheet->findChild<QLabel *>(QStringLiteral("cheatsheetCount_") + QLatin1String(category));
        if (!label)
            return std::nullopt;
        return label->text().toInt();
    }

    // Returns -1 when the category has no box, as when it is collapsed, so that this differs from
    // a box with 0 rows.
    int rowsIn(const char *category) const {
        auto *box = sheet->findChild<QWidget *>(QStringLiteral("cheatsheetBox_") + QLatin1String(category));
        return box ? int(box->findChildren<QWidget *>(QStringLiteral("cheatsheetRow")).size()) : -1;
    }

    // The commands of a category that the catalogue gives a combination in a form.
    static int expectedCount(CommandCategory category, bool isMac) {
        int n = 0;
        // The Mac form falls back to the general combination, but the other form never borrows the
        // Mac one. With one command of each kind, the Mac form counts 2 and the other 1.
        for (const CommandDef &c : CommandRegistry::instance().byCategory(category))
            n += isMac ? (c.macShortcut || c.shortcut) : bool(c.shortcut);
        return n;
    }
};

TEST_F(ShortcutCheatsheetTest, OpensOnThisPlatformsFormWithEveryCategoryAndItsCount) {
    open();
    EXPECT_EQ(sheet->state().isMac(), kCommandKeyIsMac);
    EXPECT_EQ(sheet->winButton()->isChecked(), !kCommandKeyIsMac);
    EXPECT_EQ(sheet->macButton()->isChecked(), kCommandKeyIsMac);
    EXPECT_EQ(sheet->searchField()->placeholderText(), QStringLiteral("Search shortcuts..."));
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("cheatsheetTitle"))->text(), QStringLiteral("Keyboard Shortcuts"));
    EXPECT_EQ(sheet->closeButton()->toolTip(), QStringLiteral("ESC"));
    EXPECT_EQ(sheet->emptyMessage(), nullptr);
    // Parallel to kCategoryNames, but these are the shown headings: the object name says "tag"
    // where the heading says "Tags".
    const char *const headings[] = {"File", "Edit", "Format", "Insert", "Navigate", "View", "Tags", "Vault", "Help"};
    int listed = 0;
    for (int i = 0; i < kCommandCategoryCount; ++i) {
        const int expected = expectedCount(CommandCategory(i), kCommandKeyIsMac);
        // A category without any combination must have no header at all, not a header with a 0.
        if (expected == 0) {
            EXPECT_EQ(header(kCategoryNames[i]), nullptr) << kCategoryNames[i];
            continue;
        }
        ++listed;
        EXPECT_EQ(countOf(kCategoryNames[i]), expected) << kCategoryNames[i];
        EXPECT_EQ(rowsIn(kCategoryNames[i]), expected) << kCategoryNames[i];
        auto *heading = sheet->findChild<QLabel *>(QStringLiteral("cheatsheetHeading_") + QLatin1String(kCategoryNames[i]));
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(heading->text(), QLatin1String(headings[i]));
    }
    // Keeps the loop from passing on an empty catalogue, where each category would be skipped.
    EXPECT_GE(listed, 5);
    EXPECT_LE(sheet->width(), 520);
    // The extra pixel allows for rounding: a window 900 high gives a limit of 675, and 676 still
    // passes.
    EXPECT_LE(sheet->height(), int(window.height() * 0.75) + 1);
}

TEST_F(ShortcutCheatsheetTest, SearchFiltersAsOneTypesAndNothingMatchingShowsTheMessage) {
    open();
    // Chooses a fixed form, so the counts do not depend on the platform the test runs on.
    sheet->winButton()->click();
    const int fileAll = *countOf("file");
    // Taken before typing, as the height to compare with once the list has become shorter.
    const int tall = sheet->height();
    type(QStringLiteral("sav"));
    EXPECT_EQ(countOf("file"), 1);
    // The sheet is sized to what it lists.
    EXPECT_TRUE(waitUntil([&] { return sheet->height() < tall; }, std::chrono::milliseconds(5000))) << tall;
    EXPECT_EQ(rowsIn("file"), 1);
    type(QStringLiteral("e"));
    EXPECT_EQ(countOf("file"), 1);
    // Typing appends, so the field now holds "saveqqqq", which matches nothing.
    type(QStringLiteral("qqqq"));
    EXPECT_EQ(header("file"), nullptr);
    ASSERT_NE(sheet->emptyMessage(), nullptr);
    EXPECT_EQ(sheet->emptyMessage()->text(), QStringLiteral("No matching shortcuts found"));
    clearSearch();
    EXPECT_EQ(sheet->emptyMessage(), nullptr);
    // Clearing the field must bring back the full list, not leave the last filter in force.
    EXPECT_EQ(countOf("file"), fileAll);
}

TEST_F(ShortcutCheatsheetTest, TheSwitchFormatsAndSearchesInTheChosenForm) {
    open();
    sheet->winButton()->click();
    EXPECT_FALSE(sheet->state().isMac());
    // Lower case on purpose: the caps read "Ctrl", so the search has to ignore case.
    type(QStringLiteral("ctrl"));
    EXPECT_EQ(sheet->emptyMessage(), nullptr);
    const QList<QLabel *> caps = sheet->findChildren<QLabel *>(QStringLiteral("cheatsheetKeyCap"));
    ASSERT_FALSE(caps.isEmpty());
    // The Win form draws one key cap per key.
    for (QLabel *cap : caps)
        EXPECT_FALSE(cap->text().contains(QLatin1Char('+'))) << cap->text().toStdString();
    // The search text stays in the field through the switch, so "ctrl" is now looked up in the Mac
    // form.
    QTest::mouseClick(sheet->macButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->state().isMac());
    EXPECT_TRUE(sheet->macButton()->isChecked());
    EXPECT_FALSE(sheet->winButton()->isChecked());
    ASSERT_NE(sheet->emptyMessage(), nullptr); // "ctrl" is no text of the Mac form
    // Without this the sign would be appended to "ctrl", and the combined text would match
    // nothing.
    clearSearch();
    type(QStringLiteral("\u2318"));
    EXPECT_EQ(sheet->emptyMessage(), nullptr);
    for (int i = 0; i < kCommandCategoryCount; ++i)
        if (const std::optional<int> n = countOf(kCategoryNames[i])) {
            EXPECT_EQ(rowsIn(kCategoryNames[i]), *n);
        }
    QTest::mouseClick(sheet->winButton(), Qt::LeftButton);
    ASSERT_NE(sheet->emptyMessage(), nullptr); // and "⌘" none of the Win form
}

TEST_F(ShortcutCheatsheetTest, TheMacFormListsCommandsWithOnlyTheOtherCombination) {
    // Drops the catalogue loaded by the fixture, so the counts below come from the two commands
    // made here. It must happen before open().
    CommandRegistry::instance().clear();
    CommandDef other;
    other.id = QStringLiteral("test.other");
    other.labelKey = QStringLiteral("cmd_save");
    other.category = CommandCategory::file;
    other.shortcut = KeyCombination{Qt::Key_PageDown, true, false, false, false};
    CommandDef macOnly = other;
    macOnly.id = QStringLiteral("test.mac");
    // The copy brought the general combination along; removing it leaves a command that the Mac
    // form alone can list.
    macOnly.shortcut.reset();
    macOnly.macShortcut = KeyCombination{Qt::Key_F11, false, false, false, true};
    CommandRegistry::instance().registerAll({other, macOnly});
    open();
    sheet->macButton()->click();
    EXPECT_EQ(countOf("file"), 2);
    sheet->winButton()->click();
    EXPECT_EQ(countOf("file"), 1);
    QStringList caps;
    for (QLabel *cap : sheet->findChildren<QLabel *>(QStringLiteral("cheatsheetKeyCap")))
        caps << cap->text();
    // The modifier comes before the key, and the Mac-only command adds no cap of its own.
    EXPECT_EQ(caps, (QStringList{QStringLiteral("Ctrl"), QStringLiteral("PgDn")}));
}

TEST_F(ShortcutCheatsheetTest, ACollapsedCategoryStaysCollapsedWhileItsCountFollowsTheSearch) {
    open();
    sheet->winButton()->click();
    const int all = *countOf("file");
    QWidget *fileHeader = header("file");
    ASSERT_NE(fileHeader, nullptr);
    QTest::mouseClick(fileHeader, Qt::LeftButton, {}, QPoint(fileHeader->width() / 2, fileHeader->height() / 2));
    // The header is looked up again on each poll instead of reusing the pointer from before the
    // click, which a rebuilt list could leave dangling.
    ASSERT_TRUE(waitUntil([&] { return header("file") && !header("file")->property("expanded").toBool(); }));
    // -1 means that the box itself is gone, while the count in the header stays.
    EXPECT_EQ(rowsIn("file"), -1);
    EXPECT_EQ(countOf("file"), all);
    type(QStringLiteral("sav"));
    EXPECT_EQ(countOf("file"), 1);
    // A match inside a collapsed category changes its count but must not open it.
    EXPECT_EQ(rowsIn("file"), -1);
    clearSearch();
    EXPECT_EQ(countOf("file"), all);
    EXPECT_FALSE(header("file")->property("expanded").toBool());
    QWidget *again = header("file");
    QTest::mouseClick(again, Qt::LeftButton, {}, QPoint(again->width() / 2, again->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return header("file") && header("file")->property("expanded").toBool(); }));
    EXPECT_EQ(rowsIn("file"), all);
}

TEST_F(ShortcutCheatsheetTest, EscapeAndTheCloseButtonClose) {
    open();
    QTest::keyClick(sheet->searchField(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return task->isReady(); }));
    // The sheet is already closed, so the teardown must not pop it. open() then looks for a new
    // one and passes over closed sheets.
    sheet = nullptr;
    open();
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return task->isReady(); }));
    sheet = nullptr;
}

TEST_F(ShortcutCheatsheetTest, AClickOutsideCloses) {
    open();
    DialogRoute *route = DialogRoute::of(sheet);
    ASSERT_NE(route, nullptr);
    // The click is sent to the route itself, near its corner, where the test relies on the sheet
    // not reaching.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(waitUntil([&] { return task->isReady(); }));
    sheet = nullptr;
}

TEST_F(ShortcutCheatsheetTest, NoMatchReadsInGermanAndChinese) {
    struct Case {
        const char *locale;
        const char16_t *message;
        const char16_t *title;
        const char16_t *fileHeading;
    };
    const Case cases[] = {
        {"de", u"Keine passenden Tastenkürzel gefunden", u"Tastenkürzel", u"Datei"},
        {"zh", u"没有找到匹配的快捷键", u"快捷键速查", u"文件"},
    };
    for (const Case &c : cases) {
        // Must exist before open(), so that the sheet is built with this language's texts, and
        // lasts until the end of the pass, when its destructor resets the texts for the next one.
        InterfaceLanguage language{QLocale(QString::fromLatin1(c.locale))};
        open();
        EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("cheatsheetTitle"))->text(), QString::fromUtf16(c.title));
        EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("cheatsheetHeading_file"))->text(), QString::fromUtf16(c.fileHeading));
        type(QStringLiteral("qqqqq"));
        ASSERT_NE(sheet->emptyMessage(), nullptr) << c.locale;
        EXPECT_EQ(sheet->emptyMessage()->text(), QString::fromUtf16(c.message));
        DialogRoute::pop(sheet);
        ASSERT_TRUE(waitUntil([&] { return task->isReady(); }));
        sheet = nullptr;
        // Drops the finished task while the language is still loaded, and leaves the teardown
        // nothing to wait for.
        task.reset();
    }
}

} // namespace
} // namespace zd
