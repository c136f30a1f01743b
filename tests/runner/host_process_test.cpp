// Runs the real host program, which loads App from its file at run time.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

struct RunResult {
    int exitCode = -1;
    QString out;
    QString err;
};

RunResult runHost(const QProcessEnvironment &env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZD_HOST_BINARY), {});
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QProcessEnvironment baseEnv(const QTemporaryDir &home) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    return env;
}

} // namespace

TEST(HostProcess, LoadsAppAtRunTimeAndShowsTheMainWindow) {
    QTemporaryDir home;
    auto env = baseEnv(home);
    const QString shot = home.filePath(QStringLiteral("main.png"));
    env.insert(QStringLiteral("ZD_SCREENSHOT"), shot);
    env.insert(QStringLiteral("ZD_SCREENSHOT_DELAY_MS"), QStringLiteral("800"));
    const RunResult r = runHost(env);
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains(QStringLiteral("\"Zodozad Erire\": saved"))) << qPrintable(r.out);
    QImage image(shot);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 680);
    EXPECT_GE(image.height(), 480);
}

// Under a real X server the OpenGL stack (with a software renderer, the largest libraries the
// process could map) stays unloaded up to the first frame: the web view makes its shared
// context with the first diagram.
TEST(HostProcess, FirstFrameOnXLoadsNoOpenGlStack) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "no Xvfb (Debian package xvfb)";
    QTemporaryDir home;
    auto env = baseEnv(home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("ZD_ACCEPT_OWN_DISPLAY"), QStringLiteral("1"));
    env.insert(QStringLiteral("ZD_QUIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), {QStringLiteral(ZD_ON_DISPLAY_SCRIPT), QStringLiteral(ZD_HOST_BINARY)});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString loads = QString::fromUtf8(p.readAllStandardError());
    ASSERT_EQ(p.exitCode(), 0) << qPrintable(loads.right(2000));
    EXPECT_TRUE(out.contains(QStringLiteral("first-frame 1200x800 xcb"))) << qPrintable(out);
    // The loader names every library it opens; the App library is among them.
    EXPECT_TRUE(loads.contains(QStringLiteral("libzodozad_app.so")));
    for (const QString &stack : {QStringLiteral("libGLX_mesa"), QStringLiteral("swrast_dri"), QStringLiteral("libLLVM")})
        EXPECT_FALSE(loads.contains(stack)) << qPrintable(stack);
}

TEST(HostProcess, MissingAppLibraryIsAClearError) {
    QTemporaryDir home;
    auto env = baseEnv(home);
    env.insert(QStringLiteral("ZD_APP_LIBRARY"), home.filePath(QStringLiteral("nowhere/libzodozad_app.so")));
    const RunResult r = runHost(env);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Cannot load the App library"))) << qPrintable(r.err);
}

TEST(HostProcess, AppLibraryIsNotLinkedIntoTheHost) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(ZD_HOST_BINARY)});
    ASSERT_TRUE(ldd.waitForFinished(20000));
    EXPECT_FALSE(QString::fromUtf8(ldd.readAllStandardOutput()).contains(QStringLiteral("zodozad_app")));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(ZD_APP_LIBRARY_FILE)));
}

TEST(HostProcess, AppLibraryOpensTheCryptoLibraryOnlyWhenUsed) {
    // Binding libcrypto's symbols costs milliseconds before the first frame; the crypto
    // layer opens it on first use instead.
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(ZD_APP_LIBRARY_FILE)});
    ASSERT_TRUE(ldd.waitForFinished(20000));
    const QString deps = QString::fromUtf8(ldd.readAllStandardOutput());
    EXPECT_TRUE(deps.contains(QStringLiteral("libQt6Widgets"))) << qPrintable(deps);
    EXPECT_FALSE(deps.contains(QStringLiteral("libcrypto"))) << qPrintable(deps);
}

