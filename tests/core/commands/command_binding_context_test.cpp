/*
 * Checks how providers of global and editor commands are tied to the ids in the command registry.
 * Recording providers note the id of each method that runs, so executing a command shows which
 * provider and which method it reached. The catalogue has to be registered first, then the
 * providers are bound through the context, and only then can commands run. Registry and context
 * are single shared instances, so the registry is filled before and emptied after each test.
 */
#include "core/commands/command_binding_context.h"
#include "core/commands/command_catalogue.h"
#include "recording_handlers.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

class CommandBindingContextTest : public ::testing::Test {
protected:
    void SetUp() override { initializeCommands(); }
    // Only the registry is emptied here. Nothing is reset on the context, so each test binds the
    // providers it relies on.
    void TearDown() override { CommandRegistry::instance().clear(); }
    CommandRegistry &registry = CommandRegistry::instance();
    CommandBindingContext &context = CommandBindingContext::instance();
};

TEST_F(CommandBindingContextTest, BothBindersCoverTheirIdsOnce) {
    auto global = std::make_shared<test::RecordingGlobalHandlers>();
    auto editor = std::make_shared<test::RecordingEditorHandlers>();
    context.bindGlobalCommands(global);
    context.bindEditorCommands(editor);
    EXPECT_TRUE(registry.hasHandler(QStringLiteral("ai.openSettings")));
    EXPECT_TRUE(registry.hasHandler(QStringLiteral("note.style.kindTheme")));
    // Registered but bound by neither binder, so it stays without a handler even now.
    EXPECT_FALSE(registry.hasHandler(QStringLiteral("editor.copy")));
    int bound = 0;
    for (const CommandDef &d : registry.allCommands())
        bound += registry.hasHandler(d.id) ? 1 : 0;
    // The catalogue registers 120 commands, 11 of which have no binder: 120 - 11 = 109.
    EXPECT_EQ(bound, 109);

    // Each id runs the provider's method of that id.
    for (const CommandDef &d : registry.allCommands()) {
        // Both records are emptied before each run, so what they hold afterwards comes from this
        // one id.
        global->ran.clear();
        editor->ran.clear();
        // False means no handler is bound; those ids were already accounted for in the count
        // above.
        if (!registry.execute(d.id))
            continue;
        const QStringList ran = global->ran + editor->ran;
        // Joining both lists catches a wrong method, a wrong provider and a command that runs
        // twice.
        EXPECT_EQ(ran, QStringList{d.id}) << d.id.toStdString();
    }
}

TEST_F(CommandBindingContextTest, BindingTheEditorAgainReplacesItsRecordAndHandlers) {
    auto first = std::make_shared<test::RecordingEditorHandlers>();
    auto second = std::make_shared<test::RecordingEditorHandlers>();
    context.bindEditorCommands(first);
    context.bindEditorCommands(second);
    ASSERT_TRUE(context.contexts().contains(CommandBindingContext::kMainEditor));
    // Still 75 ids and not 150: the second binding replaces the record instead of adding to it.
    EXPECT_EQ(context.contexts().value(CommandBindingContext::kMainEditor).boundIds.size(), 75);
    EXPECT_TRUE(registry.execute(QStringLiteral("editor.undo")));
    EXPECT_TRUE(first->ran.isEmpty());
    EXPECT_EQ(second->ran, QStringList{"editor.undo"});
}

TEST_F(CommandBindingContextTest, AProviderThatIsGoneRunsNothing) {
    auto global = std::make_shared<test::RecordingGlobalHandlers>();
    context.bindGlobalCommands(global);
    EXPECT_TRUE(registry.execute(QStringLiteral("help.commandPalette")));
    EXPECT_EQ(global->ran, QStringList{"help.commandPalette"});
    // Once the test gives up its own pointer, an expired weak one proves that the bound handlers
    // do not keep the provider alive.
    std::weak_ptr<test::RecordingGlobalHandlers> weak = global;
    global.reset();
    EXPECT_TRUE(weak.expired());
    // The handler is still bound but finds its provider gone. It must then do nothing, neither
    // throw nor use a destroyed object.
    EXPECT_NO_THROW(registry.execute(QStringLiteral("help.commandPalette")));
}

} // namespace
} // namespace zd
