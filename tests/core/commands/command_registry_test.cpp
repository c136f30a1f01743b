/*
 * Tests the command registry on small made-up commands, independent of the real catalogue.
 * Definitions and handlers are stored separately and meet by id: registration gives a command its
 * place and data, binding makes it executable, and a successful execution puts it at the front of
 * the recent list. Shortcut bindings are built from commands that have both a combination and a
 * handler. The last tests need no registry and check how combinations are displayed, compared and
 * hashed.
 */
#include "core/commands/command_registry.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zd {
namespace {

// Builds a definition with only the parts these tests look at. The label key is the same for all,
// as nothing here depends on it.
CommandDef command(const char *id, std::optional<KeyCombination> shortcut = std::nullopt,
                   CommandScope scope = CommandScope::global, bool excludeFromRecent = false) {
    CommandDef d;
    d.id = QString::fromLatin1(id);
    d.labelKey = QStringLiteral("cmd_x");
    d.shortcut = shortcut;
    d.scope = scope;
    d.excludeFromRecent = excludeFromRecent;
    return d;
}

// The second field is Control and the third Shift; Alt and Meta stay off.
KeyCombination ctrl(int key, bool shift = false) { return KeyCombination{key, true, shift, false, false}; }

// The registry is one shared instance, so it is emptied before each test as well as after, in case
// another suite left something in it.
class CommandRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { registry.clear(); }
    void TearDown() override { registry.clear(); }
    // Goes through the definitions, unlike registry.recentIds(), which returns the raw ids. The
    // difference shows for an id that was run but never registered.
    QStringList recentIds() const {
        QStringList ids;
        for (const CommandDef &d : registry.recentCommands())
            ids << d.id;
        return ids;
    }
    CommandRegistry &registry = CommandRegistry::instance();
};

TEST_F(CommandRegistryTest, RegistrationKeepsTheFirstPlaceAndTakesTheNewDefinition) {
    registry.registerAll({command("a"), command("b")});
    // The same id as before, now with a shortcut, so the test can see which definition survives.
    CommandDef again = command("a", ctrl(Qt::Key_A));
    registry.registerAll({again, command("c")});
    const QList<CommandDef> all = registry.allCommands();
    // Four registrations give three commands: the second "a" keeps index 0 but brings its
    // shortcut, and "c" goes to the end.
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].id, QStringLiteral("a"));
    EXPECT_TRUE(all[0].shortcut.has_value());
    EXPECT_EQ(all[2].id, QStringLiteral("c"));
}

TEST_F(CommandRegistryTest, RecentCommandsAreDistinctNewestFirstAndAtMostTen) {
    for (int i = 0; i < 12; ++i) {
        const QString id = QStringLiteral("c%1").arg(i);
        // The temporary byte array lives until the end of the statement, and command() turns the
        // characters into a string of its own before that.
        registry.registerAll({command(id.toLatin1().constData())});
        registry.bindHandler(id, [] {});
    }
    registry.registerAll({command("palette", std::nullopt, CommandScope::global, true)});
    registry.bindHandler(QStringLiteral("palette"), [] {});
    registry.bindHandler(QStringLiteral("unregistered"), [] {});

    EXPECT_TRUE(registry.execute(QStringLiteral("c0")));
    // Running c0 twice must leave a single entry; c1 then goes in front of it.
    EXPECT_TRUE(registry.execute(QStringLiteral("c0")));
    EXPECT_TRUE(registry.execute(QStringLiteral("c1")));
    EXPECT_EQ(recentIds(), (QStringList{"c1", "c0"}));

    // The palette is never recorded; an id without a definition is recorded but not listed.
    EXPECT_TRUE(registry.execute(QStringLiteral("palette")));
    EXPECT_EQ(recentIds(), (QStringList{"c1", "c0"}));
    EXPECT_TRUE(registry.execute(QStringLiteral("unregistered")));
    // The raw list has the id at the front, while the list of definitions below stays as it was.
    EXPECT_EQ(registry.recentIds().first(), QStringLiteral("unregistered"));
    EXPECT_EQ(recentIds(), (QStringList{"c1", "c0"}));

    // Runs c0 to c10, eleven different ids for ten places. The list ends as c10 down to c1; c0,
    // the oldest of this round, drops out together with "unregistered". c11 is never run.
    for (int i = 0; i < 11; ++i)
        registry.execute(QStringLiteral("c%1").arg(i));
    EXPECT_EQ(registry.recentIds().size(), CommandRegistry::kMaxRecent);
    EXPECT_EQ(recentIds().first(), QStringLiteral("c10"));
    EXPECT_FALSE(recentIds().contains(QStringLiteral("c0")));
}

