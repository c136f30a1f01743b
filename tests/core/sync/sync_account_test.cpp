// Whether the settings name a usable sync account, and the line describing it.
#include "core/settings/app_settings.h"
#include "core/sync/sync_account.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace zd;

namespace {

// One row is one set of account settings with the two answers expected for it. The values are
// positional, so a new field in the middle shifts every row of the table below. An empty optional
// leaves that setting out of the patch, and an empty label means no label at all is expected.
struct Case {
    const char *what;
    QString provider;
    std::optional<QString> webdavUrl, webdavUser, localFolder, hubHost, hubFingerprint, hubRepo;
    std::optional<int> hubPort;
    bool configured;
    std::optional<QString> label;
};

// Starts from default settings on each call, so nothing carries over from one row to the next.
AppSettings settingsOf(const Case &c) {
    AppSettingsPatch p;
    p.syncProvider = c.provider;
    p.webdavUrl = c.webdavUrl;
    p.webdavUser = c.webdavUser;
    p.localFolderPath = c.localFolder;
    p.lanHubHost = c.hubHost;
    p.lanHubFingerprint = c.hubFingerprint;
    p.lanHubRepoPath = c.hubRepo;
    p.lanHubPort = c.hubPort;
    return AppSettings().copyWith(p);
}

TEST(SyncAccountTest, ConfiguredAndLabelByProvider) {
    QTemporaryDir hub;
    const QString hubPath = hub.path();
    // The same folder written with a trailing "/./". The "own hub" row holds only if the two paths
    // are compared as folders and not as plain text.
    const QString hubSpelledOtherwise = hub.path() + QStringLiteral("/./");
    const Case cases[] = {
        {"webdav with url", "webdav", "https://dav.example.com/", "alice", {}, {}, {}, {}, {}, true, "WebDAV · alice"},
        {"webdav without user", "webdav", "https://dav.example.com/", {}, {}, {}, {}, {}, {}, true, "WebDAV · "},
        {"webdav blank url", "webdav", "   ", {}, {}, {}, {}, {}, {}, false, "WebDAV · "},
        {"webdav nothing", "webdav", {}, {}, {}, {}, {}, {}, {}, false, std::nullopt},
        {"folder", "local_folder", {}, {}, " /srv/share/Notes ", {}, {}, {}, {}, true, "External Folder · Notes"},
        {"folder blank", "local_folder", {}, {}, "  ", {}, {}, {}, {}, false, "External Folder"},
        {"own hub", "local_folder", {}, {}, hubSpelledOtherwise, {}, {}, hubPath, {}, true,
         "Local Sync · this computer's hub"},
        {"hub ready", "lan_hub", {}, {}, {}, "10.0.0.2", "fp", {}, 7070, true, "Local Sync · 10.0.0.2:7070"},
        {"hub no port", "lan_hub", {}, {}, {}, "10.0.0.2", "fp", {}, {}, false, "Local Sync · 10.0.0.2:"},
        {"hub no fingerprint", "lan_hub", {}, {}, {}, "10.0.0.2", " ", {}, 7070, false, "Local Sync · 10.0.0.2:7070"},
        {"hub no host", "lan_hub", {}, {}, {}, {}, "fp", {}, 7070, false, "Local Sync"},
    };
    for (const Case &c : cases) {
        const AppSettings s = settingsOf(c);
        // The two answers are checked apart because they may disagree: a blank WebDAV address is
        // not usable yet still gets the label "WebDAV · ", while no address at all gives no label.
        EXPECT_EQ(sync::isSyncAccountConfigured(s), c.configured) << c.what;
        EXPECT_EQ(sync::syncAccountLabel(s, QStringLiteral("en")), c.label) << c.what;
    }
}

TEST(SyncAccountTest, LabelsInOtherLanguages) {
    // Only the settings matter here; the expected values inside the row are not read. The folder's
    // own name stays as it is and just the fixed words change with the language.
    Case c{"folder", "local_folder", {}, {}, "/srv/Shared", {}, {}, {}, {}, true, {}};
    EXPECT_EQ(sync::syncAccountLabel(settingsOf(c), QStringLiteral("de")), "Externer Ordner · Shared");
    EXPECT_EQ(sync::syncAccountLabel(settingsOf(c), QStringLiteral("zh")), QString::fromUtf8("外部文件夹 · Shared"));
    // With no host there is nothing to put after the dot, so the bare provider name is expected,
    // without a separator.
    Case hub{"hub", "lan_hub", {}, {}, {}, {}, {}, {}, {}, false, {}};
    EXPECT_EQ(sync::syncAccountLabel(settingsOf(hub), QStringLiteral("de")), "Lokale Synchronisierung");
}

} // namespace
