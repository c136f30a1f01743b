// The pane's road to storage over a real encrypted vault, with a scripted pane and rich
// editor: a crash that left the draft newer than the stored document reopens the draft
// and saves it; a reload that cannot rebuild or merge fences the editor read-only with a
// notice; the flush writes pending edits and nothing over a newer file; the outline.
#include "services/notes/unlocked_vault_fixture.h"
#include "core/tags/tag_service.h"
#include "services/notes/completion.h"
#include "services/notes/encrypted_repo_note_store.h"
#include "services/vault/encrypted_repo.h"
#include "utils/atomic_file.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "services/saving/pane_save_road.h"
#include "started.h"
#include "utils/json_util.h"

#include <QDir>
#include <QThread>
#include <QFileInfo>
#include <nlohmann/json.hpp>

#include <atomic>
#include <random>

using namespace zd;

namespace {

QCoro::Task<bool> paneRoadEnabled() {
    co_return true;
}

// A draft's blocks read from its map, as the editor hands its own blocks over.
class MapDraftBlocks final : public DraftBlocks {
public:
    explicit MapDraftBlocks(std::shared_ptr<const Json> draft) : m_draft(std::move(draft)) {
        const Json &doc = (*m_draft)["doc"];
        for (const Json &id : doc["root"]) {
            const Json &block = doc["blocks"][id.get<std::string>()];
            m_types.push_back(block.contains("type") ? block["type"].get<std::string>() : std::string());
            m_records.push_back(&block);
            m_outline.push_back(draftOutlineEntry(block));
        }
    }
    size_t size() const override { return m_records.size(); }
    const std::string &typeAt(size_t i) const override { return m_types[i]; }
    const Json &recordAt(size_t i) const override { return *m_records[i]; }
    const DraftOutlineEntry *outlineAt(size_t i) const override { return m_outline[i] ? &*m_outline[i] : nullptr; }

private:
    std::shared_ptr<const Json> m_draft;
    std::vector<std::string> m_types;
    std::vector<const Json *> m_records;
    std::vector<std::optional<DraftOutlineEntry>> m_outline;
};

Json paneRoadBlocks(const QString &text) {
    return Json{{"root", {"p"}},
                {"blocks", {{"p", {{"id", "p"}, {"type", "paragraph"}, {"content", {{"text", toStd(text)}, {"spans", Json::array()}}}, {"attrs", Json::object()}}}}}};
}

QString paneRoadText(const Json &docOrPayload) {
    const Json &doc = docOrPayload.contains("doc") ? docOrPayload["doc"] : docOrPayload;
    return fromStd(doc["blocks"]["p"]["content"]["text"].get<std::string>());
}

class FakeEditor : public PaneRichEditor {
public:
    std::function<void(const QString &reason)> emitter;
    int flushes = 0;
    int forced = 0;
    void flushDraftNow(const QString &reason) override {
        ++flushes;
        if (dirty && emitter)
            emitter(reason);
        dirty = false;
    }
    bool forceEmitDraft(const QString &reason) override {
        ++forced;
        if (emitter)
            emitter(reason);
        return true;
    }
    void markMetaDirty() override { dirty = true; }
    std::optional<ReloadAnchor> captureReloadAnchor() override { return ReloadAnchor{}; }
    std::optional<ReloadBase> captureReloadBase(const std::optional<SharedJson> &) override { return std::nullopt; }
    bool restoreReloadAnchor(const ReloadAnchor &) override { return true; }
    std::optional<ReloadInPlaceResult> applyReloadedDocument(const SharedJson &, const ReloadBase &) override { return std::nullopt; }
    qint64 editGeneration() const override { return 0; }
    bool dirty = false;
};

class FakePane : public PaneHost {
public:
    bool shown() const override { return true; }
    bool isWysiwyg() const override { return true; }
    std::shared_ptr<NoteEntry> entry() const override { return note; }
    void rebuild() override { ++rebuilds; }
    void buildRichEditorAnew() override { ++builds; }
    PaneRichEditor *richEditor() override { return &editor; }
    std::optional<double> scrollOffset() const override { return std::nullopt; }
    std::optional<double> scrollMaxExtent() const override { return std::nullopt; }
    void jumpScroll(double) override {}
    void setEditorFenced(bool f, const QString &notice) override {
        fenced = f;
        fenceNotice = notice;
    }
    Json decorationsJson() const override { return Json::array(); }
    void setPageZoom(double z) override { zoom = z; }
    QCoro::Task<void> loadDecorationsFromPrimaryJson() override { co_return; }
    void onRefresh() override {}

