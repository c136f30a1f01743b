/*
 * Checks how a folder or archive of Markdown notes is recognised and read. The first half calls
 * the static steps of MarkdownFolderSource on trees held in memory: the flavor is judged from
 * paths, note files are chosen as candidates, and folder, title and import key follow from both.
 * The second half writes real exports through FolderExport, runs detect, reads the stream to its
 * end and compares whole notes. Candidates and notes come in path order, and many checks index
 * into them by position, so adding a file to a case can shift the indexes.
 */
#include "import/other_apps/notes/sources/markdown_folder_source.h"

#include "memory_tree.h"
#include "qstring_print.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace zd;
using Kind = MarkdownFolderSource::Candidate::Kind;

namespace {

// 32 lowercase hex digits, the form of the id that the Notion rules look for at the end of a name.
const QString kId1 = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kId2 = QStringLiteral("fedcba9876543210fedcba9876543210");

ExportTreePtr pathsTree(const QStringList &paths)
{
    // For rules that look at names alone, the content does not matter. The map sorts by path, so
    // the order in the list given has no effect.
    QMap<QString, QByteArray> files;
    for (const QString &p : paths)
        files.insert(p, QByteArray("x"));
    return test::memoryTree(files);
}

QStringList describe(const MarkdownFolderSource::Candidates &candidates)
{
    QStringList out;
    // Gives kind and path as one string, such as "0:p.md". The number is the enum value: in the
    // tables below 0 is a loose note, 1 a bundle and 3 a Notion table, so reordering Kind breaks
    // the expectations.
    for (const auto &c : candidates)
        out << QString::number(int(c.kind)) + u':' + c.entry->relPath();
    return out;
}

QStringList tenPages(int notionNamed)
{
    QStringList out;
    // The first notionNamed pages carry an id and the rest do not. With 5, pages 0 to 4 have one,
    // which is half of the ten.
    for (int i = 0; i < 10; ++i)
        out << (i < notionNamed ? QStringLiteral("Page %1 %2.md").arg(i).arg(kId1) : QStringLiteral("Page %1.md").arg(i));
    return out;
}

struct FlavorCase {
    const char *name;
    QStringList paths;
    NotesExportFlavor flavor;
};

// Lets GoogleTest print the case name instead of the raw bytes of the struct.
std::ostream &operator<<(std::ostream &os, const FlavorCase &c) { return os << c.name; }

class DetectFlavorTest : public ::testing::TestWithParam<FlavorCase> {};

TEST_P(DetectFlavorTest, JudgesFromNames)
{
    EXPECT_EQ(int(MarkdownFolderSource::detectFlavor(*pathsTree(GetParam().paths))), int(GetParam().flavor));
}

// The cases fix the order of the rules. An .obsidian folder wins even when half of the names look
// like Notion; five of ten names with an id are enough for Notion and four are not. Attachments
// counts for Apple Notes at the top level only, and a single loose note beside a bundle rules out
// Bear. Notes in skipped folders do not count: with those alone, Attachments leaves the flavor
// plain. The item marker works in a subfolder, while the export marker must be at the top.
INSTANTIATE_TEST_SUITE_P(
    Trees, DetectFlavorTest,
    ::testing::Values(
        FlavorCase{"obsidian_before_notion", QStringList{".obsidian/app.json"} + tenPages(5), NotesExportFlavor::obsidian},
        FlavorCase{"nested_obsidian_folder", {"vault/.obsidian/app.json", "vault/a.md"}, NotesExportFlavor::obsidian},
        FlavorCase{"notion_half", tenPages(5), NotesExportFlavor::notion},
        FlavorCase{"notion_too_few", tenPages(4), NotesExportFlavor::markdown},
        FlavorCase{"apple_notes", QStringList{"Attachments/p.png"} + tenPages(4), NotesExportFlavor::appleNotes},
        FlavorCase{"nested_attachments_is_plain", {"x/Attachments/p.png", "a.md"}, NotesExportFlavor::markdown},
        FlavorCase{"bear_bundles", {"A.textbundle/text.md", "A.textbundle/assets/p.png", "B.textpack/text.txt"},
                   NotesExportFlavor::bear},
        FlavorCase{"bundle_and_loose_file", {"A.textbundle/text.md", "loose.md"}, NotesExportFlavor::markdown},
        FlavorCase{"hidden_notes_do_not_count", {".trash/a.md", "node_modules/b.md", "Attachments/p.png"},
                   NotesExportFlavor::markdown},
        FlavorCase{"plugin_marker", {"_daveruz_export.json", "a.md"}, NotesExportFlavor::mybase},
        FlavorCase{"item_marker", {"x/_daveruz_item.json", "a.md"}, NotesExportFlavor::mybase},
        FlavorCase{"nested_export_marker", {"x/_daveruz_export.json", "a.md"}, NotesExportFlavor::markdown},
        FlavorCase{"mybase_note_files", {"A/__DefNote.md", "A/B/defnote.html", "A/img.png"}, NotesExportFlavor::mybase},
        FlavorCase{"mybase_with_stray_markdown", {"A/defnote.html", "B/readme.md"}, NotesExportFlavor::markdown},
        FlavorCase{"images_only", {"p.png", "q.jpg"}, NotesExportFlavor::markdown}));

struct CandidateCase {
    const char *name;
    QStringList paths;
    NotesExportFlavor flavor;
    // In the order in which collectCandidates must return them, since the lists are compared item
    // by item.
    QStringList expected;
};

std::ostream &operator<<(std::ostream &os, const CandidateCase &c) { return os << c.name; }

class CollectCandidatesTest : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(CollectCandidatesTest, ChoosesNoteFiles)
{
    const auto &c = GetParam();
    EXPECT_EQ(describe(MarkdownFolderSource::collectCandidates(*pathsTree(c.paths), c.flavor)), c.expected);
}

// Inside a bundle a single text file becomes the note, and Markdown in its assets is ignored. A
// Notion table exported twice gives one candidate, the file without _all; a table that exists only
// as _all is still taken. Other flavors ignore CSV files. Order is by path with upper case first,
// so "Tasks" comes before "p.md".
INSTANTIATE_TEST_SUITE_P(
    Trees, CollectCandidatesTest,
    ::testing::Values(
        CandidateCase{"bundles_and_loose_files",
                      {"A.textbundle/text.md", "A.textbundle/assets/x.md", "loose.md", "B.TextBundle/TEXT.markdown"},
                      NotesExportFlavor::markdown,
                      {"1:A.textbundle/text.md", "1:B.TextBundle/TEXT.markdown", "0:loose.md"}},
        CandidateCase{"first_text_file_of_a_bundle", {"A.textbundle/text.txt", "A.textbundle/text.markdown"},
                      NotesExportFlavor::bear, {"1:A.textbundle/text.markdown"}},
        CandidateCase{"notion_tables",
                      {"Tasks " + kId1 + ".csv", "Tasks " + kId1 + "_all.csv", "Only " + kId2 + "_all.csv", "p.md"},
                      NotesExportFlavor::notion,
                      {"3:Only " + kId2 + "_all.csv", "3:Tasks " + kId1 + ".csv", "0:p.md"}},
        CandidateCase{"tables_only_in_notion", {"Tasks " + kId1 + ".csv", "Tasks " + kId1 + "_all.csv", "p.md"},
                      NotesExportFlavor::markdown, {"0:p.md"}},
        CandidateCase{"skipped_folders", {".trash/a.md", "x/.hidden/b.md", "node_modules/c.md", "e.MD"},
                      NotesExportFlavor::obsidian, {"0:e.MD"}},
        CandidateCase{"images_only", {"p.png"}, NotesExportFlavor::markdown, {}}));

TEST(FolderPathTest, NotionIdsLeaveFolderNames)
{
    const auto tree = pathsTree({"Projects " + kId1 + "/Sub/page.md", "Top.textbundle/text.md",
                                 "Shelf/In.textbundle/text.md"});
    const auto notion = MarkdownFolderSource::collectCandidates(*tree, NotesExportFlavor::notion);
    // By path the candidates are Projects, Shelf and Top, which is what the indexes below refer
    // to.
    ASSERT_EQ(notion.size(), 3u);
    EXPECT_EQ(MarkdownFolderSource::folderPathFor(*tree, notion[0], NotesExportFlavor::notion),
              (QStringList{"Projects", "Sub"}));
    // The same candidate keeps the id in its folder name when the flavor is not Notion.
    EXPECT_EQ(MarkdownFolderSource::folderPathFor(*tree, notion[0], NotesExportFlavor::markdown),
              (QStringList{"Projects " + kId1, "Sub"}));
    // The bundle is itself a directory but not a folder of the note, so Shelf remains here and
    // nothing for the bundle at the top.
    EXPECT_EQ(MarkdownFolderSource::folderPathFor(*tree, notion[1], NotesExportFlavor::bear), (QStringList{"Shelf"}));
    EXPECT_EQ(MarkdownFolderSource::folderPathFor(*tree, notion[2], NotesExportFlavor::bear), QStringList());
}

TEST(FolderNamesTest, BundlesSkippedFoldersAndNotionIds)
{
    // The suffix matches in any case, and the result keeps the spelling of the path.
    EXPECT_EQ(MarkdownFolderSource::textbundleDirOf("a/B.TextPack/assets/x.png"), std::optional<QString>("a/B.TextPack"));
    // A path that ends at the bundle is not inside it.
    EXPECT_EQ(MarkdownFolderSource::textbundleDirOf("a/x.textbundle"), std::nullopt);
    EXPECT_TRUE(MarkdownFolderSource::inSkippedDir("a/.trash/x.md"));
    EXPECT_TRUE(MarkdownFolderSource::inSkippedDir("node_modules/x.md"));
    // Only directory names are tested, so a file whose own name starts with a dot is kept.
    EXPECT_FALSE(MarkdownFolderSource::inSkippedDir(".x.md"));
    // The folder name must match as a whole, not just by its beginning.
    EXPECT_FALSE(MarkdownFolderSource::inSkippedDir("a/node_modules2/x.md"));
    EXPECT_EQ(MarkdownFolderSource::notionStrip("Plan " + kId1), "Plan");
    EXPECT_EQ(MarkdownFolderSource::notionStrip("Plan_" + kId1), "Plan");
    // Ids are recognised in lower case only.
    EXPECT_EQ(MarkdownFolderSource::notionStrip("Plan " + kId1.toUpper()), "Plan " + kId1.toUpper());
}

TEST(LooksLikeObsidianTest, SamplesTheFirstFortyNotes)
{
    // The link is in the 40th note, the last one sampled, and then in the 41st, which is past the
    // sample.
    for (int linked : {40, 41}) {
        // The hidden note has a link in both runs, so counting it would make the second run
        // wrongly true. The Attachments folder makes the names alone say Apple Notes, which shows
        // that the link check looks at contents separately.
        QMap<QString, QByteArray> files{{"Attachments/p.png", "x"}, {".trash/t.md", "[[hidden]]"}};
        // Padding to two digits makes the path order equal to the number order; without it n10
        // would sort before n2.
        for (int i = 1; i <= 41; ++i)
            files.insert(QStringLiteral("n%1.md").arg(i, 2, 10, QChar(u'0')), i == linked ? "see [[Other]]" : "plain");
        const ExportTreePtr tree = test::memoryTree(files);
        EXPECT_EQ(int(MarkdownFolderSource::detectFlavor(*tree)), int(NotesExportFlavor::appleNotes));
        EXPECT_EQ(test::wait(MarkdownFolderSource::looksLikeObsidian(tree)), linked <= 40) << linked;
    }
}

TEST(ReadingRulesTest, TitlesAndImportKeys)
{
    const auto tree = pathsTree({"Plan " + kId1 + ".md", "Tasks " + kId2 + "_all.csv", "B.textbundle/text.md", " .md"});
    const auto cs = MarkdownFolderSource::collectCandidates(*tree, NotesExportFlavor::notion);
    ASSERT_EQ(cs.size(), 4u);
    // Path order: " .md", "B.textbundle/text.md", "Plan ….md", "Tasks …_all.csv".
    EXPECT_EQ(MarkdownFolderSource::titleForEntry(*cs[0].entry, NotesExportFlavor::notion), " .md");
    // A note in a bundle is named after the bundle, not after text.md.
    EXPECT_EQ(MarkdownFolderSource::titleForEntry(*cs[1].entry, NotesExportFlavor::notion), "B");
    EXPECT_EQ(MarkdownFolderSource::titleForEntry(*cs[2].entry, NotesExportFlavor::notion), "Plan");
    EXPECT_EQ(MarkdownFolderSource::titleForEntry(*cs[2].entry, NotesExportFlavor::markdown), "Plan " + kId1);
    EXPECT_EQ(MarkdownFolderSource::titleForEntry(*cs[3].entry, NotesExportFlavor::notion), "Tasks");
    // The key rests on the id, so it does not depend on the title or the folder.
    EXPECT_EQ(MarkdownFolderSource::importKeyFor(cs[2], NotesExportFlavor::notion), "notion:" + kId1);
    // For a table that exists only as _all the key is the path, although the name contains an id.
    EXPECT_EQ(MarkdownFolderSource::importKeyFor(cs[3], NotesExportFlavor::notion), "md:Tasks " + kId2 + "_all.csv");
    EXPECT_EQ(MarkdownFolderSource::importKeyFor(cs[2], NotesExportFlavor::markdown), "md:Plan " + kId1 + ".md");
    // The same page renamed in a later export keeps its key.
    const auto renamed = MarkdownFolderSource::collectCandidates(*pathsTree({"Sub/Renamed " + kId1 + ".md"}), NotesExportFlavor::notion);
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(MarkdownFolderSource::importKeyFor(renamed[0], NotesExportFlavor::notion), "notion:" + kId1);
    EXPECT_EQ(MarkdownFolderSource::importKeyFor(cs[1], NotesExportFlavor::bear, "ABC-1"), "bear:ABC-1");
    // An empty identifier counts as none, and the key falls back to the path of the bundle rather
    // than of the text file in it.
    EXPECT_EQ(MarkdownFolderSource::importKeyFor(cs[1], NotesExportFlavor::bear, ""), "md:B.textbundle");
}

TEST(ReadingRulesTest, BearFlagsAndFlattenedJson)
{
    // True, the number 1 and the texts "true" and "1" set the flag. Anything else checked here,
    // such as 2, "yes" or a missing value, leaves it off.
    EXPECT_TRUE(MarkdownFolderSource::bearFlag(true));
    EXPECT_TRUE(MarkdownFolderSource::bearFlag(qlonglong(1)));
    EXPECT_TRUE(MarkdownFolderSource::bearFlag(QString("true")));
    EXPECT_TRUE(MarkdownFolderSource::bearFlag(QString("1")));
    EXPECT_FALSE(MarkdownFolderSource::bearFlag(QVariant()));
    EXPECT_FALSE(MarkdownFolderSource::bearFlag(qlonglong(2)));
    EXPECT_FALSE(MarkdownFolderSource::bearFlag(QString("yes")));
    EXPECT_FALSE(MarkdownFolderSource::bearFlag(false));
}

// A folder export written by the test, with fixed file times.
class FolderExport {
public:
    // ASSERT macros cannot be used in a constructor, so a bad directory is noted with EXPECT.
    FolderExport() { EXPECT_TRUE(m_dir.isValid()); }
    // The export sits one level below the temporary directory, so an archive can be put beside it
    // without becoming part of it.
    QString root() const { return m_dir.path() + QStringLiteral("/export"); }
    // The ASSERT macros in here return from write alone; the calling test records the failure but
    // runs on.
    void write(const QString &rel, const QByteArray &bytes, const QDateTime &modified = fileTime())
    {
        const QString path = root() + u'/' + rel;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // An invalid time is the way to ask for the time that the file system set itself.
        if (modified.isValid()) {
            // The bytes are closed first, so that no late flush can change the time again. Setting
            // it needs an open file, and Append opens it without cutting the content.
            ASSERT_TRUE(f.open(QIODevice::Append));
            ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
        }
    }
    static QDateTime fileTime() { return QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9), Qt::UTC); }

    // The export packed as an archive with the given extension (Python's zipfile, members
    // under a shared top folder "export/"), or the folder itself for an empty extension.
    QString pathAs(const QString &extension) const
    {
        if (extension.isEmpty())
            return root();
        const QString archive = m_dir.path() + QStringLiteral("/export") + extension;
        QProcess python;
        // The archive is built from the relative name "export", so this directory decides which
        // folder gets packed.
        python.setWorkingDirectory(m_dir.path());
        python.start(QStringLiteral("/usr/bin/python3"), {"-m", "zipfile", "-c", archive, "export"});
        EXPECT_TRUE(python.waitForFinished(30000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return archive;
    }

private:
    QTemporaryDir m_dir;
};

// The body with attachment ids replaced by file names.
QString canonical(const ImportedNote &note)
{
    // Resource ids differ from run to run, so a body can be compared with fixed text only after
    // this replacement.
    QString body = note.markdown();
    for (const auto &a : note.attachments())
        body.replace(a.resourceId, a.fileName);
    return body;
}

QString warningsOf(const ImportedNote &note)
{
    // Writes key=count pairs in the order of the map, for example
    // "attachments_missing=1,links_unresolved=1". No warnings give an empty string.
    QStringList out;
    for (auto it = note.warnings().begin(); it != note.warnings().end(); ++it)
        out << it.key() + u'=' + QString::number(it.value());
    return out.join(u',');
}

std::vector<ImportedNote> readAll(const NoteImportDetectionPtr &detection)
{
    std::vector<ImportedNote> notes;
    auto stream = detection->read();
    // The bound keeps a stream that never ends from hanging the test.
    for (int guard = 0; guard < 1000; ++guard) {
        auto next = test::wait(stream->next());
        if (!next)
            break;
        notes.push_back(std::move(*next));
    }
    return notes;
}

// The pointer goes into the given vector, so it holds only as long as that vector is alive and
// unchanged.
const ImportedNote *noteTitled(const std::vector<ImportedNote> &notes, const QString &title)
{
    for (const auto &n : notes)
        if (n.title() == title)
            return &n;
    return nullptr;
}

// The same exports read as folders, as ZIP archives and as Bear backups.
class PackedExportTest : public ::testing::TestWithParam<QString> {};

TEST_P(PackedExportTest, ObsidianVault)
{
    // The exact file time is compared for plain folders only, because ZIP entries store times in
    // steps of two seconds and without a time zone.
    const bool packed = !GetParam().isEmpty();
    FolderExport ex;
    ex.write(".obsidian/app.json", "{}");
    ex.write(".trash/old.md", "# Old");
    ex.write("Attachments/pic.png", "PNGDATA");
    // One note with many rules at once: front matter, a heading equal to the title, tags in both
    // places, the same image twice, a callout, a block id and three links to files that do not
    // exist.
    ex.write("Notes/Plan.md", "---\ntitle: \"Weekly plan\"\ntags: [a]\ncreated: 1700000000\n---\n"
                              "# Weekly plan\n\nSee [[Other|the other]] and #b, also #a.\n"
                              "![[pic.png|300]] ![[pic.png]]\n> [!tip]\n> do it ^blk-1\n"
                              "[gone](missing.md) [x](nowhere.pdf) ![](lost.png)\n");
    ex.write("Other.md", "plain text");
    const MarkdownFolderSource source;
    const QString path = ex.pathAs(GetParam());
    ASSERT_TRUE(source.mightHandle(path));
    const NoteImportDetectionPtr detection = test::wait(source.detect(path));
    ASSERT_TRUE(detection);
    EXPECT_EQ(detection->sourceId, "obsidian");
    EXPECT_EQ(detection->label, "Obsidian");
    // The note in .trash is not counted.
    EXPECT_EQ(detection->noteCount, 2);
    // Notes at the top add no folder, and the shared top folder of an archive does not show up
    // either, so all three packings give the same list.
    EXPECT_EQ(detection->folderPaths, (QList<QStringList>{{"Notes"}}));
    const auto notes = readAll(detection);
    ASSERT_EQ(notes.size(), 2u);
    const ImportedNote *plan = noteTitled(notes, "Weekly plan");
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->importKey(), "md:Notes/Plan.md");
    // The front matter comes first and the body adds b; the a in the body is already there.
    EXPECT_EQ(plan->tags(), (QStringList{"a", "b"}));
    EXPECT_EQ(plan->folderPath(), QStringList{"Notes"});
    // A value of this size is read as seconds, so it is multiplied by 1000.
    EXPECT_EQ(plan->createdMs(), std::optional<qint64>(1700000000000LL));
    if (!packed)
        EXPECT_EQ(plan->updatedMs(), std::optional<qint64>(FolderExport::fileTime().toMSecsSinceEpoch()));
    EXPECT_TRUE(plan->updatedMs().has_value());
    // The front matter and the repeated heading are gone, the images stand on lines of their own,
    // the callout has become a quote with a bold label, and the block id is dropped. The link to a
    // missing page survives as a wiki link, while the missing PDF and image leave just their text
    // or file name.
    EXPECT_EQ(canonical(*plan), "See [[Other|the other]] and #b, also #a.\n\n![](att://pic.png)\n\n \n\n"
                                "![](att://pic.png)\n\n> **Tip**\n> do it\n[[missing|gone]] x lost.png\n");
    // Two embeds of the same file share one attachment, and the width of 300 from the first embed
    // is kept for it.
    ASSERT_EQ(plan->attachments().size(), 1u);
    EXPECT_EQ(test::wait(plan->attachments()[0].readBytes()), QByteArray("PNGDATA"));
    EXPECT_EQ(plan->imageWidths().value(plan->attachments()[0].resourceId), 300);
    EXPECT_EQ(warningsOf(*plan), "attachments_missing=1,links_unresolved=1");
    const ImportedNote *other = noteTitled(notes, "Other");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->markdown(), "plain text");
    EXPECT_TRUE(other->folderPath().isEmpty());
    test::wait(detection->dispose());
}

