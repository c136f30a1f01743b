/*
 * Checks the read side of NoteService: how long a decrypted document is served from memory, what
 * is remembered about the file behind it, and which events drop either. Most tests put a document
 * on disk, read it through the service and then compare the store's read counter, since a cache
 * hit leaves that counter alone. The manual clock decides when an entry expires. The last two
 * tests need no fixture; they cover a service without a store and the canonical hash.
 */
#include "note_service_test_support.h"
#include "core/tags/tag_service.h"

#include <nlohmann/json.hpp>

using namespace zd;
using zd::test::NoteServiceFixture;

namespace {
// Writes straight to the file and bypasses the store's own write call, so the service first learns
// of the document when it reads it.
void putOnDisk(test::FakeNoteStore &store, const QString &id, const Json &doc) {
    writeFileAtomic(store.pathOf(id), dumpJson(doc));
}

// The argument is spliced in as raw JSON: 5 gives a number, while a value with its own quotes
// gives a string. The keys zz and mine are there to be reported as extras.
Json storedDoc(const char *updatedAt = "5") {
    return Json::parse(std::string(R"({"format":"qxnote.primary","zz":1,"meta":{"title":"t","updated_at":)") + updatedAt +
                       R"(,"mine":2},"doc":{"root":["b1"]},"tags":{"assignments":[{"tag_id":"a","created_at":7}]}})");
}
} // namespace

using ReadCache = NoteServiceFixture;

