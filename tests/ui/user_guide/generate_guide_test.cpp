// The build's check of the guide's content files: every invalid file stops it with a message
// naming the file and the place; valid files become one document the page reads.
#include "ui/user_guide/guide_content.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;

namespace {

// The outcome of one run, copied out of the temporary folder so that it outlives it. An exitCode
// of -1 is neither the 0 nor the 1 the tests look for, and json stays empty when no output could
// be opened.
struct Generated {
    int exitCode = -1;
    QString errors;
    QByteArray json;
};

// Runs the generator over a copy of the real content in which `replace` (a file name) holds
// `text`; an empty text removes the file.
Generated generate(const QString &replace, const QByteArray &text) {
    // Declared first so that it goes last: the folder and everything under it are deleted on
    // return, after the output below has been read and closed.
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    const QString content = dir.filePath(QStringLiteral("content"));
    QDir().mkpath(content);
    const QDir source(QStringLiteral(ZD_GUIDE_CONTENT_DIR));
    for (const QString &name : source.entryList({QStringLiteral("*.yaml")}, QDir::Files))
        EXPECT_TRUE(QFile::copy(source.filePath(name), content + QLatin1Char('/') + name));
    // QFile::copy does not overwrite, so the real files go in first and the target is then removed
    // and written anew. For a name the real content lacks, the remove does nothing and the text
    // becomes an extra file.
    const QString target = content + QLatin1Char('/') + replace;
    QFile::remove(target);
    if (!text.isEmpty()) {
        QFile f(target);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // The out folder is not created here; the script has to make it before it can write
    // guide.json.
    const QString out = dir.filePath(QStringLiteral("out/guide.json"));
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral(ZD_GUIDE_SCRIPT), QStringLiteral(ZD_GUIDE_CATALOGUE), content, out});
    // The exit code and the error text are complete only once the process has ended, so the wait
    // comes before both are read.
    EXPECT_TRUE(python.waitForFinished(60'000));
    Generated g;
    g.exitCode = python.exitCode();
    g.errors = QString::fromUtf8(python.readAllStandardError());
    QFile result(out);
    if (result.open(QIODevice::ReadOnly))
        g.json = result.readAll();
    return g;
}

} // namespace

TEST(GenerateGuide, InvalidContentStopsTheBuildNamingThePlace) {
    // Each row changes a single file while the rest stays real, so the message can be traced to
    // that one change. The row with empty text takes tags.yaml away.
    const struct {
        const char *file;
        const char *text;
        const char *message;
    } cases[] = {
        {"tags.yaml", "id: tags\nen:\n  - poem: \"x\"\nzh:\n  - paragraph: \"y\"\n", "unknown block kind poem"},
        {"tags.yaml", "id: tags\nen:\n  - info: {icon: e88e, title: \"T\", text: \"x\"}\nzh:\n  - paragraph: \"y\"\n", "icon must be hex"},
        {"tags.yaml", "id: tags\nen:\n  - paragraph: \"{vault_password}\"\nzh:\n  - paragraph: \"y\"\n", "unknown placeholder"},
        {"tags.yaml", "id: tags\nen:\n  - panel: [{paragraph: \"x\"}]\nzh:\n  - paragraph: \"y\"\n", "a panel holds bullets"},
        {"tags.yaml", "id: tags\nen:\n  - paragraph: \"x\"\n    when: monday\nzh:\n  - paragraph: \"y\"\n", "bad when"},
        {"tags.yaml", "id: tags\nen:\n  - paragraph: \"x\"\n", "needs id, en, zh"},
        {"tags.yaml", "id: reminders\nen:\n  - paragraph: \"x\"\nzh:\n  - paragraph: \"y\"\n", "must be tags"},
        {"tags.yaml", "id: tags\nen: [\n", "cannot be read"},
        {"tags.yaml", "", "missing"},
        {"poems.yaml", "id: poems\nen:\n  - paragraph: \"x\"\nzh:\n  - paragraph: \"y\"\n", "no section has this id"},
    };
    for (const auto &c : cases) {
        const Generated g = generate(QString::fromLatin1(c.file), QByteArray(c.text));
        EXPECT_EQ(g.exitCode, 1) << c.message;
        EXPECT_TRUE(g.errors.contains(QString::fromLatin1(c.message))) << c.message << ": " << g.errors.toStdString();
        EXPECT_TRUE(g.errors.contains(QString::fromLatin1(c.file))) << g.errors.toStdString();
        // A stopped run must leave no document behind, not even a partial one.
        EXPECT_TRUE(g.json.isEmpty()) << c.message;
    }
}

TEST(GenerateGuide, ValidContentBecomesTheDocumentThePageReads) {
    const Generated g = generate(QStringLiteral("tags.yaml"),
                                 "id: tags\nen:\n  - paragraph: \"Tags **group** notes.\"\n  - gap: 24\n"
                                 "  - tip: \"{app_name}\"\n    when: not_language_locked\nzh:\n  - paragraph: \"标签\"\n");
    ASSERT_EQ(g.exitCode, 0) << g.errors.toStdString();
    const GuideContent content = GuideContent::fromJson(g.json);
    const QList<GuideSectionInfo> en = content.sectionInfos(false);
    // Just tags.yaml is replaced, so the other sections come from the real content. The size is
    // asserted first because the loop and the fixed indexes 4 and 20 below would otherwise read
    // past the end.
    ASSERT_EQ(en.size(), 21);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(en[i].id, QLatin1String(kGuideSectionOrder[i]));
    EXPECT_EQ(en[4].icon, char32_t(0xE65F));
    EXPECT_EQ(content.sectionInfos(true)[20].keywords.last(), QStringLiteral("hotkey"));
    const nlohmann::json &blocks = content.blocks(QStringLiteral("tags"), false);
    // The condition belongs to the tip and is no block of its own: paragraph, gap and tip make
    // three, with `when` stored inside the third.
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1]["gap"], 24);
    EXPECT_EQ(blocks[2]["when"], "not_language_locked");
    EXPECT_EQ(content.blocks(QStringLiteral("tags"), true)[0]["paragraph"], "标签");
    EXPECT_EQ(content.pageText(true, "no_match"), QStringLiteral("无匹配章节"));
}
