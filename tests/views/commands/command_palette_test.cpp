// The command palette: the scores of its fuzzy match, the ranking over the registered
// commands, and the palette itself driven with real key events and clicks: recents, the
// highlight, Enter, Escape, a click outside, commands that need an AI provider.
#include "views/commands/command_palette_dialog.h"

#include "core/commands/command_catalogue.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"

#include "core/overlay/app_toast.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/wait_until.h"
#include "views/commands/interface_language.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPropertyAnimation>
#include <QRawFont>
#include <QScrollBar>
#include <QTest>

#include <optional>

namespace zd {
namespace {

using test::waitUntil;

// Fixes the scale of the match. Zero stands for no match, which covers an empty query, an empty
// candidate and a query longer than the candidate. Position counts: "save" gets 85 at the very
// start and 84 after the dot in "file.save". "nn" gets 48 in "new note", where both letters begin
// a word, and 32 in "file.newnote", where the second one sits inside a word.
TEST(CommandPaletteScoring, WorkedExamplesScoreExactly) {
    struct Case {
        const char16_t *candidate;
        const char16_t *query;
        int score;
    };
    const Case cases[] = {
        {u"file.save", u"save", 84},  {u"save", u"save", 85},  {u"new note", u"nn", 48}, {u"file.newnote", u"nn", 32},
        {u"abc", u"abcd", 0},         {u"保存", u"保存", 55},  {u"ab", u"ab", 40},       {u"", u"a", 0},
        {u"a", u"", 0},               {u"xyz", u"a", 0},
    };
    for (const Case &c : cases) {
        const QString candidate = QString::fromUtf16(c.candidate);
        const QString query = QString::fromUtf16(c.query);
        EXPECT_EQ(CommandPaletteDialogState::fuzzyMatch(candidate, query), c.score)
            << candidate.toStdString() << " / " << query.toStdString();
    }
}

TEST(CommandPaletteScoring, ComparesAsGivenAndNeverDropsALongSubsequenceToZero) {
    // No case folding inside the match: the ranking lower-cases first.
    EXPECT_EQ(CommandPaletteDialogState::fuzzyMatch(u"Save", u"save"), 0);
    // The candidate holds "save" in order but with 600 letters between the first two. However far
    // apart they are, the score stops at 1, so that zero keeps meaning "no match" and the command
    // is not lost from the results.
    const QString longCandidate = QStringLiteral("s") + QString(600, QLatin1Char('x')) + QStringLiteral("ave");
    EXPECT_EQ(CommandPaletteDialogState::fuzzyMatch(longCandidate, u"save"), 1);
}

// Ranks the program's own command catalogue. The registry is one instance shared by the whole test
// process, so it is filled before each test and emptied afterwards to keep these commands out of
// other tests.
class CommandPaletteRanking : public ::testing::Test {
protected:
    void SetUp() override { initializeCommands(); }
    void TearDown() override { CommandRegistry::instance().clear(); }