    std::shared_ptr<NoteEntry> note;
    FakeEditor editor;
    int rebuilds = 0;
    int builds = 0;
    bool fenced = false;
    QString fenceNotice;
    double zoom = 0;
};

// Each case runs with the draft handed over as text (read back by the road) and with the map
// the editor made of it alongside.
// How the editor hands a draft over: as its text, with a map, or with its blocks and a map
// made only where it is read.
enum class Emission { text, map, blocks };

class PaneSaveRoadTest : public test::UnlockedVaultTest, public ::testing::WithParamInterface<Emission> {
protected:
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        ASSERT_TRUE(draftDir.isValid());
        openProcess();
        auto &creation = NoteCreationService::instance();
        NoteCreationResult r = test::wait(creation.createInMemory("note", masterKeyFor("pw"), {}, "Plan", repo->rootPath()));
        test::wait(creation.persistToStorage(r, {}));
        id = r.record.id;
        pane.note = r.entry;
        notes->savePrimaryJsonDebounced(id, pane.note, SharedJson(paneRoadBlocks("as stored")));
        test::wait(notes->flushPrimaryJson(id));
    }
    void TearDown() override {
        settleEmissions();
        road.reset();
        drafts.reset();
        notes.reset();
        UnlockedVaultTest::TearDown();
    }
    // A fresh process: new note service, drafts and pane road over the same folders.
    void openProcess() {
        settleEmissions();
        road.reset();
        drafts = std::make_unique<NoteDrafts>(DraftCipher::forStore(EncryptedRepo::to()), std::make_unique<SaveManager>(0, 0));
        drafts->setRootDirForTesting(draftDir.path());
        notes = std::make_unique<NoteService>(clock);
        notes->handedTags().hand(TagService::instance());
        notes->primaryJsonEnabledReader = paneRoadEnabled;
        road = std::make_unique<EditorPaneSaveRoad>(pane, *notes, *drafts, [] { return EncryptedRepo::currentOrNull(); }, &clock);
        road->npPasswordCache = [this](const QString &) { return cachedNp; };
        // As in the pane, an emission's handler runs on without the editor waiting for it.
        pane.editor.emitter = [this](const QString &) { emissions.push_back(emitDraft(current)); };
    }
    static QString draftOf(const QString &text) {
        Json draft{{"format", "qxnote.draft"}, {"schema_version", 1}, {"payload_kind", "blocks_v1_sub"}, {"doc", paneRoadBlocks(text)}};
        return QString::fromUtf8(dumpJson(draft));
    }
    QCoro::Task<void> emitDraft(const QString &text) {
        switch (GetParam()) {
        case Emission::map:
            return road->onDraftEmitted(draftOf(text), SharedJson(Json::parse(draftOf(text).toStdString())), road->editorInstanceGeneration);
        case Emission::blocks: {
            // As the editor hands them: the text too is made where it is first read.
            const QString draft = draftOf(text);
            auto parsed = std::make_shared<const Json>(Json::parse(draft.toStdString()));
            return road->onDraftEmitted(DraftText::deferred([draft] { return draft; }, size_t(draft.size())),
                                        SharedJson::deferred([parsed] { return parsed; }), road->editorInstanceGeneration, false,
                                        std::make_shared<const MapDraftBlocks>(parsed));
        }
        case Emission::text:
            break;
        }
        return road->onDraftEmitted(draftOf(text), road->editorInstanceGeneration);
    }
    void settleEmissions() {
        for (QCoro::Task<void> &t : emissions)
            test::wait(t);
        emissions.clear();
    }
    // The editor emits a draft holding `text`.
    void typed(const QString &text) {
        current = text;
        test::wait(emitDraft(text));
    }
    QString storedText() {
        notes->clearPrimaryJsonCache(id);
        const auto doc = test::wait(notes->tryReadPrimaryJson(id));
        return doc ? paneRoadText(doc->get()) : QStringLiteral("<none>");
    }
    // The text of the draft file, decrypted; "<none>" without one.
    QString draftFileText() {
        settleEmissions();
        test::wait(drafts->flushAll());
        const auto text = test::wait(drafts->tryReadDraftPayloadJson(pane.note, true));
        return text ? paneRoadText(*parseJson(text->toUtf8())) : QStringLiteral("<none>");
    }
    QString openedText() const {
        if (road->draftPayloadMap)
            return paneRoadText(road->draftPayloadMap->get());
        if (road->draftPayloadText)
            return paneRoadText(*parseJson(road->draftPayloadText->toUtf8()));
        return QStringLiteral("<body>");
    }

