/*
 * Exercises the list of known vaults, the last used one and the bookmarks, all kept in the
 * "vault_registry" section of a settings file. Tests change the registry through its asynchronous
 * methods, each run to its end with waitFor, then compare what the registry returns with the JSON
 * on disk. Some plant the JSON first, to get shapes or spellings that the registry would not write
 * itself. Paths are compared in canonical form, since links, trailing slashes and ".." can all
 * name one folder. The last two tests cover the registry's lock and the vault label without the
 * fixture.
 */
#include "services/vault_registry/vault_registry.h"

#include "core/settings/settings_service.h"
#include "core/settings/vault_paths.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

using namespace zd;

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to be in the namespace of
// QString. These macros open that namespace when Qt is built with one and expand to nothing
// otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// The members are initialised in the order they are declared and each uses an earlier one: the
// path needs the folder, the settings need the path, the registry needs the settings. Reordering
// them would break that.
struct RegistryFixture : ::testing::Test {
    QTemporaryDir dir;
    QString settingsPath = dir.filePath(QStringLiteral("app_settings.json"));
    SettingsService settings{settingsPath};
    VaultRegistry registry{&settings};

    // canonicalPath() is empty for a folder that does not exist, so the folder is made first. The
    // canonical form matters where the temporary directory itself lies behind a link, because the
    // registry returns resolved paths.
    QString folder(const QString &name) {
        const QString p = dir.filePath(QStringLiteral("vaults/") + name);
        QDir().mkpath(p);
        return QDir(p).canonicalPath();
    }
    // Writes the file behind the back of SettingsService, replacing all of its content.
    void store(const char *json) {
        QFile f(settingsPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
    // Null when the file or the section is absent. Malformed JSON makes the parse throw, so call
    // this only when the file is valid.
    Json stored() {
        QFile f(settingsPath);
        if (!f.open(QIODevice::ReadOnly))
            return Json();
        return Json::parse(f.readAll().toStdString()).value("vault_registry", Json());
    }
};

} // namespace

TEST_F(RegistryFixture, AddingKeepsNewestFirstWithoutRepeatsAndAtMost24) {
    QStringList folders;
    // One more than the limit: v0 to v24 are added in turn, so v24 ends up first and v0, the
    // oldest, drops out.
    for (int i = 0; i < 25; ++i)
        folders << folder(QStringLiteral("v%1").arg(i));
    for (const QString &f : folders)
        QCoro::waitFor(registry.addRecent(f));
    QStringList recents = QCoro::waitFor(registry.listRecent());
    ASSERT_EQ(recents.size(), 24);
    EXPECT_EQ(recents.first(), folders.last());
    EXPECT_FALSE(recents.contains(folders.first()));
    // addRecent() leaves the last used vault alone; setLastUsed() below changes both it and the
    // recents.
    EXPECT_FALSE(stored().contains("lastUsed"));

    // The same folder under another spelling moves to the front instead of repeating.
    QCoro::waitFor(registry.setLastUsed(folders[5] + QStringLiteral("/../v5/")));
    recents = QCoro::waitFor(registry.listRecent());
    EXPECT_EQ(recents.size(), 24);
    EXPECT_EQ(recents.first(), folders[5]);
    EXPECT_EQ(recents.count(folders[5]), 1);
    EXPECT_EQ(fromStd(stored()["lastUsed"].get<std::string>()), folders[5]);
    EXPECT_EQ(QCoro::waitFor(registry.lastUsedOrNull()), folders[5]);
}

TEST_F(RegistryFixture, MissingFoldersAreNeitherAddedNorListed) {
    const QString gone = dir.filePath(QStringLiteral("gone"));
    QCoro::waitFor(registry.addRecent(gone));
    QCoro::waitFor(registry.setLastUsed(gone));
    // A refused folder causes no write at all, so the settings file has not even been created.
    EXPECT_FALSE(QFile::exists(settingsPath));
    EXPECT_FALSE(QCoro::waitFor(registry.lastUsedOrNull()).has_value());

    const QString a = folder(QStringLiteral("a"));
    const QString b = folder(QStringLiteral("b"));
    QCoro::waitFor(registry.addRecent(b));
    QCoro::waitFor(registry.setLastUsed(a));
    // At this point a is both the last used vault and the newest recent, so b can be returned only
    // if both places check that the folder exists.
    ASSERT_TRUE(QDir(a).removeRecursively());
    // The last used vault vanished: the most recent existing one is taken instead.
    EXPECT_EQ(QCoro::waitFor(registry.listRecent()), QStringList{b});
    EXPECT_EQ(QCoro::waitFor(registry.getLastUsed()), b);
    EXPECT_EQ(QCoro::waitFor(registry.lastUsedOrNull()), b);
}

TEST_F(RegistryFixture, SymbolicLinkAndTargetAreOneVault) {
    const QString real = folder(QStringLiteral("real"));
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(real, link));
    // The link comes first and its target second. Both resolve to one path, so the list shrinks to
    // a single entry, under the real name.
    store(QStringLiteral(R"({"vault_registry":{"recents":["%1","%2"]}})").arg(link, real).toUtf8());
    EXPECT_EQ(QCoro::waitFor(registry.listRecent()), QStringList{real});
}

