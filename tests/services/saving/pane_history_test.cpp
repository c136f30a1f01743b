// The pane's history triggers over a real vault: the checkpoint after edits, an explicit
// save, a switch to another note and closing the pane each record the latest draft.
#include "core/history/note_history_service.h"
#include "core/tags/tag_service.h"
#include "core/history/history_vault.h"
#include "core/ink/ink_model.h"
#include "services/history/repo_history_vault.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/notes/unlocked_vault_fixture.h"
#include "core/ink/ink_blob_codec.h"
#include "core/overlay/app_toast.h"
#include "l10n/localization_scope.h"
#include "services/saving/ink_stroke_store.h"
#include "services/saving/note_drafts.h"
#include "services/saving/pane_save_road.h"
#include "services/vault/encrypted_repo.h"
#include "support/wait_until.h"
#include "utils/atomic_file.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// Runs a save road over a real unlocked vault, with a pane that only holds a note and an editor
// that does nothing, and reads back what reached the note's history. Drafts go in through typed();
// snapshots are then asked for directly, by moving the manual clock, by a note switch or by
// destroying the road. Road, note service, history and ink store share that clock, so checkpoints
// come due only when a test advances it. Each test first lets the road load the note, then types.
// A second fixture adds ink blobs and restores recorded versions, comparing text, strokes, anchors
// and the toast shown.
QCoro::Task<bool> historyRoadEnabled() { co_return true; }

// Builds the smallest document, one paragraph with the id "p". textOf() and the ink tests reach
// into that same id, so it must not change alone. The one-element braces after "root" make an
// array, which lets tests push a second block id onto it.
Json historyRoadBlocks(const QString &text) {
    return Json{{"root", {"p"}},
                {"blocks", {{"p", {{"id", "p"}, {"type", "paragraph"}, {"content", {{"text", toStd(text)}, {"spans", Json::array()}}}, {"attrs", Json::object()}}}}}};
}

// Never produces a draft: a flush does nothing and a forced emission reports false. What the road
// records therefore comes from the drafts handed to it by typed(), not from a last-minute question
// to the editor.
class HistoryEditor : public PaneRichEditor {
public:
    void flushDraftNow(const QString &) override {}
    bool forceEmitDraft(const QString &) override { return false; }
    void markMetaDirty() override {}
    std::optional<ReloadAnchor> captureReloadAnchor() override { return std::nullopt; }
    std::optional<ReloadBase> captureReloadBase(const std::optional<SharedJson> &) override { return std::nullopt; }
    bool restoreReloadAnchor(const ReloadAnchor &) override { return true; }
    std::optional<ReloadInPlaceResult> applyReloadedDocument(const SharedJson &, const ReloadBase &) override { return std::nullopt; }
    qint64 editGeneration() const override { return 0; }
};

class HistoryPane : public PaneHost {
public:
    bool shown() const override { return true; }
    bool isWysiwyg() const override { return true; }
    // Gives whatever the test put in the pane, null included, which stands for a pane that has
    // already let go of its note.
    std::shared_ptr<NoteEntry> entry() const override { return note; }
    void rebuild() override {}
    void buildRichEditorAnew() override {}
    PaneRichEditor *richEditor() override { return &editor; }
    std::optional<double> scrollOffset() const override { return std::nullopt; }
    std::optional<double> scrollMaxExtent() const override { return std::nullopt; }
    void jumpScroll(double) override {}
    void setEditorFenced(bool, const QString &) override {}
    Json decorationsJson() const override { return Json::array(); }
    void setPageZoom(double) override {}
    QCoro::Task<void> loadDecorationsFromPrimaryJson() override { co_return; }
    void onRefresh() override {}

    std::shared_ptr<NoteEntry> note;
    HistoryEditor editor;
};

