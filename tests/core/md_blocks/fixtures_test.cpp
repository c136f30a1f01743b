// Each Markdown file under tests/fixtures/md_blocks/cases against the block JSON written
// beside it (the blocks in root order, without ids).
#include "md_test_support.h"

#include <QDir>
#include <QFile>

namespace zd::mdblocks {
namespace {

// Uses EXPECT because ASSERT cannot return from a function with a result. A file that cannot be
// opened gives empty bytes, and for the expected JSON the parse then throws, so the test fails
// either way.
QByteArray readFile(const QString &path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

TEST(Fixtures, EveryCaseGivesItsBlocks) {
    const QDir dir(QStringLiteral(ZD_FIXTURES_DIR "/md_blocks/cases"));
    const QStringList mds = dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
    // Guards against a wrong or empty directory, where the loop would run zero times and pass.
    ASSERT_GE(mds.size(), 6);
    for (const QString &name : mds) {
        const QString base = name.chopped(3);
        const Json expected = Json::parse(readFile(dir.filePath(base + QStringLiteral(".json"))).toStdString());
        MarkdownToBlocks::Options o;
        o.applyInputLimits = false;
        // The fixtures' JSON relies on this one known title and its id.
        o.resolveWikiLink = [](const QString &t) -> std::optional<QString> {
            if (t == QStringLiteral("Known note"))
                return QStringLiteral("note-42");
            return std::nullopt;
        };
        const Json got = test::blocksOf(MarkdownToBlocks::convert(QString::fromUtf8(readFile(dir.filePath(name))), o));
        // Indented output makes a mismatch show up as a line-by-line difference.
        EXPECT_EQ(got.dump(1), expected.dump(1)) << name.toStdString();
    }
}

} // namespace
} // namespace zd::mdblocks