TEST_P(PackedExportTest, NotionExportWithDatabase)
{
    const bool packed = !GetParam().isEmpty();
    FolderExport ex;
    // Links in the page are percent-encoded. The second one points to a path that does not exist,
    // but its id belongs to the Tasks table, so it still resolves.
    ex.write("Space/Plan " + kId1.toUtf8() + ".md",
             "# Plan\n\n[Tasks](Plan%20" + kId1.toUtf8() + "/Tasks%20" + kId2.toUtf8() + ".csv) and "
             "[moved](Elsewhere%20" + kId2.toUtf8() + "_all.csv)\n<aside>\nNote this\n</aside>\n");
    ex.write("Space/Plan " + kId1.toUtf8() + "/Tasks " + kId2.toUtf8() + ".csv", "Name,Done\nWrite | test,yes\nShip\n");
    // The extra column shows which file was read: it must not appear in the table below.
    ex.write("Space/Plan " + kId1.toUtf8() + "/Tasks " + kId2.toUtf8() + "_all.csv", "Name,Done,Extra\n");
    const NoteImportDetectionPtr detection = test::wait(MarkdownFolderSource().detect(ex.pathAs(GetParam())));
    ASSERT_TRUE(detection);
    EXPECT_EQ(detection->sourceId, "notion");
    EXPECT_EQ(detection->noteCount, 2);
    EXPECT_EQ(detection->folderPaths, (QList<QStringList>{{"Space"}, {"Space", "Plan"}}));
    const auto notes = readAll(detection);
    ASSERT_EQ(notes.size(), 2u);
    const ImportedNote *plan = noteTitled(notes, "Plan");
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->importKey(), "notion:" + kId1);
    // The first link needs no alias because its text equals the title of its target; the second
    // keeps its own text. The aside becomes a quote.
    EXPECT_EQ(plan->markdown(), "[[Tasks]] and [[Tasks|moved]]\n\n\n> Note this\n\n\n");
    EXPECT_TRUE(plan->warnings().isEmpty());
    const ImportedNote *tasks = noteTitled(notes, "Tasks");
    ASSERT_TRUE(tasks);
    EXPECT_EQ(tasks->importKey(), "notion:" + kId2);
    // The pipe in a cell is escaped, since it would otherwise start a new column. The row with
    // just "Ship" is filled up to the two columns of the header.
    EXPECT_EQ(tasks->markdown(), "| Name | Done |\n| --- | --- |\n| Write \\| test | yes |\n| Ship |  |\n");
    EXPECT_EQ(tasks->folderPath(), (QStringList{"Space", "Plan"}));
    if (!packed)
        EXPECT_EQ(tasks->createdMs(), std::optional<qint64>(FolderExport::fileTime().toMSecsSinceEpoch()));
    EXPECT_TRUE(tasks->createdMs().has_value());
    test::wait(detection->dispose());
}