TEST_F(ReadCache, ReadsWithinFiveSecondsShareOneDecryption) {
    putOnDisk(*store, "n1", storedDoc());
    const auto first = test::wait(service->tryReadPrimaryJson("n1"));
    clock.advance(4999);
    const auto second = test::wait(service->tryReadPrimaryJson("n1"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(store->reads, 1);
    EXPECT_EQ(&first->get(), &second->get()); // the cached map itself
    // The document is now 4999 + 1001 = 6000 ms old. The hit at 4999 ms did not renew it,
    // otherwise its age would count as 1001 ms and no second disk read would follow.
    clock.advance(1001);
    test::wait(service->tryReadPrimaryJson("n1"));
    EXPECT_EQ(store->reads, 2);
    EXPECT_EQ(storageResults(), (QStringList{"readPJ disk", "readPJ cache-hit", "readPJ disk"}));
    EXPECT_TRUE(storageDetails().first().endsWith("rootLen=1 format=qxnote.primary"));
}

TEST_F(ReadCache, RecordsDiskStateWithCarriedOverKeysAndTagTimes) {
    putOnDisk(*store, "n1", storedDoc());
    test::wait(service->tryReadPrimaryJson("n1"));
    const auto state = service->diskState("n1");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->updatedAt, 5);
    EXPECT_EQ(state->tagCreatedAt.value("a"), 7);
    EXPECT_EQ(dumpJsonString(state->metaExtras->get()), R"({"mine":2})");
    EXPECT_EQ(dumpJsonString(state->topLevelExtras->get()), R"({"zz":1})");
    EXPECT_EQ(state->canonHash, NoteService::canonHashOf(SharedJson(storedDoc())));

    // A document whose update time is a string leaves the older record in place.
    service->recordDiskState("n1", SharedJson(storedDoc("\"9\"")));
    EXPECT_EQ(service->diskState("n1")->updatedAt, 5);
}

TEST_F(ReadCache, MissingFileAndBrokenFileGiveNone) {
    EXPECT_FALSE(test::wait(service->tryReadPrimaryJson("absent")));
    writeFileAtomic(store->pathOf("torn"), "{\"format\":");
    EXPECT_FALSE(test::wait(service->tryReadPrimaryJson("torn")));
    // Both reads give no document, but just one of them leaves a result in the log.
    EXPECT_EQ(storageResults(), QStringList{"readPJ null"});
}

TEST_F(ReadCache, OutsideWritesDropTheEntryOwnWritesKeepIt) {
    putOnDisk(*store, "n1", storedDoc());
    test::wait(service->tryReadPrimaryJson("n1"));
    // This goes to the store directly and not through the service, so the remembered disk state
    // must be dropped along with the cached document.
    test::wait(store->writePrimaryJson("n1", SharedJson(storedDoc("6")), {})); // another component writes
    EXPECT_FALSE(service->diskState("n1"));
    test::wait(service->tryReadPrimaryJson("n1"));
    EXPECT_EQ(store->reads, 2);

    auto e = entry("n2");
    service->savePrimaryJsonDebounced("n2", e, blocks("x"));
    test::wait(service->flushPrimaryJson("n2"));
    test::wait(service->tryReadPrimaryJson("n2"));
    EXPECT_EQ(store->reads, 2); // served from the cache the write filled
    EXPECT_TRUE(service->diskState("n2"));
}

TEST_F(ReadCache, EagerPendingEntrySurvivesClearAllUntilItsFlushEnds) {
    putOnDisk(*store, "other", storedDoc());
    test::wait(service->tryReadPrimaryJson("other"));
    auto e = entry("n1");
    service->savePrimaryJsonDebounced("n1", e, blocks("unsaved"));
    // Puts the unsaved document in the cache before any write, so the read below sees the edit
    // although no file for n1 exists yet.
    service->eagerCachePendingPrimaryJson("n1");
    const auto cached = test::wait(service->tryReadPrimaryJson("n1"));
    ASSERT_TRUE(cached);
    EXPECT_EQ(test::NoteServiceFixture::textOf(cached->get()), "unsaved");

    service->clearAllPrimaryJsonCache();
    EXPECT_TRUE(service->isProtectedCacheId("n1"));
    EXPECT_TRUE(test::wait(service->tryReadPrimaryJson("n1")));
    EXPECT_EQ(store->reads, 1); // only "other" was ever read from disk
    // The last three fields are compared. The count of 2 covers "other" and n1, although n1 is
    // protected and stays readable.
    EXPECT_EQ(storageDetails().filter("action=clearAllCache").value(0).section(' ', -3),
              "caller=_scan cleared=2 protected=1");

    test::wait(service->flushPrimaryJson("n1"));
    EXPECT_FALSE(service->isProtectedCacheId("n1"));
}

TEST_F(ReadCache, ClearAllWithoutProtectionDropsEverything) {
    putOnDisk(*store, "a", storedDoc());
    putOnDisk(*store, "b", storedDoc());
    test::wait(service->tryReadPrimaryJson("a"));
    test::wait(service->tryReadPrimaryJson("b"));
    service->clearAllPrimaryJsonCache();
    EXPECT_FALSE(service->diskState("a"));
    EXPECT_TRUE(storageDetails().last().endsWith("cleared=2 protected=0"));
    // With the entry gone there is nothing to extend, so the refresh reports false.
    EXPECT_TRUE(service->refreshPrimaryJsonCacheTtl("a") == false);
}

TEST_F(ReadCache, RefreshKeepsServingTheLastDocument) {
    putOnDisk(*store, "a", storedDoc());
    test::wait(service->tryReadPrimaryJson("a"));
    clock.advance(4000);
    EXPECT_TRUE(service->refreshPrimaryJsonCacheTtl("a"));
    // The document was read 8000 ms ago but refreshed 4000 ms ago, so it is still inside its five
    // seconds.
    clock.advance(4000);
    test::wait(service->tryReadPrimaryJson("a"));
    EXPECT_EQ(store->reads, 1);
}

TEST(ReadCacheChildWindow, ExistsIsTrueWithoutAStore) {
    ManualClock clock;
    NoteService service(clock);
    service.handedTags().hand(TagService::instance());
    NoteStore::setCurrent(nullptr);
    EXPECT_TRUE(service.isChildWindow());
    EXPECT_TRUE(service.primaryJsonExists("legacy-only"));
}

TEST(CanonicalHash, IgnoresKeyOrderAndEmptyContainers) {
    // Dropping empty containers has to work from the inside out: once x and y are gone, "a" is
    // itself empty and goes too. The empty "w" inside the array element is dropped the same way,
    // which leaves exactly the content of b.
    const SharedJson a(Json::parse(R"({"b":1,"a":{"x":[],"y":{}},"c":[{"z":2,"w":{}}]})"));
    const SharedJson b(Json::parse(R"({"c":[{"z":2}],"b":1})"));
    EXPECT_EQ(NoteService::canonHashOf(a), NoteService::canonHashOf(b));
    EXPECT_EQ(NoteService::canonHashOf(a).size(), 64);
    EXPECT_NE(NoteService::canonHashOf(a), NoteService::canonHashOf(SharedJson(Json::parse(R"({"b":2})"))));
}
