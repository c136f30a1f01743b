// A note file replaced from outside while the editor holds unsaved edits, over a real
// encrypted vault: edits to the replaced base merge block by block into the new file;
// otherwise they become a conflict copy, or are reported lost; nothing is overwritten.
#include "services/notes/block_level_merge.h"
#include "core/tags/tag_service.h"
#include "services/notes/unlocked_vault_fixture.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"

#include <nlohmann/json.hpp>

using namespace zd;

namespace {

QCoro::Task<bool> stalePendingEnabled() {
    co_return true;
}

// A block document of paragraphs "a", "b", ... with the given texts.
Json stalePendingParagraphs(const QStringList &texts) {
    Json doc = Json::object();
    doc["root"] = Json::array();
    doc["blocks"] = Json::object();
    for (int i = 0; i < texts.size(); ++i) {
        // The id follows from the position: {"A", "B", "C"} gives a, b and c. The same index in
        // two versions is therefore the same block to the merge, and a shorter list reads as its
        // last blocks deleted.
        const std::string id(1, char('a' + i));
        doc["root"].push_back(id);
        doc["blocks"][id] = Json{{"id", id}, {"type", "paragraph"}, {"content", {{"text", toStd(texts[i])}, {"spans", Json::array()}}}, {"attrs", Json::object()}};
    }
    return doc;
}

// Follows root, so the texts come in document order whatever the order of the blocks map. A null
// Json, which readFresh returns for a note it cannot read, makes the const lookup throw and fails
// the test.
QStringList stalePendingTexts(const Json &stored) {
    QStringList out;
    for (const Json &id : stored["doc"]["root"])
        out << fromStd(stored["doc"]["blocks"][id.get<std::string>()]["content"]["text"].get<std::string>());
    return out;
}

// Gives each test a stored note with the blocks A, B, C, a NoteService whose debounced saves are
// flushed by hand, and two sinks that record what becomes of a displaced edit: offered as a
// conflict copy (artifacts) or reported lost (losses).
class StalePending : public test::UnlockedVaultTest {
protected:
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        service = std::make_unique<NoteService>(clock);
        service->handedTags().hand(TagService::instance());
        service->primaryJsonEnabledReader = stalePendingEnabled;
        // The parameters are taken by value because the coroutine may suspend at the gate and
        // needs them afterwards. With sinkGate set, a test can act while the service waits for the
        // answer; with it null the answer comes at once.
        service->onStalePendingArtifact = [this](QString noteId, SharedJson document, QString reason) -> QCoro::Task<bool> {
            if (sinkGate)
                co_await Completion::wait(sinkGate);
            // Recorded whatever the answer is, so artifacts lists the copies offered, not the
            // copies kept.
            artifacts.append({noteId, document.get(), reason});
            co_return sinkAnswer;
        };
        service->onStalePendingLost = [this](const QString &noteId, const QString &reason) { losses << noteId + ":" + reason; };
        id = newNote({"A", "B", "C"});
    }
    void TearDown() override {
        service.reset();
        UnlockedVaultTest::TearDown();
    }

    QString newNote(const QStringList &texts) {
        auto &creation = NoteCreationService::instance();
        NoteCreationResult r = test::wait(
            creation.createInMemory("note", masterKeyFor(QStringLiteral("pw")), {}, "Plan", repo->rootPath()));
        test::wait(creation.persistToStorage(r, {}));
        entry = r.entry;
        service->savePrimaryJsonDebounced(r.record.id, entry, SharedJson(stalePendingParagraphs(texts)));
        test::wait(service->flushPrimaryJson(r.record.id));
        return r.record.id;
    }
    Json readFresh() {
        // Without this the read could answer from memory and hide what is really in the file.
        service->clearPrimaryJsonCache(id);
        const auto doc = test::wait(service->tryReadPrimaryJson(id));
        return doc ? doc->get() : Json();
    }
    // The editor opens the note as stored; returns the disk generation it saves against.
    qint64 openEditor() { return service->onEditorDocLoaded(id, SharedJson(readFresh())); }
    // Sync puts another device's version of the note in place; returns the bytes it replaced.
    QByteArray replaceFromOutside(const QStringList &texts) {
        const QByteArray before = test::readBytes(repo->notes().primaryJsonPath(id));
        Json remote = readFresh();
        remote["doc"]["root"] = stalePendingParagraphs(texts)["root"];
        remote["doc"]["blocks"] = stalePendingParagraphs(texts)["blocks"];
        // The stamp is 5 ms past the fixture's clock. The write goes to the repo directly, so the
        // service learns of the swap only when a test tells it.
        remote["meta"]["updated_at"] = clock.nowMs() + 5;
        test::wait(repo->notes().writePrimaryJson(id, SharedJson(remote)));
        return before;
    }

