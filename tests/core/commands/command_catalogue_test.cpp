/*
 * Pins down the command catalogue as the registry sees it after registration: table sizes and
 * order, label and description keys, shortcuts and their displayed forms. Each test starts with
 * the full catalogue and no handlers, and the shared registry is emptied afterwards. Shortcut
 * bindings exist only for commands with a handler, so the test that counts them first binds empty
 * handlers in place of the screens. A change to a command table usually has to be matched by the
 * counts here.
 */
#include "core/commands/command_catalogue.h"

#include <gtest/gtest.h>

#include <QSet>

namespace zd {
namespace {

// The registered commands no screen binds a handler to.
const QStringList kUnbound{"editor.cut",     "editor.copy",     "editor.paste",         "editor.pastePlainText",
                           "editor.selectAll", "editor.heading4", "editor.heading5",     "editor.heading6",
                           "editor.formatPainter", "ai.generateTags", "ai.generateSummary"};

class CommandCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { initializeCommands(); }
    void TearDown() override { CommandRegistry::instance().clear(); }
    // Reduces definitions to their ids, so that order and content can be compared in one step.
    static QStringList ids(const QList<CommandDef> &list) {
        QStringList out;
        for (const CommandDef &d : list)
            out << d.id;
        return out;
    }
    // Stands in for the screens: empty handlers for everything except kUnbound. Without it
    // buildShortcutBindings would return nothing, since it leaves out commands that have no
    // handler.
    void bindAllButTheUnbound() {
        for (const CommandDef &d : registry.allCommands()) {
            if (!kUnbound.contains(d.id))
                registry.bindHandler(d.id, [] {});
        }
    }
    CommandRegistry &registry = CommandRegistry::instance();
};

TEST_F(CommandCatalogueTest, TheTablesRegisterInTheirOrder) {
    EXPECT_EQ(globalCommands().size(), 35);
    EXPECT_EQ(editorCommands().size(), 66);
    EXPECT_EQ(aiCommands().size(), 8);
    EXPECT_EQ(aiWritingCommands().size(), 6);
    EXPECT_EQ(aiFeatureCommands().size(), 5);
    const QList<CommandDef> all = registry.allCommands();
    // 35 + 66 + 8 + 6 + 5 = 120. An id occurring in two tables would take over the earlier place
    // instead of adding one, and the total would fall short.
    ASSERT_EQ(all.size(), 120);
    EXPECT_EQ(all[0].id, QStringLiteral("file.newNote"));
    // Index 34 is the last of the 35 global commands, so index 35 opens the editor table.
    EXPECT_EQ(all[34].id, QStringLiteral("app.settings"));
    EXPECT_EQ(all[35].id, QStringLiteral("editor.undo"));
    EXPECT_EQ(all.last().id, QStringLiteral("ai.extractSummaryCard"));
    // A category cuts across the tables: the ai.* entries come from a later table, yet count as
    // help and follow in registration order.
    EXPECT_EQ(ids(registry.byCategory(CommandCategory::help)),
              (QStringList{"help.commandPalette", "help.shortcuts", "help.userGuide", "help.openExampleLibrary",
                           "help.about", "ai.openSettings", "ai.openPopover", "ai.openChatPanel"}));
    QSet<QString> unique;
    for (const CommandDef &d : all) {
        unique.insert(d.id);
        EXPECT_FALSE(d.labelKey.isEmpty()) << d.id.toStdString();
        // The comparison is case-sensitive, so a command carrying the keyword "ai" has to carry
        // "AI" as well.
        if (d.keywords.contains(QStringLiteral("ai"))) {
            EXPECT_TRUE(d.keywords.contains(QStringLiteral("AI"))) << d.id.toStdString();
        }
    }
    EXPECT_EQ(unique.size(), 120);
}

TEST_F(CommandCatalogueTest, DescriptionKeysFollowTheLabels) {
    const auto h3 = registry.command(QStringLiteral("editor.heading3"));
    ASSERT_TRUE(h3);
    EXPECT_EQ(h3->labelKey, QStringLiteral("cmd_heading3"));
    // The description key is not simply the label key with "_desc" added: heading 3 uses one
    // worded for headings in general.
    EXPECT_EQ(h3->descriptionKey, QStringLiteral("cmd_heading_desc"));
    // A description is optional, and this command has none.
    EXPECT_FALSE(registry.command(QStringLiteral("note.style.thisNote"))->descriptionKey);
    EXPECT_EQ(registry.command(QStringLiteral("file.viewHistory"))->descriptionKey, QStringLiteral("cmd_version_history_desc"));
    EXPECT_TRUE(registry.command(QStringLiteral("help.commandPalette"))->excludeFromRecent);
    EXPECT_TRUE(registry.command(QStringLiteral("ai.rewrite"))->requiresAi);
    EXPECT_TRUE(registry.command(QStringLiteral("ai.rewrite"))->requiresSelection);
    // An id that starts with "ai." does not by itself mean that the command requires AI.
    EXPECT_FALSE(registry.command(QStringLiteral("ai.openSettings"))->requiresAi);
}

TEST_F(CommandCatalogueTest, NoTwoCommandsShareACombinationInEitherForm) {
    // Two maps, because a command may have a different combination on macOS; a clash could exist
    // in one form and not in the other.
    QHash<KeyCombination, QString> other, mac;
    for (const CommandDef &d : registry.allCommands()) {
        if (d.shortcut) {
            EXPECT_FALSE(other.contains(*d.shortcut)) << d.id.toStdString() << " and " << other.value(*d.shortcut).toStdString();
            other.insert(*d.shortcut, d.id);
        }
        // Without a combination of its own for macOS a command uses the general one there too, so
        // that one also has to be free in the macOS map.
        if (const auto m = d.macShortcut ? d.macShortcut : d.shortcut) {
            EXPECT_FALSE(mac.contains(*m)) << d.id.toStdString() << " and " << mac.value(*m).toStdString();
            mac.insert(*m, d.id);
        }
    }
    // The map holds one entry per combination, so 55 is the number of different combinations in
    // the general form.
    EXPECT_EQ(other.size(), 55);
}

TEST_F(CommandCatalogueTest, BindingsOnceTheScreensHaveBound) {
    bindAllButTheUnbound();
    EXPECT_EQ(registry.buildShortcutBindings(CommandScope::global).size(), 17u);
    EXPECT_EQ(registry.buildShortcutBindings(CommandScope::editor, true).size(), 30u);
    // Without the exact flag the editor scope also includes the global commands: 17 + 30 = 47. The
    // full sum shows that no editor combination displaces a global one, since a shared combination
    // gives a single entry.
    EXPECT_EQ(registry.buildShortcutBindings(CommandScope::editor).size(), 47u);
    // Registered and known to the catalogue, but without a handler, so nothing runs.
    EXPECT_FALSE(registry.execute(QStringLiteral("editor.copy")));
}

TEST_F(CommandCatalogueTest, DisplayFormsOfTellingRows) {
    struct Case {
        const char *id;
        const char16_t *mac;
        const char16_t *other;
    };
    // The rows cover the cases that differ: another key on macOS (F11 against Shift+Command+F),
    // the same key on both (F2), keys shown as symbols, and the order of several modifiers.
    const Case cases[] = {
        {"editor.clearFormatting", u"\u21E7\u2318Space", u"Ctrl+Shift+Space"},
        {"editor.heading1", u"\u2325\u23181", u"Ctrl+Alt+1"},
        {"editor.indent", u"\u21E5", u"Tab"},
        {"editor.outdent", u"\u21E7\u21E5", u"Shift+Tab"},
        {"view.toggleFocusMode", u"\u21E7\u2318F", u"F11"},
        {"editor.findNext", u"\u2318G", u"F3"},
        {"editor.findPrevious", u"\u21E7\u2318G", u"Shift+F3"},
        {"tab.next", u"\u2303\u21E5", u"Ctrl+Tab"},
        {"tab.previous", u"\u2303\u21E7\u21E5", u"Ctrl+Shift+Tab"},
        {"list.rename", u"F2", u"F2"},
        {"help.shortcuts", u"F1", u"F1"},
        {"app.settings", u"\u2318,", u"Ctrl+,"},
        {"editor.toggleCode", u"\u2318`", u"Ctrl+`"},
        {"editor.moveBlockUp", u"\u2325\u2191", u"Alt+\u2191"},
    };
    for (const Case &c : cases) {
        const auto d = registry.command(QString::fromLatin1(c.id));
        // A missing id ends the test here, before the empty result would be read below.
        ASSERT_TRUE(d) << c.id;
        EXPECT_EQ(d->formatShortcut(true), QString::fromUtf16(c.mac)) << c.id;
        EXPECT_EQ(d->formatShortcut(false), QString::fromUtf16(c.other)) << c.id;
    }
    // A command without a shortcut has no text in either form, and its tooltip is then the bare
    // label, without empty brackets.
    EXPECT_FALSE(registry.command(QStringLiteral("file.print"))->formatShortcut(true));
    EXPECT_FALSE(registry.command(QStringLiteral("file.print"))->formatShortcut(false));
    EXPECT_EQ(buildTooltipWithShortcut(QStringLiteral("Print"), QStringLiteral("file.print")), QStringLiteral("Print"));
    // This platform shows and binds the Ctrl form (Control stands for Command here).
    EXPECT_EQ(buildTooltipWithShortcut(QStringLiteral("Bold"), QStringLiteral("editor.toggleBold")),
              kCommandKeyIsMac ? QStringLiteral("Bold (\u2318B)") : QStringLiteral("Bold (Ctrl+B)"));
    EXPECT_FALSE(getCommandShortcut(QStringLiteral("no.such")));
}

TEST_F(CommandCatalogueTest, NoteMenuHintsComeFromTheWindowWideTable) {
    // For these only the existence of a hint matters; the exact text is checked for one of them
    // below.
    for (const char *id : {"list.rename", "list.copyLink", "list.duplicate"})
        EXPECT_TRUE(CommandCatalogue::shortcutHintFor(QString::fromLatin1(id))) << id;
    EXPECT_EQ(CommandCatalogue::shortcutHintFor(QStringLiteral("list.rename")), QStringLiteral("F2"));
    // undo belongs to the editor table, which is not searched for these hints. print gives none
    // because it has no shortcut.
    EXPECT_FALSE(CommandCatalogue::shortcutHintFor(QStringLiteral("editor.undo")));
    EXPECT_FALSE(CommandCatalogue::shortcutHintFor(QStringLiteral("file.print")));
}

} // namespace
} // namespace zd