TEST_P(PackedExportTest, BearBundles)
{
    const bool packed = !GetParam().isEmpty();
    FolderExport ex;
    ex.write("Trip.textbundle/text.md", "# Trip to Rome\n\nSee [[Packing/Shoes]] and ~this~ #travel/italy #two words# "
                                        "![](assets/p.png)<!-- {\"width\":120} -->\n");
    ex.write("Trip.textbundle/assets/p.png", "IMG");
    ex.write("Trip.textbundle/info.json", R"({"net.shinyfrog.bear":{"uniqueIdentifier":"UID-1",
        "creationDate":"2024-03-05T14:30:00Z","modificationDate":"2024-03-06T00:00:00Z","trashed":0}, "version":2})");
    ex.write("Packing.textbundle/text.md", "no heading here");
    ex.write("Old.textbundle/text.md", "# Gone\nbody");
    ex.write("Old.textbundle/info.json", R"({"net.shinyfrog.bear":{"trashed":1}})");
    ex.write("Secret.textbundle/text.md", "  \n");
    ex.write("Secret.textbundle/info.json", R"({"net.shinyfrog.bear":{"encrypted":true,"uniqueIdentifier":""}})");
    ex.write("Locked.textbundle/text.md", "still readable");
    ex.write("Work/Projects/Plan.textbundle/text.md", "See [spec](missing.pdf) and ![](gone.png)");
    // The encrypted flag comes before the point where the JSON breaks. The file is rejected as a
    // whole, so the note must still be imported.
    ex.write("Locked.textbundle/info.json", R"({"meta":{"encrypted":"1"}, broken)");
    const NoteImportDetectionPtr detection = test::wait(MarkdownFolderSource().detect(ex.pathAs(GetParam())));
    ASSERT_TRUE(detection);
    EXPECT_EQ(detection->sourceId, "bear");
    EXPECT_EQ(detection->label, "Bear");
    // Detection counts all six bundles; that two of them are to be skipped shows only when they
    // are read.
    EXPECT_EQ(detection->noteCount, 6);
    EXPECT_EQ(detection->folderPaths, (QList<QStringList>{{"Work", "Projects"}}));
    EXPECT_FALSE(detection->offerMybasePlugin);
    const auto notes = readAll(detection);
    ASSERT_EQ(notes.size(), 6u);

    const ImportedNote *plan = noteTitled(notes, "Plan");
    ASSERT_TRUE(plan);
    // Without an identifier in the metadata the key is the path of the bundle.
    EXPECT_EQ(plan->importKey(), "md:Work/Projects/Plan.textbundle");
    EXPECT_EQ(plan->folderPath(), (QStringList{"Work", "Projects"}));
    EXPECT_EQ(plan->markdown(), "See spec and gone.png");
    EXPECT_EQ(warningsOf(*plan), "attachments_missing=1,links_unresolved=1");

    const ImportedNote *trip = noteTitled(notes, "Trip to Rome");
    ASSERT_TRUE(trip);
    EXPECT_EQ(trip->importKey(), "bear:UID-1");
    // The tag with a space comes first although it stands later in the text.
    EXPECT_EQ(trip->tags(), (QStringList{"two words", "travel/italy"}));
    // The heading has moved to the title, the link to a section points to its note, and tildes
    // become underlining. The comment after the image is removed from the text, and its width of
    // 120 is kept with the attachment.
    EXPECT_EQ(canonical(*trip), "See [[Packing]] and <u>this</u> #travel/italy #two words# \n\n![](att://p.png)\n\n");
    EXPECT_EQ(trip->createdMs(), std::optional<qint64>(QDateTime(QDate(2024, 3, 5), QTime(14, 30), Qt::UTC).toMSecsSinceEpoch()));
    EXPECT_EQ(trip->updatedMs(), std::optional<qint64>(QDateTime(QDate(2024, 3, 6), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()));
    ASSERT_EQ(trip->attachments().size(), 1u);
    EXPECT_EQ(trip->imageWidths().value(trip->attachments()[0].resourceId), 120);
    EXPECT_EQ(trip->attachments()[0].fileName, "p.png");
    EXPECT_EQ(test::wait(trip->attachments()[0].readBytes()), QByteArray("IMG"));

    const ImportedNote *packing = noteTitled(notes, "Packing");
    ASSERT_TRUE(packing);
    EXPECT_EQ(packing->importKey(), "md:Packing.textbundle");
    EXPECT_EQ(packing->markdown(), "no heading here");

    // A trashed note keeps the name of its bundle: the heading "Gone" in its text is not used, and
    // the body stays empty.
    const ImportedNote *old = noteTitled(notes, "Old");
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->skip());
    EXPECT_EQ(warningsOf(*old), "trashed_notes_skipped=1");
    EXPECT_TRUE(old->markdown().isEmpty());

    const ImportedNote *secret = noteTitled(notes, "Secret");
    ASSERT_TRUE(secret);
    EXPECT_TRUE(secret->skip());
    // The empty identifier in its metadata is not used as a key.
    EXPECT_EQ(secret->importKey(), "md:Secret.textbundle");
    EXPECT_EQ(warningsOf(*secret), "encrypted_notes_skipped=1");

    // Broken metadata costs only the metadata.
    const ImportedNote *locked = noteTitled(notes, "Locked");
    ASSERT_TRUE(locked);
    EXPECT_FALSE(locked->skip());
    EXPECT_EQ(locked->markdown(), "still readable");
    if (!packed)
        EXPECT_EQ(locked->createdMs(), std::optional<qint64>(FolderExport::fileTime().toMSecsSinceEpoch()));
    EXPECT_TRUE(locked->createdMs().has_value());
    test::wait(detection->dispose());
}

