/*
 * Checks the way from imported text to a stored note. The first tests need no store: they look at
 * the raw Markdown block, the stripping of front matter, and the block documents built from
 * Markdown or plain text. The fixture tests then write through writeImportedNotePrimaryJson into
 * an unlocked test vault and read the index record and the stored JSON back. TagService is a
 * singleton, so the fixture empties it before and after each test; the last test takes the store
 * away and then locks it.
 */
#include "import/imported_note_writer.h"
#include "import/markdown_importer.h"

#include "core/tags/tag_service.h"
#include "qstring_print.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/unlocked_vault_fixture.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QSet>

#include <nlohmann/json.hpp>

namespace zd {
namespace {

TEST(MarkdownImporter, WrapsTheTextInOneRawBlockWithoutFrontMatter) {
    // The front matter is found despite the leading spaces, and a line of three dots closes it.
    // The blank line after it goes as well, which leaves "# Body".
    const auto doc = MarkdownImporter::instance().markdownToBlocks(QStringLiteral("  ---\ntitle: x\n...\n\n# Body"));
    EXPECT_EQ(doc.dump(), R"({"root":["_raw_md"],"blocks":{"_raw_md":{"id":"_raw_md","type":"raw","content":{"raw_kind":"markdown","raw":"# Body"},"attrs":{}}}})");
    // Empty input still gives the one raw block, with empty text, so a document is never without a
    // root.
    EXPECT_EQ(MarkdownImporter::instance().markdownToBlocks(QString())["blocks"]["_raw_md"]["content"]["raw"], "");
    // Without a closing line the text stays whole.
    EXPECT_EQ(MarkdownImporter::stripYamlFrontMatter(QStringLiteral("---\na: b\n# T")), QStringLiteral("---\na: b\n# T"));
    // Front matter counts only at the start of the text; the pair of dashes after x is ordinary
    // content.
    EXPECT_EQ(MarkdownImporter::stripYamlFrontMatter(QStringLiteral("x\n---\n---\ny")), QStringLiteral("x\n---\n---\ny"));
}

// The document of imported Markdown holds each block of the converter once, under its own
// id: the top-level blocks first in reading order, then the blocks nested in them.
TEST(ImportedNoteDoc, MarkdownBlocksComeOnceTopLevelFirstInReadingOrder) {
    const QString md = QStringLiteral("# Title\n\nA paragraph with **bold**.\n\n- one\n  - nested\n- two\n\n> quoted\n\n```\ncode\n```\n");
    // Starts as true, so the check below passes only if the call really clears it.
    bool degraded = true;
    const InitialDoc doc = importedMarkdownDoc(md, false, &degraded);
    EXPECT_FALSE(degraded);
    const Json &blocks = doc.blocks.get();
    ASSERT_TRUE(blocks.is_object());
    ASSERT_GE(doc.root.size(), 4);
    // The map may hold more blocks than the root list, because nested ones are stored there
    // without being listed in root.
    ASSERT_GE(blocks.size(), static_cast<std::size_t>(doc.root.size()));
    QStringList keys;
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        keys.append(QString::fromStdString(it.key()));
        EXPECT_EQ(it.value().at("id").get<std::string>(), it.key());
    }
    // The order of the map itself is checked here, not just membership: its first keys must be the
    // root ids in the same order.
    EXPECT_EQ(keys.mid(0, doc.root.size()), doc.root);
    // A repeated key would make the set smaller than the list.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
    EXPECT_EQ(blocks.at(doc.root.at(0).toStdString()).at("type").get<std::string>(), "heading");
    EXPECT_EQ(blocks.at(doc.root.at(0).toStdString()).at("content").at("text").get<std::string>(), "Title");
}

TEST(ImportedNoteDoc, PlainTextChunksBecomeParagraphs) {
    // The blank line splits the text into two chunks. A single line break stays inside its
    // paragraph, and CRLF is turned into LF, so the first chunk is "one\ntwo".
    const InitialDoc doc = plainTextDoc(QStringLiteral("one\r\ntwo\n\nthree"));
    ASSERT_EQ(doc.root.size(), 2);
    EXPECT_EQ(doc.blocks.get()[doc.root[0].toStdString()]["content"]["text"], "one\ntwo");
    EXPECT_EQ(doc.blocks.get()[doc.root[1].toStdString()]["type"], "paragraph");
    // Even empty text yields one paragraph, so the note has a block to show.
    const InitialDoc empty = plainTextDoc(QString());
    ASSERT_EQ(empty.root.size(), 1);
    EXPECT_EQ(empty.blocks.get()[empty.root[0].toStdString()]["content"]["text"], "");
}

class ImportedNoteWriter : public test::UnlockedVaultTest {
protected:
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        // Starts from no tags, so names made by an earlier test cannot match here.
        TagService::instance().load({}, {});
    }
    void TearDown() override {
        TagService::instance().load({}, {});
        UnlockedVaultTest::TearDown();
    }