class PaneHistoryTest : public test::UnlockedVaultTest {
protected:
    // The base fixture goes first because the vault, its repo and the master key are needed to
    // create the note. The later objects build on each other in the order written, the road being
    // last but for the ink store it is given.
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        ASSERT_TRUE(draftDir.isValid());
        auto &creation = NoteCreationService::instance();
        // The title "Plan" comes back later as the title in the snapshot's metadata.
        NoteCreationResult r = test::wait(creation.createInMemory("note", masterKeyFor("pw"), {}, "Plan", repo->rootPath()));
        test::wait(creation.persistToStorage(r, {}));
        id = r.record.id;
        entry = r.entry;
        pane.note = entry;
        drafts = std::make_unique<NoteDrafts>(DraftCipher::forStore(EncryptedRepo::to()), std::make_unique<SaveManager>(0, 0));
        drafts->setRootDirForTesting(draftDir.path());
        notes = std::make_unique<NoteService>(clock);
        notes->handedTags().hand(TagService::instance());
        notes->primaryJsonEnabledReader = historyRoadEnabled;
        // Puts a stored document in place before the road exists. The flush is awaited, so a road
        // that loads the note finds "as stored" and has no typed changes yet.
        notes->savePrimaryJsonDebounced(id, pane.note, SharedJson(historyRoadBlocks("as stored")));
        test::wait(notes->flushPrimaryJson(id));
        // The settings callback reads the fixture's member whenever the service asks, so a test
        // can switch history off halfway without building a new service.
        history = std::make_shared<NoteHistoryService>(
            std::make_shared<RepoHistoryVault>(*repo, [](const QString &) { return std::optional<QString>(); }), &clock,
            [this]() -> QCoro::Task<AppSettings> { co_return settings; });
        road = std::make_unique<EditorPaneSaveRoad>(pane, *notes, *drafts, [] { return EncryptedRepo::currentOrNull(); }, &clock);
        road->npPasswordCache = [](const QString &) { return std::optional<QString>(); };
        // The road asks for the history through this callback instead of holding the service, so a
        // test can put another vault's history in its place while the pane is open.
        road->historyService = [this] { return history; };
        ink = std::make_unique<InkStrokeStore>(InkVaultAccess::forStore(*repo), &clock);
        // A raw pointer: the fixture keeps ownership, and the ink store has to outlive the road.
        road->inkStore = ink.get();
    }
    void TearDown() override {
        // The road goes first, since it points at the ink store and its destruction can itself
        // record a snapshot, which needs the history and the vault. Tests that already closed the
        // pane leave a null pointer here, and resetting that does nothing. The vault goes last,
        // after everything working on it.
        road.reset();
        ink.reset();
        history.reset();
        drafts.reset();
        notes.reset();
        UnlockedVaultTest::TearDown();
    }
    // Without a document the text becomes a one-paragraph document; with one, the text argument is
    // ignored and the caller must have put the text into the document. The generation is read at
    // each call, so the draft belongs to the editor instance the road knows at that moment, also
    // after a switch.
    void typed(const QString &text, const Json &doc = Json()) {
        Json draft{{"format", "qxnote.draft"}, {"schema_version", 1}, {"payload_kind", "blocks_v1_sub"},
                   {"doc", doc.is_null() ? historyRoadBlocks(text) : doc}};
        test::wait(road->onDraftEmitted(QString::fromUtf8(dumpJson(draft)), road->editorInstanceGeneration));
    }
    // Read anew from the history at each call, newest first, which is why the tests look at
    // first() for the latest trigger.
    QList<SnapshotMeta> snapshots() { return test::wait(history->getHistory(vault, id)).snapshots; }
    // Needs at least one snapshot, because first() may not be called on an empty list. Tests
    // assert the count beforehand where a snapshot arrives asynchronously.
    Json latestDocument() {
        return test::wait(history->loadSnapshot(snapshots().first().filename, id, vault));
    }
    // Works on a loaded snapshot and on the road's draft map alike, as both keep the document
    // under "doc".
    static QString textOf(const Json &snapshot) {
        return fromStd(snapshot["doc"]["blocks"]["p"]["content"]["text"].get<std::string>());
    }

    ManualClock clock{1'700'000'000'000};
    AppSettings settings;
    QTemporaryDir draftDir;
    std::unique_ptr<NoteService> notes;
    std::unique_ptr<NoteDrafts> drafts;
    std::shared_ptr<NoteHistoryService> history;
    std::unique_ptr<InkStrokeStore> ink;
    std::unique_ptr<EditorPaneSaveRoad> road;
    // Declared after the road, so implicit destruction would end the pane before the road that
    // uses it. TearDown resets the road explicitly and avoids that order.
    HistoryPane pane;
    QString id;
    std::shared_ptr<NoteEntry> entry;
};

