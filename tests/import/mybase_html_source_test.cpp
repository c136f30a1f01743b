// The myBase HTML source: an HTML tree with its navigation and coded attachment names, a
// help-project table of contents, and a single-page export split into sections.
#include "import/other_apps/notes/sources/mybase_html_source.h"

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

// Each test runs on its own fixture object and so starts with its own empty folder; files put
// there by one test are not seen by another.
class MybaseSite : public testing::Test {
protected:
    // Writes one file of the made-up export, creating its parent folders first because QFile does
    // not. A failed assertion returns from this helper only, and the test body goes on. The bytes
    // are flushed when f goes out of scope, so the file is complete before a source reads it.
    void put(const QString &rel, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(m_dir.filePath(rel)).absolutePath());
        QFile f(m_dir.filePath(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir m_dir;
};

// Pulls notes until the stream gives an empty optional and then disposes of the detection. The
// pointer comes by value so that the coroutine frame holds its own copy across each suspension.
QCoro::Task<std::vector<ImportedNote>> readAllOf(NoteImportDetectionPtr detection) {
    std::vector<ImportedNote> out;
    auto stream = detection->read();
    while (auto note = co_await stream->next())
        out.push_back(std::move(*note));
    co_await detection->dispose();
    co_return out;
}

// Swaps each attachment's resource id for its file name, so the expected text can be written
// without knowing the ids. simplified() then turns line breaks and runs of spaces into single
// spaces, which is why paragraphs appear side by side in the expectations.
QString named(const ImportedNote &note) {
    QString md = note.markdown();
    for (const ImportedAttachment &a : note.attachments())
        md.replace(QStringLiteral("att://") + a.resourceId, QStringLiteral("att:") + a.fileName);
    return md.simplified();
}

// The level attribute alone builds the tree, as the li elements are not nested: an item at level 1
// belongs to the nearest level 0 item before it, so Paper falls under Folder only. The item
// without a level gives neither a note nor a folder.
TEST_F(MybaseSite, HtmlTreeWithNavigationAndCodedAttachments) {
    // Coded names: item code, "_", 1 + the sum of the listed name's UTF-16 units (hex), "_", n.
    put(QStringLiteral("nav.html"),
        "<html><body><ul id=\"ID_DataInfoItems\">"
        "<li level=\"0\" href=\"1a_0_1.html\">Top</li>"
        "<li level=\"1\" href=\"2b_0_2.html\" attach=\"photo.png; notes.txt ;\">Child / A</li>"
        "<li level=\"1\">Empty</li><li level=\"1\">Empty</li>"
        "<li level=\"0\" href=\"missing.html\">Gone</li>"
        "<li href=\"x.html\">No level</li>"
        "<li level=\"0\">Folder only</li><li level=\"1\" href=\"3c_0_3.pdf\">Paper</li>"
        "</ul></body></html>");
    // The h1 repeats the item's title, and the expected markdown of this note begins after it, at
    // "see".
    put(QStringLiteral("1a_0_1.html"), "<body><h1>Top</h1><p>see <a href=\"2b_0_2.html\">the child</a> and "
                                       "<a href=\"3c_0_3.pdf\">paper</a></p></body>");
    put(QStringLiteral("2b_0_2.html"), "<body><p><img src=\"2b_39e_1.png\" width=\"64\"> child text</p></body>");
    // The units of "photo.png" add up to 925; 925 + 1 = 926, which is 39e in hex, and the trailing
    // 1 is its place in the attach list.
    put(QStringLiteral("2b_39e_1.png"), "PNG");
    // For "notes.txt" the sum is 951, so the code is 952, or 3b8. The list has this name with a
    // space on both sides, so it matches only once trimmed.
    put(QStringLiteral("2b_3b8_2.txt"), "TXT");
    put(QStringLiteral("3c_0_3.pdf"), "PDF");
    MybaseHtmlSource source;
    ASSERT_TRUE(source.mightHandle(m_dir.path()));
    NoteImportDetectionPtr detection = test::wait(source.detect(m_dir.path()), 10s);
    ASSERT_TRUE(detection);
    EXPECT_EQ(detection->sourceId, QStringLiteral("mybase"));
    // The five are Top, Child / A, both Empty items and Paper: an item with neither page nor
    // children still counts as a note.
    EXPECT_EQ(detection->noteCount, 5) << "Gone has no page and Folder only has children but no page";
    EXPECT_TRUE(detection->offerMybasePlugin);
    // Only items with children become folders, whether or not they have a page of their own.
    EXPECT_EQ(detection->folderPaths, (QList<QStringList>{{QStringLiteral("Top")}, {QStringLiteral("Folder only")}}));
    const std::vector<ImportedNote> notes = test::wait(readAllOf(detection), 10s);
    ASSERT_EQ(notes.size(), 5u);

    EXPECT_EQ(notes[0].title(), QStringLiteral("Top"));
    EXPECT_EQ(notes[0].importKey(), QStringLiteral("mybase-tree:1a_0_1.html"));
    // A note that has children sits inside the folder named after it, next to those children.
    EXPECT_EQ(notes[0].folderPath(), QStringList{QStringLiteral("Top")});
    // A link to another item's HTML page turns into a wiki link with that item's title, while a
    // link to the PDF page brings the file in as an attachment of this note.
    EXPECT_EQ(named(notes[0]), QStringLiteral("see [[Child / A]] and [paper](att:3c_0_3.pdf)"));

    EXPECT_EQ(notes[1].title(), QStringLiteral("Child / A"));
    EXPECT_EQ(notes[1].folderPath(), QStringList{QStringLiteral("Top")});
    // The image gets its listed name back in place of the coded one. No link in the page leads to
    // notes.txt, so its link is added at the end and the attachment is not lost.
    EXPECT_EQ(named(notes[1]), QStringLiteral("![](att:photo.png) child text [notes.txt](att:notes.txt)"));
    ASSERT_EQ(notes[1].attachments().size(), 2u);
    EXPECT_EQ(notes[1].imageWidths().value(notes[1].attachments()[0].resourceId), 64);

    EXPECT_EQ(notes[2].title(), QStringLiteral("Empty"));
    // Without a page there is no file name to build a key from, so the key is made of folder and
    // title; the second item of the same name needs "#1" to stay distinct.
    EXPECT_EQ(notes[2].importKey(), QStringLiteral("mybase-tree:|Top/Empty"));
    EXPECT_EQ(notes[3].importKey(), QStringLiteral("mybase-tree:|Top/Empty#1"));
    EXPECT_TRUE(notes[3].markdown().isEmpty());

    EXPECT_EQ(notes[4].title(), QStringLiteral("Paper"));
    EXPECT_EQ(notes[4].folderPath(), QStringList{QStringLiteral("Folder only")});
    // A page that is not HTML has no text to convert, so the note consists of a link to the
    // attached file.
    EXPECT_EQ(named(notes[4]), QStringLiteral("[3c_0_3.pdf](att:3c_0_3.pdf)"));
}

TEST_F(MybaseSite, HelpProjectTableOfContents) {
    // The attribute values are double-quoted, single-quoted and bare in turn, and one holds an
    // entity, so the reader has to cope with all three forms and decode "&amp;".
    put(QStringLiteral("toc.hhc"),
        "<HTML><BODY><UL>"
        "<LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"Intro &amp; more\"><param name=\"Local\" value=\"a.htm#top\"></OBJECT>"
        "<UL><LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value='Deeper'><param name=\"Local\" value=b.htm></OBJECT></UL>"
        "<LI><OBJECT type=\"text/sitemap\"><param name=\"Local\" value=\"c.htm\"></OBJECT>"
        "</UL></BODY></HTML>");
    put(QStringLiteral("a.htm"), "<p>intro</p>");
    put(QStringLiteral("b.htm"), "<p>deeper</p>");
    // The page exists, so only the missing name can be what keeps this object out.
    put(QStringLiteral("c.htm"), "<p>no name</p>");
    MybaseHtmlSource source;
    NoteImportDetectionPtr detection = test::wait(source.detect(m_dir.path()), 10s);
    ASSERT_TRUE(detection);
    EXPECT_EQ(detection->noteCount, 2) << "an object without a name gives no item";
    const std::vector<ImportedNote> notes = test::wait(readAllOf(detection), 10s);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].title(), QStringLiteral("Intro & more"));
    // The fragment "#top" is cut off before the page is looked up and before the key is made.
    EXPECT_EQ(notes[0].importKey(), QStringLiteral("mybase-chm:a.htm"));
    EXPECT_EQ(notes[0].folderPath(), QStringList{QStringLiteral("Intro & more")});
    EXPECT_EQ(notes[0].markdown(), QStringLiteral("intro"));
    EXPECT_EQ(notes[1].title(), QStringLiteral("Deeper"));
    EXPECT_EQ(notes[1].markdown(), QStringLiteral("deeper"));
}

