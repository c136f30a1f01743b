/*
 * Checks how plain text becomes note blocks and how a new note passes from memory to storage.
 * createInMemory yields the key, record and entry without a write; persistToStorage then saves the
 * document and inserts the record, and saves the index unless told to defer it. The fixture makes
 * a fake store current for the service to find, and the tests read the result from its maps and
 * counters. The services are singletons that outlive each test, so tests that raise an error
 * signal set it back to idle.
 */
#include "fake_note_store.h"
#include "models/note/writer_version_gate.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/signal_service.h"
#include "support/qcoro_wait.h"
#include "utils/json_object_builder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <nlohmann/json.hpp>

using namespace zd;
using zd::test::FakeNoteStore;

namespace {

// Gives each test its own directory and store. The store is registered as current by raw pointer,
// while the fixture owns it.
struct StoreFixture : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<FakeNoteStore> store;
    void SetUp() override {
        store = std::make_unique<FakeNoteStore>(dir.path());
        NoteStore::setCurrent(store.get());
    }
    // Runs before the fixture's members are destroyed, so the current store is unset while the
    // object still exists. Clearing it twice does no harm, which lets a test unset it early.
    void TearDown() override { NoteStore::setCurrent(nullptr); }

    // Reads the text handed to atomicSavePublic, not the disk, and drops the four characters of
    // "box:" before parsing. For an id that was not saved the map gives an empty string, so the
    // expectation fails and the parse throws.
    Json writtenDocument(const QString &id) {
        const QString text = store->files.value(dir.path() + "/notes/" + id + ".json.enc");
        EXPECT_TRUE(text.startsWith("box:"));
        return Json::parse(text.mid(4).toStdString());
    }
};

// Block texts and attributes in reading order, ids left out.
QStringList describe(const Json &doc) {
    QStringList out;
    for (const Json &id : doc["root"]) {
        // Order comes from root and content from blocks, so a block missing from root would go
        // unnoticed here. The lookup is on a const document and adds nothing: each root id must
        // have its block.
        const Json &b = doc["blocks"][id.get<std::string>()];
        EXPECT_EQ(b["id"], id);
        EXPECT_EQ(dumpJsonString(b["content"]["spans"]), "[]");
        // One string per block, as type, text and attrs: a level 2 heading reads
        // heading|Title|{"level":2}. The attrs are compared as dumped text, so their key order
        // counts as well.
        out << QString::fromStdString(b["type"].get<std::string>() + "|" + b["content"]["text"].get<std::string>() + "|" +
                                      b["attrs"].dump());
    }
    return out;
}

} // namespace

struct LineCase {
    const char *line;
    const char *expected;
};

// Each case is a single line that must give exactly one block, described as type, text and attrs.
class PlainTextBlocks : public ::testing::TestWithParam<LineCase> {};

TEST_P(PlainTextBlocks, OneLine) {
    const Json doc = NoteCreationService::plainTextToBlocks(QString::fromUtf8(GetParam().line));
    EXPECT_EQ(describe(doc), QStringList{QString::fromUtf8(GetParam().expected)}) << GetParam().line;
}

// The cases fix the edges of each rule. Indent is the leading spaces divided by two and rounded
// down: four give 2, three give 1. A checkbox counts after a dash but not after a star, where [x]
// stays in the text. Seven hashes are too many for a heading, and a line of blanks or one ending
// in a carriage return is a paragraph that keeps those characters.
INSTANTIATE_TEST_SUITE_P(
    Rules, PlainTextBlocks,
    ::testing::Values(
        LineCase{"- [x] done", R"(todo_item|done|{"checked":true,"indent":0})"},
        LineCase{"- [X] done", R"(todo_item|done|{"checked":true,"indent":0})"},
        LineCase{"    - [ ] open", R"(todo_item|open|{"checked":false,"indent":2})"},
        LineCase{"* [x] star", R"(list_item|[x] star|{"list_type":"unordered","indent":0})"},
        LineCase{"+ plus", R"(list_item|plus|{"list_type":"unordered","indent":0})"},
        LineCase{"  ## Title", R"(heading|Title|{"level":2})"},
        LineCase{"####### seven", R"(paragraph|####### seven|{})"},
        LineCase{"   12. twelve", R"(list_item|twelve|{"list_type":"ordered","indent":1})"},
        LineCase{"   >   quoted", R"(blockquote|quoted|{})"},
        LineCase{"   ", R"(paragraph|   |{})"},
        LineCase{"plain\r", "paragraph|plain\r|{}"}));

