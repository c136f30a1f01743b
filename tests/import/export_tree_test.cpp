/*
 * Tests how an export folder on disk becomes a tree of entries, and how those entries are looked
 * up and read. The path rules are static functions called directly; the other tests write real
 * files into a temporary folder, list it with fromDirectory and question the result. Several tests
 * share the files made by the FolderTree fixture, so a file added there can change expected lists
 * and lookup results elsewhere.
 */
#include "import/other_apps/notes/sources/export_tree.h"

#include "qstring_print.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

namespace zd {
namespace {

// Makes the parent folders first, because opening a file for writing does not create them. A
// failed ASSERT_TRUE returns from this helper alone: the test is marked failed, yet the caller
// carries on without the file.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QStringList pathsOf(const ExportTree &tree) {
    QStringList out;
    for (const ExportEntryPtr &e : tree.entries())
        out.append(e->relPath());
    return out;
}

struct NormalizeCase {
    const char *in;
    const char *out;
};

class NormalizePath : public ::testing::TestWithParam<NormalizeCase> {};

// Segments settle from left to right: in a/./b/../c.md the dot is dropped and the double dot takes
// b away, leaving a/c.md. A double dot with nothing left to remove is dropped too, so
// ../../etc/passwd ends as etc/passwd.
TEST_P(NormalizePath, MakesRelativeSlashPaths) {
    EXPECT_EQ(ExportTree::normalizePath(QString::fromUtf8(GetParam().in)), QString::fromUtf8(GetParam().out));
}

INSTANTIATE_TEST_SUITE_P(Cases, NormalizePath,
                         ::testing::Values(NormalizeCase{"a/./b/../c.md", "a/c.md"}, NormalizeCase{"../x.md", "x.md"},
                                           NormalizeCase{"../../etc/passwd", "etc/passwd"},
                                           NormalizeCase{"/abs/path.md", "abs/path.md"},
                                           NormalizeCase{"Notes\\Plan.md\\", "Notes/Plan.md"},
                                           NormalizeCase{"a//b///c", "a/b/c"}, NormalizeCase{"./", ""},
                                           NormalizeCase{"a/b/../../..", ""}));

TEST(ExportTreePaths, IgnoredHiddenOnlyZipsAndCommonTop) {
    EXPECT_TRUE(ExportTree::ignored(QStringLiteral("__MACOSX/a.md")));
    EXPECT_TRUE(ExportTree::ignored(QStringLiteral("x/.DS_Store")));
    EXPECT_TRUE(ExportTree::ignored(QStringLiteral("Thumbs.db")));
    EXPECT_FALSE(ExportTree::ignored(QStringLiteral("thumbs.db")));
    // Being hidden is no reason to be ignored: a dot folder's files are still listed.
    EXPECT_FALSE(ExportTree::ignored(QStringLiteral(".obsidian/app.json")));
    EXPECT_TRUE(ExportTree::hiddenDir(QStringLiteral(".obsidian")));
    EXPECT_TRUE(ExportTree::onlyZips({QStringLiteral("a.zip"), QStringLiteral("b/B.ZIP")}));
    EXPECT_FALSE(ExportTree::onlyZips({QStringLiteral("a.zip"), QStringLiteral("b.md")}));
    EXPECT_FALSE(ExportTree::onlyZips({}));

    using L = QStringList;
    // The top folder goes only when all paths lie under the same one. A file outside it, like a.md
    // beside top/b.md, keeps the whole list unchanged.
    EXPECT_EQ(ExportTree::stripCommonTopDir(L{"top/a.md", "top/b/c.md"}), (L{"a.md", "b/c.md"}));
    EXPECT_EQ(ExportTree::stripCommonTopDir(L{"top/only.md"}), (L{"only.md"}));
    EXPECT_EQ(ExportTree::stripCommonTopDir(L{"a.md", "top/b.md"}), (L{"a.md", "top/b.md"}));
    EXPECT_EQ(ExportTree::stripCommonTopDir(L{"one/a.md", "two/b.md"}), (L{"one/a.md", "two/b.md"}));
    EXPECT_EQ(ExportTree::stripCommonTopDir(L{}), L{});
}

// Text that cannot be decoded comes back as it was. The three escapes %E4%B8%AD are the UTF-8
// bytes of one character, so they must be decoded together. %FF is a well-formed escape, but that
// byte never occurs in UTF-8.
TEST(ExportTreePaths, PercentDecodingKeepsMalformedText) {
    EXPECT_EQ(decodeUriComponentLenient(QStringLiteral("img%20one.png")), QStringLiteral("img one.png"));
    EXPECT_EQ(decodeUriComponentLenient(QStringLiteral("%E4%B8%AD.md")), QStringLiteral("中.md"));
    EXPECT_EQ(decodeUriComponentLenient(QStringLiteral("100%.png")), QStringLiteral("100%.png"));
    EXPECT_EQ(decodeUriComponentLenient(QStringLiteral("a%zz.png")), QStringLiteral("a%zz.png"));
    EXPECT_EQ(decodeUriComponentLenient(QStringLiteral("bad%FF.png")), QStringLiteral("bad%FF.png"));
}

// Needs a file system that tells upper from lower case. Otherwise a.md and A.md, or Notes and
// notes, would fall together and the expected lists would not match.
class FolderTree : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.filePath(QStringLiteral("My Vault"));
        for (const char *rel : {"Notes/A.md", "notes/a.md", "dir/note.md", "dir/img one.png", "dir/x.png", "a/b/note.md",
                                "a/x.png", "z/x.png", ".obsidian/app.json", ".DS_Store", "sub/Thumbs.db",
                                "__MACOSX/._a.md", "a.md", "A.md"})
            writeFile(root + u'/' + QString::fromUtf8(rel), "x");
        QDir().mkpath(root + QStringLiteral("/empty/inner"));
        QDir().mkpath(root + QStringLiteral("/lonely"));
        QDir().mkpath(root + QStringLiteral("/.hidden_empty"));
        // A listing could follow either kind of link: link.md would then be an extra entry, and
        // linkdir would repeat the files of dir.
        ASSERT_TRUE(QFile::link(root + QStringLiteral("/a.md"), root + QStringLiteral("/link.md")));
        ASSERT_TRUE(QFile::link(root + QStringLiteral("/dir"), root + QStringLiteral("/linkdir")));
        tree = test::wait(ExportTree::fromDirectory(root));
    }

    QTemporaryDir m_dir;
    QString root;
    ExportTreePtr tree;
};

