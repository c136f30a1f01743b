// The acceptance run's entry. Without "--phase=<name>" it runs the GoogleTest cases, which
// start this program again with a phase: one run of the application, as the host program
// starts it, driven by real key events. Every run of the cases gets a private home, which the
// application runs share; settings and data are where the real program keeps them.
#include "app_session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

class PrivateHome {
public:
    PrivateHome() : m_root(QDir::tempPath() + QStringLiteral("/zd-accept-XXXXXX")) {
        if (!m_root.isValid())
            fail("cannot create a private home folder", m_root.errorString());
        // ZD_ACCEPT_KEEP_HOME=1 keeps it (with the diagnostics logs) for a look afterwards.
        if (qEnvironmentVariableIntValue("ZD_ACCEPT_KEEP_HOME") == 1) {
            m_root.setAutoRemove(false);
            std::fprintf(stderr, "acceptance: home kept in %s\n", qPrintable(m_root.path()));
        }
        set("HOME", folder(QStringLiteral("home")));
        set("XDG_CONFIG_HOME", folder(QStringLiteral("home/.config")));
        set("XDG_DATA_HOME", folder(QStringLiteral("home/.local/share")));
        set("XDG_CACHE_HOME", folder(QStringLiteral("home/.cache")));
        set("XDG_RUNTIME_DIR", folder(QStringLiteral("runtime")));
        set("TMPDIR", folder(QStringLiteral("tmp")));
        // The user's session bus (and a keychain behind it) stays out of reach. Without an
        // address D-Bus would start a bus of its own for the display (and a keyring daemon
        // behind it): an address that leads nowhere keeps every bus away.
        set("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=") + folder(QStringLiteral("runtime")) +
                                            QStringLiteral("/no-session-bus"));
    }

private:
    QString folder(const QString &relative) {
        const QString path = m_root.filePath(relative);
        if (!QDir().mkpath(path) || !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            fail("cannot create a private test folder", path);
        return path;
    }
    static void set(const char *name, const QString &path) { qputenv(name, QFile::encodeName(path)); }
    [[noreturn]] static void fail(const char *what, const QString &detail) {
        std::fprintf(stderr, "acceptance: %s: %s\n", what, qPrintable(detail));
        std::exit(2);
    }

    QTemporaryDir m_root;
};

} // namespace

int main(int argc, char **argv) {
    // The icon font faces the build copies beside the App library; this program has App
    // compiled in, so it does not sit beside them. The application runs inherit it.
    if (qEnvironmentVariableIsEmpty("ZD_ICON_FONTS_DIR"))
        qputenv("ZD_ICON_FONTS_DIR", ZD_ACCEPT_ICON_FONTS_DIR);
    // Likewise the typesetter's library, which the App loads with the first formula.
    if (qEnvironmentVariableIsEmpty("ZD_MATH_LIBRARY"))
        qputenv("ZD_MATH_LIBRARY", ZD_ACCEPT_MATH_LIBRARY);
    QString phase;
    QStringList phaseArgs;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a.startsWith(QStringLiteral("--phase=")))
            phase = a.mid(8);
        else
            phaseArgs << a;
    }
    if (!phase.isEmpty())
        return zd::acceptance::runPhase(argc, argv, phase, phaseArgs);

    const PrivateHome home;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(zd::acceptance::kApplicationName);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