// Three newlines make four lines, so the text after the last newline counts as an empty paragraph
// of its own.
TEST(PlainTextBlocksDoc, EveryLineIsABlockEmptyOnesIncluded) {
    const Json doc = NoteCreationService::plainTextToBlocks("one\n\ntwo\n");
    EXPECT_EQ(describe(doc), (QStringList{"paragraph|one|{}", "paragraph||{}", "paragraph|two|{}", "paragraph||{}"}));
}

TEST_F(StoreFixture, CreatesInMemoryWithoutTouchingDisk) {
    NoteCreateOptions opt;
    // With no updatedMs given, the record's updated time is expected to equal this one.
    opt.createdMs = 1000;
    opt.origin = "import:chat";
    const auto r = test::wait(NoteCreationService::instance().createInMemory("diary", QByteArray(32, 'k'), {"t1"}, "Day",
                                                                              dir.path(), opt));
    EXPECT_EQ(r.dek.size(), 32);
    // The id is a UUID in text form, 32 hex digits and four dashes, and is expected in lower case.
    EXPECT_EQ(r.record.id.size(), 36);
    EXPECT_EQ(r.record.id, r.record.id.toLower());
    EXPECT_EQ(r.record.kind, "diary");
    EXPECT_EQ(r.record.updated, 1000);
    EXPECT_TRUE(r.record.mkWrap.has_value());
    // The record keeps the kind as the string passed in, while the entry's meta holds the enum
    // value that "diary" maps to.
    EXPECT_EQ(r.entry->meta().kind, NoteKind::Journal);
    EXPECT_EQ(r.entry->meta().alg, "aes-gcm");
    EXPECT_EQ(r.entry->id(), r.record.id);
    // The entry is named with .md.enc although the document will be saved as .json.enc; both names
    // share the id.
    EXPECT_EQ(r.entry->file(), dir.path() + "/notes/" + r.record.id + ".md.enc");
    EXPECT_FALSE(r.entry->dirty());
    // None of the three counts can be negative, so a sum of zero means that each is zero.
    EXPECT_EQ(store->writes + store->files.size() + store->records.size(), 0);
}

TEST_F(StoreFixture, PersistWritesTheNewNoteDocumentInItsKeyOrder) {
    NoteCreateOptions opt;
    opt.createdMs = 1000;
    // Differs from createdMs so that the expected text shows which time goes where: the tag
    // assignments carry 1000, the creation time, and only updated_at is 2000.
    opt.updatedMs = 2000;
    opt.importKey = "k";
    auto r = test::wait(NoteCreationService::instance().createInMemory("task", QByteArray(32, 'k'), {"a", "b"}, "T",
                                                                        dir.path(), opt));
    NotePersistOptions p;
    // The blocks come as a ready map with the root order beside it, so no text is parsed and the
    // id "x" is kept.
    p.initialDoc = InitialDoc{SharedJson(Json::parse(R"({"x":{"id":"x","type":"paragraph"}})")), {"x"}};
    // One override names a key the meta already has and one a new key: pinned changes its value in
    // place, and extra goes to the end of the meta.
    p.metaOverrides = SharedJson(Json::parse(R"({"pinned":true,"extra":1})"));
    test::wait(NoteCreationService::instance().persistToStorage(r, p));
    const QString expected =
        QString(R"({"format":"qxnote.primary","schema_version":2,"note_id":"%1","meta":{"title":"T","created_at":1000,"updated_at":2000,"status":"active","pinned":true,"kind":"task","sort_hints":{},"flags":{},"import_key":"k","extra":1},"doc":{"payload_kind":"blocks_v2_primary","root":["x"],"blocks":{"x":{"id":"x","type":"paragraph"}}},"security":{"secondary_lock":{"required":false,"title_visible":true,"cache_policy":"session"},"access":{},"rules_version":1},"resources":{"registry_version":1,"items":{},"inline_refs":[],"attachments":[]},"refs":{"declared":{}},"tags":{"assignments":[{"tag_id":"a","kind":"static","source":"user","confirmed":true,"created_at":1000},{"tag_id":"b","kind":"static","source":"user","confirmed":true,"created_at":1000}],"policy":{"dynamic_enabled":true,"allow_multi_parent":false},"styles":{}}})")
            .arg(r.record.id);
    // Compared as dumped text, because comparing the values alone might not show a change in key
    // order.
    EXPECT_EQ(dumpJsonString(writtenDocument(r.record.id)), expected);
    EXPECT_EQ(store->order.value(0), r.record.id);
    EXPECT_FALSE(store->records.value(r.record.id).pinned); // the record keeps its own defaults
    EXPECT_EQ(store->indexSaves, 1);
}

