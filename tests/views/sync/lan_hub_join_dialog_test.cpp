// The hub's vault list over a real folder remote (with failures injected per vault), and the
// join dialog driven with clicks: spinner, error, empty hub, rows, the current vault, Join
// and Cancel.
#include "views/sync/lan_hub_join_dialog.h"

#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/sync_errors.h"
#include "l10n/localization_scope.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "ui/common/movable_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace zd;

namespace {

// A folder remote whose named vaults fail their notes listing or key-file check.
class HubJoinFolderRemote : public sync::LocalFolderSyncAdapter {
public:
    using LocalFolderSyncAdapter::LocalFolderSyncAdapter;
    // As this is a coroutine, the exception is stored in the task and reaches the caller at its
    // `co_await`, just as a remote failing during the transfer would. The parameters are taken by
    // value so that they live in the coroutine's frame across suspensions.
    QCoro::Task<sync::RemoteListing> listRemoteFiles(QString vault, QString dir) override {
        if (vault == failListing)
            throw IoError(QStringLiteral("read error"));
        if (vault == authListing)
            throw sync::AuthRequired(QStringLiteral("token expired"));
        // The qualified name calls the base version; a plain call would come back to this
        // override.
        QCoro::Task<sync::RemoteListing> inner = LocalFolderSyncAdapter::listRemoteFiles(vault, dir);
        co_return co_await std::move(inner);
    }
    QCoro::Task<bool> remoteFileExists(QString vault, QString rel) override {
        if (vault == authKeyCheck)
            throw sync::AuthRequired(QStringLiteral("token expired"));
        QCoro::Task<bool> inner = LocalFolderSyncAdapter::remoteFileExists(vault, rel);
        co_return co_await std::move(inner);
    }
    // Each holds the id of the one vault whose call is to fail. Tests set and clear them between
    // listings, through the same `remote` that the listing uses.
    QString failListing, authListing, authKeyCheck;
};

// Gives each test an empty hub folder, a remote over it and a window for the dialog. `vault` lays
// out the files, `list` runs the listing directly, and `loader` hands the same listing to the
// dialog.
class LanHubJoinTest : public ::testing::Test {
protected:
    void SetUp() override {
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
        ASSERT_TRUE(dir.isValid());
        remote = std::make_shared<HubJoinFolderRemote>(dir.path(), [] { return true; });
        window.resize(900, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { S::resetForTesting(); }

    // Creates the vault's "notes" folder and an empty file in it for each name. A name ending in
    // "/" becomes a folder instead, so a test can offer something that has a note's ending but is
    // no file. `keyFile` adds "mk.json" beside "notes".
    void vault(const QString &id, const QStringList &noteFiles, bool keyFile) {
        ASSERT_TRUE(QDir().mkpath(dir.filePath(id + QStringLiteral("/notes"))));
        for (const QString &f : noteFiles) {
            if (f.endsWith(QLatin1Char('/'))) {
                ASSERT_TRUE(QDir().mkpath(dir.filePath(id + QStringLiteral("/notes/") + f)));
                continue;
            }
            QFile file(dir.filePath(id + QStringLiteral("/notes/") + f));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        if (keyFile) {
            QFile mk(dir.filePath(id + QStringLiteral("/mk.json")));
            ASSERT_TRUE(mk.open(QIODevice::WriteOnly));
            mk.write("{}");
        }
    }
    // An exception stored in the task is thrown again by the wait, and the checks for
    // `AuthRequired` depend on it.
    QList<LanHubJoinCandidate> list(const QString &current = {}) {
        return test::wait(listLanHubJoinCandidates(remote, current));
    }
    LanHubCandidateLoader loader(const QString &current = {}) {
        // `current` is captured as a copy, because the argument is often a temporary that is gone
        // by the time the dialog calls the loader.
        return [this, current]() { return listLanHubJoinCandidates(remote, current); };
    }
    // Searched for at each call: null before the dialog is shown and again once it is deleted.
    LanHubJoinDialog *dialog() { return window.findChild<LanHubJoinDialog *>(); }
    // Hidden rows are left out, so the count is what a user would see.
    QList<QWidget *> visibleRows() {
        QList<QWidget *> out;
        if (dialog())
            for (QWidget *w : dialog()->findChildren<QWidget *>(QStringLiteral("hubJoinRow")))
                if (w->isVisible())
                    out << w;
        return out;
    }
    QString labelIn(QWidget *root, const char *name) {
        auto *l = root->findChild<QLabel *>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<none>");
    }

    // The window is declared last and so destroyed first, taking any dialog along before the
    // remote and the folder go.
    std::unique_ptr<QObject> l10nRoot;
    QTemporaryDir dir;
    std::shared_ptr<HubJoinFolderRemote> remote;
    QWidget window;
};

// Folder names are tried on both sides of the rule: 128 characters pass and 129 do not, and a name
// with a blank or of dots alone is dropped. Three of the six folders remain.
TEST_F(LanHubJoinTest, ListsValidVaultFoldersWithTheirNotesAndKeyFile) {
    vault(QStringLiteral("vault-a1b2c3d4e5"), {QStringLiteral("n1.json.enc"), QStringLiteral("n2.json.enc"),
                                               QStringLiteral("n3.json"), QStringLiteral("dir.json.enc/")},
          true);
    vault(QStringLiteral("plain"), {}, false);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("bad name"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("..."))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QString(129, QLatin1Char('x')))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QString(128, QLatin1Char('y')))));
    QList<LanHubJoinCandidate> got = list(QStringLiteral("plain"));
    // Sorted by id because the listing's order is not part of what is checked.
    std::sort(got.begin(), got.end(), [](const auto &a, const auto &b) { return a.vaultId < b.vaultId; });
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0], (LanHubJoinCandidate{QStringLiteral("plain"), 0, false, true}));
    // Two notes out of four entries: "n3.json" lacks the ".enc" ending, and "dir.json.enc" is a
    // folder.
    EXPECT_EQ(got[1], (LanHubJoinCandidate{QStringLiteral("vault-a1b2c3d4e5"), 2, true, false}));
    EXPECT_EQ(got[2].vaultId, QString(128, QLatin1Char('y')));
}

