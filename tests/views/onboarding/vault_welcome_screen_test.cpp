/*
 * Shows the welcome screen with different recent lists and callbacks and checks which parts are
 * visible and what a click hands over. The fixture's config() wires the callbacks to recorders:
 * action buttons append to ran, recent rows append their path to opened. show() then builds a new
 * screen with a scripted form factory, so the first-run screen can be reached without the real
 * form. Optional actions are added to the config before show(), since the screen takes the config
 * when it is built.
 */
#include "views/onboarding/vault_welcome_screen.h"

#include "onboarding_test_support.h"
#include "support/wait_until.h"
#include "views/onboarding/first_run_screen.h"
#include "views/onboarding/open_vault_rules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zd;

namespace {

struct WelcomeFixture : ::testing::Test {
    QTemporaryDir tmp;
    QString base = QDir(tmp.path()).canonicalPath();
    std::unique_ptr<VaultWelcomeScreen> screen;
    QStringList ran;
    QStringList opened;

    // The returned callback keeps its own copy of the text but points at the fixture, so ran holds
    // the names in click order.
    std::function<void()> note(const QString &what) {
        return [this, what] { ran << what; };
    }
    VaultWelcomeConfig config(QStringList recents, bool fullScreen = false) {
        VaultWelcomeConfig c;
        c.defaultVaultsDir = base;
        c.recentVaults = std::move(recents);
        c.onCreateVault = note(QStringLiteral("create"));
        c.onOpenVault = note(QStringLiteral("open"));
        c.onOpenRecentVault = [this](QString path) -> QCoro::Task<void> {
            opened << path;
            co_return;
        };
        c.fullScreen = fullScreen;
        return c;
    }
    CreateVaultFormFactory scripted() {
        return [](const CreateVaultFormSpec &spec, QWidget *parent) -> CreateVaultForm * {
            return new test::ScriptedForm(spec, parent);
        };
    }
    // Replaces the previous screen, so widget pointers fetched before a second call are no longer
    // valid.
    void show(VaultWelcomeConfig c, int width = 420, int height = 800) {
        screen = std::make_unique<VaultWelcomeScreen>(std::move(c), scripted());
        screen->resize(width, height);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    }
    // Asks for visibility relative to the screen, so a hidden parent in between counts as well. A
    // widget that does not exist also gives false, so checks for absence depend on the exact
    // object name.
    bool shown(const char *name) {
        auto *w = screen->findChild<QWidget *>(QString::fromLatin1(name));
        return w && w->isVisibleTo(screen.get());
    }
    template <typename T = QWidget> T *find(const char *name) {
        auto *w = screen->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString makeVault(const QString &name, const std::optional<QByteArray> &label) {
        const QString path = base + QLatin1Char('/') + name;
        QDir().mkpath(path + QStringLiteral("/.sync"));
        QDir().mkpath(path + QStringLiteral("/notes"));
        if (label) {
            QFile f(path + QStringLiteral("/.sync/vault.label"));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(*label);
        }
        return path;
    }
};

} // namespace

// Blank recent entries count as none: the compact layout introduces the product, the full
// screen hands over to the first-run screen and never shows the pillars.
TEST_F(WelcomeFixture, OnlyBlankRecentsShowTheWelcomeOrTheFirstRunScreen) {
    const QStringList blanks{QString(), QStringLiteral("   ")};
    show(config(blanks));
    EXPECT_TRUE(screen->recentVaults().isEmpty());
    EXPECT_TRUE(shown("featurePillars"));
    EXPECT_TRUE(shown("welcomeActions"));
    EXPECT_FALSE(shown("recentVaultsCard"));
    QTest::mouseClick(find<QPushButton>("welcome_create"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("welcome_open_existing"), Qt::LeftButton);
    EXPECT_EQ(ran, (QStringList{QStringLiteral("create"), QStringLiteral("open")}));

    // Full screen with no usable recents leads to the first-run screen when onCreateFirstVault is
    // set; nothing here submits the form.
    VaultWelcomeConfig full = config(blanks, true);
    full.onCreateFirstVault = [](CreateVaultRequest) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    show(full);
    EXPECT_TRUE(shown("first_run_create_vault"));
    EXPECT_FALSE(shown("featurePillars"));
    EXPECT_EQ(screen->objectName(), QStringLiteral("vault-gate"));
    // The first-run screen got the welcome screen's root folder for its form.
    auto *form = screen->findChild<test::ScriptedForm *>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->spec.root, base);

    // Without the first-vault action the full screen shows the pillars after all.
    show(config(blanks, true));
    EXPECT_FALSE(shown("first_run_create_vault"));
    EXPECT_TRUE(shown("featurePillars"));
}

// The badge counts the listed vaults that are not blank; each row shows its label and its
// path as listed, and a click hands that path over, also for a folder that is gone.
TEST_F(WelcomeFixture, RecentCardCountsLabelsAndOpensRowsAsListed) {
    // The blanks and the line break around the label are cut off: the row reads "Work notes".
    const QString labelled = makeVault(QStringLiteral("one"), QByteArray("  Work notes \n"));
    // A label of 64 letters a is not shown; the row falls back to the folder name, two.
    const QString idLabel = makeVault(QStringLiteral("two"), QByteArray(64, 'a'));
    const QString gone = base + QStringLiteral("/gone");
    for (const bool full : {false, true}) {
        // Both layouts share one fixture, so the clicks of the first round must be dropped.
        opened.clear();
        // Four entries, one of them blank, so the badge must read 3.
        show(config({labelled, QStringLiteral(" "), idLabel, gone}, full));
        EXPECT_EQ(find<QLabel>("recentVaultCount")->text(), QStringLiteral("3"));
        QStringList labels, paths;
        for (auto *l : screen->findChildren<QLabel *>(QStringLiteral("recentVaultLabel")))
            labels << l->text();
        for (auto *l : screen->findChildren<QLabel *>(QStringLiteral("recentVaultPath")))
            paths << l->text();
        EXPECT_EQ(labels, (QStringList{QStringLiteral("Work notes"), QStringLiteral("two"), QStringLiteral("gone")}));
        EXPECT_EQ(paths, (QStringList{labelled, idLabel, gone}));
        const auto rows = screen->findChildren<QWidget *>(QStringLiteral("recentVaultRow"));
        ASSERT_EQ(rows.size(), 3);
        // Clicked out of list order, so that opened proves which row gave which path.
        QTest::mouseClick(rows[2], Qt::LeftButton);
        QTest::mouseClick(rows[0], Qt::LeftButton);
        EXPECT_EQ(opened, (QStringList{gone, labelled}));
        EXPECT_TRUE(shown("welcome_open_other"));
        EXPECT_TRUE(shown("welcome_create_new"));
        EXPECT_FALSE(shown("featurePillars"));
    }
}

// The window is 1200 high, far more than 260, so the limit must come from the list itself. The
// lower bound of 200 catches a list squeezed to almost nothing, and the last check shows that the
// eight rows are taller than the visible part, which leaves something to scroll.
TEST_F(WelcomeFixture, RecentListStopsAt260AndScrolls) {
    QStringList many;
    for (int i = 0; i < 8; ++i)
        many << base + QStringLiteral("/vault%1").arg(i);
    show(config(many), 420, 1200);
    auto *box = find<QScrollArea>("recentVaultScrollBox");
    EXPECT_LE(box->height(), 260);
    EXPECT_GE(box->height(), 200);
    EXPECT_GT(box->widget()->height(), box->viewport()->height());
}

// Entries whose targets are not given show no button, with their gaps gone too.
TEST_F(WelcomeFixture, OptionalActionsShowOnlyWhenGiven) {
    // config() sets none of the four optional callbacks, so none of their buttons may show.
    show(config({}));
    for (const char *id : {"welcome_open_example", "welcome_sync_cloud", "welcome_open_hub", "welcome_import_all"})
        EXPECT_FALSE(shown(id)) << id;
    VaultWelcomeConfig all = config({});
    all.onOpenExampleVault = note(QStringLiteral("example"));
    all.onSyncFromCloud = note(QStringLiteral("cloud"));
    all.onOpenFromHub = note(QStringLiteral("hub"));
    all.onImportAllVaults = note(QStringLiteral("import"));
    show(all);
    for (const char *id : {"welcome_open_example", "welcome_sync_cloud", "welcome_open_hub", "welcome_import_all"}) {
        ASSERT_TRUE(shown(id)) << id;
        QTest::mouseClick(find<QPushButton>(id), Qt::LeftButton);
    }
    EXPECT_EQ(ran, (QStringList{QStringLiteral("example"), QStringLiteral("cloud"), QStringLiteral("hub"),
                                QStringLiteral("import")}));
}

// "Open Existing Vault" and "Sync from Cloud" stack once a label does not fit half the
// width, and stand side by side again when the width grows.
TEST_F(WelcomeFixture, OpenAndCloudStackWhenNarrowAndReturnWhenWide) {
    VaultWelcomeConfig c = config({});
    c.onSyncFromCloud = note(QStringLiteral("cloud"));
    show(c, 600);
    auto *pair = find<AdaptiveButtonPair>("welcomeOpenPair");
    auto *open = find<QPushButton>("welcome_open_existing");
    auto *cloud = find<QPushButton>("welcome_sync_cloud");
    // Measured from the live text and font, so the test does not depend on the pixel widths of one
    // platform.
    const auto needed = [&] {
        return std::max(outlinedIconButtonWidth(open->text(), open->font()),
                        outlinedIconButtonWidth(cloud->text(), cloud->font()));
    };
    // A precondition: if the fonts here are too wide for a row at 600, the test stops instead of
    // blaming the pair.
    ASSERT_LE(needed(), (pair->width() - 10) / 2.0);
    EXPECT_FALSE(pair->stacked());
    EXPECT_EQ(open->y(), cloud->y());
    // Narrow enough that one label plus 44 no longer fits half the pair.
    screen->resize(int(2 * needed() + 10 + 40 + 20 - 30), 800);
    // The sum above comes to 2 * needed() + 40: with 200 needed, the screen is resized to 440.
    ASSERT_TRUE(test::waitUntil([&] { return pair->stacked(); }));
    // The flag and the positions are waited for separately, as a layout may move the buttons after
    // the state has changed.
    ASSERT_TRUE(test::waitUntil([&] { return open->y() < cloud->y(); }));
    screen->resize(600, 800);
    ASSERT_TRUE(test::waitUntil([&] { return !pair->stacked(); }));
}