TEST_F(CommandRegistryTest, ExecuteWithoutAHandlerOrWithAThrowingOne) {
    registry.registerAll({command("bound"), command("unbound"), command("throws")});
    int runs = 0;
    // The handlers refer to the local counter. TearDown drops them without calling them, so the
    // reference is not used after the test ends.
    registry.bindHandler(QStringLiteral("bound"), [&] { ++runs; });
    registry.bindHandler(QStringLiteral("throws"), [] { throw std::runtime_error("no"); });
    EXPECT_FALSE(registry.execute(QStringLiteral("unbound")));
    // An attempt that found no handler must not appear among the recent commands.
    EXPECT_TRUE(registry.recentIds().isEmpty());
    // The registry passes the exception on to its caller and records nothing, so an id counts as
    // recent only once its handler has returned.
    EXPECT_THROW(registry.execute(QStringLiteral("throws")), std::runtime_error);
    EXPECT_TRUE(registry.recentIds().isEmpty());
    EXPECT_TRUE(registry.execute(QStringLiteral("bound")));
    EXPECT_EQ(runs, 1);
    // A later binding replaces the earlier handler.
    registry.bindHandler(QStringLiteral("bound"), [&] { runs += 10; });
    registry.execute(QStringLiteral("bound"));
    // 1 + 10 = 11. If the earlier handler ran as well, the result would be 12.
    EXPECT_EQ(runs, 11);
}

TEST_F(CommandRegistryTest, ShortcutBindingsPerScope) {
    // Each definition stands for one rule: a global and an editor combination, one without a
    // handler, one without keys, and "later", which repeats the combination of "g".
    registry.registerAll({command("g", ctrl(Qt::Key_G)), command("e", ctrl(Qt::Key_E), CommandScope::editor),
                          command("unbound", ctrl(Qt::Key_U), CommandScope::editor),
                          command("nokeys", std::nullopt, CommandScope::editor),
                          command("later", ctrl(Qt::Key_G), CommandScope::global)});
    QStringList ran;
    // The lambda copies the pointer to the literal but refers to ran, which is filled when a
    // binding is called.
    for (const char *id : {"g", "e", "nokeys", "later"})
        registry.bindHandler(QString::fromLatin1(id), [&ran, id] { ran << QString::fromLatin1(id); });

    const auto global = registry.buildShortcutBindings(CommandScope::global);
    ASSERT_EQ(global.size(), 1u); // "later" shares G: it replaces the handler, the place stays
    EXPECT_EQ(global[0].first, ctrl(Qt::Key_G));
    global[0].second();
    EXPECT_EQ(ran, QStringList{"later"});

    const auto editor = registry.buildShortcutBindings(CommandScope::editor);
    // The editor scope takes in the global commands: Ctrl+G first, then Ctrl+E, in registration
    // order. "unbound" is missing for want of a handler, "nokeys" for want of a combination.
    ASSERT_EQ(editor.size(), 2u);
    EXPECT_EQ(editor[0].first, ctrl(Qt::Key_G));
    EXPECT_EQ(editor[1].first, ctrl(Qt::Key_E));
    // With the exact flag the global commands stay out and only the editor's own combination is
    // left.
    const auto exact = registry.buildShortcutBindings(CommandScope::editor, true);
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_EQ(exact[0].first, ctrl(Qt::Key_E));
}