TEST_F(PaneHistoryTest, TriggersRecordTheLatestDraftOnlyWhenItChanged) {
    test::wait(road->tryRestoreDraftPayloadForWys());
    // Nothing typed: implicit triggers record nothing.
    EXPECT_FALSE(test::wait(road->recordHistorySnapshot(QStringLiteral("focusLoss"), false)).saved());
    EXPECT_TRUE(snapshots().isEmpty());

    typed(QStringLiteral("first words"));
    // Stops one millisecond short of the checkpoint, where history must still be empty; the single
    // millisecond added next reaches the interval exactly and makes it due.
    clock.advance(road->historyCheckpointMs - 1);
    EXPECT_TRUE(snapshots().isEmpty());
    clock.advance(1);
    // The clock only makes the checkpoint due; the snapshot is written asynchronously, so the test
    // polls for it. It asserts rather than expects because the following lines read the first
    // entry.
    ASSERT_TRUE(test::waitUntil([&] { return snapshots().size() == 1; }));
    EXPECT_EQ(snapshots().first().trigger, QStringLiteral("periodic"));
    const Json first = latestDocument();
    EXPECT_EQ(textOf(first), QStringLiteral("first words"));
    EXPECT_EQ(first["meta"]["history_meta_v"], 1);
    EXPECT_EQ(first["meta"]["title"], "Plan");
    // The snapshot can be visible in the vault before the road has cleared its own flag, so this
    // is polled as well.
    EXPECT_TRUE(test::waitUntil([&] { return !road->unsnapshottedChanges; }));

    // An explicit save of what history holds marks it important.
    EXPECT_EQ(test::wait(road->recordHistorySnapshot(QStringLiteral("manual"), true)).outcome, SnapshotSaveOutcome::duplicate);
    // The duplicate added no second entry: the periodic snapshot already there was changed in
    // place, and the count stays at 1.
    EXPECT_TRUE(snapshots().first().important);
    EXPECT_EQ(snapshots().size(), 1);

    // Switching away records the changes of the note left.
    typed(QStringLiteral("second words"));
    clock.advance(31'000);
    // The pane loses its note before the road hears of the switch, so the road has to record from
    // what it kept of the old note and cannot ask the pane for it.
    pane.note = nullptr;
    road->resetForNoteSwitch();
    ASSERT_TRUE(test::waitUntil([&] { return snapshots().size() == 2; }));
    EXPECT_EQ(snapshots().first().trigger, QStringLiteral("beforeSwitch"));
    EXPECT_EQ(textOf(latestDocument()), QStringLiteral("second words"));

    // Closing the pane records them too; the pending checkpoint goes with the pane.
    pane.note = entry;
    // Puts the road back on the same note, so the next draft counts as a new change to it.
    road->resetForNoteSwitch();
    typed(QStringLiteral("third words"));
    clock.advance(31'000);
    // Destroying the road is what closes the pane. The snapshot may land after the road is gone,
    // so the test polls the history, which the fixture still owns.
    road.reset();
    ASSERT_TRUE(test::waitUntil([&] { return snapshots().size() == 3; }));
    EXPECT_EQ(snapshots().first().trigger, QStringLiteral("exit"));
    EXPECT_EQ(textOf(latestDocument()), QStringLiteral("third words"));
    // The road is null by now, so the clock moves 10 * 60 * 1000 = 600,000 ms. The count must
    // still be 3 afterwards.
    clock.advance(road ? 0 : 10 * 60 * 1000);
    EXPECT_EQ(snapshots().size(), 3);
}

// Another vault's history that keeps its files in plain text, to see what reaches it.
class OtherVault : public HistoryVault {
public:
    explicit OtherVault(QString root) : m_root(std::move(root)) {}
    QString rootPath() const override { return m_root; }
    // Writes the bytes unsealed to the path it is given, so anything recorded here by mistake
    // would show up as a file.
    QCoro::Task<void> writeSealedForNote(QString, QString path, QByteArray utf8) override {
        writeFileAtomic(path, utf8);
        co_return;
    }
    QCoro::Task<QString> decryptForNote(QString, QString box) override { co_return box; }
    // Denies knowing any note, as the edited note belongs to the first vault.
    QCoro::Task<bool> noteExists(QString) override { co_return false; }

private:
    QString m_root;
};

TEST_F(PaneHistoryTest, ChangesOfAClosedVaultAreRecordedNowhere) {
    test::wait(road->tryRestoreDraftPayloadForWys());
    // Leaves a change that no snapshot holds yet; the clock is not advanced, so no checkpoint
    // takes it before the pane closes.
    typed(QStringLiteral("typed before the vault went"));
    // The vault's history goes with its store and another vault opens; then the pane closes.
    history.reset();
    QTemporaryDir other;
    auto otherHistory = std::make_shared<NoteHistoryService>(std::make_shared<OtherVault>(other.path()), &clock,
                                                             [this]() -> QCoro::Task<AppSettings> { co_return settings; });
    // From here the road is offered a history whose root is another folder than the note's vault.
    // Recording through it would put one vault's text, here in plain form, into another vault.
    road->historyService = [otherHistory] { return otherHistory; };
    road.reset();
    // Neither root may have gained a history folder, which shows the change was dropped rather
    // than misplaced.
    EXPECT_FALSE(QFileInfo::exists(QDir(vault).filePath(QStringLiteral("history"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(other.path()).filePath(QStringLiteral("history"))));
}

// One stroke with one point, where x alone tells blobs apart: 1 and 2 give different content keys,
// and strokesOf() reads x back. The stroke id 9 is also the key under which the tests place page
// ink anchors.
QByteArray historyInkBlob(float x) {
    InkStroke s;
    s.id = 9;
    s.points = {InkPoint::at(x, 2)};
    return encodeEntityBlob({StrokeEntity::fromStroke(s)});
}

TEST_F(PaneHistoryTest, SnapshotsRecordTheNotesInkOncePerDistinctInk) {
    test::wait(road->tryRestoreDraftPayloadForWys());
    const QByteArray page = historyInkBlob(1), canvas = historyInkBlob(2);
    (void)test::wait(repo->saveAttachment(page, id, QStringLiteral("res_ink_page"), false));
    (void)test::wait(repo->saveAttachment(canvas, id, QStringLiteral("res_ink_canvas"), false));
    // Page ink is referenced from the note's metadata, while canvas ink is referenced from a
    // block's attributes below. A snapshot has to follow both.
    entry->meta().pageInkBlobId = QStringLiteral("res_ink_page");
    Json doc = historyRoadBlocks(QStringLiteral("with ink"));
    doc["blocks"]["c"] = Json{{"id", "c"}, {"type", "ink_canvas"}, {"attrs", {{"stroke_blob_id", "res_ink_canvas"}}}};
    // The canvas needs its id in the root as well as a record among the blocks to be part of the
    // document's order.
    doc["root"].push_back("c");
    typed(QStringLiteral("with ink"), doc);
    EXPECT_TRUE(test::wait(road->recordHistorySnapshot(QStringLiteral("manual"), true)).saved());
    // Changes the text alone, so a new version is due while both ink keys stay the same.
    doc["blocks"]["p"]["content"]["text"] = "more, same ink";
    typed(QStringLiteral("more, same ink"), doc);
    EXPECT_TRUE(test::wait(road->recordHistorySnapshot(QStringLiteral("manual"), true)).saved());

    const QList<SnapshotMeta> list = snapshots();
    ASSERT_EQ(list.size(), 2);
    for (const SnapshotMeta &s : list) {
        EXPECT_EQ(s.inkSha, pageInkContentKey(page));
        EXPECT_EQ(s.canvasInkShas, QStringList{pageInkContentKey(canvas)});
    }
    const QString inkDir = NoteHistoryService::inkDir(NoteHistoryService::getHistoryDir(vault, id));
    // Two snapshots refer to two inks each, four references in all, yet there are two files
    // because ink is kept once per content key.
    EXPECT_EQ(QDir(inkDir).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(test::wait(history->loadSnapshotInk(id, pageInkContentKey(page), vault)), page);
    // The metadata maps each canvas blob id to its content key, which ties the recorded ink to the
    // block that used it.
    EXPECT_EQ(latestDocument()["meta"]["canvas_ink_shas"]["res_ink_canvas"], toStd(pageInkContentKey(canvas)));

    // A page ink blob that cannot be read is marked as not recorded.
    entry->meta().pageInkBlobId = QStringLiteral("res_ink_missing");
    doc["blocks"]["p"]["content"]["text"] = "ink gone";
    typed(QStringLiteral("ink gone"), doc);
    const HistorySnapshotResult unread = test::wait(road->recordHistorySnapshot(QStringLiteral("manual"), true));
    EXPECT_TRUE(unread.saved());
    // A page blob that cannot be read neither stops the text from being saved nor affects the
    // canvas, whose own blob is still readable; the two results are reported apart.
    EXPECT_FALSE(unread.inkRecorded);
    EXPECT_TRUE(unread.canvasRecorded);
    EXPECT_EQ(snapshots().first().inkSha, std::nullopt);
    // An absent key does not say why it is absent; this flag does.
    EXPECT_EQ(latestDocument()["meta"]["page_ink_unrecorded"], true);
}

// A note with page ink and one ink canvas, a version of it, and then other handwriting.
class HistoryInkRestoreTest : public PaneHistoryTest {
protected:
    // The document names a canvas blob that is not stored yet. Each test stores the ink it needs,
    // so a version can also be recorded before any ink exists.
    void SetUp() override {
        PaneHistoryTest::SetUp();
        test::wait(road->tryRestoreDraftPayloadForWys());
        doc = historyRoadBlocks(QStringLiteral("version one"));
        doc["blocks"]["c"] = Json{{"id", "c"}, {"type", "ink_canvas"}, {"attrs", {{"stroke_blob_id", "res_ink_canvas"}}}};
        doc["root"].push_back("c");
    }
    // Saving under an id already in use replaces its content, so ink changes here while the note
    // keeps pointing at the same blob.
    void store(const QString &blob, float x) {
        (void)test::wait(repo->saveAttachment(historyInkBlob(x), id, blob, false));
    }
    // The x of each stroke of the blob as stored; none when it cannot be read.
    std::optional<QList<float>> strokesOf(const QString &blob) {
        // Unreadable gives no value, while a readable blob without strokes gives an empty list.
        // Tests for an emptied page depend on that difference.
        try {
            QList<float> xs;
            for (const InkStroke &s : decodeStrokeBlob(test::wait(repo->notes().readAttachment(id, blob, std::nullopt))))
                xs.append(float(s.points.first().x));
            return xs;
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }
    // Records the note as it is now and gives that version.
    Json recordVersion(const QString &text) {
        // The text goes into the shared document because typed() ignores its text argument when
        // given one.
        doc["blocks"]["p"]["content"]["text"] = toStd(text);
        typed(text, doc);
        EXPECT_TRUE(test::wait(road->recordHistorySnapshot(QStringLiteral("manual"), true)).saved());
        return latestDocument();
    }
    void restore(const Json &version) {
        // The toast is shared by the whole process, so an old message is cleared first and toast()
        // then speaks of this restore alone.
        AppToast::instance().dismiss();
        test::wait(road->restoreFromHistorySnapshot(SharedJson(Json(version))), std::chrono::seconds(20));
    }
    QString toast() const {
        const auto &m = AppToast::instance().message();
        return m ? m->text : QString();
    }
    // Reads the block of the document now open in the road, so it needs a restored draft map that
    // contains block "c".
    QString restoredCanvasBlob() const {
        return fromStd(road->draftPayloadMap->get()["doc"]["blocks"]["c"]["attrs"]["stroke_blob_id"].get<std::string>());
    }
    Json doc;
};

TEST_F(HistoryInkRestoreTest, RestoreBringsBackThePageInkAndPutsChangedCanvasInkInANewBlob) {
    store(QStringLiteral("res_ink_page"), 1);
    store(QStringLiteral("res_ink_canvas"), 2);
    entry->meta().pageInkBlobId = QStringLiteral("res_ink_page");
    // Ties stroke 9 to paragraph "p" at offset 12. The version has to carry this along with the
    // ink, or restored strokes would sit at the later offset of 40.
    entry->meta().pageInkAnchors = PageInkAnchors{{9, PageInkAnchor{QStringLiteral("p"), 12}}};
    const Json version = recordVersion(QStringLiteral("version one"));

    // Later the page ink is redrawn and the anchors move; the canvas stays.
    store(QStringLiteral("res_ink_page"), 7);
    entry->meta().pageInkAnchors = PageInkAnchors{{9, PageInkAnchor{QStringLiteral("p"), 40}}};
    recordVersion(QStringLiteral("version two"));
    // This text exists only as a draft, which gives the restore something to record before it
    // replaces the document.
    doc["blocks"]["p"]["content"]["text"] = "typed, not in history";
    typed(QStringLiteral("typed, not in history"), doc);
    restore(version);

    EXPECT_EQ(textOf(road->draftPayloadMap->get()), QStringLiteral("version one"));
    // Page ink is restored in place: the strokes go from 7 back to 1 under the unchanged blob id.
    EXPECT_EQ(strokesOf(QStringLiteral("res_ink_page")), QList<float>{1});
    EXPECT_EQ(entry->meta().pageInkBlobId, QStringLiteral("res_ink_page"));
    ASSERT_TRUE(entry->meta().pageInkAnchors);
    EXPECT_EQ(entry->meta().pageInkAnchors->first().second.dy, 12);
    // The canvas ink is the version's already: its blob stays in use.
    EXPECT_EQ(restoredCanvasBlob(), QStringLiteral("res_ink_canvas"));
    EXPECT_EQ(toast(), QString());
    // What was there before the restore is a version of its own, with its ink.
    EXPECT_EQ(snapshots().first().trigger, QStringLiteral("beforeRestore"));

    // A canvas drawn on since the version gets the version's ink in a new blob; the current
    // blob keeps what the user drew.
    store(QStringLiteral("res_ink_canvas"), 5);
    // Puts the canvas ink with x = 5 into history before the second restore of the same version.
    recordVersion(QStringLiteral("version three"));
    restore(version);
    const QString fresh = restoredCanvasBlob();
    EXPECT_NE(fresh, QStringLiteral("res_ink_canvas"));
    // The fresh blob holds the version's x = 2 and the block now points at it, while the old blob
    // still holds 5.
    EXPECT_EQ(strokesOf(fresh), QList<float>{2});
    EXPECT_EQ(strokesOf(QStringLiteral("res_ink_canvas")), QList<float>{5});
}

TEST_F(HistoryInkRestoreTest, AVersionWithoutPageInkEmptiesThePage) {
    // Recorded while the metadata names no page ink and neither blob is stored.
    const Json version = recordVersion(QStringLiteral("no ink yet"));
    store(QStringLiteral("res_ink_page"), 3);
    store(QStringLiteral("res_ink_canvas"), 2);
    entry->meta().pageInkBlobId = QStringLiteral("res_ink_page");
    recordVersion(QStringLiteral("with ink"));
    restore(version);
    // The expected value is an empty list, not a missing one: the blob stays readable and
    // referenced but has lost its stroke.
    EXPECT_EQ(strokesOf(QStringLiteral("res_ink_page")), QList<float>{});
    EXPECT_EQ(entry->meta().pageInkBlobId, QStringLiteral("res_ink_page"));
    EXPECT_EQ(textOf(road->draftPayloadMap->get()), QStringLiteral("no ink yet"));
}

// Handwriting that could not first go into history is never replaced.
TEST_F(HistoryInkRestoreTest, HandwritingNotInHistoryFirstIsKept) {
    store(QStringLiteral("res_ink_page"), 1);
    store(QStringLiteral("res_ink_canvas"), 2);
    entry->meta().pageInkBlobId = QStringLiteral("res_ink_page");
    const Json version = recordVersion(QStringLiteral("version one"));
    store(QStringLiteral("res_ink_page"), 7);
    store(QStringLiteral("res_ink_canvas"), 8);
    // Both inks now differ from the first version, 7 against 1 on the page and 8 against 2 on the
    // canvas, so a full restore would have to touch both.
    recordVersion(QStringLiteral("version two"));

    // History switched off: the text comes back, the ink stays.
    settings.historyEnabled = false;
    restore(version);
    EXPECT_EQ(textOf(road->draftPayloadMap->get()), QStringLiteral("version one"));
    EXPECT_EQ(strokesOf(QStringLiteral("res_ink_page")), QList<float>{7});
    // The block keeps the current blob instead of getting a new one with the version's ink, so
    // text and ink are from different versions, and the toast says so.
    EXPECT_EQ(restoredCanvasBlob(), QStringLiteral("res_ink_canvas"));
    EXPECT_EQ(strokesOf(QStringLiteral("res_ink_canvas")), QList<float>{8});
    EXPECT_EQ(toast(), S::current().hist_ink_not_restored());

    // The page ink now cannot be read, so it could not be recorded.
    settings.historyEnabled = true;
    entry->meta().pageInkBlobId = QStringLiteral("res_ink_unreadable");
    (void)test::wait(repo->saveAttachment(QByteArray(), id, QStringLiteral("res_ink_unreadable"), false));
    restore(version);
    // The reference is not turned back to the version's blob, and that blob still holds 7, so the
    // refused restore left both the metadata and the stored strokes alone.
    EXPECT_EQ(entry->meta().pageInkBlobId, QStringLiteral("res_ink_unreadable"));
    EXPECT_EQ(strokesOf(QStringLiteral("res_ink_page")), QList<float>{7});
    EXPECT_EQ(toast(), S::current().hist_ink_not_restored());
}

TEST_F(HistoryInkRestoreTest, UnreadableVersionInkKeepsTheCurrentInk) {
    store(QStringLiteral("res_ink_page"), 1);
    entry->meta().pageInkBlobId = QStringLiteral("res_ink_page");
    const Json version = recordVersion(QStringLiteral("version one"));
    store(QStringLiteral("res_ink_page"), 7);
    recordVersion(QStringLiteral("version two"));
    // The version's ink blob is damaged on disk.
    const QString inkDir = NoteHistoryService::inkDir(NoteHistoryService::getHistoryDir(vault, id));
    // The content key from the version's metadata appears in the ink file's name, so exactly this
    // version's page ink can be found; the ink of the second version has another key.
    const QString key = fromStd(version["meta"]["page_ink_blob_sha"].get<std::string>());
    bool damaged = false;
    for (const QFileInfo &f : QDir(inkDir).entryInfoList(QDir::Files))
        if (f.fileName().contains(key)) {
            QFile file(f.filePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("damaged");
            damaged = true;
        }
    // Stops with the key when no file matched, since the checks below mean nothing unless the ink
    // was really damaged.
    ASSERT_TRUE(damaged) << "no ink file for " << key.toStdString();
    restore(version);
    EXPECT_EQ(strokesOf(QStringLiteral("res_ink_page")), QList<float>{7});
    // A different message from the one for ink that could not first be recorded: here the
    // version's own ink is at fault, and its text is restored all the same.
    EXPECT_EQ(toast(), S::current().hist_ink_unreadable());
    EXPECT_EQ(textOf(road->draftPayloadMap->get()), QStringLiteral("version one"));
}

} // namespace
