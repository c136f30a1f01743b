/*
 * Saves prepared export results into temporary folders and compares the complete list of files on
 * disk, or of entries in the archive, with what is expected. The helpers build artifacts and
 * resources by hand, so no renderer is involved and file names reach the writer as the test chose
 * them. Format, options and number of artifacts decide whether a run writes one file, a folder or
 * a ZIP. The remaining tests cover names that would escape the target, name clashes, replaced
 * files and targets that cannot be written, mostly through the outcome object that
 * saveExportResult returns.
 */
#include "export/save/export_result_writer.h"

#include "text_print.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <quazip.h>
#include <quazipfile.h>

using namespace zd;

namespace {

// Sets text and leaves bytes unset. The title drops just the last extension, so "A.md" is titled
// "A".
ExportArtifact textArtifact(const QString &name, const QString &text) {
    ExportArtifact a;
    a.title = QFileInfo(name).completeBaseName();
    a.fileName = name;
    a.text = text;
    return a;
}

// The counterpart for binary content: bytes are set and text stays unset. Here the title keeps the
// extension.
ExportArtifact bytesArtifact(const QString &name, const QByteArray &bytes) {
    ExportArtifact a;
    a.title = name;
    a.fileName = name;
    a.bytes = bytes;
    return a;
}

// One string serves as lookup key, resource id and suggested file name, so a test controls the
// name the writer sees. The note's entry in the result is created on first use.
void addResource(ExportResult &result, const QString &noteId, const QString &fileName, const QByteArray &bytes,
                 const QString &mime = QStringLiteral("image/png")) {
    ResolvedResource r(bytes, std::nullopt, fileName, mime, std::nullopt, fileName);
    result.resources[noteId].insert(fileName, r);
}

QStringList filesUnder(const QString &dir) {
    QStringList out;
    // Hidden and system entries are listed too, so a leftover temporary or a broken link would
    // show up. Linked folders are not entered without a flag asking for it.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    // Directory iteration has no dependable order, so the list is sorted and the expected lists in
    // the tests must be written in sorted order.
    out.sort();
    return out;
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    // A failed open is recorded but does not stop the helper, because an ASSERT cannot be used in
    // a function that returns a value. The caller then gets empty data.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Entry name -> bytes, read back with the ZIP reader.
QMap<QString, QByteArray> readZip(const QString &path) {
    QMap<QString, QByteArray> out;
    QuaZip zip(path);
    EXPECT_TRUE(zip.open(QuaZip::mdUnzip)) << path.toStdString();
    // On an empty archive goToFirstFile returns false and the map stays empty. The map sorts its
    // keys, so expected entry lists need that order, and two entries of the same name would show
    // up as one.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        // The file object reads whichever entry the archive currently points at, so it is opened
        // after moving there and closed before moving on.
        QuaZipFile file(&zip);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        out.insert(zip.getCurrentFileName(), file.readAll());
        file.close();
    }
    return out;
}

// Both note ids are set for each request. Resources are filed under "a" or "b" to match them,
// independent of how many artifacts a test adds.
ExportSaveRequest request(ExportFormat format, const QString &outputPath) {
    ExportSaveRequest r;
    r.format = format;
    r.outputPath = outputPath;
    r.noteIds = {"a", "b"};
    return r;
}

} // namespace