    struct Artifact {
        QString noteId;
        Json document;
        QString reason;
    };
    ManualClock clock{1'700'000'000'000};
    std::unique_ptr<NoteService> service;
    std::shared_ptr<NoteEntry> entry;
    QString id;
    QList<Artifact> artifacts;
    QStringList losses;
    bool sinkAnswer = true;
    CompletionPtr sinkGate;
};

TEST_F(StalePending, EditsToTheReplacedBaseMergeBlockByBlock) {
    const qint64 gen = openEditor();
    EXPECT_EQ(gen, 0);
    service->savePrimaryJsonDebounced(id, entry, SharedJson(stalePendingParagraphs({"A typed here", "B", "C"})), gen);
    const QByteArray before = replaceFromOutside({"A", "B", "C from the other device"});
    // The replaced bytes are the very version the editor opened, so they serve as the merge base:
    // only block a changed here, only block c over there, and both changes survive.
    test::wait(service->handleExternalNoteSwap(id, before));

    EXPECT_EQ(stalePendingTexts(readFresh()), QStringList({"A typed here", "B", "C from the other device"}));
    EXPECT_FALSE(service->hasPendingPrimaryJson(id));
    EXPECT_TRUE(artifacts.isEmpty());
    EXPECT_TRUE(losses.isEmpty());
    // A later flush writes nothing over the merge.
    test::wait(service->flushAllPrimaryJson());
    EXPECT_EQ(stalePendingTexts(readFresh()), QStringList({"A typed here", "B", "C from the other device"}));
}

TEST_F(StalePending, ReplacedVersionThatWasNotTheBaseGivesAConflictCopy) {
    const qint64 gen = openEditor();
    service->savePrimaryJsonDebounced(id, entry, SharedJson(stalePendingParagraphs({"A typed here", "B", "C"})), gen);
    replaceFromOutside({"A", "B", "C once"});
    const QByteArray notTheBase = replaceFromOutside({"A", "B", "C twice"});
    service->recordOutsideReplacement(id); // the first replacement
    // The editor opened "C", then the file went to "C once" and on to "C twice". The bytes handed
    // over are those of "C once", which the edit was not based on, so no three-way merge is
    // possible.
    test::wait(service->handleExternalNoteSwap(id, notTheBase));

    EXPECT_EQ(stalePendingTexts(readFresh()), QStringList({"A", "B", "C twice"})) << "the newer file is never overwritten";
    ASSERT_EQ(artifacts.size(), 1);
    EXPECT_EQ(artifacts[0].reason, "no-lineage-base");
    EXPECT_EQ(stalePendingTexts(artifacts[0].document), QStringList({"A typed here", "B", "C"}));
    EXPECT_FALSE(service->hasPendingPrimaryJson(id));
    // One replacement recorded by hand and one by the swap take the generation from 0 to 2.
    EXPECT_EQ(service->onEditorDocLoaded(id, std::nullopt), 2);
}

