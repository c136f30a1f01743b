#include "core/http/platform_paths.h"
#include "main/font_warmup.h"
#include "main/vault_folders.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QTemporaryDir>

using namespace zd;

TEST(VaultFolders, DefaultRootIsCreatedOnceAndStable) {
    EnvGuard home("HOME"), xdgDocs("XDG_DOCUMENTS_DIR");
    QTemporaryDir dir;
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (dir.path() + QStringLiteral("/Documents")).toUtf8());
    resetSandboxCacheForTesting();
    const QString first = QCoro::waitFor(defaultVaultsRoot());
    EXPECT_TRUE(first.endsWith(QStringLiteral("/QuenVaults"))) << qPrintable(first);
    EXPECT_TRUE(QFileInfo(first).isDir());
    EXPECT_EQ(QCoro::waitFor(defaultVaultsRoot()), first);
    resetSandboxCacheForTesting();
}

TEST(VaultFolders, InsideTheSandboxTheRealDocumentsFolderIsUsedUncreated) {
    EnvGuard home("HOME");
    QTemporaryDir dir;
    qputenv("HOME", dir.path().toUtf8());
    platformFacilities().appDocumentsDir = [] { return QStringLiteral("/Users/a/Library/Containers/x/Data/Documents"); };
    resetSandboxCacheForTesting();
    const QString root = QCoro::waitFor(defaultVaultsRoot());
    EXPECT_EQ(root, dir.path() + QStringLiteral("/Documents/QuenVaults"));
    EXPECT_FALSE(QFileInfo::exists(root));
    resetPlatformFacilitiesForTesting();
    resetSandboxCacheForTesting();
}

// The file browser command is a script on PATH that notes the folder it was given.
TEST(VaultFolders, OnlyAnExistingFolderIsHandedToTheFileBrowser) {
    EnvGuard path("PATH");
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("opened.txt"));
    const QString opener = dir.filePath(QStringLiteral("bin/xdg-open"));
    QDir().mkpath(dir.filePath(QStringLiteral("bin")));
    {
        QFile f(opener);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(log).toUtf8());
    }
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", dir.filePath(QStringLiteral("bin")).toUtf8());

    QCoro::waitFor(openInFileExplorer(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(QFileInfo::exists(log));
    const QString vault = dir.filePath(QStringLiteral("vault"));
    QDir().mkpath(vault);
    QCoro::waitFor(openInFileExplorer(vault));
    QFile opened(log);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), vault.toUtf8() + "\n");
}

TEST(FontWarmUp, RegistersTheFontsThatExist) {
    QStringList expected;
    for (const FontAsset &font : bundledFontAssets()) {
        if (!resolveFontAsset(font.asset).isEmpty())
            expected << font.family;
    }
    if (expected.isEmpty())
        GTEST_SKIP() << "no Noto fonts on this machine";
    const QStringList loaded = QCoro::waitFor(warmUpFonts());
    EXPECT_EQ(loaded, expected);
}

TEST(FontWarmUp, AssetsFolderComesFirst) {
    EnvGuard assets("ZD_ASSETS_DIR");
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("assets/fonts"));
    QFile f(dir.filePath(QStringLiteral("assets/fonts/NotoSans-Regular.ttf")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    qputenv("ZD_ASSETS_DIR", dir.path().toUtf8());
    EXPECT_EQ(resolveFontAsset(QStringLiteral("assets/fonts/NotoSans-Regular.ttf")), f.fileName());
    EXPECT_TRUE(resolveFontAsset(QStringLiteral("assets/fonts/Nothing.ttf")).isEmpty());
}
