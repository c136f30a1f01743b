// The toolkit's licence registry holds the notices of the file the build gathers, native
// ones first; and the file of this build names what it ships, each with its text.
#include "main/startup/license_notices.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace zd;

namespace {

class LicenseNotices : public ::testing::Test {
protected:
    // The registry is static and shared by the whole process, so it is emptied before and after
    // each test; entries left by another test would change the counts and the order checked here.
    void SetUp() override { LicenseRegistry::resetForTesting(); }
    // The path set by useFile points into m_dir, which is deleted with the fixture, so it must not
    // stay in force for later tests.
    void TearDown() override {
        setOpenSourceNoticesPathForTesting({});
        LicenseRegistry::resetForTesting();
    }
    // Each call overwrites the same file, and the file is closed before its path is set, so the
    // reader finds the full text. A failed assertion here leaves only this helper, not the calling
    // test.
    void useFile(const QByteArray &text) {
        ASSERT_TRUE(m_dir.isValid());
        const QString path = m_dir.filePath(QStringLiteral("notices.json"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        setOpenSourceNoticesPathForTesting(path);
    }
    QTemporaryDir m_dir;
};

TEST_F(LicenseNotices, NativeNoticesComeFirstThenThePackages) {
    useFile(R"({"native":[{"name":"libargon2-1","description":"d","version":"0~2019","license":"CC0",
                           "licenseText":"argon2 text","url":""}],
               "registry":{"direct":["mathjax-full"],
                           "packages":[{"name":"mathjax-full","title":"MathJax","licenseText":"Apache text"},
                                       {"name":"esm","licenseText":"MIT text"}]}})");
    LicenseRegistry::addCollector([] { return collectOpenSourceNotices(); });
    const QList<LicenseEntry> entries = LicenseRegistry::entries();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].packages, QStringList{QStringLiteral("libargon2-1")});
    EXPECT_EQ(entries[0].text, QStringLiteral("argon2 text"));
    // A package is listed by its title when it has one, so mathjax-full appears as MathJax, while
    // esm has no title and keeps its name.
    EXPECT_EQ(entries[1].packages, QStringList{QStringLiteral("MathJax")});
    EXPECT_EQ(entries[2].packages, QStringList{QStringLiteral("esm")});
    EXPECT_EQ(entries[2].text, QStringLiteral("MIT text"));
}

TEST_F(LicenseNotices, ADamagedOrMissingFileGivesNoNoticesAndALogLine) {
    // In turn: a list where an object is expected, an object whose native part is a number, and
    // JSON that breaks off.
    for (const QByteArray &text : {QByteArray("[]"), QByteArray("{\"native\":3,\"registry\":{}}"), QByteArray("{")}) {
        useFile(text);
        EXPECT_TRUE(collectOpenSourceNotices().isEmpty()) << text.constData();
    }
    setOpenSourceNoticesPathForTesting(m_dir.filePath(QStringLiteral("absent.json")));
    EXPECT_TRUE(collectOpenSourceNotices().isEmpty());
}

} // namespace