TEST_F(RegistryFixture, MalformedSectionsReadAsEmptyAndUnreadableFileAsEmptyRegistry) {
    const QString a = folder(QStringLiteral("a"));
    // Each part is damaged in its own way: recents mixes a number and null with one good path,
    // lastUsed is a number, and bookmarks is an array where an object belongs. The good path
    // survives, and with no last used vault it becomes the fallback.
    store(QStringLiteral(R"({"vault_registry":{"recents":[1,"%1",null],"lastUsed":7,"bookmarks":[1]}})")
              .arg(a)
              .toUtf8());
    const auto r = QCoro::waitFor(registry.read());
    EXPECT_EQ(r.recents, QStringList{a});
    EXPECT_FALSE(r.lastUsed.has_value());
    EXPECT_TRUE(r.bookmarks.empty());
    EXPECT_EQ(QCoro::waitFor(registry.lastUsedOrNull()), a);

    // The file changes under a registry that has already read it, so this also shows that read()
    // goes back to the disk.
    store("{ not json");
    const auto broken = QCoro::waitFor(registry.read());
    EXPECT_TRUE(broken.recents.isEmpty());
    EXPECT_FALSE(QCoro::waitFor(registry.lastUsedOrNull()).has_value());
}

TEST_F(RegistryFixture, RemoveRecentClearsLastUsedAndKeepsBookmarks) {
    const QString a = folder(QStringLiteral("a"));
    const QString b = folder(QStringLiteral("b"));
    QCoro::waitFor(registry.addRecent(b));
    QCoro::waitFor(registry.setLastUsed(a));
    QCoro::waitFor(registry.createAndSaveBookmark(a));
    // The trailing slash must not keep the entry from being found. Recents go from a, b to b, and
    // lastUsed, which named a, is erased from the file.
    QCoro::waitFor(registry.removeRecent(a + QStringLiteral("/")));
    const Json s = stored();
    EXPECT_FALSE(s.contains("lastUsed"));
    EXPECT_EQ(s["recents"], Json::array({toStd(b)}));
    // A braced list of string pairs becomes a JSON object, so this expects one bookmark with a as
    // both key and value.
    EXPECT_EQ(s["bookmarks"], Json({{toStd(a), toStd(a)}}));
    EXPECT_EQ(QCoro::waitFor(registry.getLastUsed()), b);
}

TEST_F(RegistryFixture, BookmarksAreKeyedCanonicallyFoundUnderOtherSpellingsAndRemovable) {
    const QString a = folder(QStringLiteral("a"));
    const QString link = dir.filePath(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(a, link));
    // A key stored by an older version under a non-canonical spelling.
    store(QStringLiteral(R"({"vault_registry":{"recents":[],"bookmarks":{"":"x","%1":"%2"}}})").arg(link, a).toUtf8());
    // The stored key is the link, yet asking by the real folder finds it: keys are matched by the
    // folder they lead to, not by their text.
    EXPECT_EQ(QCoro::waitFor(registry.getBookmark(a)), a);
    EXPECT_TRUE(QCoro::waitFor(registry.beginScopedAccess(a)));
    QCoro::waitFor(registry.beginScopedAccessForAllBookmarks()); // the blank one fails and is skipped

    // Saving replaces every spelling of the folder with one canonical key.
    QCoro::waitFor(registry.createAndSaveBookmark(link));
    Json s = stored();
    // The link's key is gone and the canonical one has taken its place, while the blank key, which
    // names another entry, is untouched.
    EXPECT_EQ(s["bookmarks"], Json({{"", "x"}, {toStd(canonVaultPathForKey(a)), toStd(a)}}));

    QCoro::waitFor(registry.removeBookmark(a));
    s = stored();
    EXPECT_EQ(s["bookmarks"], Json({{"", "x"}}));
    EXPECT_FALSE(QCoro::waitFor(registry.beginScopedAccess(a)));
}