    // The score that the ranking gives to one command, or nullopt if the command is not in the
    // results at all, which keeps a missing command apart from a low score.
    static std::optional<int> scoreOf(const QString &query, const QString &id) {
        for (const CommandSearchResult &r : CommandPaletteDialogState::rankCommands(query))
            if (r.command.id == id)
                return r.score;
        return std::nullopt;
    }
};

TEST_F(CommandPaletteRanking, FileSaveScoresByIdLabelAndKeyword) {
    // The bare match gives 84 for "file.save" and 85 for "save", so 184 is more than one such
    // match alone: the ranking adds to it.
    EXPECT_EQ(scoreOf(QStringLiteral("save"), QStringLiteral("file.save")), 184);
    EXPECT_EQ(scoreOf(QStringLiteral("file.save"), QStringLiteral("file.save")), 1000);
    // An equal id in any letter case, with the query trimmed.
    EXPECT_EQ(scoreOf(QStringLiteral("  FILE.Save "), QStringLiteral("file.save")), 1000);
    // searchAllCommands() returns the commands without their scores, so the order is all there is
    // to check: the command named by its full id has to lead.
    const QList<CommandDef> ranked = CommandPaletteDialogState::searchAllCommands(QStringLiteral("file.save"));
    ASSERT_FALSE(ranked.isEmpty());
    EXPECT_EQ(ranked.first().id, QStringLiteral("file.save"));
}

TEST_F(CommandPaletteRanking, ResultsComeBestFirstAndEmptyQueriesListEverything) {
    const QList<CommandSearchResult> ranked = CommandPaletteDialogState::rankCommands(QStringLiteral("note"));
    // With fewer than two results the loop below would compare nothing and pass.
    ASSERT_GT(ranked.size(), 1);
    for (int i = 1; i < ranked.size(); ++i)
        EXPECT_GE(ranked[i - 1].score, ranked[i].score);
    const QList<CommandDef> all = CommandRegistry::instance().allCommands();
    // A blank query skips the ranking and gives the registry's own order. The sizes are compared
    // first with ASSERT, which keeps the indexing below within both lists.
    for (const QString &blank : {QString(), QStringLiteral("   ")}) {
        const QList<CommandDef> listed = CommandPaletteDialogState::searchAllCommands(blank);
        ASSERT_EQ(listed.size(), all.size());
        for (int i = 0; i < all.size(); ++i)
            EXPECT_EQ(listed[i].id, all[i].id);
    }
    EXPECT_TRUE(CommandPaletteDialogState::searchAllCommands(QStringLiteral("qqqqqqqqqqqqqqqqqqqqqqqqqqqqqq")).isEmpty());
}

TEST_F(CommandPaletteRanking, EveryCommandIconIsAGlyphOfTheFont) {
    // Without the icon font the raw font below would be taken from some substitute, and the glyph
    // checks would say nothing about the icons.
    ASSERT_TRUE(MaterialIcons::available());
    const QRawFont raw = QRawFont::fromFont(MaterialIcons::font(24));
    for (const CommandDef &c : CommandRegistry::instance().allCommands()) {
        // Two things can go wrong separately: the icon's name may have no code point, or the code
        // point may have no glyph in the font. A missing code point stops the test, because it is
        // dereferenced next.
        const std::optional<char32_t> cp = MaterialIcons::codePoint(QString::fromLatin1(c.icon));
        ASSERT_TRUE(cp.has_value()) << c.id.toStdString() << " " << c.icon;
        EXPECT_TRUE(raw.supportsCharacter(uint(*cp))) << c.icon;
    }
}

// ── the palette on screen ──

CommandDef command(const char *id, const char *labelKey, bool requiresAi = false) {
    CommandDef d;
    d.id = QString::fromLatin1(id);
    d.labelKey = QString::fromLatin1(labelKey);
    d.icon = "save";
    d.requiresAi = requiresAi;
    return d;
}

// Drives a real palette over a real window with a small registry of its own. open() starts the
// palette and points `palette` at it, key() types into its search field, and waitClosed() waits
// for the end of `task`, which becomes ready when the palette has closed. Handlers add their id to
// `ran`, so that list tells which commands ran and in what order.
class CommandPaletteView : public ::testing::Test {
protected:
    QWidget window;
    std::optional<QCoro::Task<void>> task;
    QStringList ran;
    // Not owned. It is null while no palette is open, and TearDown() relies on that to know
    // whether one is left to close.
    CommandPaletteDialog *palette = nullptr;