// A section starts at a horizontal rule followed by an h1. The two rules are written differently,
// and the text before the first one belongs to no note.
TEST_F(MybaseSite, SinglePageExportSplitsIntoSections) {
    const QString path = m_dir.filePath(QStringLiteral("db.html"));
    put(QStringLiteral("db.html"),
        "<html><head><meta name=\"generator\" content=\"Generated with Mybase\"></head><body><p>preamble</p>"
        "<hr noshade size=\"1\"><h1>First</h1><p>one <img src=\"data:image/png;base64,iVBORw0KGgo=\"></p>"
        "<hr noshade size=1 /> <h1> </h1><p>two</p></body></html>");
    ASSERT_TRUE(MybaseHtmlSource::isSinglePageFile(path));
    MybaseHtmlSource source;
    NoteImportDetectionPtr detection = test::wait(source.detect(path), 10s);
    ASSERT_TRUE(detection);
    EXPECT_EQ(detection->noteCount, 2);
    const std::vector<ImportedNote> notes = test::wait(readAllOf(detection), 10s);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].title(), QStringLiteral("First"));
    EXPECT_EQ(notes[0].importKey(), QStringLiteral("mybase-page:db.html#0"));
    // The image's bytes stand in the page itself as a data URI, so its attachment gets a made-up,
    // numbered name.
    EXPECT_EQ(named(notes[0]), QStringLiteral("one ![](att:mybase_inline_1.png)"));
    // A blank heading still opens a section; its title becomes a dash and its key still comes from
    // its position.
    EXPECT_EQ(notes[1].title(), QStringLiteral("—"));
    EXPECT_EQ(notes[1].importKey(), QStringLiteral("mybase-page:db.html#1"));
    EXPECT_EQ(notes[1].markdown(), QStringLiteral("two"));

    // The generator phrase, a rule and a heading are not enough for detect: here the phrase is
    // plain body text and the rule has neither noshade nor size.
    put(QStringLiteral("plain.html"), "<html><body>Generated with Mybase<hr><h1>x</h1></body></html>");
    EXPECT_FALSE(test::wait(source.detect(m_dir.filePath(QStringLiteral("plain.html"))), 10s));
}