// The libraries behind the diagrams' web view, HEIF pictures, handwriting recognition and
// network access bring dozens of libraries of their own, whose loading held the first frame
// up for tens of milliseconds: neither the App library nor the host runtime loads them at
// start-up. Those of printing, archives, the keychain, HTML, chat Markdown, network
// discovery, key derivation and compression cost a fraction of a millisecond each, together
// several: the App binds them on their first call, after the first frame.
TEST(HostProcess, HeavyLibrariesLoadOnFirstUseOnly) {
    const auto depsOf = [](const QString &file) {
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {file});
        EXPECT_TRUE(ldd.waitForFinished(20000)) << qPrintable(file);
        return QString::fromUtf8(ldd.readAllStandardOutput());
    };
    const char *const boundOnFirstCall[] = {"libQt6PrintSupport", "libquazip", "libQt6Core5Compat", "libqt6keychain",
                                            "libgumbo", "libcmark-gfm", "libavahi-client", "libavahi-common",
                                            "libargon2", "libdeflate"};
    const QString app = depsOf(QStringLiteral(ZD_APP_LIBRARY_FILE));
    ASSERT_TRUE(app.contains(QStringLiteral("libQt6Widgets"))) << qPrintable(app);
    for (const char *heavy : {"libQt6WebEngineCore", "libQt6Quick", "libheif", "libtesseract", "libQt6Network"})
        EXPECT_FALSE(app.contains(QLatin1String(heavy))) << heavy << "\n" << qPrintable(app);
    for (const char *later : boundOnFirstCall)
        EXPECT_FALSE(app.contains(QLatin1String(later))) << later << "\n" << qPrintable(app);
    const QString runtime = depsOf(QFileInfo(QStringLiteral(ZD_HOST_BINARY)).dir().filePath(QStringLiteral("libzodozad_host.so")));
    ASSERT_TRUE(runtime.contains(QStringLiteral("libQt6Widgets"))) << qPrintable(runtime);
    for (const char *heavy : {"libtesseract", "liblept", "libQt6WebEngineCore", "libheif"})
        EXPECT_FALSE(runtime.contains(QLatin1String(heavy))) << heavy << "\n" << qPrintable(runtime);
    // Nor does the program open them on its way to the first frame (and, the heavy ones, out
    // again) when nothing asked for them. The loader's report and the program's line of the
    // first frame share one channel, in the order they were written.
    QTemporaryDir home;
    auto env = baseEnv(home);
    env.insert(QStringLiteral("ZD_QUIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(ZD_HOST_BINARY), {});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString report = QString::fromUtf8(p.readAll());
    ASSERT_EQ(p.exitCode(), 0) << qPrintable(report.right(2000));
    ASSERT_TRUE(report.contains(QStringLiteral("libzodozad_app.so"))) << "the loader's report is missing";
    const qsizetype frame = report.indexOf(QStringLiteral("first-frame "));
    ASSERT_GT(frame, 0) << "no first frame reported";
    const QString toFirstFrame = report.left(frame);
    for (const char *heavy : {"libtesseract", "libQt6WebEngineCore", "libheif", "libQt6Network"})
        EXPECT_FALSE(report.contains(QLatin1String(heavy))) << heavy << " was loaded";
    for (const char *later : boundOnFirstCall)
        EXPECT_FALSE(toFirstFrame.contains(QLatin1String(later))) << later << " was loaded before the first frame";
}

TEST(HostProcess, MissingHostRuntimeIsAClearError) {
    // The program alone, without the runtime library that holds the host and Qt.
    QTemporaryDir home;
    const QString program = home.filePath(QStringLiteral("zodozad-erire"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZD_HOST_BINARY), program));
    QProcess p;
    p.setProcessEnvironment(baseEnv(home));
    p.start(program, {});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 2);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("cannot load the host runtime"))) << qPrintable(err);
    EXPECT_TRUE(err.contains(QStringLiteral("libzodozad_host.so"))) << qPrintable(err);
}
