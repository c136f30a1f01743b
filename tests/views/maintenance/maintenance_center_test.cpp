// The Vault Center's frame: sections chosen from the rail or the narrow list, the header on
// both layouts, the panel's size, the vault card and the shared result line.
#include "maintenance_test_support.h"
#include "theme/colors.h"

#include "theme/status_color.h"
#include "views/maintenance/maintenance_widgets.h"

#include <QToolButton>

using namespace zd;
using zd::test::MaintenanceCenterFixture;

namespace {

// Common starting point for the frame tests. It names no initial section, so a wide panel starts
// on security and a narrow one on the list; the sync and unlock fields keep their defaults. Tests
// change their own copy.
MaintenanceCenterInputs baseInputs() {
    MaintenanceCenterInputs in;
    in.vaultDirectory = QStringLiteral("/home/user/Notes");
    in.vaultLabel = QStringLiteral("My Notes");
    in.noteCount = 3;
    return in;
}

class MaintenanceCenterTest : public MaintenanceCenterFixture {};

// 500 pixels is below the 600 at which the panel turns narrow. A valid section id skips the list
// and opens that section directly, with its name as the header title and a back button.
TEST_F(MaintenanceCenterTest, NarrowWindowOpensOnTheNamedSectionAndBackShowsTheFiveRows) {
    MaintenanceCenterInputs in = baseInputs();
    in.initialSection = QStringLiteral("sync");
    open(in, QSize(500, 700));
    EXPECT_EQ(text("mcTitle"), "Sync");
    ASSERT_NE(find("mcBack"), nullptr);
    EXPECT_NE(find("mcContent_sync"), nullptr);
    EXPECT_EQ(find("mcMaximize"), nullptr) << "narrow layouts have no maximize toggle";
    click("mcBack");
    EXPECT_EQ(text("mcTitle"), "Vault Center");
    // find() searches the widget tree without regard to visibility, so nullptr here means the
    // button is gone, not just hidden.
    EXPECT_EQ(find("mcBack"), nullptr);
    int rows = 0;
    for (VaultSection s : allVaultSections())
        rows += find(QStringLiteral("mcSectionRow_") + vaultSectionId(s)) != nullptr;
    EXPECT_EQ(rows, 5);
    // A row opens its section.
    click(QStringLiteral("mcSectionRow_trash"));
    EXPECT_EQ(text("mcTitle"), "Trash");
    EXPECT_NE(find("mcContent_trash"), nullptr);
    EXPECT_EQ(panel->state().selectedSection, VaultSection::trash);
}

TEST_F(MaintenanceCenterTest, UnknownOrMissingSectionStartsOnSecurity) {
    // An id that matches no section is treated like no id at all: security becomes the selected
    // section. Because no section was validly named, the narrow layout still begins with the list,
    // while the wide one shows the security content beside the rail.
    for (const std::optional<QString> &id : {std::optional<QString>(QStringLiteral("backup")), std::optional<QString>()}) {
        MaintenanceCenterInputs in = baseInputs();
        in.initialSection = id;
        open(in, QSize(500, 700));
        EXPECT_EQ(panel->state().selectedSection, VaultSection::security);
        EXPECT_NE(find("mcSectionList"), nullptr) << "the narrow layout shows the list first";
        EXPECT_EQ(text("mcTitle"), "Vault Center");
        open(in, QSize(900, 700));
        EXPECT_NE(find("mcContent_security"), nullptr);
        EXPECT_NE(find("mcNavRail"), nullptr);
    }
}

TEST_F(MaintenanceCenterTest, RailSelectsSectionsAndOtherSectionsShowTheirTitle) {
    open(baseInputs());
    const struct {
        VaultSection section;
        const char *title;
    } cases[] = {{VaultSection::repair, "Diagnostics & Repair"}, {VaultSection::trash, "Trash"},
                 {VaultSection::security, "Vault Security"}};
    // Security comes last because it is already selected when the panel opens; by then trash is
    // selected, so its click has to cause a real change.
    for (const auto &c : cases) {
        click(QStringLiteral("mcNavItem_") + vaultSectionId(c.section));
        auto *content = find(QStringLiteral("mcContent_") + vaultSectionId(c.section));
        ASSERT_NE(content, nullptr) << c.title;
        // Looked up inside the content and not through text(), because the section's title is
        // separate from the header's mcTitle, which is checked below.
        auto *title = content->findChild<QLabel *>(QStringLiteral("mcSectionTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), c.title);
        EXPECT_TRUE(find(QStringLiteral("mcNavItem_") + vaultSectionId(c.section))->property("selected").toBool());
        EXPECT_EQ(text("mcTitle"), "Vault Center") << "the wide header keeps the centre's title";
    }
}

// A normal panel in this window is 640 x 520. Maximized it takes the window less 48 in each
// direction, with the width capped at 1200: a 2000 x 1000 window gives 1200 x 952, since 2000 - 48
// = 1952 is over the cap.
TEST_F(MaintenanceCenterTest, PanelSizeFollowsWindowAndMaximize) {
    open(baseInputs(), QSize(2000, 1000));
    EXPECT_EQ(panel->size(), QSize(640, 520));
    EXPECT_EQ(find<QToolButton>("mcMaximize")->toolTip(), "Maximize");
    click("mcMaximize");
    EXPECT_TRUE(panel->state().maximized);
    EXPECT_EQ(panel->size(), QSize(1200, 952));
    EXPECT_EQ(find<QToolButton>("mcMaximize")->toolTip(), "Restore size");
    // Below 600 the narrow layout takes the whole window and keeps the maximized flag.
    host->resize(500, 800);
    // Lets the resize reach the panel before its size is read.
    QApplication::processEvents();
    EXPECT_EQ(panel->size(), QSize(500, 800));
    EXPECT_EQ(find("mcMaximize"), nullptr);
    EXPECT_TRUE(panel->state().maximized);
    host->resize(1000, 800);
    QApplication::processEvents();
    // The flag survived the narrow phase, so the panel comes back maximized: 1000 - 48 = 952 and
    // 800 - 48 = 752, here below the width cap.
    EXPECT_EQ(panel->size(), QSize(952, 752));
}

TEST_F(MaintenanceCenterTest, VaultCardShowsLabelCountBadgeAndPathOnWideOnly) {
    MaintenanceCenterInputs in = baseInputs();
    open(in);
    EXPECT_EQ(text("mcVaultLabel"), "My Notes");
    EXPECT_EQ(text("mcVaultPath"), "/home/user/Notes");
    // baseInputs() sets no unlock mode, so this is the badge for the default one.
    EXPECT_EQ(text("mcUnlockBadgeText"), "Password");
    open(in, QSize(500, 700));
    // The narrow card drops the path but keeps the button for switching vaults.
    EXPECT_EQ(find("mcVaultPath"), nullptr);
    EXPECT_NE(find("mcSwitchVault"), nullptr);
}

TEST_F(MaintenanceCenterTest, NoteCountChipFollowsLanguageAndNumber) {
    // The rows cover the edges of plural choice: in English 0 takes the plural and 1 the singular,
    // German changes the noun itself, and Chinese puts a measure word between number and noun.
    const struct {
        const char *lang;
        int count;
        const char *shown;
    } cases[] = {{"en", 0, "0 notes"}, {"en", 1, "1 note"}, {"en", 3, "3 notes"},  {"de", 1, "1 Notiz"},
                 {"de", 2, "2 Notizen"}, {"zh", 5, "5 篇笔记"}, {"fr", 1, "1 note"}};
    for (const auto &c : cases) {
        // The language has to be set before open(), so that the new panel is built with the new
        // strings.
        setLanguage(QString::fromLatin1(c.lang));
        MaintenanceCenterInputs in = baseInputs();
        in.noteCount = c.count;
        open(in);
        EXPECT_EQ(text("mcNoteCount"), QString::fromUtf8(c.shown)) << c.lang << " " << c.count;
    }
}

TEST_F(MaintenanceCenterTest, CloseTooltipIsFrenchOnlyForFrench) {
    // Each language has its own tooltip. French stands out through the title: it stays the English
    // "Vault Center" while the tooltip is translated, whereas German and Chinese translate both.
    const struct {
        const char *lang;
        const char *tip;
        const char *title;
    } cases[] = {{"en", "Close", "Vault Center"}, {"fr", "Fermer", "Vault Center"}, {"de", "Schließen", "Tresor-Center"},
                 {"zh", "关闭", "库中心"}};
    for (const auto &c : cases) {
        setLanguage(QString::fromLatin1(c.lang));
        open(baseInputs());
        EXPECT_EQ(find<QToolButton>("mcClose")->toolTip(), QString::fromUtf8(c.tip)) << c.lang;
        EXPECT_EQ(text("mcTitle"), QString::fromUtf8(c.title)) << c.lang;
    }
}

TEST_F(MaintenanceCenterTest, BadgeFollowsTheUnlockModeInputNotTheLocalChoice) {
    MaintenanceCenterInputs in = baseInputs();
    open(in);
    // Changes only the local choice; the input still has its default mode, and the badge must keep
    // showing that.
    panel->state().localUnlockMode = QStringLiteral("trust_device");
    in.syncEnabled = true; // an unrelated rebuild
    panel->setInputs(in);
    EXPECT_EQ(text("mcUnlockBadgeText"), "Password");
    EXPECT_EQ(panel->state().localUnlockMode, "trust_device") << "an unchanged input leaves the local choice";
    // Now the input itself changes, so it overrides the local trust_device choice and moves the
    // badge as well.
    in.unlockMode = QStringLiteral("biometric");
    panel->setInputs(in);
    EXPECT_EQ(text("mcUnlockBadgeText"), "Biometric");
    EXPECT_EQ(panel->state().localUnlockMode, "biometric");
}

TEST_F(MaintenanceCenterTest, InputUpdatesMoveOnlyTheLocalCopiesWhoseInputChanged) {
    MaintenanceCenterInputs in = baseInputs();
    in.syncEnabled = true;
    in.syncIntervalSeconds = 300;
    in.syncReminders = true;
    open(in);
    // setInputs() updates this same state object, so one reference serves for the whole test.
    MaintenanceCenterPanelState &st = panel->state();
    // All three local copies are moved away from their inputs, so a copy that is wrongly refreshed
    // shows up as a changed value.
    st.localSyncEnabled = false;
    st.localSyncInterval = 60;
    st.localSyncReminders = false;
    // 300 becomes 1800, so the local 60 is replaced by 1800. The other two inputs are still true
    // as before, and their local false values must stay.
    in.syncIntervalSeconds = 1800; // only this input changes
    panel->setInputs(in);
    EXPECT_FALSE(st.localSyncEnabled);
    EXPECT_EQ(st.localSyncInterval, 1800);
    EXPECT_FALSE(st.localSyncReminders);
    // The inputs have to pass through false first. Sending true again straight away would be no
    // change and would leave the local copies at false; the step from false back to true is a
    // change and sets them to true.
    in.syncEnabled = false;
    in.syncReminders = false;
    panel->setInputs(in);
    in.syncEnabled = true;
    in.syncReminders = true;
    panel->setInputs(in);
    EXPECT_TRUE(st.localSyncEnabled);
    EXPECT_TRUE(st.localSyncReminders);
}

// Switching, renaming and closing each emit closeRequested once, which makes 3. The connected
// lambda only counts, so the panel is still there to take the next click.
TEST_F(MaintenanceCenterTest, CardActionsCloseTheCentreFirst) {
    int switched = 0, renamed = 0, closes = 0;
    MaintenanceCenterInputs in = baseInputs();
    in.onSwitchVault = [&] { ++switched; };
    in.onRenameVault = [&] { ++renamed; };
    open(in);
    QObject::connect(&panel->state(), &MaintenanceCenterPanelState::closeRequested, [&] { ++closes; });
    click("mcSwitchVault");
    click("mcRename");
    click("mcClose");
    EXPECT_EQ(switched, 1);
    EXPECT_EQ(renamed, 1);
    EXPECT_EQ(closes, 3);
}

TEST_F(MaintenanceCenterTest, RegisteredSectionBuilderReplacesTheDefaultContent) {
    MaintenanceCenterInputs in = baseInputs();
    in.initialSection = QStringLiteral("data");
    open(in);
    EXPECT_NE(find("decorationsBlock"), nullptr) << "the default data content holds the decorations block";
    int builds = 0;
    // Called after the panel is open, so it has to rebuild the section already on screen: the text
    // is checked right after it, with no event processing in between. The builder gives its widget
    // the parent it receives, which then owns it.
    panel->setSectionBuilder(VaultSection::data, [&](MaintenanceCenterPanelState &state, QWidget *parent) {
        ++builds;
        auto *l = new QLabel(QStringLiteral("data section of ") + state.inputs().vaultLabel, parent);
        l->setObjectName(QStringLiteral("pluggedData"));
        return l;
    });
    EXPECT_EQ(text("pluggedData"), "data section of My Notes");
    ASSERT_NE(find("mcContent_data"), nullptr);
    // Both lookups must give the same label, which proves that the built widget sits inside the
    // data section's container and not elsewhere in the panel.
    EXPECT_EQ(find("mcContent_data")->findChild<QLabel *>(QStringLiteral("pluggedData")), find("pluggedData"));
    EXPECT_EQ(find("decorationsBlock"), nullptr);
    // A lower bound only, since the panel may rebuild a section more than once.
    EXPECT_GE(builds, 1);
}

TEST_F(MaintenanceCenterTest, InlineFeedbackShowsIconAndColourByKind) {
    const ColorScheme scheme = maintenance::schemeFor(nullptr);
    // Owns the rows built below and deletes them when the test ends.
    QWidget parent;
    // No feedback gives no widget, so callers have to check for null before they place the row.
    EXPECT_EQ(MaintenanceCenterPanel::buildInlineFeedback(std::nullopt, scheme, &parent), nullptr);
    for (bool isError : {false, true}) {
        InlineFeedback f;
        f.isError = isError;
        f.message = isError ? QStringLiteral("Backup failed: disk full") : QStringLiteral("Backup done");
        QWidget *row = MaintenanceCenterPanel::buildInlineFeedback(f, scheme, &parent);
        ASSERT_NE(row, nullptr);
        auto *label = row->findChild<QLabel *>(QStringLiteral("inlineFeedbackText"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), f.message);
        // The expected colour is computed from the same scheme and surface that are passed to the
        // row, so the test follows theme changes and does not fix a colour value.
        const QColor expected = isError ? StatusColor::danger(scheme, scheme.surface)
                                        : StatusColor::success(scheme, scheme.surface);
        EXPECT_TRUE(label->styleSheet().contains(cssColor(expected))) << label->styleSheet().toStdString();
    }
}

} // namespace