TEST_F(StoreFixture, EmptyContentGivesOneEmptyParagraphAndDeferredIndexSaveIsLeftToCaller) {
    auto r = test::wait(NoteCreationService::instance().createInMemory("note", QByteArray(32, 'k'), {}, "T", dir.path()));
    NotePersistOptions p;
    p.initialContent = "";
    // The record is still inserted, but the index is not saved. Its id stays in pendingInserts
    // until the caller saves, which lets several notes share one index save.
    p.deferIndexSave = true;
    test::wait(NoteCreationService::instance().persistToStorage(r, p));
    EXPECT_EQ(describe(writtenDocument(r.record.id)["doc"]), QStringList{"paragraph||{}"});
    EXPECT_EQ(store->indexSaves, 0);
    EXPECT_EQ(store->pendingInserts, QStringList{r.record.id});
}

TEST_F(StoreFixture, FailedPersistSignalsAnErrorAndRaises) {
    auto r = test::wait(NoteCreationService::instance().createInMemory("note", QByteArray(32, 'k'), {}, "T", dir.path()));
    store->failFileWrite = true;
    // Sets a known state first, so the Error seen below must come from this persist and not from
    // an earlier test.
    SignalService::instance().emitSignal(SignalType::Idle);
    EXPECT_THROW(test::wait(NoteCreationService::instance().persistToStorage(r)), IoError);
    EXPECT_EQ(SignalService::instance().current()->type, SignalType::Error);
    EXPECT_EQ(SignalService::instance().current()->message, "Note persist failed: disk full");
    EXPECT_TRUE(store->records.isEmpty()); // nothing in the index when the file write failed
    SignalService::instance().emitSignal(SignalType::Idle);
}

TEST_F(StoreFixture, WithoutAStorePersistFailsWithTheStoreStateError) {
    auto r = test::wait(NoteCreationService::instance().createInMemory("note", QByteArray(32, 'k'), {}, "T", dir.path()));
    // The note was made while a store was current, so only the persist step meets the missing one.
    NoteStore::setCurrent(nullptr);
    try {
        test::wait(NoteCreationService::instance().persistToStorage(r));
        FAIL() << "no error";
    } catch (const StateError &e) {
        EXPECT_TRUE(e.message().startsWith("EncryptedRepo not initialized"));
    }
    SignalService::instance().emitSignal(SignalType::Idle);
}

TEST_F(StoreFixture, InflightPersistsAreAwaitedAndTheirErrorsReported) {
    auto &service = NoteCreationService::instance();
    test::wait(service.awaitInflightPersists()); // nothing in flight: returns at once

    auto r = test::wait(service.createInMemory("note", QByteArray(32, 'k'), {}, "T", dir.path()));
    store->failIndex = true;
    // Holds the file save, so the persist stays in flight while the waiter starts. Without the
    // gate it could finish before anyone waited for it.
    store->saveGate = std::make_shared<Completion>();
    bool persistFailed = false;
    bool waiterRaised = false;
    // The lambda captures nothing and takes all it needs as parameters, because a coroutine's
    // parameters live in its frame while captures would die with the temporary lambda. The flags
    // are references to locals, so both tasks must be awaited before the test returns.
    auto persist = [](NoteCreationService &s, NoteCreationResult r, bool &failed) -> QCoro::Task<void> {
        try {
            co_await s.persistToStorage(r);
        } catch (...) {
            failed = true;
        }
    }(service, r, persistFailed);
    // Started second on purpose: a QCoro task runs at once up to its first suspension, so the
    // persist above is already registered and held at the gate.
    auto waiter = [](NoteCreationService &s, bool &raised) -> QCoro::Task<void> {
        try {
            co_await s.awaitInflightPersists();
        } catch (const IoError &) {
            // Only IoError is caught, so an error of another type would surface in the wait below
            // and fail the test.
            raised = true;
        }
    }(service, waiterRaised);
    EXPECT_FALSE(waiterRaised);
    store->saveGate->complete();
    test::wait(std::move(persist));
    test::wait(std::move(waiter));
    EXPECT_TRUE(waiterRaised);
    EXPECT_TRUE(persistFailed);
    // The file save and the insert come before the index save, so both are kept when that last
    // step fails.
    EXPECT_TRUE(store->records.contains(r.record.id)); // only the index save failed
    SignalService::instance().emitSignal(SignalType::Idle);
}