TEST(CommandDefTest, FormatsBothFormsInAFixedModifierOrder) {
    struct Case {
        KeyCombination combination;
        const char16_t *mac;
        const char16_t *other;
    };
    // The flags are Control, Shift, Alt, Meta, but the display order differs: Alt comes before
    // Shift, and Meta is last. So Control+Alt+1 reads "Ctrl+Alt+1", and the fourth flag appears as
    // the Command sign on macOS and as "Win" elsewhere.
    const Case cases[] = {
        {{Qt::Key_1, true, false, true, false}, u"\u2303\u23251", u"Ctrl+Alt+1"},
        {{Qt::Key_Tab, true, true, false, false}, u"\u2303\u21E7\u21E5", u"Ctrl+Shift+Tab"},
        {{Qt::Key_1, false, false, true, true}, u"\u2325\u23181", u"Alt+Win+1"},
        {{Qt::Key_E, false, true, false, true}, u"\u21E7\u2318E", u"Shift+Win+E"},
        {{Qt::Key_Space, true, true, false, false}, u"\u2303\u21E7Space", u"Ctrl+Shift+Space"},
        {{Qt::Key_F11, false, false, false, false}, u"F11", u"F11"},
        {{Qt::Key_Escape, false, false, false, false}, u"\u238B", u"Esc"},
        {{Qt::Key_Backslash, true, false, false, false}, u"\u2303\\", u"Ctrl+\\"},
        {{Qt::Key_QuoteLeft, true, false, false, false}, u"\u2303`", u"Ctrl+`"},
        {{Qt::Key_Up, false, false, true, false}, u"\u2325\u2191", u"Alt+\u2191"},
        {{Qt::Key_PageDown, false, false, false, false}, u"PgDn", u"PgDn"},
    };
    for (const Case &c : cases) {
        CommandDef d;
        // Only the general combination is set, so the macOS form has to fall back to it; Control
        // is then shown as Control and not turned into Command.
        d.shortcut = c.combination;
        EXPECT_EQ(d.formatShortcut(true), QString::fromUtf16(c.mac));
        EXPECT_EQ(d.formatShortcut(false), QString::fromUtf16(c.other));
    }
    CommandDef none;
    EXPECT_FALSE(none.formatShortcut(true));
    EXPECT_FALSE(none.formatShortcut(false));
    // The Command form is used on macOS only; the other form has no fallback to it.
    CommandDef macOnly;
    macOnly.macShortcut = KeyCombination{Qt::Key_G, false, false, false, true};
    EXPECT_EQ(macOnly.formatShortcut(true), QStringLiteral("\u2318G"));
    EXPECT_FALSE(macOnly.formatShortcut(false));
}

TEST(CommandDefTest, EnumerationsAndCombinationsCompareAsValues) {
    // The text includes the name of the enumeration, not just that of the value.
    EXPECT_EQ(toString(CommandCategory::file), QStringLiteral("CommandCategory.file"));
    EXPECT_EQ(toString(CommandCategory::help), QStringLiteral("CommandCategory.help"));
    EXPECT_EQ(toString(CommandScope::editor), QStringLiteral("CommandScope.editor"));
    // As hash keys, equal combinations need equal hashes. The second insert of Ctrl+S overwrites
    // the value 1 with 2, while Ctrl+Shift+S is a key of its own, so three inserts leave two
    // entries.
    QHash<KeyCombination, int> map;
    map.insert(ctrl(Qt::Key_S), 1);
    map.insert(ctrl(Qt::Key_S), 2);
    map.insert(ctrl(Qt::Key_S, true), 3);
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map.value(ctrl(Qt::Key_S)), 2);
}

} // namespace
} // namespace zd