// The order is by character code: the dot, then capitals, then small letters. Thus a.md precedes
// a/b/note.md, since the dot (0x2E) is just below the slash (0x2F).
TEST_F(FolderTree, ListsFilesSortedWithoutIgnoredNamesOrLinks) {
    EXPECT_EQ(tree->rootName(), QStringLiteral("My Vault"));
    EXPECT_EQ(pathsOf(*tree),
              (QStringList{".obsidian/app.json", "A.md", "Notes/A.md", "a.md", "a/b/note.md", "a/x.png", "dir/img one.png",
                           "dir/note.md", "dir/x.png", "notes/a.md", "z/x.png"}));
    EXPECT_EQ(tree->dirs(), (QSet<QString>{".obsidian", "Notes", "a", "a/b", "dir", "notes", "z"}));
    // Folders holding no entry (ignored files do not count) and no listed sub-folder; hidden
    // folders get no time.
    EXPECT_EQ(tree->emptyDirTimes().keys(), (QList<QString>{"empty/inner", "lonely", "sub"}));
    EXPECT_TRUE(tree->emptyDirTimes().value(QStringLiteral("lonely")).isValid());
    EXPECT_TRUE(tree->entries().front()->modified().isValid());
}

struct LookupCase {
    const char *from;
    const char *link;
    const char *found; // nullptr: no entry
};

class ResolveLink : public FolderTree, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(ResolveLink, FindsTheEntryALinkNames) {
    const ExportEntryPtr hit = tree->resolve(QString::fromUtf8(GetParam().from), QString::fromUtf8(GetParam().link));
    if (!GetParam().found) {
        // The streamed text is evaluated only when the check fails, so a null hit is not
        // dereferenced here.
        EXPECT_EQ(hit, nullptr) << hit->relPath().toStdString();
        return;
    }
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->relPath(), QString::fromUtf8(GetParam().found));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveLink,
    ::testing::Values(LookupCase{"dir/note.md", "img%20one.png", "dir/img one.png"},
                      LookupCase{"a/b/note.md", "../x.png", "a/x.png"},
                      LookupCase{"dir/note.md", "x.png?raw=1#top", "dir/x.png"},
                      LookupCase{"dir/note.md", "deep/other/x.png", "a/x.png"},
                      LookupCase{"dir/note.md", "   ", nullptr}, LookupCase{"dir/note.md", "#x.png", nullptr},
                      LookupCase{"dir/note.md", "/a/x.png", "a/x.png"},
                      LookupCase{"note.md", "dir/x.png", "dir/x.png"},
                      LookupCase{"a/b/note.md", "dir/x.png", "dir/x.png"},
                      LookupCase{"dir/note.md", "../../../../z/x.png", "z/x.png"},
                      LookupCase{"dir/note.md", "missing.png", nullptr}));

