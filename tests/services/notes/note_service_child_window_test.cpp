/*
 * Exercises NoteService through a window channel with a manual clock, so that no real time passes.
 * With no current store, the service sends reads and debounced writes to the main window. With a
 * store, it flushes its own saves and then asks the child windows to do the same. FakeChannel
 * records the calls in order, and the tests compare that record. The last test stands apart and
 * checks how an index record is turned into note metadata.
 */
#include "note_service_test_support.h"
#include "core/tags/tag_service.h"

#include "services/notes/note_meta_from_index.h"

#include <QCoreApplication>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

class FakeChannel : public WindowChannel {
public:
    QStringList calls;
    std::optional<SharedJson> mainAnswer;
    QList<qint64> children;
    QSet<qint64> silentChildren; // never answer

    QCoro::Task<std::optional<SharedJson>> requestMain(QString method, SharedJson args) override {
        calls << method + " " + dumpJsonString(args.get());
        co_return mainAnswer;
    }
    QCoro::Task<QList<qint64>> childWindowIds() override { co_return children; }
    QCoro::Task<void> requestChild(qint64 id, QString method, SharedJson) override {
        calls << QStringLiteral("child %1 %2").arg(id).arg(method);
        if (silentChildren.contains(id)) {
            never = std::make_shared<Completion>();
            co_await Completion::wait(never);
        }
    }
    // Holds the completion of the latest silent call. A second silent child would overwrite it, so
    // a test can release just one of them later.
    CompletionPtr never;
};

} // namespace

TEST(ChildWindow, ReadsAndWritesGoThroughTheMainWindowWithoutCaching) {
    NoteStore::setCurrent(nullptr);
    ManualClock clock;
    NoteService service(clock);
    service.handedTags().hand(TagService::instance());
    service.primaryJsonEnabledReader = test::enabledNow;
    FakeChannel channel;
    service.setWindowChannel(&channel);
    channel.mainAnswer = SharedJson(Json::parse(R"({"format":"qxnote.primary","meta":{"updated_at":3}})"));

    const auto doc = test::wait(service.tryReadPrimaryJson("n1", QStringLiteral("pw")));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->get()["format"], "qxnote.primary");
    // The clock has not moved since the first read, yet this one reaches the channel again, which
    // shows that the answer was not cached. A missing password is sent as JSON null.
    test::wait(service.tryReadPrimaryJson("n1"));
    EXPECT_EQ(channel.calls, (QStringList{R"(read_primary_json {"note_id":"n1","np_password":"pw"})",
                                          R"(read_primary_json {"note_id":"n1","np_password":null})"}));
    EXPECT_EQ(service.diskState("n1")->updatedAt, 3);

    auto meta = std::make_shared<NoteMeta>("T");
    auto entry = std::make_shared<NoteEntry>("n2.md.enc", meta, QString());
    service.savePrimaryJsonDebounced("n2", entry, SharedJson(Json::parse(R"({"root":[],"blocks":{}})")));
    clock.advance(800);
    // Two reads are already recorded, so the debounced write is the third call, at index 2.
    ASSERT_EQ(channel.calls.size(), 3);
    EXPECT_TRUE(channel.calls[2].startsWith(R"(write_primary_json {"note_id":"n2","primary_json":{"format":"qxnote.primary")"));
}

TEST(MainWindowBarrier, AsksEveryChildWindowAndGivesUpOnASilentOneAfterTwoSeconds) {
    QTemporaryDir dir;
    test::FakeNoteStore store(dir.path());
    NoteStore::setCurrent(&store);
    ManualClock clock;
    NoteService service(clock);
    service.handedTags().hand(TagService::instance());
    service.primaryJsonEnabledReader = test::enabledNow;
    FakeChannel channel;
    channel.children = {1, 2};
    channel.silentChildren = {2};
    service.setWindowChannel(&channel);
    auto meta = std::make_shared<NoteMeta>("T");
    service.savePrimaryJsonDebounced("n1", std::make_shared<NoteEntry>("n1.md.enc", meta, QString()),
                                     SharedJson(Json::parse(R"({"root":[]})")));

    bool finished = false;
    // The service and the flag are parameters, not captures: the lambda object is a temporary that
    // is gone after this statement, while the suspended coroutine goes on using both.
    auto barrier = [](NoteService &s, bool &done) -> QCoro::Task<void> {
        co_await s.flushAllPrimaryJsonBarrier();
        done = true;
    }(service, finished);
    // Before the clock moves, the local save is already written and both children have been asked;
    // only the silent child 2 still holds the barrier.
    EXPECT_EQ(store.writes, 1);
    EXPECT_EQ(channel.calls, (QStringList{"child 1 flush_primary_json", "child 2 flush_primary_json"}));
    EXPECT_FALSE(finished);
    clock.advance(2000);
    test::wait(std::move(barrier));
    EXPECT_TRUE(finished);
    channel.never->complete(); // the late answer arrives after the barrier gave up
    QCoreApplication::processEvents();
    NoteStore::setCurrent(nullptr);
}

TEST(NoteMetaFromIndex, TakesTheRecordsFieldsAndMarksItEncrypted) {
    IndexRecord r;
    r.id = "n";
    r.title = "T";
    r.kind = "diary";
    r.tags = {"a"};
    r.aliases = {"x"};
    r.created = 1;
    r.updated = 2;
    r.hasNp = true;
    r.dueDate = 9;
    r.taskStatus = "done";
    // An empty origin must come out as no value, whereas the non-empty import key below is carried
    // over.
    r.origin = "";
    r.importKey = "k";
    r.remindAt = 40;
    r.remindFiredMs = 41;
    const auto m = noteMetaFromIndexRecord(r);
    EXPECT_EQ(m->kind, NoteKind::Journal);
    EXPECT_TRUE(m->enc);
    EXPECT_EQ(m->alg, "aes-gcm");
    EXPECT_TRUE(m->tags.isSharedWith(r.tags));
    EXPECT_EQ(m->createdMs, 1);
    EXPECT_EQ(m->updatedMs, 2);
    EXPECT_TRUE(m->hasNp);
    EXPECT_EQ(m->dueDateMs, 9);
    EXPECT_EQ(m->remindAtMs, 40);
    EXPECT_EQ(m->remindFiredMs, 41);
    EXPECT_EQ(m->taskStatus, "done");
    EXPECT_FALSE(m->origin.has_value());
    EXPECT_EQ(m->importKey, "k");
    EXPECT_FALSE(m->tagsV2.has_value());
    EXPECT_FALSE(m->styleOverride.has_value());
}