    ManualClock clock{1'700'000'000'000};
    QTemporaryDir draftDir;
    std::unique_ptr<NoteService> notes;
    std::unique_ptr<NoteDrafts> drafts;
    std::unique_ptr<EditorPaneSaveRoad> road;
    FakePane pane;
    QString id;
    QString current;
    std::optional<QString> cachedNp;
    std::vector<QCoro::Task<void>> emissions;
};

TEST_P(PaneSaveRoadTest, NewerDraftLeftByACrashIsOpenedAndSavedAtOnce) {
    test::wait(road->tryRestoreDraftPayloadForWys());
    EXPECT_EQ(openedText(), "as stored");
    EXPECT_TRUE(road->loadedFromStoredDocument);
    clock.advance(1000);
    typed("typed just before the crash");
    EXPECT_TRUE(notes->hasPendingPrimaryJson(id)) << "the stored document waits for its debounce";
    EXPECT_EQ(storedText(), "as stored");

    // The process dies: the pending save is gone, the draft file is on disk.
    openProcess();
    clock.advance(1000);
    test::wait(road->tryRestoreDraftPayloadForWys());
    EXPECT_EQ(openedText(), "typed just before the crash");
    EXPECT_EQ(storedText(), "typed just before the crash") << "saved at once, not only shown";
    EXPECT_FALSE(notes->hasPendingPrimaryJson(id));
    // No decrypted byte in the drafts folder or the vault, temporaries included.
    for (const QString &folder : {draftDir.path(), vault})
        for (const auto &[name, bytes] : test::folderBytes(folder))
            EXPECT_FALSE(bytes.contains("typed just before")) << name.toStdString();

    // Typing goes on from there and is saved normally.
    typed("and more after the restart");
    test::wait(notes->flushAllPrimaryJson());
    EXPECT_EQ(storedText(), "and more after the restart");
}

// The vault's store, whose writes of stored documents wait for a gate while one is set.
class GatedVaultStore : public EncryptedRepoNoteStore {
public:
    using EncryptedRepoNoteStore::EncryptedRepoNoteStore;
    QCoro::Task<void> writePrimaryJson(QString noteId, SharedJson document, NoteStoreWriteOptions options) override {
        if (const CompletionPtr g = gate)
            co_await Completion::wait(g);
        co_await EncryptedRepoNoteStore::writePrimaryJson(std::move(noteId), std::move(document), std::move(options));
    }
    CompletionPtr gate;
};