    // Registers 30 numbered commands, one that needs AI and one with shortcuts, 32 in all, and the
    // row counts in the tests rest on that number. The list is also long enough to scroll within
    // the palette's height limit of 480.
    void SetUp() override {
        CommandRegistry::instance().clear();
        QList<CommandDef> defs;
        for (int i = 0; i < 30; ++i) {
            const QByteArray id = "test.command" + QByteArray::number(i);
            defs << command(id.constData(), "cmd_save");
        }
        defs << command("test.ask", "cmd_save", true);
        CommandDef withKeys = command("test.keys", "cmd_new_note");
        // The flags after the key stand for control, shift, a third modifier and the command key.
        // This gives Ctrl+Shift+N here and shift with command and N on the line below.
        withKeys.shortcut = KeyCombination{Qt::Key_N, true, true, false, false};
        withKeys.macShortcut = KeyCombination{Qt::Key_N, false, true, false, true};
        defs << withKeys;
        CommandRegistry::instance().registerAll(defs);
        for (const CommandDef &d : defs)
            bind(d.id);
        // This id gets a handler but is not registered as a command, so it can be run without
        // showing up as a 33rd row.
        bind(QStringLiteral("ai.openSettings"));
        window.resize(800, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Closes a palette that the test left open and lets its task finish while `window` still
    // exists. The registry is cleared because its handlers hold a pointer to this fixture.
    void TearDown() override {
        if (palette)
            DialogRoute::pop(palette);
        if (task) {
            EXPECT_TRUE(waitUntil([&] { return task->isReady(); }));
        }
        CommandRegistry::instance().clear();
    }

    // Binds a handler that records its id and, at the moment it runs, checks that no palette is
    // still showing. A closed palette may still be a child of the window while it waits for
    // deletion, so each one found is tested for being hidden and closed, not for being gone.
    void bind(const QString &id) {
        CommandRegistry::instance().bindHandler(id, [this, id] {
            // The palette has closed before its command runs.
            for (const CommandPaletteDialog *p : window.findChildren<CommandPaletteDialog *>()) {
                EXPECT_FALSE(p->isVisible()) << id.toStdString();
                EXPECT_TRUE(DialogRoute::of(p)->closed()) << id.toStdString();
            }
            ran << id;
        });
    }

    void open() {
        task.emplace(showCommandPalette(&window));
        // The open one: a palette closed before may still wait for its deletion.
        ASSERT_TRUE(waitUntil([&] {
            // Cleared on each try, so that a pointer left from an earlier palette cannot end the
            // wait.
            palette = nullptr;
            for (CommandPaletteDialog *p : window.findChildren<CommandPaletteDialog *>())
                if (!DialogRoute::of(p)->closed())
                    palette = p;
            return palette != nullptr;
        }));
        ASSERT_TRUE(waitUntil([&] { return palette->searchField()->hasFocus(); }));
    }

    // Sends the key and then runs pending events, so work that the key has queued may already be
    // done on return. A test that must look before that happens calls QTest::keyClick itself.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(palette->searchField(), k, modifiers);
        QApplication::processEvents();
    }

    // Forgets the palette only after its task has ended. If the wait fails, `palette` stays set
    // and TearDown() still closes it.
    void waitClosed() {
        ASSERT_TRUE(waitUntil([&] { return task->isReady(); })) << "the palette stayed open";
        palette = nullptr;
    }

    // The id of the highlighted row among the results, or an empty string if there is none. Rows
    // with a negative result index are passed over, since a recent command can be listed a second
    // time above the results.
    QString highlightedId() const {
        const QAbstractItemModel *m = palette->resultList()->model();
        QString found;
        for (int i = 0; i < m->rowCount(); ++i) {
            const QModelIndex index = m->index(i, 0);
            if (index.data(CommandPaletteListModel::HighlightedRole).toBool() &&
                index.data(CommandPaletteListModel::ResultIndexRole).toInt() >= 0)
                found = index.data(CommandPaletteListModel::CommandIdRole).toString();
        }
        return found;
    }
};

TEST_F(CommandPaletteView, EmptyQueryWithoutRecentsListsAllInOrder) {
    open();
    const CommandPaletteDialogState &s = palette->state();
    EXPECT_FALSE(s.showRecents());
    EXPECT_EQ(s.results().size(), 32);
    EXPECT_EQ(s.results().first().id, QStringLiteral("test.command0"));
    EXPECT_EQ(s.selectedIndex(), 0);
    const QAbstractItemModel *m = palette->resultList()->model();
    EXPECT_EQ(m->rowCount(), 32);
    // Without recents there are no headings, so model row and result index are the same number.
    // Tests that address rows directly depend on this.
    EXPECT_EQ(m->index(0, 0).data(CommandPaletteListModel::KindRole).toInt(), int(CommandPaletteListModel::Kind::command));
    EXPECT_EQ(m->index(0, 0).data(Qt::DisplayRole).toString(), QStringLiteral("Save"));
    EXPECT_EQ(highlightedId(), QStringLiteral("test.command0"));
    EXPECT_EQ(palette->searchField()->placeholderText(), QStringLiteral("Search commands, settings, or help..."));
    EXPECT_LE(palette->height(), 480);
    EXPECT_LE(palette->width(), 560);
}

TEST_F(CommandPaletteView, RecentsShowAboveAllCommandsAndEnterRunsTheFirstOfAll) {
    CommandRegistry::instance().recordRecentCommand(QStringLiteral("test.command5"));
    CommandRegistry::instance().recordRecentCommand(QStringLiteral("test.command7"));
    open();
    const CommandPaletteDialogState &s = palette->state();
    EXPECT_TRUE(s.showRecents());
    EXPECT_EQ(s.results().size(), 32); // the recents are not among the results
    const QAbstractItemModel *m = palette->resultList()->model();
    // One heading, two recents, a gap, a second heading and the 32 commands make 37 rows.
    ASSERT_EQ(m->rowCount(), 1 + 2 + 1 + 1 + 32);
    EXPECT_EQ(m->index(0, 0).data().toString(), QStringLiteral("Recent"));
    // Recents run from newest to oldest: command7 was recorded last and stands first.
    EXPECT_EQ(m->index(1, 0).data(CommandPaletteListModel::CommandIdRole).toString(), QStringLiteral("test.command7"));
    EXPECT_EQ(m->index(2, 0).data(CommandPaletteListModel::CommandIdRole).toString(), QStringLiteral("test.command5"));
    EXPECT_EQ(m->index(3, 0).data(CommandPaletteListModel::KindRole).toInt(), int(CommandPaletteListModel::Kind::gap));
    EXPECT_EQ(m->index(4, 0).data().toString(), QStringLiteral("All Commands"));
    // The selection counts results and not rows. It starts at 0, which is test.command0 in row 5,
    // so Enter does not run the recent command at the top.
    key(Qt::Key_Return);
    waitClosed();
    ASSERT_TRUE(waitUntil([&] { return !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList{QStringLiteral("test.command0")});
}

TEST_F(CommandPaletteView, ASpacesOnlyQueryIsAnEmptyQuery) {
    CommandRegistry::instance().recordRecentCommand(QStringLiteral("test.command5"));
    open();
    QTest::keyClicks(palette->searchField(), QStringLiteral("   "));
    EXPECT_TRUE(palette->state().showRecents());
    EXPECT_EQ(palette->state().results().size(), 32);
    EXPECT_FALSE(palette->emptyMessage()->isVisible());
}

TEST_F(CommandPaletteView, ArrowsMoveTheHighlightAndClampAtBothEnds) {
    open();
    // Up on the first result stays there and does not wrap round to the last.
    key(Qt::Key_Up);
    EXPECT_EQ(palette->state().selectedIndex(), 0);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(palette->state().selectedIndex(), 2);
    EXPECT_EQ(highlightedId(), QStringLiteral("test.command2"));
    // From index 2 there are 29 steps to the last of the 32 results, so 40 presses run past the
    // end and have to stop at 31.
    for (int i = 0; i < 40; ++i)
        key(Qt::Key_Down);
    EXPECT_EQ(palette->state().selectedIndex(), 31);
    // The list scrolls the highlighted row into view.
    QScrollBar *bar = palette->resultList()->verticalScrollBar();
    // The list scrolls by animation, and reading the bar earlier would catch it halfway.
    ASSERT_TRUE(waitUntil([&] { return palette->scrollAnimation()->state() == QAbstractAnimation::Stopped; }));
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    key(Qt::Key_Up);
    EXPECT_EQ(palette->state().selectedIndex(), 30);
    // A held key moves by one row only: its repeats are ignored.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(palette->searchField(), &repeat);
    EXPECT_EQ(palette->state().selectedIndex(), 30);
}

TEST_F(CommandPaletteView, EnterRunsTheHighlightedCommandAfterThePaletteClosed) {
    open();
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    // Pressed without the helper key(), whose event processing could already run the command
    // before the next check.
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    // Not yet: it runs on the next turn of the event loop, with the palette gone.
    EXPECT_TRUE(ran.isEmpty());
    waitClosed();
    ASSERT_TRUE(waitUntil([&] { return !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList{QStringLiteral("test.command3")});
    // Running a command also records it as the newest recent. value(0) gives an empty string if
    // the list is empty, so a failure is reported and does not crash the test.
    EXPECT_EQ(CommandRegistry::instance().recentIds().value(0), QStringLiteral("test.command3"));
}

TEST_F(CommandPaletteView, ACommandThatFailsIsToldAndTheProgramGoesOn) {
    // Takes the place of the handler bound in SetUp(). The exception has to be caught where the
    // command runs, and its text ends up in the toast.
    CommandRegistry::instance().bindHandler(QStringLiteral("test.command0"),
                                            [] { throw std::runtime_error("the disk is full"); });
    open();
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    waitClosed();
    ASSERT_TRUE(waitUntil([] {
        const auto &m = AppToast::instance().message();
        return m && m->text == QStringLiteral("Operation failed: the disk is full");
    }));
    // The palette opens again and runs another command.
    open();
    key(Qt::Key_Down);
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    waitClosed();
    // `ran` holds command1 alone, because the handler that threw never recorded an id.
    ASSERT_TRUE(waitUntil([&] { return ran == QStringList{QStringLiteral("test.command1")}; }));
}

TEST_F(CommandPaletteView, TheKeypadEnterRunsNothing) {
    open();
    // Qt tells the two keys apart: Key_Return is the main one and Key_Enter the one on the keypad.
    // Just the first runs a command.
    key(Qt::Key_Enter, Qt::KeypadModifier);
    // A condition to wait for cannot prove that nothing happens, so the test gives a wrong run 50
    // ms to show itself.
    QTest::qWait(50);
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_FALSE(task->isReady());
}

TEST_F(CommandPaletteView, EscapeClosesWithoutRunning) {
    open();
    key(Qt::Key_Escape);
    waitClosed();
    // The closed palette is deleted later by the event loop. The pause lets that happen before the
    // search below, and would also let a command started by mistake show up.
    QTest::qWait(20);
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(window.findChild<CommandPaletteDialog *>(), nullptr);
}

TEST_F(CommandPaletteView, AClickOutsideCloses) {
    open();
    DialogRoute *route = DialogRoute::of(palette);
    ASSERT_NE(route, nullptr);
    // The click goes to the route, which surrounds the palette, at a point near its corner that
    // the palette does not cover.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
    waitClosed();
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(CommandPaletteView, AClickOnARowRunsItsCommand) {
    open();
    QListView *list = palette->resultList();
    // visualRect() is in viewport coordinates, which is why the click is sent to the viewport and
    // not to the list. Row 1 is test.command1, while the highlight is still on row 0, so the
    // clicked row decides what runs.
    const QRect rect = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    waitClosed();
    ASSERT_TRUE(waitUntil([&] { return !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList{QStringLiteral("test.command1")});
}

TEST_F(CommandPaletteView, ARowWithoutHandlerIsDisabledAndEnterOnItOnlyCloses) {
    // Added to the commands from SetUp() but given no handler, which is what makes its row
    // disabled.
    CommandRegistry::instance().registerAll({command("test.unbound", "cmd_save")});
    open();
    QTest::keyClicks(palette->searchField(), QStringLiteral("test.unbound"));
    ASSERT_EQ(palette->state().results().value(0).id, QStringLiteral("test.unbound"));
    QListView *list = palette->resultList();
    EXPECT_FALSE(list->model()->index(0, 0).data(CommandPaletteListModel::EnabledRole).toBool());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    QTest::qWait(20);
    EXPECT_FALSE(task->isReady()); // a tap on a disabled row does nothing
    // Enter differs from a click here: it closes the palette even though the command cannot run.
    key(Qt::Key_Return);
    waitClosed();
    QTest::qWait(20);
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(CommandPaletteView, AnAiCommandWithoutAiAsksToConnectAndOpensTheAiSettings) {
    // The rest of the test holds only while no AI provider is ready, so it stops here otherwise.
    ASSERT_FALSE(CommandPaletteDialogState::aiReady());
    open();
    QTest::keyClicks(palette->searchField(), QStringLiteral("test.ask"));
    ASSERT_EQ(palette->state().results().value(0).id, QStringLiteral("test.ask"));
    const QModelIndex row = palette->resultList()->model()->index(0, 0);
    EXPECT_EQ(row.data(CommandPaletteListModel::NoteRole).toString(), QStringLiteral("Connect AI first"));
    EXPECT_EQ(row.data(CommandPaletteListModel::ShortcutRole).toString(), QString());
    // The row still belongs to test.ask but carries another handler id, and Enter follows the
    // latter. test.ask has a handler of its own, so `ran` would reveal it if that one were called.
    EXPECT_EQ(row.data(CommandPaletteListModel::HandlerIdRole).toString(), QStringLiteral("ai.openSettings"));
    key(Qt::Key_Return);
    waitClosed();
    ASSERT_TRUE(waitUntil([&] { return !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList{QStringLiteral("ai.openSettings")});
}

TEST_F(CommandPaletteView, TheBadgeShowsThisPlatformsForm) {
    open();
    QTest::keyClicks(palette->searchField(), QStringLiteral("test.keys"));
    ASSERT_EQ(palette->state().results().value(0).id, QStringLiteral("test.keys"));
    const QModelIndex row = palette->resultList()->model()->index(0, 0);
    // The two escapes are the shift and command signs, which the Mac form writes without plus
    // signs. Elsewhere the modifiers are spelled out.
    EXPECT_EQ(row.data(CommandPaletteListModel::ShortcutRole).toString(),
              kCommandKeyIsMac ? QStringLiteral("\u21E7\u2318N") : QStringLiteral("Ctrl+Shift+N"));
    EXPECT_EQ(row.data(CommandPaletteListModel::NoteRole).toString(), QString());
}

TEST_F(CommandPaletteView, TypingResetsTheHighlightAndNoMatchShowsTheMessage) {
    open();
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    ASSERT_EQ(palette->state().selectedIndex(), 2);
    // The old index 2 would point at some unrelated command in the new results, so typing puts the
    // highlight back on the first.
    QTest::keyClicks(palette->searchField(), QStringLiteral("command"));
    EXPECT_EQ(palette->state().selectedIndex(), 0);
    EXPECT_FALSE(palette->state().showRecents());
    EXPECT_FALSE(palette->state().results().isEmpty());
    // Taken while the list is filled, to compare with the height once nothing matches.
    const int tall = palette->height();
    QTest::keyClicks(palette->searchField(), QStringLiteral("zzzzzz"));
    EXPECT_TRUE(palette->state().results().isEmpty());
    // The palette is sized to what it lists.
    EXPECT_LT(palette->height(), tall);
    EXPECT_TRUE(palette->emptyMessage()->isVisible());
    EXPECT_EQ(palette->emptyMessage()->text(), QStringLiteral("No matching commands found"));
    EXPECT_FALSE(palette->resultList()->isVisible());
    // With no results there is nothing to move to. The index must stay 0 and become neither 1 nor
    // -1.
    key(Qt::Key_Down);
    EXPECT_EQ(palette->state().selectedIndex(), 0);
    // Enter without a result leaves the palette open, unlike Enter on a disabled row, which closes
    // it.
    key(Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_FALSE(task->isReady());
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(CommandPaletteView, AWideWindowDrawsItFrostedAndANarrowOneOnACard) {
    open();
    EXPECT_EQ(DialogRoute::of(palette)->body()->objectName(), QStringLiteral("frostedPanel"));
    key(Qt::Key_Escape);
    waitClosed();
    // The window is resized while no palette is open, and the next open() finds the new width: 800
    // gives the frosted panel, 500 the card.
    window.resize(500, 700);
    QApplication::processEvents();
    open();
    EXPECT_EQ(DialogRoute::of(palette)->body()->objectName(), QStringLiteral("commandsDialogCard"));
    EXPECT_LE(palette->width(), 500);
}

TEST_F(CommandPaletteView, ItsTextsReadInGermanAndChinese) {
    struct Case {
        const char *locale;
        const char16_t *hint;
        const char16_t *noMatch;
        const char16_t *recent;
        const char16_t *connect;
    };
    const Case cases[] = {
        {"de", u"Befehle, Einstellungen oder Hilfe suchen …", u"Keine passenden Befehle gefunden", u"Zuletzt verwendet",
         u"Verbinde zuerst eine KI"},
        {"zh", u"搜索命令、设置或帮助...", u"没有找到匹配的命令", u"最近使用", u"需要先连接 AI"},
    };
    // One recent command serves two checks: it brings up the "Recent" heading in row 0, and
    // because it needs AI, its own row 1 carries the note about connecting.
    CommandRegistry::instance().recordRecentCommand(QStringLiteral("test.ask"));
    for (const Case &c : cases) {
        // Set before open(), so that the palette is built in this language. It lives until the end
        // of the pass, after the palette has closed and its task has been dropped.
        test::InterfaceLanguage language{QLocale(QString::fromLatin1(c.locale))};
        open();
        EXPECT_EQ(palette->searchField()->placeholderText(), QString::fromUtf16(c.hint));
        const QAbstractItemModel *m = palette->resultList()->model();
        EXPECT_EQ(m->index(0, 0).data().toString(), QString::fromUtf16(c.recent));
        EXPECT_EQ(m->index(1, 0).data(CommandPaletteListModel::NoteRole).toString(), QString::fromUtf16(c.connect));
        QTest::keyClicks(palette->searchField(), QStringLiteral("zzzzzz"));
        EXPECT_EQ(palette->emptyMessage()->text(), QString::fromUtf16(c.noMatch));
        key(Qt::Key_Escape);
        waitClosed();
        task.reset();
    }
}

} // namespace
} // namespace zd