// An exact match wins, which keeps a.md and A.md apart. Otherwise case is ignored: a.MD fits both,
// and the answer is a.md although A.md is listed earlier. hasDir has no such fallback.
TEST_F(FolderTree, ByPathFallsBackToLowerCaseAndByBasenameTakesTheFirst) {
    ASSERT_NE(tree->byPath(QStringLiteral("a.md")), nullptr);
    EXPECT_EQ(tree->byPath(QStringLiteral("a.md"))->relPath(), QStringLiteral("a.md"));
    EXPECT_EQ(tree->byPath(QStringLiteral("A.md"))->relPath(), QStringLiteral("A.md"));
    EXPECT_EQ(tree->byPath(QStringLiteral("a.MD"))->relPath(), QStringLiteral("a.md"));
    EXPECT_EQ(tree->byPath(QStringLiteral("./Notes//A.md"))->relPath(), QStringLiteral("Notes/A.md"));
    EXPECT_EQ(tree->byPath(QStringLiteral("NOTES/a.md"))->relPath(), QStringLiteral("notes/a.md"));
    EXPECT_EQ(tree->byBasename(QStringLiteral("X.PNG"))->relPath(), QStringLiteral("a/x.png"));
    EXPECT_EQ(tree->byBasename(QStringLiteral("nothing")), nullptr);
    EXPECT_TRUE(tree->hasDir(QStringLiteral("a/b/")));
    EXPECT_FALSE(tree->hasDir(QStringLiteral("A/B")));
    EXPECT_EQ(tree->byPath(QStringLiteral("a.md"))->dir(), QString());
    EXPECT_EQ(tree->byPath(QStringLiteral("a/b/note.md"))->dir(), QStringLiteral("a/b"));
    EXPECT_EQ(tree->byPath(QStringLiteral("a/b/note.md"))->name(), QStringLiteral("note.md"));
}

TEST(ExportTreeRead, TextDropsTheByteOrderMarkAndReplacesBadBytes) {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("bom.md")), QByteArray("\xEF\xBB\xBF# T\n"));
    // The literal is split because a hex escape runs on through following hex digits, and b is
    // one.
    writeFile(dir.filePath(QStringLiteral("bad.md")), QByteArray("a\xFF" "b"));
    // Five bytes: two letters and one character of three bytes. A limit of 4 ends inside that
    // character, while 5 covers the whole file.
    writeFile(dir.filePath(QStringLiteral("cut.md")), QByteArray("ab\xE4\xB8\xAD"));
    const ExportTreePtr tree = test::wait(ExportTree::fromDirectory(dir.path()));
    EXPECT_EQ(test::wait(tree->byPath(QStringLiteral("bom.md"))->readText()), QStringLiteral("# T\n"));
    EXPECT_EQ(test::wait(tree->byPath(QStringLiteral("bad.md"))->readText()), QStringLiteral("a\uFFFDb"));
    // A prefix cut inside a character drops the partial character instead of garbling it.
    const EntryText prefix = test::wait(tree->byPath(QStringLiteral("cut.md"))->readTextPrefix(4));
    EXPECT_TRUE(prefix.truncated);
    EXPECT_EQ(prefix.text, QStringLiteral("ab"));
    const EntryText whole = test::wait(tree->byPath(QStringLiteral("cut.md"))->readTextPrefix(5));
    EXPECT_FALSE(whole.truncated);
    EXPECT_EQ(whole.text, QStringLiteral("ab中"));
}

TEST(ExportTreeRead, BytesOverTheCapAreRefusedAndVanishedFilesFail) {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("big.bin")), QByteArray(2000, 'x'));
    writeFile(dir.filePath(QStringLiteral("gone.md")), "x");
    const ExportTreePtr tree = test::wait(ExportTree::fromDirectory(dir.path()));
    const ExportEntryPtr big = tree->byPath(QStringLiteral("big.bin"));
    // The cap is inclusive: 2000 bytes pass a limit of 2000, while 1999 refuses the read outright.
    // readPrefix shortens the result instead and flags it.
    EXPECT_EQ(test::wait(big->readBytes(2000)).size(), 2000);
    EXPECT_THROW(test::wait(big->readBytes(1999)), EntryTooLargeError);
    const EntryRead head = test::wait(big->readPrefix(10));
    EXPECT_EQ(head.bytes, QByteArray(10, 'x'));
    EXPECT_TRUE(head.truncated);
    // The tree keeps what it listed, so byPath still finds this entry; the loss shows only when
    // the read opens the file.
    QFile::remove(dir.filePath(QStringLiteral("gone.md")));
    EXPECT_THROW(test::wait(tree->byPath(QStringLiteral("gone.md"))->readBytes()), IoError);
}