// A read error belongs to one vault, and the others are still worth showing. A refused sign-in
// concerns the hub as a whole, so it must surface instead of leaving a list that is short or
// empty.
TEST_F(LanHubJoinTest, OneVaultsFailureDropsItButAuthFailsTheWholeListing) {
    vault(QStringLiteral("alpha"), {}, true);
    vault(QStringLiteral("beta"), {}, true);
    remote->failListing = QStringLiteral("alpha");
    QList<LanHubJoinCandidate> got = list();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].vaultId, QStringLiteral("beta"));

    // Cleared before the next failure is set, so that each check has a single cause.
    remote->failListing.clear();
    remote->authListing = QStringLiteral("alpha");
    EXPECT_THROW(list(), sync::AuthRequired);
    remote->authListing.clear();
    // The notes listing now works for both vaults; the refusal comes from the key-file check
    // alone.
    remote->authKeyCheck = QStringLiteral("beta");
    EXPECT_THROW(list(), sync::AuthRequired);
}

// The cases lie around the cut: eight characters stay whole, the ninth is dropped, and a shorter
// id is neither padded nor read past its end.
TEST(LanHubJoinCandidateRule, ShortIdKeepsEightCharacters) {
    const struct {
        const char *id;
        const char *shortId;
    } cases[] = {{"abcdefgh", "abcdefgh"}, {"abcdefghi", "abcdefgh"}, {"ab", "ab"}};
    for (const auto &c : cases)
        EXPECT_EQ((LanHubJoinCandidate{QString::fromLatin1(c.id), 0, false, false}).shortId(),
                  QString::fromLatin1(c.shortId));
}