TEST(NoteCreationOpenBeforePersist, SignalIsSharedAndEndingIsIdempotent) {
    auto &service = NoteCreationService::instance();
    EXPECT_EQ(service.pendingCreation("never"), nullptr);
    const CompletionPtr a = service.beginOpenBeforePersist("n1");
    // A second begin for the same id returns the pending completion, so everyone who asks waits on
    // one object.
    EXPECT_EQ(service.beginOpenBeforePersist("n1"), a);
    EXPECT_EQ(service.pendingCreation("n1"), a);
    EXPECT_FALSE(a->isDone());
    service.endOpenBeforePersist("n1");
    EXPECT_TRUE(a->isDone());
    // By now the id has been removed, so this second end has nothing to complete and must pass
    // quietly.
    service.endOpenBeforePersist("n1");
    EXPECT_EQ(service.pendingCreation("n1"), nullptr);
}

// A note made of plain text has its block map written as text; the bytes are those of the
// document built from plainTextToBlocks with the same ids, for every kind of line, lines led
// by non-ASCII blanks or digits, escapes, control characters and UTF-8, also in a text long
// enough to be written in parts. The writer gate's verdict on those blocks is the verdict on
// the envelope alone, the document the store is told of.
TEST_F(StoreFixture, PlainTextNoteIsWrittenAsItsBlocksWouldBe) {
    // A hex escape takes in every hex digit that follows, so each one here is followed by a
    // character that is not one, such as the dash after \xa0.
    const QString content = QString::fromUtf8(
        "first line\n\n- [x] done\n    - [ ] open\n* [x] star\n+ plus\n  ## Title\n####### seven\n   12. twelve\n"
        "   >   quoted\n   \nplain\r\n\xc2\xa0- bullet after a no-break space\n\xd9\xa3. arabic digit\n\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80\n"
        "tab\tquote\" back\\slash \x01 control\n#no space\n");
    // The text has 17 newlines and so gives 18 blocks. Repeated 1500 times it has 25500 newlines
    // and gives 25501 blocks, as each copy ends in a newline and the next begins on a fresh line.
    for (const QString &text : {content, content.repeated(1'500)}) {
        auto r = test::wait(NoteCreationService::instance().createInMemory("note", QByteArray(32, 'k'), {"t"}, "T", dir.path()));
        NotePersistOptions p;
        p.initialContent = text;
        p.metaOverrides = SharedJson(Json::parse(R"({"pinned":true})"));
        test::wait(NoteCreationService::instance().persistToStorage(r, p));
        const QString file = store->files.value(dir.path() + "/notes/" + r.record.id + ".json.enc");
        ASSERT_TRUE(file.startsWith("box:"));
        const QByteArray written = file.mid(4).toUtf8();
        const Json parsed = *parseJson(written);

        // The same document through plainTextToBlocks, its ids replaced by the written ones.
        const Json fromBlocks = NoteCreationService::plainTextToBlocks(text);
        const Json &ids = parsed["doc"]["root"];
        // Must stop the test on a mismatch, since the loop below uses one index for both lists.
        ASSERT_EQ(ids.size(), fromBlocks["root"].size());
        Json body = Json::object();
        // Set before blocks, because the comparison is by bytes and keys are written in the order
        // they were added.
        body["root"] = ids;
        JsonObjectBuilder blocks(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            Json b = fromBlocks["blocks"][fromBlocks["root"][i].get<std::string>()];
            // Replaces the value of an existing key, so id keeps its place among the block's keys.
            b["id"] = ids[i];
            blocks.append(ids[i].get<std::string>(), std::move(b));
        }
        body["blocks"] = blocks.take();
        const Json expected = NoteCreationService::buildNewNoteDocument(r.record, body, p.metaOverrides);
        EXPECT_TRUE(written == dumpJson(expected)) << text.size(); // no diff of megabytes on failure
        // Besides comparing the texts, describe checks that each written block carries the id
        // under which it is filed.
        EXPECT_TRUE(describe(parsed["doc"]) == describe(fromBlocks));

        Json envelope = expected;
        // Emptied rather than erased, so the envelope still has a blocks object and differs from
        // the full document only in what is inside it.
        envelope["doc"]["blocks"] = Json::object();
        EXPECT_EQ(inspectPrimaryJson(expected, "1.0.0", {}).toString(), inspectPrimaryJson(envelope, "1.0.0", {}).toString());
    }
}