TEST(ExportTreeKinds, RenamedAndEmptyItemEntries) {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("f/abc123")), "data");
    const ExportTreePtr tree = test::wait(ExportTree::fromDirectory(dir.path()));
    // The wrapper replaces name() only; path, folder and content still come from the entry it
    // wraps.
    const auto renamed = std::make_shared<RenamedEntry>(tree->byPath(QStringLiteral("f/abc123")), QStringLiteral("photo.png"));
    EXPECT_EQ(renamed->relPath(), QStringLiteral("f/abc123"));
    EXPECT_EQ(renamed->dir(), QStringLiteral("f"));
    EXPECT_EQ(renamed->name(), QStringLiteral("photo.png"));
    EXPECT_EQ(test::wait(readEntryBytes(renamed)), QByteArray("data"));
    const auto item = std::make_shared<EmptyItemEntry>(QStringLiteral("x/item"), QDateTime::fromMSecsSinceEpoch(5, Qt::UTC));
    EXPECT_TRUE(test::wait(item->readBytes()).isEmpty());
    EXPECT_EQ(item->modified().toMSecsSinceEpoch(), 5);
}

TEST(ExportTreeKinds, EmptyTreeAnswersNothing) {
    const ExportTreePtr tree = ExportTree::empty(QStringLiteral("enex"));
    EXPECT_EQ(tree->rootName(), QStringLiteral("enex"));
    EXPECT_TRUE(tree->entries().empty());
    EXPECT_EQ(tree->byPath(QStringLiteral("a.md")), nullptr);
    EXPECT_EQ(tree->resolve(QStringLiteral("a.md"), QStringLiteral("b.md")), nullptr);
    EXPECT_EQ(tree->byBasename(QStringLiteral("a.md")), nullptr);
    EXPECT_FALSE(tree->hasDir(QStringLiteral("")));
    EXPECT_NO_THROW(test::wait(tree->close()));
}

// For an existing file the name decides, not the content: b.Bear2bk holds a single letter and
// still counts. A path that does not exist is refused despite its extension.
TEST(ExportTreeOpen, LooksLikeTreeAndMissingFolderFails) {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("b.Bear2bk")), "x");
    writeFile(dir.filePath(QStringLiteral("n.md")), "x");
    EXPECT_TRUE(ExportTree::looksLikeTree(dir.path()));
    EXPECT_TRUE(ExportTree::looksLikeTree(dir.filePath(QStringLiteral("b.Bear2bk"))));
    EXPECT_FALSE(ExportTree::looksLikeTree(dir.filePath(QStringLiteral("n.md"))));
    EXPECT_FALSE(ExportTree::looksLikeTree(dir.filePath(QStringLiteral("none.zip"))));
    EXPECT_THROW(test::wait(ExportTree::fromDirectory(dir.filePath(QStringLiteral("missing")))), IoError);
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST(ExportTreeOpen, UnreadableSubfolderFailsTheWholeListing) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the super-user";
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("ok.md")), "x");
    writeFile(dir.filePath(QStringLiteral("locked/in.md")), "x");
    QFile::setPermissions(dir.filePath(QStringLiteral("locked")), QFileDevice::Permissions());
    // The listing must fail as a whole, because a partial one would look complete and lose the
    // notes in locked without notice.
    EXPECT_THROW(test::wait(ExportTree::fromDirectory(dir.path())), IoError);
    // Gives access back so that QTemporaryDir can delete the folder when the test ends.
    QFile::setPermissions(dir.filePath(QStringLiteral("locked")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(ExportTreeRead, LargeFileIsReadOffTheEventLoopWithItsCap) {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("big.bin")), QByteArray(3 * 1024 * 1024, 'y'));
    const ExportTreePtr tree = test::wait(ExportTree::fromDirectory(dir.path()));
    const ExportEntryPtr big = tree->byPath(QStringLiteral("big.bin"));
    EXPECT_EQ(test::wait(big->readBytes()).size(), 3 * 1024 * 1024);
    EXPECT_THROW(test::wait(big->readBytes(1024 * 1024)), EntryTooLargeError);
    // The entry was read in full before, so this also shows that each read opens the file again
    // instead of reusing earlier bytes.
    QFile::remove(dir.filePath(QStringLiteral("big.bin")));
    EXPECT_THROW(test::wait(big->readBytes()), IoError);
}

} // namespace
} // namespace zd