    // Null means that the index has no entry for the id, so callers assert before they read it.
    const IndexRecord *record(const QString &id) {
        for (const IndexRecord &r : repo->index().items())
            if (r.id == id)
                return &r;
        return nullptr;
    }

    // Reads the note back from the store and gives the types of its root blocks in order; nested
    // blocks are left out.
    QStringList blockTypes(const QString &id) {
        const auto doc = test::wait(repo->notes().readPrimaryJson(id));
        // ASSERT macros need a function that returns void, so the failure is noted here and the
        // empty list is returned by hand below.
        EXPECT_TRUE(doc.has_value());
        QStringList out;
        if (!doc)
            return out;
        const auto &body = doc->at("doc");
        for (const auto &blockId : body.at("root"))
            out.append(QString::fromStdString(body.at("blocks").at(blockId.get<std::string>()).at("type").get<std::string>()));
        return out;
    }
};

TEST_F(ImportedNoteWriter, MarkdownBecomesANoteWithTagsAndTitle) {
    int degraded = 0;
    // The tag list holds a padded name, an empty one and a duplicate. Trimming, dropping and
    // merging leave work and home, in the order of their first appearance.
    const QString id = test::wait(writeImportedNotePrimaryJson(*repo, TagService::instance(), QStringLiteral("# Head\n\n- item\n\ntext"), [&] { ++degraded; },
                                                               false, {QStringLiteral(" work "), QString(), QStringLiteral("work"), QStringLiteral("home")},
                                                               QStringLiteral("Imported")));
    const IndexRecord *r = record(id);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->title, QStringLiteral("Imported"));
    QStringList names;
    // The record stores tag ids, so the names have to be looked up.
    for (const QString &tagId : r->tags)
        names.append(TagService::instance().getTag(tagId)->name);
    EXPECT_EQ(names, (QStringList{"work", "home"}));
    EXPECT_EQ(blockTypes(id), (QStringList{"heading", "list_item", "paragraph"}));
    EXPECT_EQ(degraded, 0);
}

TEST_F(ImportedNoteWriter, PlainTextAndEmptyText) {
    // The fifth argument selects plain text, so the number sign does not make a heading and both
    // chunks are stored as paragraphs.
    const QString id = test::wait(writeImportedNotePrimaryJson(*repo, TagService::instance(), QStringLiteral("# not a heading\n\nsecond"), {}, true, {},
                                                               QStringLiteral("Plain")));
    EXPECT_EQ(blockTypes(id), (QStringList{"paragraph", "paragraph"}));
    const QString empty = test::wait(writeImportedNotePrimaryJson(*repo, TagService::instance(), QString(), {}, true, {}, QStringLiteral("Empty")));
    EXPECT_EQ(blockTypes(empty), QStringList{"paragraph"});
}

TEST_F(ImportedNoteWriter, LockedOrMissingStoreWritesNothing) {
    // Without the fixture's repo, the lookup through EncryptedRepo::to() has no store to give.
    repo.reset();
    try {
        test::wait(writeImportedNotePrimaryJson(EncryptedRepo::to(), TagService::instance(), QStringLiteral("x"), {}, false, {}, QStringLiteral("T")));
        ADD_FAILURE() << "wrote without a store";
    } catch (const StateError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("EncryptedRepo not initialized."))) << e.message().toStdString();
    }
    // Now there is a store again, but it has not been unlocked. The different message shows that
    // the two states are told apart.
    repo = makeRepo({}, true);
    try {
        test::wait(writeImportedNotePrimaryJson(*repo, TagService::instance(), QStringLiteral("x"), {}, false, {}, QStringLiteral("T")));
        ADD_FAILURE() << "wrote into a locked vault";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Vault not unlocked"));
    }
}

} // namespace
} // namespace zd
