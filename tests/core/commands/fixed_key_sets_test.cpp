// The window's fixed key sets beside the registry's combinations, and failing actions reached
// by key through either layer.
#include "core/commands/command_catalogue.h"
#include "core/commands/command_keys.h"
#include "core/commands/fixed_key_sets.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/overlay/app_toast.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <stdexcept>

namespace zd {
namespace {

// The command a fixed key set's intent stands for, where the registry has one.
QString commandOf(ShortcutIntent intent) {
    switch (intent) {
    case ShortcutIntent::saveNote: return QStringLiteral("file.save");
    case ShortcutIntent::openSearchActivity: return QStringLiteral("navigate.quickOpen");
    case ShortcutIntent::toggleSidebar: return QStringLiteral("view.toggleSidebar");
    case ShortcutIntent::toggleFocusMode: return QStringLiteral("view.toggleFocusMode");
    case ShortcutIntent::openTagPalette: return QStringLiteral("tag.addToNote");
    case ShortcutIntent::openCommandPalette: return QStringLiteral("help.commandPalette");
    case ShortcutIntent::showShortcuts: return QStringLiteral("help.shortcuts");
    case ShortcutIntent::newNote: return QStringLiteral("file.newNote");
    default: return QString();
    }
}

class FixedKeySetsTest : public ::testing::Test {
protected:
    void SetUp() override { initializeCommands(); }
    void TearDown() override { CommandRegistry::instance().clear(); }
};

// In each scope a combination is bound once; a fixed key set that shares the keys of a
// window-wide command asks for the same thing (the registry's binding runs first).
TEST_F(FixedKeySetsTest, NoCombinationIsBoundTwiceInAScope) {
    CommandRegistry &registry = CommandRegistry::instance();
    for (const CommandDef &d : registry.allCommands())
        registry.bindHandler(d.id, [] {});
    for (const CommandScope scope : {CommandScope::global, CommandScope::editor}) {
        QHash<KeyCombination, QString> seen;
        for (const CommandDef &d : registry.allCommands()) {
            const std::optional<KeyCombination> keys = d.platformShortcut();
            if (d.scope != scope || !keys)
                continue;
            EXPECT_FALSE(seen.contains(*keys)) << d.id.toStdString() << " and " << seen.value(*keys).toStdString();
            seen.insert(*keys, d.id);
        }
        EXPECT_EQ(registry.buildShortcutBindings(scope, true).size(), size_t(seen.size()));
    }
    QHash<KeyCombination, QString> global;
    for (const CommandDef &d : registry.allCommands())
        if (d.scope == CommandScope::global)
            for (const auto &keys : {d.shortcut, d.macShortcut})
                if (keys)
                    global.insert(*keys, d.id);
    QSet<KeyCombination> fixed;
    const QList<FixedKeySet> sets = appShortcutIntents();
    EXPECT_EQ(sets.size(), 19);
    for (const FixedKeySet &set : sets) {
        SCOPED_TRACE(keySequenceOf(set.keys).toString().toStdString());
        EXPECT_FALSE(fixed.contains(set.keys)) << "a fixed key set is listed twice";
        fixed.insert(set.keys);
        if (global.contains(set.keys))
            EXPECT_EQ(global.value(set.keys), commandOf(set.intent)) << "the same keys ask for two things";
    }
}

// A failing action reached by key, through the registry's layer or the fixed key sets, is
// logged and told as "Operation failed: …"; the key counts as used.
TEST_F(FixedKeySetsTest, AFailingActionReachedByKeyIsToldAndLogged) {
    QWidget window;
    auto *field = new QWidget(&window);
    field->setFocusPolicy(Qt::StrongFocus);
    FixedKeyLayer::Actions actions;
    actions[ShortcutIntent::openCommandPalette] = [] { throw std::runtime_error("no palette here"); };
    window.installEventFilter(new FixedKeyLayer(std::move(actions), nullptr, &window));
    CommandRegistry::instance().bindHandler(QStringLiteral("editor.toggleUnderline"), [] { throw std::runtime_error("no body"); });
    window.installEventFilter(new CommandKeyLayer(CommandScope::editor, nullptr, &window, true));
    window.show();
    field->setFocus();
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char *told;
    };
    const Case cases[] = {
        {Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier, "Operation failed: no palette here"},
        {Qt::Key_U, Qt::ControlModifier, "Operation failed: no body"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.told);
        AppToast::instance().dismiss();
        QTest::keyClick(field, Qt::Key(c.key), c.modifiers);
        ASSERT_TRUE(AppToast::instance().message());
        EXPECT_EQ(AppToast::instance().message()->text, QString::fromLatin1(c.told));
        const QString error = QString::fromLatin1(c.told).mid(QStringLiteral("Operation failed: ").size());
        EXPECT_TRUE(QStringList(DiagnosticLog::instance().entries()).filter(error).size() > 0) << "not logged";
    }
    // An intent without an action leaves its keys alone.
    AppToast::instance().dismiss();
    QTest::keyClick(field, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(AppToast::instance().message());
}

} // namespace
} // namespace zd
