// The notices this build gathered name what it ships, each with its text; the gathering
// fails when a notice cannot be found, so no build ships without one.
#include "core/oss/open_source_notices.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

using namespace zd;

namespace {

OpenSourceNotices buildNotices() {
    setOpenSourceNoticesPathForTesting(QStringLiteral(ZD_OPEN_SOURCE_NOTICES_FILE));
    OpenSourceNotices notices = shippedOpenSourceNotices();
    setOpenSourceNoticesPathForTesting({});
    return notices;
}

TEST(OpenSourceNotices, TheBuildNamesTheLibrariesItLinksWithTheirCopyrightFiles) {
    const OpenSourceNotices notices = buildNotices();
    QSet<QString> names;
    for (const NativeLicense &n : notices.natives) {
        names.insert(n.name);
        EXPECT_FALSE(n.licenseText.trimmed().isEmpty()) << n.name.toStdString();
        EXPECT_FALSE(n.version.isEmpty()) << n.name.toStdString();
    }
    // The toolkit, the TLS library the network plug-in links, the C runtime, and the
    // word list the build copies.
    const auto holdsPrefix = [&names](const QString &prefix) {
        for (const QString &n : names)
            if (n.startsWith(prefix))
                return true;
        return false;
    };
    for (const char *prefix : {"libqt6core6", "libqt6widgets6", "libqt6webenginecore6", "libssl3", "libc6"})
        EXPECT_TRUE(holdsPrefix(QString::fromLatin1(prefix))) << prefix;
    EXPECT_FALSE(names.contains(QStringLiteral("libzodozad_app"))) << "the build's own libraries have no Debian notice";
}

TEST(OpenSourceNotices, TheRegistryHoldsTheShippedPackagesAndWhatTheyNeedAtRunTime) {
    const OpenSourceNotices notices = buildNotices();
    const QStringList direct = notices.registry.direct;
    for (const char *name : {"@material-symbols/font-400", "mathjax-full", "mermaid"})
        EXPECT_TRUE(direct.contains(QString::fromLatin1(name))) << name;
    QHash<QString, const NoticePackage *> byName;
    for (const NoticePackage &p : notices.registry.packages)
        byName.insert(p.name, &p);
    ASSERT_TRUE(byName.contains(QStringLiteral("mathjax-full")));
    EXPECT_EQ(byName[QStringLiteral("mathjax-full")]->title, QStringLiteral("MathJax"));
    EXPECT_EQ(byName[QStringLiteral("@material-symbols/font-400")]->title, QStringLiteral("Material Symbols"));
    EXPECT_TRUE(byName[QStringLiteral("mermaid")]->licenseText.value_or(QString()).contains(QLatin1String("MIT")));
    // Runtime dependencies come along; build tools and the renderer program do not ship.
    EXPECT_TRUE(byName.contains(QStringLiteral("d3")));
    for (const char *tool : {"esbuild", "puppeteer", "@mermaid-js/mermaid-cli", "typescript"})
        EXPECT_FALSE(byName.contains(QString::fromLatin1(tool))) << tool;
    for (const NoticePackage &p : notices.registry.packages)
        EXPECT_FALSE(p.licenseText.value_or(QString()).trimmed().isEmpty()) << p.name.toStdString();
}

// The gathering script run as the build runs it; answers its exit code and error text.
std::pair<int, QString> gather(const QStringList &extra, const QString &out) {
    QProcess p;
    QStringList args{QStringLiteral(ZD_NOTICES_SCRIPT), QStringLiteral("--out"), out};
    args << extra;
    p.start(QStringLiteral(ZD_PYTHON), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(OpenSourceNotices, GatheringFailsWhenANoticeSourceIsMissing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString modules = dir.filePath(QStringLiteral("node_modules"));
    writeFile(modules + QStringLiteral("/shipped/package.json"), R"({"name":"shipped","version":"1.0.0","dependencies":{"helper":"^1"}})");
    writeFile(modules + QStringLiteral("/shipped/LICENSE"), "MIT License\n");
    writeFile(modules + QStringLiteral("/helper/package.json"), R"({"name":"helper","version":"1.0.0"})");
    const QString out = dir.filePath(QStringLiteral("notices.json"));
    const QString host = QStringLiteral(ZD_HOST_PROGRAM);
    const QStringList base{QStringLiteral("--binary"), host, QStringLiteral("--own-dir"), QFileInfo(host).absolutePath(),
                           QStringLiteral("--node-modules"), modules};

    // The helper has neither a licence file nor a declared licence.
    auto [code, error] = gather(base + QStringList{QStringLiteral("--npm"), QStringLiteral("shipped=Shipped")}, out);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(error.contains(QLatin1String("helper"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(out));

    // With its licence declared, the same packages gather.
    writeFile(modules + QStringLiteral("/helper/package.json"), R"({"name":"helper","version":"1.0.0","license":"ISC"})");
    std::tie(code, error) = gather(base + QStringList{QStringLiteral("--npm"), QStringLiteral("shipped=Shipped")}, out);
    EXPECT_EQ(code, 0) << error.toStdString();
    EXPECT_TRUE(QFile::exists(out));

    // A shipped file no package holds, and an npm package that is not installed.
    for (const QStringList &broken : {QStringList{QStringLiteral("--copied"), dir.filePath(QStringLiteral("stray.ttf"))},
                                      QStringList{QStringLiteral("--npm"), QStringLiteral("absent=Absent")}}) {
        if (broken.first() == QLatin1String("--copied"))
            writeFile(broken.last(), "font");
        QFile::remove(out);
        std::tie(code, error) = gather(base + broken, out);
        EXPECT_EQ(code, 1) << broken.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
}

} // namespace
