// Test entry: a Qt application (offscreen for screens), test paths for settings, and a
// private home for the whole run.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#ifdef ZD_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {

// Every test executable gets its own home, XDG folders and temporary folder in a fresh
// owner-only temporary folder, removed when the run ends. Settings, drafts, caches and
// temporary files one test run writes can then never reach another run, nor the developer's
// own files, however many runs share the machine; and a test that looks through the temporary
// folder for what the run left there sees only this run's files, never a FIFO or a device
// node that something else put in the system's one. Child processes a test starts inherit the
// same folders. The root stays directly in the system's temporary folder, with short names
// below it, so unix socket paths made under these folders stay well within their limit.
class PrivateHome {
public:
    PrivateHome() : m_root(QDir::tempPath() + QStringLiteral("/zd-test-XXXXXX")) {
        if (!m_root.isValid())
            fail("cannot create a private home folder", m_root.errorString());
        const QFileDevice::Permissions ownerOnly =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
            QFileDevice::WriteUser | QFileDevice::ExeUser;
        const QString home = makeFolder(QStringLiteral("home"), ownerOnly);
        setPath("HOME", home);
        setPath("XDG_CONFIG_HOME", makeFolder(QStringLiteral("home/.config"), ownerOnly));
        setPath("XDG_DATA_HOME", makeFolder(QStringLiteral("home/.local/share"), ownerOnly));
        setPath("XDG_CACHE_HOME", makeFolder(QStringLiteral("home/.cache"), ownerOnly));
        setPath("XDG_RUNTIME_DIR", makeFolder(QStringLiteral("runtime"), ownerOnly));
        // QDir::tempPath(), QTemporaryFile and QTemporaryDir read TMPDIR on every call. Servers
        // a test starts may drop to another user (Apache runs as "nobody" when started by
        // root) and must still reach the folder the test made for them there: the root and the
        // temporary folder let others pass through to a name they know, never list or write.
        const QFileDevice::Permissions passThrough = ownerOnly | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        if (!QFile::setPermissions(m_root.path(), passThrough))
            fail("cannot open the private root to servers of other users", m_root.path());
        setPath("TMPDIR", makeFolder(QStringLiteral("tmp"), passThrough));
    }

private:
    QString makeFolder(const QString &relative, QFileDevice::Permissions permissions) {
        const QString path = m_root.filePath(relative);
        const QString parent = QFileInfo(path).path();
        if (!QDir().mkpath(parent) || !QDir().mkdir(path, permissions))
            fail("cannot create a private test folder", path);
        return path;
    }

    static void setPath(const char *name, const QString &path) { qputenv(name, QFile::encodeName(path)); }

    [[noreturn]] static void fail(const char *what, const QString &detail) {
        std::fprintf(stderr, "test main: %s: %s\n", what, qPrintable(detail));
        std::exit(2);
    }

    QTemporaryDir m_root;
};

} // namespace

int main(int argc, char **argv) {
    // Before the application or QStandardPaths read any of these variables. Declared first,
    // so it is removed after the application is gone.
    const PrivateHome privateHome;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef ZD_TEST_ICON_FONTS_DIR
    // The icon font faces the build copies beside the App library, for screens under test.
    if (qEnvironmentVariableIsEmpty("ZD_ICON_FONTS_DIR"))
        qputenv("ZD_ICON_FONTS_DIR", ZD_TEST_ICON_FONTS_DIR);
#endif
#ifdef ZD_TEST_BODY_FONTS_DIR
    // And the faces of the body font families made beside it.
    if (qEnvironmentVariableIsEmpty("ZD_BODY_FONTS_DIR"))
        qputenv("ZD_BODY_FONTS_DIR", ZD_TEST_BODY_FONTS_DIR);
#endif
#ifdef ZD_TEST_MATH_LIBRARY
    // The formula typesetter's library, built beside the App library.
    if (qEnvironmentVariableIsEmpty("ZD_MATH_LIBRARY"))
        qputenv("ZD_MATH_LIBRARY", ZD_TEST_MATH_LIBRARY);
#endif
    // The automatic update check of every home page a test starts asks a loopback port where
    // nothing listens, never the maker's site (builds for the test run read this address).
    if (qEnvironmentVariableIsEmpty("ZD_UPDATE_FEED_URL"))
        qputenv("ZD_UPDATE_FEED_URL", "http://127.0.0.1:9/latest.json");
    QStandardPaths::setTestModeEnabled(true);
    TestApplication app(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("ZodozadErireTests"));
    TestApplication::setOrganizationName(QStringLiteral("Zodozad"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