// Typing lands while the stored document is being written (its update time is chosen, the
// file not yet replaced); the process dies before the next stored save. The draft made then
// holds more than the stored document that write leaves, and is opened after the restart,
// whether that write landed or failed.
TEST_P(PaneSaveRoadTest, DraftMadeWhileTheStoredDocumentWasWrittenIsOpenedAfterACrash) {
    for (const bool writeFails : {false, true}) {
        SCOPED_TRACE(writeFails ? "the running write fails" : "the running write lands");
        const QString base = writeFails ? "first words (failing)" : "first words";
        GatedVaultStore store(*repo);
        NoteStore::setCurrent(&store);
        test::wait(road->tryRestoreDraftPayloadForWys());
        clock.advance(3000);
        typed(base);

        store.gate = std::make_shared<Completion>();
        auto writing = notes->flushPrimaryJson(id); // runs until the store waits at the gate
        ASSERT_TRUE(notes->writingUpdatedAt(id));
        clock.advance(500);
        typed(base + " and the rest");
        if (writeFails)
            setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &) { return step != AtomicWriteStep::TempWritten; });
        store.gate->complete();
        test::wait(std::move(writing));
        setAtomicWriteFaultHookForTesting({});
        store.gate.reset();
        ASSERT_FALSE(notes->writingUpdatedAt(id));
        ASSERT_EQ(storedText(), writeFails ? QStringLiteral("as stored") : base);

        // The process dies with the last edit only in the draft file.
        NoteStore::setCurrent(nullptr);
        EncryptedRepoNoteStore::install();
        openProcess();
        clock.advance(1000);
        test::wait(road->tryRestoreDraftPayloadForWys());
        EXPECT_EQ(openedText(), base + " and the rest");
        EXPECT_EQ(storedText(), base + " and the rest");
        // The next round starts from what is stored now.
        typed("as stored");
        test::wait(notes->flushAllPrimaryJson());
        ASSERT_EQ(storedText(), "as stored");
        clock.advance(3000);
    }
}

TEST_P(PaneSaveRoadTest, StoredDocumentThatOvertookTheDraftWins) {
    test::wait(road->tryRestoreDraftPayloadForWys());
    clock.advance(1000);
    typed("draft text");
    // The stored document is written later than the draft (a sync, another window).
    Json other = *test::wait(repo->notes().readPrimaryJson(id));
    other["doc"] = paneRoadBlocks("written after the draft");
    other["meta"]["updated_at"] = clock.nowMs() + 60'000;
    test::wait(repo->notes().writePrimaryJson(id, SharedJson(other)));

    openProcess();
    test::wait(road->tryRestoreDraftPayloadForWys());
    EXPECT_EQ(openedText(), "written after the draft");
    EXPECT_EQ(storedText(), "written after the draft");
}