// The Bear backup is the same ZIP data under another extension, so the three runs must agree in
// all but exact file times.
INSTANTIATE_TEST_SUITE_P(Packings, PackedExportTest, ::testing::Values(QString(), QString(".zip"), QString(".bear2bk")),
                         [](const ::testing::TestParamInfo<QString> &info) {
                             // Test names allow no dots and must not be empty, so the dot is cut
                             // off and the folder run gets a name of its own.
                             return info.param.isEmpty() ? std::string("folder") : info.param.mid(1).toStdString();
                         });

TEST(MarkdownFolderReadTest, TimesFromFrontMatter)
{
    FolderExport ex;
    // The first time has no zone and is read as local time. The second is long enough to be taken
    // as milliseconds already and stays as it is.
    ex.write("a.md", "---\ncreated: 2024/03/05 14:30\nupdated: 1700000000123\n---\nx");
    // A date that cannot be parsed counts as missing, so both times come from the file.
    ex.write("b.md", "---\ndate: not a date\n---\ny");
    ex.write("c.md", "z", QDateTime());
    const NoteImportDetectionPtr detection = test::wait(MarkdownFolderSource().detect(ex.root()));
    ASSERT_TRUE(detection);
    const auto notes = readAll(detection);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].createdMs(), std::optional<qint64>(QDateTime(QDate(2024, 3, 5), QTime(14, 30)).toMSecsSinceEpoch()));
    EXPECT_EQ(notes[0].updatedMs(), std::optional<qint64>(1700000000123LL));
    EXPECT_EQ(notes[1].createdMs(), std::optional<qint64>(FolderExport::fileTime().toMSecsSinceEpoch()));
    EXPECT_EQ(notes[1].updatedMs(), notes[1].createdMs());
    EXPECT_TRUE(notes[2].createdMs().has_value());
    test::wait(detection->dispose());
}

