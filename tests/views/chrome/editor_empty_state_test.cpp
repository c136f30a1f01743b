// The empty editor in each situation: no vault, a vault being filled by a sync, an empty vault
// and a vault with notes and none open; its buttons, the first-use hints, and a change of the
// sync status while it is shown.
#include "views/chrome/editor_empty_state.h"

#include "core/sync/sync_status.h"
#include "l10n/localization_scope.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <tuple>

namespace zd {
namespace {

using Variant = EditorEmptyState::Variant;

// Builds an EditorEmptyState from a small config, shows it in a real window and checks which
// variant, title, buttons and hints come out. The fixture owns the view, the sync status service
// the view is given by pointer, and three counters that the config's callbacks raise. A test
// usually sets the sync state first, then calls config and show, and reads the view through title
// and button. One parameterised test covers the starting situations, and the plain tests cover
// changes while shown, clicks and hint texts.
struct VariantCase {
    bool vaultOpen;
    bool libraryEmpty;
    bool syncing;
    Variant variant;
    const char *title;
};

class EmptyStateFixture : public ::testing::Test {
protected:
    std::unique_ptr<QObject> l10nRoot;
    std::unique_ptr<EditorEmptyState> view;
    sync::SyncStatusService status;
    // The counters belong to the fixture, not to a view, so they keep adding up when one test
    // shows several views in turn.
    int newNotes = 0, examples = 0, guides = 0;

    void SetUp() override {
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
    }
    void TearDown() override {
        // The view goes first, while the texts and the status service it was given still exist.
        // Without this line, reverse member destruction would end status before view.
        view.reset();
        S::resetForTesting();
    }
    void setSyncing(bool syncing) {
        if (syncing)
            status.setSyncing();
        else
            status.setSynced();
    }
    EditorEmptyStateConfig config(bool vaultOpen, bool libraryEmpty) {
        EditorEmptyStateConfig c;
        c.vaultOpen = vaultOpen;
        c.libraryEmpty = libraryEmpty;
        c.onNewNote = [this] { ++newNotes; };
        c.onOpenExampleVault = [this] { ++examples; };
        c.onOpenUserGuide = [this] { ++guides; };
        c.syncStatus = &status;
        return c;
    }
    void show(EditorEmptyStateConfig c) {
        // A second call in the same test replaces the earlier view, so pointers to its children
        // must not be kept across calls.
        view = std::make_unique<EditorEmptyState>(std::move(c));
        view->resize(800, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    QString title() const {
        // Only a visible label counts, so a hidden title cannot answer for the current variant.
        // With none visible the result is an empty string.
        for (QLabel *l : view->findChildren<QLabel *>(QStringLiteral("emptyStateTitle")))
            if (l->isVisible())
                return l->text();
        return QString();
    }
    // Gives null when no button has that object name, which the tests use to tell an absent button
    // from a present one.
    QPushButton *button(const char *name) const { return view->findChild<QPushButton *>(QString::fromLatin1(name)); }
};

class EmptyStateTest : public EmptyStateFixture, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(EmptyStateTest, TheSituationChoosesTheVariant) {
    const VariantCase &c = GetParam();
    // The status is set before the view is built, so this checks the starting variant and not a
    // later change.
    setSyncing(c.syncing);
    show(config(c.vaultOpen, c.libraryEmpty));
    EXPECT_EQ(view->variant(), c.variant);
    EXPECT_EQ(title().toStdString(), c.title);
}

// A closed vault gives welcome whatever the other two flags say, and an open vault with notes
// gives selectNote even during a sync. The sync state decides only for an open, empty vault.
INSTANTIATE_TEST_SUITE_P(Cases, EmptyStateTest,
                         ::testing::Values(VariantCase{false, true, false, Variant::welcome, "Zodozad Erire"},
                                           VariantCase{false, false, true, Variant::welcome, "Zodozad Erire"},
                                           VariantCase{true, true, true, Variant::syncing, "Syncing from cloud..."},
                                           VariantCase{true, true, false, Variant::firstNote, "Start Your First Note"},
                                           VariantCase{true, false, false, Variant::selectNote, "Select a Note"},
                                           VariantCase{true, false, true, Variant::selectNote, "Select a Note"}));

TEST_F(EmptyStateFixture, EndOfASyncTurnsTheSpinnerIntoTheFirstNote) {
    setSyncing(true);
    show(config(true, true));
    ASSERT_EQ(view->variant(), Variant::syncing);
    setSyncing(false);
    // The same view stays up throughout and must change by itself. The wait allows for an update
    // that does not arrive within the setSyncing call.
    ASSERT_TRUE(test::waitUntil([&] { return view->variant() == Variant::firstNote; }));
    EXPECT_EQ(title(), QStringLiteral("Start Your First Note"));
    setSyncing(true);
    ASSERT_TRUE(test::waitUntil([&] { return view->variant() == Variant::syncing; }));
}

TEST_F(EmptyStateFixture, ButtonsCallTheirActionsAndAbsentOnesAreNotShown) {
    show(config(true, true));
    QTest::mouseClick(button("emptyStateCreateFirstNote"), Qt::LeftButton);
    QTest::mouseClick(button("emptyStateExampleVault"), Qt::LeftButton);
    QTest::mouseClick(button("emptyStateUserGuide"), Qt::LeftButton);
    // Comparing all three counts at once also catches a button that runs another button's action.
    EXPECT_EQ(std::tuple(newNotes, examples, guides), std::tuple(1, 1, 1));
    // No example vault: only the guide; hints off: no hint rows.
    EditorEmptyStateConfig c = config(true, true);
    // A null callback is how the host says there is no example vault; the button is then not
    // created at all, so the lookup gives null.
    c.onOpenExampleVault = nullptr;
    c.showFirstUseHints = false;
    show(std::move(c));
    EXPECT_EQ(button("emptyStateExampleVault"), nullptr);
    ASSERT_NE(button("emptyStateUserGuide"), nullptr);
    EXPECT_TRUE(view->findChildren<QLabel *>(QStringLiteral("emptyStateHint")).isEmpty());
    show(config(true, false));
    QTest::mouseClick(button("emptyStateNewNote"), Qt::LeftButton);
    // One click came from the first view's create button and one from this view's differently
    // named button, since both run onNewNote.
    EXPECT_EQ(newNotes, 2);
}

TEST_F(EmptyStateFixture, TheHintsNameTheCommandPalettesKeys) {
    show(config(true, true));
    const QList<QLabel *> hints = view->findChildren<QLabel *>(QStringLiteral("emptyStateHint"));
    // The size must be right before the indexed reads below, which also fix the order of the
    // hints.
    ASSERT_EQ(hints.size(), 3);
    EXPECT_EQ(hints[0]->text(), QStringLiteral("Type / to insert a table, image, or handwriting"));
    EXPECT_EQ(hints[1]->text(), QStringLiteral("Type [[ to link to another note"));
    // The built-in binding, shift, command and P, in its macOS form everywhere.
    EXPECT_EQ(hints[2]->text(), QStringLiteral("\u21E7\u2318P opens the command palette"));
}

} // namespace
} // namespace zd