TEST_F(StalePending, FailingSinkWhileTheUserTypesOnReportsTheOlderEditLost) {
    const qint64 gen = openEditor();
    service->savePrimaryJsonDebounced(id, entry, SharedJson(stalePendingParagraphs({"A old edit", "B", "C"})), gen);
    replaceFromOutside({"A", "B", "C1"});
    const QByteArray notTheBase = replaceFromOutside({"A", "B", "C2"});
    service->recordOutsideReplacement(id);
    sinkAnswer = false;
    sinkGate = std::make_shared<Completion>();
    bool done = false;
    // Started but not awaited, so the test goes on while the swap hangs at the gate. The lambda
    // object is gone at the end of this statement; parameters live on in the coroutine's frame,
    // where captures would dangle.
    [](NoteService *s, QString id, QByteArray b, bool *done) -> QCoro::Task<void> {
        co_await s->handleExternalNoteSwap(id, b);
        *done = true;
    }(service.get(), id, notTheBase, &done);
    // The user reloads onto the new file and keeps typing meanwhile.
    const qint64 newGen = service->onEditorDocLoaded(id, SharedJson(readFresh()));
    // This edit is based on the new file and becomes the note's pending save. When the sink then
    // answers false, the older edit has no place to return to and must be reported through
    // onStalePendingLost.
    service->savePrimaryJsonDebounced(id, entry, SharedJson(stalePendingParagraphs({"A", "B", "C2 and more"})), newGen);
    sinkGate->complete();
    for (int i = 0; i < 20 && !done; ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(done);
    test::wait(service->flushPrimaryJson(id));
    EXPECT_EQ(losses, QStringList{id + ":displaced-during-reconcile"});
    EXPECT_EQ(stalePendingTexts(readFresh()), QStringList({"A", "B", "C2 and more"}));
}

TEST_F(StalePending, StaleEditWaitsWhileLockedAndAStaleReemitIsDropped) {
    const qint64 gen = openEditor();
    service->savePrimaryJsonDebounced(id, entry, SharedJson(stalePendingParagraphs({"A typed", "B", "C"})), gen);
    const QByteArray before = replaceFromOutside({"A", "B", "C remote"});
    const QByteArray fileBefore = test::readBytes(repo->notes().primaryJsonPath(id));
    auto locked = makeRepo({}, false);
    // The current repo and the notes store are switched together, and both are switched back
    // before locked goes out of scope. Until then nothing can be merged, so the edit must stay
    // pending and the file unchanged.
    EncryptedRepo::setCurrent(locked.get());
    notesVaultStore().bind(*locked);
    test::wait(service->handleExternalNoteSwap(id, before));
    EXPECT_TRUE(service->hasPendingPrimaryJson(id));
    EXPECT_EQ(test::readBytes(repo->notes().primaryJsonPath(id)), fileBefore);
    EncryptedRepo::setCurrent(repo.get());
    notesVaultStore().bind(*repo);
    // Takes only the id: the replaced bytes given to the earlier call must have been kept, since
    // the merge still needs them as its base.
    test::wait(service->reconcileStalePending(id));
    EXPECT_EQ(stalePendingTexts(readFresh()), QStringList({"A typed", "B", "C remote"}));

    const qint64 gen2 = openEditor();
    // A save marked reloadReemit does not count as the user's typing: once its base is replaced it
    // goes without a merge or a conflict copy, and the file keeps X.
    service->savePrimaryJsonDebounced(id, entry, SharedJson(stalePendingParagraphs({"reemit"})), gen2, std::nullopt,
                                      PrimaryJsonWriteOrigin::reloadReemit);
    const QByteArray before2 = replaceFromOutside({"X"});
    test::wait(service->handleExternalNoteSwap(id, before2));
    EXPECT_FALSE(service->hasPendingPrimaryJson(id));
    EXPECT_TRUE(artifacts.isEmpty());
    EXPECT_EQ(stalePendingTexts(readFresh()), QStringList({"X"}));
}

// An editor that leaves the note tells the service so only after its last save is written;
// when the note has been opened again meanwhile, that late word must not wipe what the service
// knows of the newly opened version. One that nobody reopened does close it.
TEST_F(StalePending, ALateCloseOfALeftEditorKeepsTheReopenedOnesVersion) {
    openEditor();
    const qint64 loadsWhenLeft = service->editorLoadCount(id);
    openEditor(); // the note reopened before the left editor's close arrives
    const std::optional<QString> lineage = service->lineageHash(id);
    ASSERT_TRUE(lineage.has_value());
    // The count was taken before the second load and no longer matches, so this close is ignored;
    // the one below carries the current count and takes effect.
    service->onEditorClosed(id, loadsWhenLeft);
    EXPECT_TRUE(service->isOpenInEditor(id));
    EXPECT_EQ(service->lineageHash(id), lineage);
    service->onEditorClosed(id, service->editorLoadCount(id));
    EXPECT_FALSE(service->isOpenInEditor(id));
}

TEST(BlockLevelMerge, ThreeWayCasesTable) {
    auto docOf = [](const QStringList &texts, qint64 t) {
        Json d = Json::object();
        d["doc"] = stalePendingParagraphs(texts);
        d["meta"] = Json{{"updated_at", t}};
        return d;
    };
    // For a block changed on both sides the later document wins: L at 1 against R at 2 gives R, L
    // at 3 gives L. A block removed on one side and untouched on the other goes; one added on one
    // side stays.
    struct Case {
        const char *name;
        QStringList base, local, remote;
        qint64 localTime, remoteTime;
        QStringList merged;
    } cases[] = {
        {"one side each", {"A", "B"}, {"A1", "B"}, {"A", "B2"}, 1, 2, {"A1", "B2"}},
        {"same change", {"A"}, {"Z"}, {"Z"}, 1, 2, {"Z"}},
        {"conflict, remote later", {"A"}, {"L"}, {"R"}, 1, 2, {"R"}},
        {"conflict, local later", {"A"}, {"L"}, {"R"}, 3, 2, {"L"}},
        {"remote deleted untouched block", {"A", "B"}, {"A", "B"}, {"A"}, 1, 2, {"A"}},
        {"remote added a block", {"A"}, {"A1"}, {"A", "B"}, 1, 2, {"A1", "B"}},
    };
    for (const Case &c : cases) {
        const auto r = blockLevelMerge(docOf(c.base, 0), docOf(c.local, c.localTime), docOf(c.remote, c.remoteTime), 99);
        ASSERT_TRUE(r.merged) << c.name;
        EXPECT_EQ(stalePendingTexts(*r.merged), c.merged) << c.name;
        EXPECT_EQ((*r.merged)["meta"]["updated_at"], 99) << c.name;
    }
    // Without a base there is no telling which side changed a block, so no merged document comes
    // back.
    EXPECT_FALSE(blockLevelMerge(std::nullopt, Json::object(), docOf({"A"}, 1), 5).merged);
}

} // namespace

namespace {

TEST_F(StalePending, FailedSaveStaysPendingUntilAFlushWritesIt) {
    service->savePrimaryJsonDebounced(id, entry, SharedJson(stalePendingParagraphs({"typed before the disk filled"})));
    // Answering false at TempWritten fails the write after the temporary file is written but
    // before it replaces the note, so the old A, B, C can still be read.
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &) { return step != AtomicWriteStep::TempWritten; });
    test::wait(service->flushAllPrimaryJson());
    EXPECT_TRUE(service->savesFailing());
    EXPECT_TRUE(service->hasPendingPrimaryJson(id)) << "a failed write keeps the edit";
    EXPECT_EQ(stalePendingTexts(readFresh()), QStringList({"A", "B", "C"}));
    // The hook is global, so it has to be cleared or the retry and later tests would keep failing.
    // No new save is made: the flush writes the edit that stayed pending.
    setAtomicWriteFaultHookForTesting({});
    test::wait(service->flushAllPrimaryJson());
    EXPECT_FALSE(service->savesFailing());
    EXPECT_FALSE(service->hasPendingPrimaryJson(id));
    EXPECT_EQ(stalePendingTexts(readFresh()), QStringList({"typed before the disk filled"}));
}

} // namespace