TEST(MarkdownFolderReadTest, VanishedFileGivesPlaceholderAndStreamGoesOn)
{
    FolderExport ex;
    ex.write("a.md", "first");
    ex.write("b.md", "second");
    ex.write("c.md", "third");
    const NoteImportDetectionPtr detection = test::wait(MarkdownFolderSource().detect(ex.root()));
    ASSERT_TRUE(detection);
    // Removed between detection and reading, so the note is already listed when its file turns out
    // to be gone.
    ASSERT_TRUE(QFile::remove(ex.root() + "/b.md"));
    const auto notes = readAll(detection);
    ASSERT_EQ(notes.size(), 3u);
    // The key comes from the path alone, so the placeholder has the same one that the readable
    // note would have.
    EXPECT_EQ(notes[1].importKey(), "md:b.md");
    EXPECT_EQ(notes[1].title(), "b");
    EXPECT_TRUE(notes[1].isUnreadable());
    EXPECT_EQ(warningsOf(notes[1]), "unreadable=1");
    EXPECT_EQ(notes[2].markdown(), "third");
    test::wait(detection->dispose());
}

TEST(MarkdownFolderReadTest, CancelStopsTheStream)
{
    FolderExport ex;
    ex.write("a.md", "first");
    ex.write("b.md", "second");
    const NoteImportDetectionPtr detection = test::wait(MarkdownFolderSource().detect(ex.root()));
    ASSERT_TRUE(detection);
    auto stream = detection->read();
    ASSERT_TRUE(test::wait(stream->next()).has_value());
    stream->cancel();
    // The second note was still to come, so the end reported here is due to the cancel.
    EXPECT_FALSE(test::wait(stream->next()).has_value());
    test::wait(detection->dispose());
}