TEST_P(PaneSaveRoadTest, NoteWithoutAStoredDocumentWritesItsFirstEmissionAtOnce) {
    ASSERT_TRUE(QFile::remove(repo->notes().primaryJsonPath(id)));
    notes->clearPrimaryJsonCache(id);
    test::wait(road->tryRestoreDraftPayloadForWys());
    EXPECT_TRUE(road->saveFirstEmitNow);
    typed("first words");
    for (int i = 0; i < 20 && notes->hasPendingPrimaryJson(id); ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(storedText(), "first words") << "no debounce for the first emission";
    EXPECT_FALSE(road->saveFirstEmitNow);
}

TEST_P(PaneSaveRoadTest, ReloadThatCannotReadTheNoteFencesTheEditorReadOnly) {
    test::wait(road->tryRestoreDraftPayloadForWys());
    pane.note->meta().hasNp = true; // locked with its own password meanwhile
    test::wait(road->reloadFromPrimaryJson());
    EXPECT_TRUE(road->fenced());
    EXPECT_TRUE(pane.fenced);
    EXPECT_TRUE(pane.fenceNotice.contains("password")) << pane.fenceNotice.toStdString();

    // Typing cannot be taken; an emission that still arrives is refused, not saved.
    typed("typed while fenced");
    EXPECT_FALSE(notes->hasPendingPrimaryJson(id));

    cachedNp = "np";
    pane.note->meta().hasNp = false;
    test::wait(road->reloadFromPrimaryJson());
    EXPECT_FALSE(road->fenced());
    EXPECT_FALSE(pane.fenced);
    EXPECT_TRUE(pane.fenceNotice.isEmpty());
}

TEST_P(PaneSaveRoadTest, FlushWritesPendingEditsAndNothingOverANewerFile) {
    test::wait(road->tryRestoreDraftPayloadForWys());
    pane.editor.dirty = true;
    current = "flushed edit";
    test::wait(road->flushSaveChainAsync());
    EXPECT_EQ(pane.editor.flushes, 1);
    EXPECT_EQ(storedText(), "flushed edit");

    // A cached copy and nothing pending: only the cache's age is refreshed.
    test::wait(notes->tryReadPrimaryJson(id));
    const int forcedBefore = pane.editor.forced;
    test::wait(road->flushSaveChainAsync());
    EXPECT_EQ(pane.editor.forced, forcedBefore);

    // The file was replaced from outside since the load: the flush writes nothing.
    notes->recordOutsideReplacement(id);
    pane.editor.dirty = true;
    current = "stale edit";
    test::wait(road->flushSaveChainAsync());
    EXPECT_EQ(storedText(), "flushed edit");
}

// A flush's own emission writes its draft file only when the flush did not store it: the
// draft guards what is not stored yet. Whichever way the flush ends, a restart finds the
// flushed edit, and an edit that was not stored is never lost.
TEST_P(PaneSaveRoadTest, FlushWritesTheDraftFileOnlyWhenItsEditWasNotStored) {
    enum class Outcome { stored, writeFails, fileReplacedSinceLoad };
    struct Case {
        const char *name;
        Outcome outcome;
        const char *stored;    // the stored document's text after the flush
        const char *draftFile; // the draft file's text after the flush
    };
    const Case cases[] = {
        {"the write stores the edit", Outcome::stored, "flushed edit", "typed before"},
        {"the write fails", Outcome::writeFails, "typed before", "flushed edit"},
        {"the file was replaced since the load", Outcome::fileReplacedSinceLoad, "typed before", "flushed edit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openProcess();
        test::wait(road->tryRestoreDraftPayloadForWys());
        clock.advance(3000);
        typed("typed before"); // an ordinary emission: its draft is written at once
        test::wait(notes->flushAllPrimaryJson());
        ASSERT_EQ(draftFileText(), "typed before");
        ASSERT_EQ(storedText(), "typed before");
        clock.advance(3000);

        if (c.outcome == Outcome::fileReplacedSinceLoad)
            notes->recordOutsideReplacement(id);
        const QString vaultFolder = QDir(vault).canonicalPath();
        if (c.outcome == Outcome::writeFails)
            setAtomicWriteFaultHookForTesting([vaultFolder](AtomicWriteStep step, const QString &temp) {
                return step != AtomicWriteStep::TempWritten || !QFileInfo(temp).canonicalFilePath().startsWith(vaultFolder);
            });
        pane.editor.dirty = true;
        current = "flushed edit";
        test::wait(road->flushSaveChainAsync());
        setAtomicWriteFaultHookForTesting({});
        EXPECT_EQ(storedText(), c.stored);
        EXPECT_EQ(draftFileText(), c.draftFile);
        EXPECT_FALSE(road->lastDraftSaveError);

        // The process dies here; the next one opens the flushed edit either way.
        openProcess();
        clock.advance(1000);
        test::wait(road->tryRestoreDraftPayloadForWys());
        if (c.outcome != Outcome::fileReplacedSinceLoad)
            EXPECT_EQ(openedText(), "flushed edit");
        else // a newer file than the draft's base wins; the draft still holds the edit
            EXPECT_EQ(draftFileText(), "flushed edit");
        typed("as stored");
        test::wait(notes->flushAllPrimaryJson());
        ASSERT_EQ(storedText(), "as stored");
    }
}

// An emission with the editor's blocks leaves its map unmade on the editor's thread: the save
// makes it where it writes, and stores what was typed.
class PaneSaveRoadBlocksTest : public PaneSaveRoadTest {};

TEST_P(PaneSaveRoadBlocksTest, AnEmissionWithItsBlocksIsStoredWithoutItsMapMadeFirst) {
    typed("typed with blocks");
    ASSERT_TRUE(road->lastEmittedDraft);
    EXPECT_FALSE(road->lastEmittedDraft->built());
    test::wait(road->flushSaveChainAsync());
    EXPECT_EQ(storedText(), "typed with blocks");
    EXPECT_TRUE(road->lastEmittedDraft->built());
}

// A draft text the editor has not made is made where its bytes are: a long one off the
// editor's thread, a short one on it; the draft file holds it either way.
TEST_P(PaneSaveRoadBlocksTest, ADraftTextIsMadeWhereItsBytesAre) {
    for (const bool isLong : {false, true}) {
        const QString text = isLong ? QString(EditorPaneSaveRoad::kOffThreadDraftChars, QLatin1Char('w')) : QStringLiteral("short");
        const QString draft = draftOf(text);
        auto parsed = std::make_shared<const Json>(Json::parse(draft.toStdString()));
        auto madeOn = std::make_shared<std::atomic<QThread *>>(nullptr);
        const DraftText deferred = DraftText::deferred(
            [draft, madeOn] {
                madeOn->store(QThread::currentThread());
                return draft;
            },
            size_t(draft.size()));
        test::wait(road->onDraftEmitted(deferred, SharedJson::deferred([parsed] { return parsed; }), road->editorInstanceGeneration,
                                        false, std::make_shared<const MapDraftBlocks>(parsed)));
        EXPECT_EQ(draftFileText(), text);
        ASSERT_NE(madeOn->load(), nullptr);
        EXPECT_EQ(madeOn->load() == QThread::currentThread(), !isLong) << (isLong ? "long" : "short");
    }
}

// A long draft's bytes are made off the editor's thread; the draft file and the stored note
// still get it, and a shorter draft emitted while they are made is not written over by it.
TEST_P(PaneSaveRoadTest, ALongDraftIsWrittenAndNeverOverALaterOne) {
    const QString longText = QString(EditorPaneSaveRoad::kOffThreadDraftChars, QLatin1Char('w'));
    typed(longText);
    EXPECT_EQ(draftFileText(), longText);
    emissions.push_back(emitDraft(longText + QStringLiteral(" and more")));
    typed("shorter");
    EXPECT_EQ(draftFileText(), "shorter");
    test::wait(road->flushSaveChainAsync());
    EXPECT_EQ(storedText(), "shorter");
    EXPECT_FALSE(road->lastDraftSaveError);
}

INSTANTIATE_TEST_SUITE_P(Blocks, PaneSaveRoadBlocksTest, ::testing::Values(Emission::blocks));

INSTANTIATE_TEST_SUITE_P(Emissions, PaneSaveRoadTest, ::testing::Values(Emission::text, Emission::map, Emission::blocks),
                         [](const ::testing::TestParamInfo<Emission> &info) {
                             return info.param == Emission::text ? "text" : info.param == Emission::map ? "map" : "blocks";
                         });

TEST(PaneOutline, HeadingsAndTasksTable) {
    auto payload = [](const Json &blocks, const Json &root, const char *kind = "blocks_v1_sub") {
        return Json{{"payload_kind", kind}, {"doc", {{"root", root}, {"blocks", blocks}}}};
    };
    const Json blocks{{"a", {{"type", "heading"}, {"content", {{"text", "A"}}}, {"attrs", {{"level", 1}}}}},
                      {"b", {{"type", "heading"}, {"content", {{"text", "Bc"}}}, {"attrs", {{"level", 2}}}}},
                      {"c", {{"type", "heading"}, {"content", {{"text", "  "}}}, {"attrs", {{"level", 2}}}}},
                      {"d", {{"type", "heading"}, {"content", {{"text", "Deep"}}}, {"attrs", {{"level", 9}}}}},
                      {"t", {{"type", "todo_item"}, {"content", {{"text", "task"}}}, {"attrs", {{"checked", true}, {"indent", 2}}}}},
                      {"x", {{"type", "paragraph"}, {"content", {{"text", "body"}}}}}};
    const Outline o = EditorPaneSaveRoad::deriveTitleAndOutlineFromBlocksDraftMap(payload(blocks, {"a", "b", "c", "x", "d", "t", 5}));
    ASSERT_EQ(o.headings.size(), 3);
    EXPECT_EQ(o.headings[0], (OutlineItem{1, "A", 0}));
    EXPECT_EQ(o.headings[1], (OutlineItem{2, "Bc", 4}));
    EXPECT_EQ(o.headings[2].level, 6);
    ASSERT_EQ(o.tasks.size(), 1);
    EXPECT_EQ(o.tasks[0], (OutlineTaskItem{"task", true, 2}));
    EXPECT_TRUE(EditorPaneSaveRoad::deriveTitleAndOutlineFromBlocksDraftMap(payload(blocks, {"a"}, "blocks_v2_primary")).headings.isEmpty());
    // In the blocks' own order (as the editor writes them), and with a root id no block has.
    const Outline inOrder = EditorPaneSaveRoad::deriveTitleAndOutlineFromBlocksDraftMap(payload(blocks, {"a", "b", "c", "d", "t", "x"}));
    ASSERT_EQ(inOrder.headings.size(), 3);
    EXPECT_EQ(inOrder.headings[2], (OutlineItem{6, "Deep", 10}));
    EXPECT_EQ(inOrder.tasks.size(), 1);
    const Outline missing = EditorPaneSaveRoad::deriveTitleAndOutlineFromBlocksDraftMap(payload(blocks, {"zz", "b", "t", "a"}));
    ASSERT_EQ(missing.headings.size(), 2);
    EXPECT_EQ(missing.headings[0], (OutlineItem{2, "Bc", 0}));
    EXPECT_EQ(missing.headings[1], (OutlineItem{1, "A", 6}));
    EXPECT_EQ(missing.tasks.size(), 1);
    // Read block by block, the editor's blocks give the outline the map gives.
    const Json order{"a", "b", "c", "x", "d", "t"};
    const Outline byBlocks =
        EditorPaneSaveRoad::deriveTitleAndOutlineFromBlocks(MapDraftBlocks(std::make_shared<const Json>(payload(blocks, order))));
    const Outline byMap = EditorPaneSaveRoad::deriveTitleAndOutlineFromBlocksDraftMap(payload(blocks, order));
    EXPECT_EQ(byBlocks.headings, byMap.headings);
    EXPECT_EQ(byBlocks.tasks, byMap.tasks);
    EXPECT_EQ(byBlocks.headings.size(), 3);
}

// Blocks held by identity, as the editor's lists are: a block replaced is another record.
class RecordBlocks final : public DraftBlocks {
public:
    explicit RecordBlocks(std::vector<std::shared_ptr<const Json>> records) : m_records(std::move(records)) {
        for (const auto &r : m_records) {
            m_types.push_back(r->value("type", std::string()));
            m_outline.push_back(draftOutlineEntry(*r));
        }
    }
    size_t size() const override { return m_records.size(); }
    const std::string &typeAt(size_t i) const override { return m_types[i]; }
    const Json &recordAt(size_t i) const override { return *m_records[i]; }
    const DraftOutlineEntry *outlineAt(size_t i) const override { return m_outline[i] ? &*m_outline[i] : nullptr; }
    std::optional<std::vector<size_t>> changedSince(const DraftBlocks &earlier) const override {
        const auto *other = dynamic_cast<const RecordBlocks *>(&earlier);
        if (!other || other->size() != size())
            return std::nullopt;
        std::vector<size_t> out;
        for (size_t i = 0; i < size(); ++i)
            if (m_records[i] != other->m_records[i])
                out.push_back(i);
        return out;
    }

private:
    std::vector<std::shared_ptr<const Json>> m_records;
    std::vector<std::string> m_types;
    std::vector<std::optional<DraftOutlineEntry>> m_outline;
};

// Random edits of a note's blocks (texts, levels, checks, kinds, blocks added and removed, and
// now and then an outline put in place from elsewhere): the outline kept from draft to draft is
// the one read afresh, and it says it changed exactly when it did.
TEST(PaneOutline, KeptFromDraftToDraftItIsTheOneReadAfresh) {
    std::mt19937 random(3);
    int made = 0;
    auto block = [&](int kind) {
        const std::string text = kind == 4 ? "  " : "text " + std::to_string(made++ % 7);
        switch (kind) {
        case 0:
        case 4:
            return std::make_shared<const Json>(
                Json{{"type", "heading"}, {"content", {{"text", text}}}, {"attrs", {{"level", 1 + int(random() % 3)}}}});
        case 1:
            return std::make_shared<const Json>(Json{{"type", "todo_item"},
                                                     {"content", {{"text", text}}},
                                                     {"attrs", {{"checked", random() % 2 == 0}, {"indent", int(random() % 2)}}}});
        case 2:
            return std::make_shared<const Json>(Json{{"type", "ink_canvas"}, {"attrs", {{"stroke_blob_id", "ink" + std::to_string(made++)}}}});
        default:
            return std::make_shared<const Json>(Json{{"type", "paragraph"}, {"content", {{"text", text}}}});
        }
    };
    std::vector<std::shared_ptr<const Json>> records;
    std::vector<int> kinds;
    for (int i = 0; i < 40; ++i) {
        kinds.push_back(int(random() % 4));
        records.push_back(block(kinds.back()));
    }
    Outline outline;
    OutlineReading reading;
    std::shared_ptr<const DraftBlocks> last;
    int kept = 0;
    for (int step = 0; step < 400; ++step) {
        const int edits = 1 + int(random() % 3);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % records.size();
            switch (random() % 8) {
            case 0: // another kind
                kinds[at] = int(random() % 5);
                break;
            case 1:
                if (records.size() > 3) {
                    records.erase(records.begin() + long(at));
                    kinds.erase(kinds.begin() + long(at));
                    continue;
                }
                break;
            case 2:
                kinds.insert(kinds.begin() + long(at), int(random() % 4));
                records.insert(records.begin() + long(at), nullptr);
                break;
            default: // typed in, of the same kind
                break;
            }
            records[at] = block(kinds[at]);
        }
        if (step % 37 == 0)
            outline = Outline{{OutlineItem{1, "elsewhere", 0}}, {}};
        auto blocks = std::make_shared<const RecordBlocks>(records);
        const Outline before = outline;
        const bool changed = EditorPaneSaveRoad::updateOutlineFromBlocks(outline, reading, blocks);
        const Outline afresh = EditorPaneSaveRoad::deriveTitleAndOutlineFromBlocks(*blocks);
        ASSERT_EQ(outline.headings, afresh.headings) << "step " << step;
        ASSERT_EQ(outline.tasks, afresh.tasks) << "step " << step;
        ASSERT_EQ(changed, before.headings != afresh.headings || before.tasks != afresh.tasks) << "step " << step;
        kept += last && blocks->changedSince(*last) ? 1 : 0;
        last = blocks;
    }
    EXPECT_GT(kept, 100) << "the blocks were compared by their changes too seldom";
}

} // namespace
