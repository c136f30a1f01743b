// Changes of stored note documents made without an editor, over a real encrypted vault: wiki
// links that follow a renamed note, a changed created date, and the copy a duplicate gets.
#include "services/notes/unlocked_vault_fixture.h"
#include "core/tags/tag_service.h"
#include "import/note_duplicate.h"
#include "services/notes/note_document_edits.h"
#include "services/notes/note_service.h"

#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// A reader that answers yes at once, so the edits take the primary JSON path without any stored
// setting.
QCoro::Task<bool> enabledNow() { co_return true; }

// The range is the same for every span, so the tests differ only in kind and target, the two
// values that decide whether a link is rewritten.
Json wikiSpan(const std::string &kind, const std::string &target) {
    return Json{{"kind", kind}, {"start", 0}, {"end", 1}, {"data", {{"target", target}}}};
}

// Puts a note service with a hand-set clock on top of the unlocked vault. Tests prepare and check
// notes straight through the repo and use the service only for the edit under test.
class NoteDocumentEditsTest : public test::UnlockedVaultTest {
protected:
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        service = std::make_unique<NoteService>(clock);
        service->handedTags().hand(TagService::instance());
        service->primaryJsonEnabledReader = enabledNow;
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the service goes first, while the vault it works on is still in
        // place.
        service.reset();
        UnlockedVaultTest::TearDown();
    }

    // A note whose one paragraph carries the spans.
    QString noteWithSpans(const Json &spans) {
        // Lets the repo create a complete note and then swaps only its root and blocks, so the
        // meta and the index record are those of a normal note.
        const IndexRecord record = test::wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Referrer")));
        Json doc = *test::wait(repo->notes().readPrimaryJson(record.id));
        doc["doc"]["root"] = Json::array({"p"});
        doc["doc"]["blocks"] = {{"p", {{"id", "p"}, {"type", "paragraph"}, {"content", {{"text", "links"}, {"spans", spans}}}}}};
        test::wait(repo->notes().writePrimaryJson(record.id, SharedJson(doc)));
        return record.id;
    }
    Json stored(const QString &id) { return *test::wait(repo->notes().readPrimaryJson(id)); }
    // The raw bytes on disk. Comparing them before and after a call shows whether the file
    // changed, without relying on what the call reports.
    QByteArray fileOf(const QString &id) { return test::readBytes(path("notes/" + id + ".json.enc")); }

    // Declared before the service that is built on it, so it is destroyed after it.
    ManualClock clock{1'700'000'000'000};
    std::unique_ptr<NoteService> service;
};

} // namespace

TEST_F(NoteDocumentEditsTest, ARenameRewritesLinksToTheOldTitleInAnyCaseWithTheirHeadingAndNothingElse) {
    // The first two spans must change: one differs in case, the other also has a heading after the
    // hash, which is kept. The next two merely begin with the old title, the fifth has another
    // kind, and the last is no object at all and must be passed over without an error.
    const QString id = noteWithSpans(Json::array({
        wikiSpan("wiki", "old plan"),
        wikiSpan("wiki", "OLD PLAN#Budget"),
        wikiSpan("wiki", "Old Planet"),
        wikiSpan("wiki", "Old Plan and more"),
        wikiSpan("wiki_link", "Old Plan"),
        Json("not a span"),
    }));
    NoteDocumentEdits edits(*service, *repo);
    // The new title comes first and the old one last, with the note id between them; swapping the
    // two strings would still compile.
    EXPECT_TRUE(test::wait(edits.renameWikiTargetsInPrimaryJson(QStringLiteral("New Plan"), id, std::nullopt,
                                                                QStringLiteral("Old Plan"))));
    const Json spans = stored(id)["doc"]["blocks"]["p"]["content"]["spans"];
    EXPECT_EQ(spans[0]["data"]["target"], "New Plan");
    EXPECT_EQ(spans[1]["data"]["target"], "New Plan#Budget");
    EXPECT_EQ(spans[2]["data"]["target"], "Old Planet");
    EXPECT_EQ(spans[3]["data"]["target"], "Old Plan and more");
    EXPECT_EQ(spans[4]["data"]["target"], "Old Plan") << "only spans of kind \"wiki\" follow";
    // The clock starts at this value, so a rewrite may stamp that time or a later one, but not an
    // earlier one.
    EXPECT_GE(stored(id)["meta"]["updated_at"].get<qint64>(), 1'700'000'000'000);
}

TEST_F(NoteDocumentEditsTest, ANoteWithoutLinksToTheOldTitleIsNotWritten) {
    const QString id = noteWithSpans(Json::array({wikiSpan("wiki", "Elsewhere")}));
    const QByteArray before = fileOf(id);
    NoteDocumentEdits edits(*service, *repo);
    EXPECT_FALSE(test::wait(edits.renameWikiTargetsInPrimaryJson(QStringLiteral("New"), id, std::nullopt, QStringLiteral("Old"))));
    EXPECT_EQ(fileOf(id), before);
    // A malformed document answers false and is left as it is too.
    Json doc = stored(id);
    // Spans become a string where a list is expected, which the edit must take as nothing to do
    // and not as an error.
    doc["doc"]["blocks"]["p"]["content"]["spans"] = "not a list";
    test::wait(repo->notes().writePrimaryJson(id, SharedJson(doc)));
    // The write above went through the repo and not the service, so a copy cached by the earlier
    // call could hide the malformed document from the edit.
    service->clearPrimaryJsonCache(id);
    const QByteArray malformed = fileOf(id);
    EXPECT_FALSE(test::wait(edits.renameWikiTargetsInPrimaryJson(QStringLiteral("New"), id, std::nullopt, QStringLiteral("Old"))));
    EXPECT_EQ(fileOf(id), malformed);
}

