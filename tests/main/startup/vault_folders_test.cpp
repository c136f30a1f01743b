/*
 * Checks where the default vaults folder lies, how a folder is passed to the system's opener, and
 * which font files are found and registered. The tests steer the code through process-wide state:
 * environment variables, the platform facilities and a cached sandbox answer. EnvGuard puts the
 * variables back, while the other two need explicit resets. The sandbox cache is reset after the
 * surroundings are changed and again at the end, so that no answer from one setting is used in
 * another.
 */
#include "core/http/platform_paths.h"
#include "main/startup/font_warmup.h"
#include "main/vault/vault_folders.h"
#include "support/qcoro_wait.h"
#include "test_util.h"
#include "utils/errors.h"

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
    // A documents path inside an app container is what marks the process as sandboxed. The
    // expected root is then built from HOME instead of this path, and the folder is left for
    // others to create.
    platformFacilities().appDocumentsDir = [] { return QStringLiteral("/Users/a/Library/Containers/x/Data/Documents"); };
    resetSandboxCacheForTesting();
    const QString root = QCoro::waitFor(defaultVaultsRoot());
    EXPECT_EQ(root, dir.path() + QStringLiteral("/Documents/QuenVaults"));
    EXPECT_FALSE(QFileInfo::exists(root));
    resetPlatformFacilitiesForTesting();
    resetSandboxCacheForTesting();
}

// The folder is handed to the system's opener; a stand-in on PATH records what it was given.
TEST(VaultFolders, OpensExistingFoldersThroughTheSystemOpenerAndReportsItsFailure) {
    EnvGuard path("PATH"), openerExit("ZD_TEST_OPENER_EXIT");
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString log = dir.filePath(QStringLiteral("opened.txt"));
    ASSERT_TRUE(QDir().mkpath(bin));
    QFile opener(bin + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    // The script appends its first argument to the log before it looks at the exit variable, so a
    // failing call is recorded too. It uses shell built-ins and an absolute interpreter path,
    // because PATH will hold nothing but this folder.
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.toUtf8() +
                 "'\n[ -n \"$ZD_TEST_OPENER_EXIT\" ] && { echo 'no display' >&2; exit \"$ZD_TEST_OPENER_EXIT\"; }\nexit 0\n");
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", bin.toUtf8());
    // Reads the log afresh on each call; a log that does not exist yet counts as no folder opened.
    const auto opened = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                           : QStringList();
    };

    test::wait(openInFileExplorer(dir.filePath(QStringLiteral("missing"))));
    test::wait(openInFileExplorer(log)); // a file, not a folder
    // A missing path and a plain file are both passed over without an exception and without
    // starting the opener.
    EXPECT_EQ(opened(), QStringList());

    test::wait(openInFileExplorer(bin));
    EXPECT_EQ(opened(), QStringList{bin});

    qputenv("ZD_TEST_OPENER_EXIT", "3");
    try {
        test::wait(openInFileExplorer(bin));
        ADD_FAILURE() << "a failing opener must raise";
    } catch (const IoError &e) {
        // What the opener wrote to its error stream must reach the user through the exception's
        // message.
        EXPECT_TRUE(e.message().contains(QStringLiteral("no display"))) << qPrintable(e.message());
    }

    // This folder does not exist, so no opener can be found, which must raise the same error type
    // as an opener that fails.
    qputenv("PATH", dir.filePath(QStringLiteral("empty")).toUtf8());
    EXPECT_THROW(test::wait(openInFileExplorer(bin)), IoError);
    // One line from the successful call and one from the call that ended with 3; the call without
    // an opener added none.
    EXPECT_EQ(opened().size(), 2);
}

TEST(FontWarmUp, RegistersTheFontsThatExist) {
    // Built in the order of the asset list, because the comparison below also checks the order of
    // the loaded families.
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
    // One byte that is no font is enough, since resolving looks for the file and does not parse
    // it.
    f.write("x");
    f.close();
    // The variable names the folder above "assets", because the asset path itself starts with that
    // part.
    qputenv("ZD_ASSETS_DIR", dir.path().toUtf8());
    EXPECT_EQ(resolveFontAsset(QStringLiteral("assets/fonts/NotoSans-Regular.ttf")), f.fileName());
    EXPECT_TRUE(resolveFontAsset(QStringLiteral("assets/fonts/Nothing.ttf")).isEmpty());
}