TEST(MarkdownFolderReadTest, NoDetectionWithoutNotes)
{
    FolderExport ex;
    ex.write("p.png", "x");
    ex.write(".trash/a.md", "x");
    // Neither an image nor a note in a skipped folder counts, so the result is null rather than a
    // detection with no notes.
    EXPECT_FALSE(test::wait(MarkdownFolderSource().detect(ex.root())));
    EXPECT_FALSE(test::wait(MarkdownFolderSource().detect(ex.root() + "/missing")));
    EXPECT_FALSE(MarkdownFolderSource().mightHandle(ex.root() + "/p.png"));
}

TEST(MarkdownFolderReadTest, LongBodyIsReadAsBoundedPrefix)
{
    // Ten bytes over the limit, all ASCII, so the length in characters can be compared with the
    // limit in bytes.
    const ExportTreePtr tree = test::memoryTree({{"big.md", QByteArray(kMaxImportTextBytes + 10, 'a')}});
    const auto candidates = MarkdownFolderSource::collectCandidates(*tree, NotesExportFlavor::markdown);
    ASSERT_EQ(candidates.size(), 1u);
    // Reads the candidate directly, without detect, so the tree in memory is enough.
    const ImportedNote note = test::wait(MarkdownFolderSource::readMarkdown(
        tree, NotesExportFlavor::markdown, candidates[0], MarkdownFolderSource::dialectFor(NotesExportFlavor::markdown, candidates)));
    EXPECT_EQ(note.markdown().size(), kMaxImportTextBytes);
    EXPECT_EQ(warningsOf(note), "truncated=1");
}

} // namespace