TEST_F(RegistryFixture, BookmarkOfAVanishedFolderFailsAccess) {
    const QString a = folder(QStringLiteral("a"));
    QCoro::waitFor(registry.createAndSaveBookmark(a));
    // The same call before and after the removal: the bookmark is still stored the second time,
    // and access fails because its folder is gone.
    EXPECT_TRUE(QCoro::waitFor(registry.beginScopedAccess(a)));
    ASSERT_TRUE(QDir(a).removeRecursively());
    EXPECT_FALSE(QCoro::waitFor(registry.beginScopedAccess(a)));
    // Creating a bookmark for a missing folder is logged and changes nothing.
    const Json before = stored();
    QCoro::waitFor(registry.createAndSaveBookmark(a));
    EXPECT_EQ(stored(), before);
}

TEST_F(RegistryFixture, ConcurrentChangesAllLand) {
    QStringList folders;
    for (int i = 0; i < 6; ++i)
        folders << folder(QStringLiteral("c%1").arg(i));
    // QCoro tasks start when they are called, so all seven changes are under way before the first
    // is waited for. They share one section of one file, and a change working from an old copy
    // would wipe out another.
    std::vector<QCoro::Task<void>> running;
    for (const QString &f : folders)
        running.push_back(registry.addRecent(f));
    running.push_back(registry.createAndSaveBookmark(folders[0]));
    for (auto &t : running)
        QCoro::waitFor(std::move(t));
    // Membership and count are checked, not the order in which the changes landed.
    const QStringList recents = QCoro::waitFor(registry.listRecent());
    EXPECT_EQ(recents.size(), 6);
    for (const QString &f : folders)
        EXPECT_TRUE(recents.contains(f)) << f.toStdString();
    EXPECT_EQ(QCoro::waitFor(registry.getBookmark(folders[0])), folders[0]);
}

TEST(VaultRegistryLock, ReleasedAlsoWhenAChangeFails) {
    bool ran = false;
    bool caught = false;
    QCoro::waitFor([](bool *caught) -> QCoro::Task<void> {
        try {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine.
            // Without it the exception would leave the call itself instead of being carried by the
            // task.
            co_await VaultRegistry::withLock([]() -> QCoro::Task<void> {
                throw std::runtime_error("boom");
                co_return;
            });
        } catch (const std::runtime_error &) {
            *caught = true;
        }
    }(&caught));
    EXPECT_TRUE(caught);
    // If the failed change still held the lock, this wait would not return, so a fault here shows
    // as a hang and not as a failed check.
    QCoro::waitFor(VaultRegistry::withLock([&ran]() -> QCoro::Task<void> {
        ran = true;
        co_return;
    }));
    EXPECT_TRUE(ran);
}

TEST(VaultLabelSync, LabelElseFolderName) {
    QTemporaryDir dir;
    const QString v = dir.filePath(QStringLiteral("Work"));
    QDir().mkpath(v + QStringLiteral("/.sync"));
    // The .sync folder exists but has no label file yet, so the name falls back to the folder's
    // own.
    EXPECT_EQ(readVaultLabelSync(v), QStringLiteral("Work"));
    QFile f(v + QStringLiteral("/.sync/vault.label"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(" Journal \n");
    // Closing flushes the text to disk, where the next read has to see it; the spaces and the
    // newline around the label are trimmed.
    f.close();
    EXPECT_EQ(readVaultLabelSync(v), QStringLiteral("Journal"));
}