TEST_F(LanHubJoinTest, DialogShowsRowsAndJoinYieldsTheCandidate) {
    vault(QStringLiteral("abcdefghi"), {QStringLiteral("x.json.enc")}, true);
    vault(QStringLiteral("current1"), {}, false);
    auto task = showLanHubJoinDialog(&window, loader(QStringLiteral("current1")));
    // Rows exist only after the loader's task has ended, so the wait is for a completed listing
    // and not just for the dialog.
    ASSERT_TRUE(test::waitUntil([&] { return dialog() && dialog()->listingsDone() == 1; }));
    const QList<QWidget *> rows = visibleRows();
    ASSERT_EQ(rows.size(), 2);
    // The rows are told apart by their id property, since their order is not fixed here.
    QWidget *joinable = rows[0]->property("vaultId").toString() == QLatin1String("abcdefghi") ? rows[0] : rows[1];
    QWidget *current = joinable == rows[0] ? rows[1] : rows[0];
    EXPECT_EQ(labelIn(joinable, "hubJoinRowTitle"), QStringLiteral("Vault abcdefgh"));
    // The counts cover the singular as well as the plural form used for zero.
    EXPECT_EQ(labelIn(joinable, "hubJoinRowCount"), QStringLiteral("1 note"));
    EXPECT_EQ(labelIn(current, "hubJoinRowCount"), QStringLiteral("0 notes"));
    EXPECT_EQ(labelIn(current, "hubJoinRowCurrent"), QStringLiteral("Current vault"));
    EXPECT_EQ(current->findChild<QPushButton *>(QStringLiteral("hubJoinRowJoin")), nullptr)
        << "the open vault cannot be joined";
    EXPECT_TRUE(joinable->findChild<QLabel *>(QStringLiteral("hubJoinIcon_lock")));
    EXPECT_TRUE(current->findChild<QLabel *>(QStringLiteral("hubJoinIcon_folder")));

    // A click outside does nothing.
    DialogRoute *route = DialogRoute::of(dialog());
    ASSERT_TRUE(route);
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    // Lets a close triggered by the click take effect before the dialog is looked for again.
    QApplication::processEvents();
    ASSERT_TRUE(dialog());
    EXPECT_TRUE(dialog()->isVisible());

    // This click completes the dialog's task, and the candidate comes back whole, with its note
    // count and key-file flag.
    QTest::mouseClick(joinable->findChild<QPushButton *>(QStringLiteral("hubJoinRowJoin")), Qt::LeftButton);
    const std::optional<LanHubJoinCandidate> picked = test::wait(std::move(task));
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(*picked, (LanHubJoinCandidate{QStringLiteral("abcdefghi"), 1, true, false}));
}

TEST_F(LanHubJoinTest, DialogShowsErrorEmptyAndCancelYieldsNothing) {
    // The names cannot be listed.
    LanHubCandidateLoader failing = []() -> QCoro::Task<QList<LanHubJoinCandidate>> {
        throw sync::AuthRequired(QStringLiteral("401 Unauthorized"));
        // Never reached, but its `co_return` makes the lambda a coroutine. The exception therefore
        // travels in the task, where the dialog meets it on awaiting, and is not thrown by the
        // call itself.
        co_return QList<LanHubJoinCandidate>();
    };
    auto task = showLanHubJoinDialog(&window, failing);
    // A failed listing counts as done too, so the same wait serves the error case.
    ASSERT_TRUE(test::waitUntil([&] { return dialog() && dialog()->listingsDone() == 1; }));
    QLabel *error = dialog()->findChild<QLabel *>(QStringLiteral("hubJoinErrorText"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("Could not read the vault list from the hub: ")))
        << error->text().toStdString();
    EXPECT_TRUE(error->text().contains(QStringLiteral("401"))) << error->text().toStdString();
    EXPECT_TRUE(visibleRows().isEmpty());
    QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("hubJoinCancel")), Qt::LeftButton);
    // Cancel gives an empty optional, also after an error.
    EXPECT_FALSE(test::wait(std::move(task)).has_value());

    // An empty hub (only an invalid folder) says so.
    ASSERT_TRUE(test::waitUntil([&] { return dialog() == nullptr; }));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("bad name"))));
    // Opened only once the first dialog is gone; otherwise `dialog()` could return the old one,
    // whose listing count is already 1.
    auto second = showLanHubJoinDialog(&window, loader());
    ASSERT_TRUE(test::waitUntil([&] {
        return dialog() && dialog()->isVisible() && dialog()->listingsDone() == 1;
    }));
    QLabel *empty = dialog()->findChild<QLabel *>(QStringLiteral("hubJoinEmptyText"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->text().startsWith(QStringLiteral("No vaults to join on the hub yet.")));
    QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("hubJoinCancel")), Qt::LeftButton);
    EXPECT_FALSE(test::wait(std::move(second)).has_value());
}

} // namespace