// Which writer a run takes, and what lands on disk (relative to the temporary folder).
TEST(ExportResultWriter, ChoosesTheWriterByFormatAndOptions) {
    struct Case {
        const char *name;
        ExportFormat format;
        // False in each row here, so the table is about single files and folders. Archives have
        // their own test.
        bool zip;
        ImageStrategy images;
        HtmlOutputMode html;
        int artifacts;
        const char *output;
        QStringList files;
        const char *shownPath; // "" when the chosen path itself is shown
    };
    // The number of artifacts matters as much as the format. One PDF is written to the chosen path
    // itself, while two documents turn "out/both.docx" into a folder of that name holding N0.bin
    // and N1.bin. For a Markdown folder with one artifact the reported path is the file, with two
    // it is the folder.
    const QList<Case> cases = {
        {"one pdf at the chosen path", ExportFormat::pdf, false, ImageStrategy::link, HtmlOutputMode::singleFile, 1,
         "out/chosen.pdf", {"out/chosen.pdf"}, ""},
        {"two docs become a folder", ExportFormat::doc, false, ImageStrategy::link, HtmlOutputMode::singleFile, 2,
         "out/both.docx", {"out/both.docx/N0.bin", "out/both.docx/N1.bin"}, "out/both.docx"},
        {"markdown folder, images linked", ExportFormat::markdownFolder, false, ImageStrategy::link,
         HtmlOutputMode::singleFile, 2, "md", {"md/N0.bin", "md/N1.bin"}, "md"},
        {"markdown folder, files copied", ExportFormat::markdownFolder, false, ImageStrategy::copy,
         HtmlOutputMode::singleFile, 1, "md", {"md/N0.bin", "md/assets/doc.pdf", "md/assets/x.png"}, "md/N0.bin"},
        {"latex keeps its images beside the file", ExportFormat::latex, false, ImageStrategy::link,
         HtmlOutputMode::singleFile, 1, "tex/n.tex", {"tex/assets/x.png", "tex/n.tex"}, "tex/n.tex"},
        {"html folder mode", ExportFormat::html, false, ImageStrategy::link, HtmlOutputMode::folder, 2, "h",
         {"h/N0.bin", "h/N1.bin", "h/assets/x.png"}, "h"},
        {"html single file has no assets", ExportFormat::html, false, ImageStrategy::link, HtmlOutputMode::singleFile, 1,
         "h.html", {"h.html"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        ExportResult result;
        // The names N0.bin and N1.bin differ from the chosen paths on purpose: a single-file save
        // uses the requested name, a folder save uses the artifact's own.
        for (int i = 0; i < c.artifacts; ++i)
            result.artifacts << bytesArtifact(QStringLiteral("N%1.bin").arg(i), QByteArray("bytes") + QByteArray::number(i));
        // Both resources are present in each case, even where no assets are expected, so the file
        // list also proves what was left out.
        addResource(result, "a", "x.png", "PNG");
        addResource(result, "a", "doc.pdf", "PDF", "application/pdf"); // copied only by Markdown that copies its files
        ExportSaveRequest r = request(c.format, tmp.filePath(c.output));
        r.options.compressAsZip = c.zip;
        r.options.markdown.imageStrategy = c.images;
        r.options.html.mode = c.html;
        const ExportSaveOutcome outcome = saveExportResult(r, result);
        EXPECT_TRUE(outcome.complete());
        EXPECT_EQ(filesUnder(tmp.path()), c.files);
        // An unset saved path means that the requested path was used unchanged. It must be absent
        // then, not merely equal to that path.
        if (QString(c.shownPath).isEmpty())
            EXPECT_FALSE(outcome.actualSavedPath.has_value());
        else
            EXPECT_EQ(outcome.actualSavedPath.value_or(QString()), tmp.filePath(c.shownPath));
    }
}

TEST(ExportResultWriter, ArchiveHoldsArtifactsAndOnlyTheImagesAskedFor) {
    struct Case {
        ExportFormat format;
        ImageStrategy images;
        QStringList entries;
    };
    // The same result is packed with different settings. Copying Markdown takes both resources,
    // linking takes neither, LaTeX takes the image but not the PDF, and a PDF export needs no
    // assets. Upper case sorts first, hence "A.md" at the front.
    const QList<Case> cases = {
        {ExportFormat::markdownFolder, ImageStrategy::copy, {"A.md", "assets/f.pdf", "assets/sub/x.png"}},
        {ExportFormat::markdownFolder, ImageStrategy::link, {"A.md"}},
        {ExportFormat::latex, ImageStrategy::link, {"A.md", "assets/sub/x.png"}},
        {ExportFormat::pdf, ImageStrategy::link, {"A.md"}},
    };
    for (const Case &c : cases) {
        QTemporaryDir tmp;
        ExportResult result;
        result.artifacts << textArtifact("A.md", "東京 ![](assets/sub/x.png)");
        addResource(result, "a", "sub/x.png", "PNGDATA");
        addResource(result, "a", "f.pdf", "PDF", "application/pdf");
        // The folder "deep" does not exist yet, so the writer has to create the parents of the
        // archive.
        ExportSaveRequest r = request(c.format, tmp.filePath("deep/out.zip"));
        r.options.compressAsZip = true;
        r.options.markdown.imageStrategy = c.images;
        saveExportResult(r, result);
        const QMap<QString, QByteArray> zip = readZip(tmp.filePath("deep/out.zip"));
        EXPECT_EQ(zip.keys(), c.entries);
        // Comparing raw bytes checks that the text was stored as UTF-8.
        EXPECT_EQ(zip.value("A.md"), QString("東京 ![](assets/sub/x.png)").toUtf8());
        // Which entries exist was settled by the key comparison above. These checks add the
        // content for the cases that have them.
        if (zip.contains("assets/sub/x.png"))
            EXPECT_EQ(zip.value("assets/sub/x.png"), "PNGDATA");
        if (zip.contains("assets/f.pdf"))
            EXPECT_EQ(zip.value("assets/f.pdf"), "PDF");
        EXPECT_EQ(filesUnder(tmp.path()), QStringList{"deep/out.zip"}); // no temporary left beside it
    }
}

// Names from stored ids that would leave the target are refused, in a folder and in a ZIP;
// the parent of the target stays as it was and the run reports what it left out.
TEST(ExportResultWriter, HostileNamesWriteNothingOutsideTheTarget) {
    // Covers climbing with "..", climbing after a harmless first folder, an absolute path, a drive
    // prefix, backslashes as separators, and climbing behind the "__ink__" prefix, which must not
    // exempt a name from the check.
    const QStringList hostile = {"../../x.png", "a/../../b.png", "/tmp/abs.png", "C:evil.png", "dir\\..\\y.png",
                                 "__ink__/../../z.png"};
    for (const bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "folder");
        QTemporaryDir tmp;
        ExportResult result;
        result.artifacts << textArtifact("ok.md", "x") << textArtifact("../escape.md", "y");
        for (const QString &name : hostile)
            addResource(result, "a", name, "EVIL");
        // The control case: a nested name with the same prefix and no climbing must still be
        // written.
        addResource(result, "b", "__ink__/blk/1.png", "INK");
        // The target sits one level down in "t" so that escapes stay observable. From
        // t/out/assets, "../../x.png" would land at t/x.png, which is still inside the temporary
        // folder and would appear in the file list.
        ExportSaveRequest r = request(ExportFormat::markdownFolder, tmp.filePath(zip ? "t/out.zip" : "t/out"));
        r.options.compressAsZip = zip;
        r.options.markdown.imageStrategy = ImageStrategy::copy;
        const ExportSaveOutcome outcome = saveExportResult(r, result);
        EXPECT_FALSE(outcome.complete());
        EXPECT_EQ(outcome.refusedArtifacts.size(), 1);
        // All six names are refused individually and the good files are still saved, so one bad
        // name does not abort the run. It does make the outcome incomplete.
        EXPECT_EQ(outcome.skippedResources.size(), hostile.size());
        if (zip) {
            EXPECT_EQ(filesUnder(tmp.path()), QStringList{"t/out.zip"});
            EXPECT_EQ(readZip(tmp.filePath("t/out.zip")).keys(), (QStringList{"assets/__ink__/blk/1.png", "ok.md"}));
        } else {
            EXPECT_EQ(filesUnder(tmp.path()), (QStringList{"t/out/assets/__ink__/blk/1.png", "t/out/ok.md"}));
        }
        // An absolute path would land outside the temporary folder, where the file listing cannot
        // see it.
        EXPECT_FALSE(QFileInfo::exists("/tmp/abs.png"));
    }
}

// Same-named artifacts keep a file each, in a folder and in a ZIP.
TEST(ExportResultWriter, SameNamedArtifactsAreNumbered) {
    for (const bool zip : {false, true}) {
        QTemporaryDir tmp;
        ExportResult result;
        // Names are compared without regard to case, because some file systems would let "plan.md"
        // overwrite "Plan.md". The second becomes "plan (2).md" with its own spelling and the
        // third "Plan (3).md".
        result.artifacts << textArtifact("Plan.md", "one") << textArtifact("plan.md", "two") << textArtifact("Plan.md", "three");
        ExportSaveRequest r = request(ExportFormat::markdownFolder, tmp.filePath(zip ? "o.zip" : "o"));
        r.options.compressAsZip = zip;
        const ExportSaveOutcome outcome = saveExportResult(r, result);
        EXPECT_TRUE(outcome.complete());
        // In sorted order: a space sorts before a dot, and upper case before lower case.
        const QStringList expected{"Plan (3).md", "Plan.md", "plan (2).md"};
        if (zip) {
            const QMap<QString, QByteArray> entries = readZip(tmp.filePath("o.zip"));
            EXPECT_EQ(entries.keys(), expected);
            EXPECT_EQ(entries.value("Plan (3).md"), "three");
        } else {
            EXPECT_EQ(filesUnder(tmp.filePath("o")), expected);
            EXPECT_EQ(readAll(tmp.filePath("o/plan (2).md")), "two");
        }
    }
}

TEST(ExportResultWriter, FolderLinkLeadingOutsideIsRefused) {
    QTemporaryDir tmp;
    // The resource name "sub/x.png" looks harmless as text. The way out is the link already on
    // disk, so it can be noticed only by resolving the folder the file would go to.
    QDir().mkpath(tmp.filePath("out/assets"));
    QDir().mkpath(tmp.filePath("elsewhere"));
    // The parent folders must exist before the link is made. Without the link the case would prove
    // nothing, so the test stops here if linking fails.
    ASSERT_TRUE(QFile::link(tmp.filePath("elsewhere"), tmp.filePath("out/assets/sub")));
    ExportResult result;
    result.artifacts << textArtifact("n.md", "x");
    addResource(result, "a", "sub/x.png", "PNG");
    ExportSaveRequest r = request(ExportFormat::markdownFolder, tmp.filePath("out"));
    r.options.markdown.imageStrategy = ImageStrategy::copy;
    const ExportSaveOutcome outcome = saveExportResult(r, result);
    EXPECT_EQ(outcome.skippedResources.size(), 1);
    EXPECT_TRUE(filesUnder(tmp.filePath("elsewhere")).isEmpty());
}

TEST(ExportResultWriter, ReplacesExistingFilesAndWritesNothingWithoutArtifacts) {
    QTemporaryDir tmp;
    const QString target = tmp.filePath("n.pdf");
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Longer than the new content, so that a leftover tail would be noticed.
    f.write("OLD CONTENT THAT IS LONGER");
    f.close();
    ExportResult result;
    result.artifacts << bytesArtifact("ignored-name.pdf", "NEW");
    saveExportResult(request(ExportFormat::pdf, target), result);
    EXPECT_EQ(readAll(target), "NEW");
    // Shows two things at once: the artifact's own name was not used, and no temporary file stayed
    // beside the target.
    EXPECT_EQ(filesUnder(tmp.path()), QStringList{"n.pdf"});

    // With no artifacts the run succeeds quietly and does not even create the target folder.
    const ExportSaveOutcome none = saveExportResult(request(ExportFormat::markdownFolder, tmp.filePath("empty")), ExportResult{});
    EXPECT_TRUE(none.written.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("empty")));
}

TEST(ExportResultWriter, UnwritableTargetThrows) {
    QTemporaryDir tmp;
    QFile f(tmp.filePath("file"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ExportResult result;
    result.artifacts << textArtifact("n.md", "x");
    // The parent of the target is a regular file, so the folder cannot be created whatever rights
    // the test runs with.
    EXPECT_THROW(saveExportResult(request(ExportFormat::markdownFolder, tmp.filePath("file/sub")), result), ZdError);
}