TEST_F(NoteDocumentEditsTest, TheCreatedDateGoesIntoTheDocumentAndTheRecordButNeedsAMeta) {
    const QString id = noteWithSpans(Json::array());
    NoteDocumentEdits edits(*service, *repo);
    const qint64 created = 1'234'567'890'000;
    EXPECT_TRUE(test::wait(edits.updateCreatedAtInPrimaryJson(created, id, std::nullopt)));
    EXPECT_EQ(stored(id)["meta"]["created_at"], created);
    // The check on the record sits inside the loop, so without this flag a note missing from the
    // list would pass unnoticed.
    bool found = false;
    for (const IndexRecord &r : test::wait(repo->list()))
        if (r.id == id) {
            found = true;
            EXPECT_EQ(r.created, created);
        }
    EXPECT_TRUE(found);

    Json doc = stored(id);
    // With no meta there is nowhere to put the date, and the edit is expected to refuse rather
    // than create one.
    doc.erase("meta");
    test::wait(repo->notes().writePrimaryJson(id, SharedJson(doc)));
    service->clearPrimaryJsonCache(id);
    const QByteArray before = fileOf(id);
    // One more than the date already stored, so a write made by mistake would carry a different
    // value and show in the bytes.
    EXPECT_FALSE(test::wait(edits.updateCreatedAtInPrimaryJson(created + 1, id, std::nullopt)));
    EXPECT_EQ(fileOf(id), before);
}

TEST(DuplicatePrimaryJson, TheCopyIsUnpinnedWithNewBlockIdsInTheSameOrderAndItsOwnReferences) {
    // Block r refers to block b of this same note, the case in which a copy must point to itself.
    // The small times 1 and 2 make new ones easy to tell from copied ones.
    const Json source = {
        {"note_id", "src"},
        {"meta", {{"title", "Plan"}, {"pinned", true}, {"created_at", 1}, {"updated_at", 2}, {"color", "#ff0000"}}},
        {"doc",
         {{"root", {"a", "b", "r"}},
          {"blocks",
           {{"a", {{"id", "a"}, {"type", "paragraph"}, {"content", {{"text", "one"}}}}},
            {"b", {{"id", "b"}, {"type", "paragraph"}, {"content", {{"text", "two"}}}}},
            {"r", {{"id", "r"}, {"type", "ref_block"}, {"attrs", {{"target_note_id", "src"}, {"target_block_id", "b"}}}}}}}}},
        {"derived", {{"search", "x"}}},
    };
    const Json before = source;
    const Json copy = buildDuplicatePrimaryJson(source, QStringLiteral("dup"), QStringLiteral("Plan - Copy"), QStringLiteral("src"));
    EXPECT_EQ(source, before) << "the source is not changed";
    EXPECT_EQ(copy["note_id"], "dup");
    EXPECT_EQ(copy["meta"]["title"], "Plan - Copy");
    EXPECT_EQ(copy["meta"]["pinned"], false);
    EXPECT_EQ(copy["meta"]["color"], "#ff0000");
    // Greater than the later of the two source times, so neither was carried over. Both new times
    // must also be equal, as for a note just made.
    EXPECT_GT(copy["meta"]["created_at"].get<qint64>(), 2);
    EXPECT_EQ(copy["meta"]["created_at"], copy["meta"]["updated_at"]);
    EXPECT_TRUE(copy["derived"].is_null());
    const Json &root = copy["doc"]["root"];
    ASSERT_EQ(root.size(), 3u);
    const Json &blocks = copy["doc"]["blocks"];
    EXPECT_EQ(blocks[root[0].get<std::string>()]["content"]["text"], "one");
    EXPECT_EQ(blocks[root[1].get<std::string>()]["content"]["text"], "two");
    // Block ids are replaced throughout, so none of the old ones may remain as a key in the copy.
    for (const char *old : {"a", "b", "r"})
        EXPECT_FALSE(blocks.contains(old)) << old;
    const Json &ref = blocks[root[2].get<std::string>()]["attrs"];
    EXPECT_EQ(ref["target_note_id"], "dup");
    // The source's b was second in root, so the reference must follow it to the new id in second
    // place.
    EXPECT_EQ(ref["target_block_id"], root[1]);
    // An array is valid JSON but not a note document, so it is refused with an exception instead
    // of giving an empty copy.
    EXPECT_THROW(buildDuplicatePrimaryJson(Json::array(), QStringLiteral("d"), QStringLiteral("t"), QStringLiteral("s")),
                 FormatError);
}