TEST(MybaseSiteValues, FoldersCodesAndNames) {
    std::vector<MybaseHtmlSource::Item> items(4);
    // The fields are set by position: level, title and page come first, and assignFolders fills in
    // the folder path, the leaf flag and the key.
    items[0] = {0, QStringLiteral("A / B"), QStringLiteral("a.html"), {}, {}, false, {}};
    items[1] = {2, QStringLiteral("deep"), QStringLiteral("d.html"), {}, {}, false, {}};
    items[2] = {0, QStringLiteral("leaf"), std::nullopt, {}, {}, false, {}};
    items[3] = {0, QStringLiteral("leaf"), std::nullopt, {}, {}, false, {}};
    MybaseHtmlSource::assignFolders(items);
    // The slash is replaced in a folder name, since "/" separates the levels in joined paths.
    EXPECT_EQ(items[0].folderPath, QStringList{QStringLiteral("A - B")});
    EXPECT_EQ(items[1].folderPath, QStringList{QStringLiteral("A - B")}) << "the empty level between is left out";
    // No page and no deeper item after it makes an empty leaf. At the top level its key is the
    // title alone, without a folder in front.
    EXPECT_TRUE(items[2].isEmptyLeaf);
    EXPECT_EQ(items[2].emptyKey, QStringLiteral("leaf"));
    EXPECT_EQ(items[3].emptyKey, QStringLiteral("leaf#1"));
    // The item code is the part before the first underscore, in lower case; a name without the
    // coded form has none.
    EXPECT_EQ(MybaseHtmlSource::itemCode(QStringLiteral("AB12_3f_7.png")), QStringLiteral("ab12"));
    EXPECT_FALSE(MybaseHtmlSource::itemCode(QStringLiteral("page.html")).has_value());
    EXPECT_EQ(MybaseHtmlSource::escapeLinkText(QStringLiteral("a[1]")), QStringLiteral("a\\[1\\]"));
}

} // namespace
} // namespace zd
