/*
 * Runs writeMarkdownFolder on small hand-built results inside temporary directories, then compares
 * its report with what is really on disk. Each result pairs note texts, which go to the folder
 * itself, with resources kept per note, which go below assets. The cases cover a complete export,
 * names that point outside their place, and a write that the file system refuses. In the last two
 * the remaining note must still be written.
 */
#include "export/markdown_folder_writer.h"

#include "text_print.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDevice>
#include <QTemporaryDir>

using namespace zd;

namespace {

ExportArtifact artifact(const QString &name, const QString &text) {
    ExportArtifact a;
    a.title = name;
    a.fileName = name;
    a.text = text;
    return a;
}

// The file name serves as the map key as well, and a slash in it becomes a subfolder below assets.
void addResource(ExportResult &result, const QString &noteId, const QString &fileName, const QByteArray &bytes) {
    ResolvedResource r(bytes, std::nullopt, fileName, QStringLiteral("image/png"), std::nullopt, fileName);
    result.resources[noteId].insert(fileName, r);
}

QStringList filesUnder(const QString &dir) {
    QStringList out;
    // Hidden and system entries are included so that stray files show up too. Linked directories
    // are not entered, as FollowSymlinks is not set. The sort below is needed because the iterator
    // promises no order.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

} // namespace

TEST(MarkdownFolderWriter, WritesNotesAndCopiedAssets) {
    QTemporaryDir tmp;
    ExportResult result;
    result.artifacts << artifact("A.md", "![](assets/x.png)\n") << artifact("东京.md", "body\n");
    addResource(result, "a", "x.png", "PNGBYTES");
    addResource(result, "b", "__ink__/k/1.png", "INK");
    const QString folder = tmp.filePath("out");
    const ExportWriteReport report = writeMarkdownFolder(result, folder, true);
    EXPECT_TRUE(report.isComplete());
    EXPECT_EQ(filesUnder(folder), (QStringList{"A.md", "assets/__ink__/k/1.png", "assets/x.png", "东京.md"}));
    EXPECT_EQ(readAll(folder + "/assets/x.png"), "PNGBYTES");
    EXPECT_EQ(readAll(folder + "/东京.md"), "body\n");
}

TEST(MarkdownFolderWriter, NamesThatWouldLeaveTheFolderAreRefusedAndReported) {
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("out/inner");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("elsewhere")));
    // Gives "linked/through.md" a harmless look: it has no dots and no root, yet it would land in
    // elsewhere.
    ASSERT_TRUE(QFile::link(tmp.filePath("elsewhere"), folder + "/linked"));
    ExportResult result;
    result.artifacts << artifact("../evil.md", "x") << artifact("/tmp/abs.md", "x") << artifact("C:evil.md", "x")
                     << artifact("linked/through.md", "x") << artifact("ok.md", "fine");
    addResource(result, "a", "../../x.png", "X");
    // Seen from assets this resolves to inner/b, which is inside the export folder but outside
    // assets, and it is refused as well.
    addResource(result, "a", "a/../../b", "B");
    const ExportWriteReport report = writeMarkdownFolder(result, folder, true);
    EXPECT_EQ(report.written, QStringList{"ok.md"});
    // Four notes and two resources are refused; only ok.md remains.
    EXPECT_EQ(report.failures.size(), 6);
    for (const ExportFailure &f : report.failures)
        EXPECT_TRUE(f.message.startsWith("Write failed: ")) << f.message.toStdString();
    // Lists from one level above the export folder, so a file that climbed out to out/x.png would
    // appear here.
    EXPECT_EQ(filesUnder(tmp.filePath("out")), (QStringList{"inner/ok.md"}));
    EXPECT_TRUE(filesUnder(tmp.filePath("elsewhere")).isEmpty());
    EXPECT_FALSE(QFile::exists(tmp.filePath("x.png")));
    EXPECT_FALSE(QFile::exists(tmp.filePath("b")));
}

TEST(MarkdownFolderWriter, FailingWriteIsReportedNotClaimedDone) {
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("out");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        // The scope closes the file before the export starts. With a plain file of that name, the
        // assets directory cannot be created.
        QFile blocker(folder + "/assets"); // a file where the assets folder must go
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    ExportResult result;
    result.artifacts << artifact("A.md", "text");
    addResource(result, "a", "x.png", "X");
    const ExportWriteReport report = writeMarkdownFolder(result, folder, true);
    EXPECT_FALSE(report.isComplete());
    EXPECT_EQ(report.written, QStringList{"A.md"});
    ASSERT_EQ(report.failures.size(), 1);
    // For a resource, noteTitle carries the path relative to the folder instead of a note's title.
    EXPECT_EQ(report.failures[0].noteTitle, "assets/x.png");
}
