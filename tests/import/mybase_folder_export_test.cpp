// myBase folder exports made by the plug-in: sidecars, item candidates (also items without
// files), folder paths, titles, and items read into notes with links, attachments and times.
#include "import/other_apps/notes/sources/mybase_folder_export.h"

#include "memory_tree.h"
#include "qstring_print.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>

namespace zd {
namespace {

using namespace std::chrono_literals;

// Builds an export with the marker file at its root, two items with sidecars, two notes without
// one and a folder that holds no file.
ExportTreePtr pluginExport() {
    const QDateTime fileTime(QDate(2023, 5, 6), QTime(7, 8, 9), Qt::UTC);
    // QMap iterates by sorted key, not in the order written here, and the order of the candidates
    // checked below depends on that.
    const QMap<QString, QByteArray> files{
        {"_daveruz_export.json", "{}"},
        {"Projects/_daveruz_item.json",
         R"({"title":" Projects ","labels":["work"," "],"note_file":"defnote.html","created":"2024-02-01T00:00:00Z","modified":"2024-01-01T00:00:00Z"})"},
        {"Projects/defnote.html", "<h1>Projects</h1><p>See <a href=\"nyf://entry?itemtext=Plan\">the plan</a>.</p>"},
        {"Projects/Plan/defnote.md", "# Plan\n\n[doc](nyf://entry?file=spec.pdf) and ![x](pic.png) and [gone](nyf://entry?itemtext=Nope)\n"},
        {"Projects/Plan/pic.png", "PNG"},
        {"Projects/Plan/spec.pdf", "PDF"},
        {"Projects/Plan/extra [1].txt", "x"},
        {"Notes_Box/defnote.txt", "plain words"},
        {"Sidecar only/_daveruz_item.json", R"({"title":"Only a sidecar","attachments":[{"name":"lost"},{"file":"kept"}]})"},
    };
    std::vector<ExportEntryPtr> entries;
    for (auto it = files.begin(); it != files.end(); ++it)
        entries.push_back(std::make_shared<test::MemoryEntry>(it.key(), it.value(), fileTime));
    // An item without files leaves no trace among the entries, so its folder and time are passed
    // separately.
    QMap<QString, QDateTime> dirs{{QStringLiteral("Empty_Item"), fileTime}};
    return std::make_shared<ExportTree>(QStringLiteral("export"), std::move(entries), ExportTree::CloseFn{}, dirs);
}

// Replaces resource ids by file names, so that the expected text can be written without knowing
// the ids.
QString withNames(const ImportedNote &note) {
    QString md = note.markdown();
    for (const ImportedAttachment &a : note.attachments())
        md.replace(QStringLiteral("att://") + a.resourceId, QStringLiteral("att:") + a.fileName);
    return md;
}

TEST(MybaseFolderExport, ReadsEveryItem) {
    ExportTreePtr tree = pluginExport();
    test::wait(loadMybaseInfo(tree), 10s);
    EXPECT_TRUE(isDaveruzPluginExport(*tree));
    const MarkdownFolderSource::Candidates candidates = mybaseCandidates(*tree);
    QStringList items;
    // The suffix shows which items have a note file; the sidecar alone does not count as one.
    for (const auto &c : candidates)
        items << c.itemPath.value_or(QStringLiteral("?")) + (c.hasNoteFile ? QStringLiteral(" +note") : QString());
    // Groups in the order of their first file: "Projects/Plan/..." sorts before "Projects/d...".
    EXPECT_EQ(items, (QStringList{QStringLiteral("Notes_Box +note"), QStringLiteral("Projects/Plan +note"),
                                  QStringLiteral("Projects +note"), QStringLiteral("Empty_Item"),
                                  QStringLiteral("Sidecar only")}));
    QStringList folders;
    for (const auto &c : candidates)
        folders << c.itemPath.value_or(QString());
    // The index is built from the folders of all the candidates, so a link can reach an item that
    // is read later.
    auto index = std::make_shared<const MybaseTitleIndex>(mybaseTitleIndex(*tree, folders));

    // Notes are stored in candidate order, so the indexes used below follow the list checked
    // above: 1 is Plan and 2 is its parent Projects.
    std::vector<ImportedNote> notes;
    for (const auto &c : candidates)
        notes.push_back(test::wait(readMybase(tree, NotesExportFlavor::mybase, c, index), 10s));

    // Without a sidecar the title comes from the folder name with underscores turned into spaces,
    // and the creation time from the file. The import key keeps the folder name as it is. A .txt
    // note fills the plain text and leaves the Markdown empty.
    EXPECT_EQ(notes[0].title(), QStringLiteral("Notes Box"));
    EXPECT_EQ(notes[0].plainText(), QStringLiteral("plain words"));
    EXPECT_TRUE(notes[0].markdown().isEmpty());
    EXPECT_TRUE(notes[0].folderPath().isEmpty());
    EXPECT_EQ(notes[0].createdMs(), QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_EQ(notes[0].importKey(), QStringLiteral("mybase:Notes_Box"));

    const ImportedNote &projects = notes[2];
    EXPECT_EQ(projects.title(), QStringLiteral("Projects"));
    // The heading that repeats the title is gone, and the resolved link shows the title of its
    // target instead of its own words.
    EXPECT_EQ(projects.markdown(), QStringLiteral("See [[Plan]]."));
    // The second label in the sidecar is a single space and is dropped.
    EXPECT_EQ(projects.tags(), QStringList{QStringLiteral("work")});
    EXPECT_EQ(projects.folderPath(), QStringList{QStringLiteral("Projects")}) << "an item with sub-items is filed in its own folder";
    // The sidecar has the item created in February 2024 but modified in January, and the earlier
    // time is used for both.
    EXPECT_EQ(projects.createdMs(), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_EQ(projects.updatedMs(), projects.createdMs());

    const ImportedNote &plan = notes[1];
    EXPECT_EQ(plan.title(), QStringLiteral("Plan"));
    EXPECT_EQ(plan.folderPath(), QStringList{QStringLiteral("Projects")});
    // The unresolved link shrinks to its words and is counted as a warning. The text file that the
    // note does not mention is appended as a link, with the brackets of its name escaped so they
    // do not end the link text. Together with the PDF and the picture that makes three
    // attachments.
    EXPECT_EQ(withNames(plan).simplified(),
              QStringLiteral("[doc](att:spec.pdf) and ![x](att:pic.png) and gone [extra \\[1\\].txt](att:extra [1].txt)"));
    EXPECT_EQ(plan.warnings().value(QStringLiteral("links_unresolved")), 1);
    EXPECT_EQ(plan.attachments().size(), 3u);

    EXPECT_EQ(notes[3].title(), QStringLiteral("Empty Item"));
    EXPECT_TRUE(notes[3].markdown().isEmpty());
    EXPECT_EQ(notes[4].title(), QStringLiteral("Only a sidecar"));
    // The count comes from the sidecar: the entry with just a name has no file and is counted, the
    // one with a file value is not.
    EXPECT_EQ(notes[4].warnings().value(QStringLiteral("attachments_missing")), 1);
    EXPECT_EQ(notes[4].importKey(), QStringLiteral("mybase:Sidecar only"));

    // The name the folder source gives a placeholder of an item is the item's own title.
    installMybaseFolderReader();
    const auto &hooks = MarkdownFolderSource::mybaseHooks();
    // Fatal, so that an unset hook is not called on the next line.
    ASSERT_TRUE(hooks.itemName);
    EXPECT_EQ(hooks.itemName(candidates[4]), QStringLiteral("Only a sidecar"));
    EXPECT_EQ(hooks.itemName(candidates[2]), QStringLiteral("Projects"));
}

// The tree has no marker file, so it does not pass for a plug-in export, but its note is still
// found.
TEST(MybaseFolderExport, WithoutThePluginNothingIsStored) {
    auto tree = test::memoryTree({{"A/defnote.html", "<p>a</p>"}});
    test::wait(loadMybaseInfo(tree), 10s);
    EXPECT_FALSE(isDaveruzPluginExport(*tree));
    const auto candidates = mybaseCandidates(*tree);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_TRUE(candidates[0].hasNoteFile);
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// The detection is taken by value, so the coroutine frame keeps its own handle across suspensions;
// a reference could outlive the caller's object. An empty optional from next() ends the loop, and
// dispose() runs after the stream is drained.
QCoro::Task<std::vector<ImportedNote>> readAllNotes(NoteImportDetectionPtr detection) {
    std::vector<ImportedNote> out;
    auto stream = detection->read();
    while (auto note = co_await stream->next())
        out.push_back(std::move(*note));
    co_await detection->dispose();
    co_return out;
}

TEST(MybaseFolderExport, FolderSourceDetectsAndReadsThroughTheReader) {
    // Has to come before detect, since the folder source reaches the reader through the installed
    // hooks.
    installMybaseFolderReader();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Creates the parent folders first, because QFile does not. The file is closed when the lambda
    // returns, so its bytes are on disk before the source looks. The fatal assertion inside
    // requires a lambda that returns void.
    const auto put = [&](const QString &rel, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(dir.filePath(rel)).absolutePath());
        QFile f(dir.filePath(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    put(QStringLiteral("Diary/defnote.html"), "<p>day <span style=\"color:red\">one</span></p>");
    put(QStringLiteral("Diary/Trip/defnote.html"), "<p>see <a href=\"nyf://entry?itemtext=Diary\">home</a></p>");
    MarkdownFolderSource source;
    NoteImportDetectionPtr detection = test::wait(source.detect(dir.path()), 10s);
    ASSERT_TRUE(detection);
    EXPECT_EQ(detection->sourceId, QStringLiteral("mybase"));
    EXPECT_EQ(detection->noteCount, 2);
    EXPECT_TRUE(detection->offerMybasePlugin) << "made without the plug-in";
    const std::vector<ImportedNote> notes = test::wait(readAllNotes(detection), 10s);
    ASSERT_EQ(notes.size(), 2u);
    QStringList got;
    for (const ImportedNote &n : notes)
        got << n.title() + QStringLiteral(": ") + n.markdown();
    // Sorted so that the check does not depend on the order in which the stream delivers notes.
    got.sort();
    // The named colour is normalised to hex, red becoming #FF0000, and the link in the sub-item
    // resolves to its parent.
    EXPECT_EQ(got, (QStringList{QStringLiteral("Diary: day <span style=\"color:#FF0000\">one</span>"),
                                QStringLiteral("Trip: see [[Diary]]")}));
}

} // namespace
} // namespace zd
