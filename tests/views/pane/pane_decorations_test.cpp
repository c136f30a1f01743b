// The open note's decorations in the editor pane: they load from the stored document with
// the entries this version cannot read kept in their places, survive typed saves unchanged,
// anchors to deleted blocks are repaired once after the load without writing over a save
// that landed meanwhile, and decorations take the page-layout lock.
#include "views/pane/editor_pane.h"
#include "views/pane/pane_decorations.h"
#include "views/pane/rich_body.h"

#include "core/ink/page_ink_layout.h"
#include "services/notes/note_store.h"
#include "services/saving/ink_stroke_store.h"
#include "services/vault/encrypted_repo.h"

#include "pane_window_test.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// The vault's store, with a hook run after each read of a stored document and before the
// read answers.
class HookedStore : public NoteStore {
public:
    // The wrapped store is held by reference and not owned, so it has to outlive this object. Each
    // override hands its call on to it; only the primary read and write add something of their
    // own.
    explicit HookedStore(NoteStore &real) : m_real(real) {}
    // Holds for one read only. A test that wants a second call has to set it again.
    std::function<void(const QString &noteId, const SharedJson &read)> afterRead;

    QString rootPath() const override { return m_real.rootPath(); }
    QCoro::Task<std::optional<SharedJson>> readPrimaryJson(QString noteId, std::optional<QString> np) override {
        std::optional<SharedJson> doc = co_await m_real.readPrimaryJson(noteId, np);
        if (doc && afterRead) {
            // The hook is taken out before it runs, so a read that starts from inside the hook
            // does not call it again. It runs after the real read has finished, so a write it
            // makes is not in the document returned below.
            auto hook = std::exchange(afterRead, {});
            hook(noteId, *doc);
        }
        co_return doc;
    }
    QCoro::Task<void> writePrimaryJson(QString noteId, SharedJson document, NoteStoreWriteOptions options) override {
        // Counted before the real write is awaited. A test that sees the count rise therefore
        // knows that a write has begun, not that it has landed.
        ++writes;
        co_await m_real.writePrimaryJson(std::move(noteId), std::move(document), std::move(options));
    }
    bool primaryJsonExists(const QString &noteId) const override { return m_real.primaryJsonExists(noteId); }
    QCoro::Task<void> updateIndexMeta(QString noteId, std::function<void(IndexRecord &)> edit, bool force) override {
        return m_real.updateIndexMeta(std::move(noteId), std::move(edit), force);
    }
    QCoro::Task<Wrapped> wrapDek(QByteArray mk, QByteArray key) override { return m_real.wrapDek(std::move(mk), std::move(key)); }
    QCoro::Task<QString> encryptTextWithDek(QByteArray key, QString text) override {
        return m_real.encryptTextWithDek(std::move(key), std::move(text));
    }
    QCoro::Task<void> atomicSavePublic(QString path, QString content) override {
        return m_real.atomicSavePublic(std::move(path), std::move(content));
    }
    void insertIndexRecord(const IndexRecord &record) override { m_real.insertIndexRecord(record); }
    QCoro::Task<void> saveIndexPublic() override { return m_real.saveIndexPublic(); }
    // Counts writes of primary documents only; index saves and atomicSavePublic pass through
    // uncounted.
    int writes = 0;

private:
    NoteStore &m_real;
};

// Builds a complete entry that the pane can read. Tests make an unreadable one by adding to this
// shape or by leaving most of it out.
Json deco(const std::string &id, const Json &anchor) {
    return Json::object({{"id", id},
                         {"kind", "sticker"},
                         {"resource_id", "star"},
                         {"anchor", anchor},
                         {"transform", Json::object({{"scale", 1.0}, {"rotation", 0.0}, {"z_index", 0}, {"opacity", 1.0}})},
                         {"locked", false}});
}
Json freeAnchor(double dx, double dy) { return Json::object({{"block_id", nullptr}, {"rel", "free"}, {"dx", dx}, {"dy", dy}}); }
// Anchored to a block by its id. The repair turns an anchor like this into a free one when the
// document has no such block, and keeps dx and dy.
Json blockAnchor(const std::string &block, double dx, double dy) {
    return Json::object({{"block_id", block}, {"rel", "after"}, {"dx", dx}, {"dy", dy}});
}

// The tests judge saves by reading the document back through the service, and use the pane or the
// note's entry only to check what is held in memory. storeMeta has to run before openPane when a
// test is about loading.
class PaneDecorationsTest : public test::PaneWindowTest {
protected:
    PaneDecorationsTest() : PaneWindowTest(QStringLiteral("Decorated")) {}
    QString id() const { return m_note.record.id; }
    SharedJson stored() {
        // The cached copy is dropped first, so the answer comes from the store and not from what
        // the service last held in memory.
        NoteService::instance().clearPrimaryJsonCache(id());
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id()));
        EXPECT_TRUE(doc.has_value());
        return doc ? *doc : SharedJson(Json::object());
    }
    // A missing key gives a null Json, so a test can ask is_null() for "not stored". A key stored
    // with the value null looks the same here.
    Json storedMeta(const char *key) {
        const Json &meta = stored().get()["meta"];
        return meta.contains(key) ? meta[key] : Json();
    }
    // The first block of the stored document.
    std::string firstBlockId() {
        const Json &doc = stored().get()["doc"];
        return doc["root"].at(0).get<std::string>();
    }
    // Writes the note's stored document with these decorations (kept as they are) and meta
    // keys; the entry then knows none of it, as after a start.
    void storeMeta(const Json &decorations, const std::function<void(NoteMeta &)> &more = {}) {
        NoteMeta &meta = m_note.entry->meta();
        QList<StoredDecoration> list;
        for (const Json &d : decorations)
            list.append(StoredDecoration::keep(d));
        // An empty array still sets the list: "no decorations" is written as an empty list, while
        // nullopt is kept for "not known yet".
        meta.decorations = list;
        // The layout keys are cleared before `more` runs, so a test that calls this twice on one
        // entry does not write the lock left by its first pass. Only these keys are reset; another
        // one set in `more`, such as pageInkBlobId, stays on the entry until the test clears it.
        meta.pageInkLayoutWidth = std::nullopt;
        meta.pageLayoutTypeset = std::nullopt;
        meta.pageLayoutLockPending = false;
        if (more)
            more(meta);
        // The content is read back and written again as it is, so block ids taken before this call
        // are still valid after it.
        const Json doc = stored().get()["doc"];
        // The decorations and layout keys reach the document through the entry passed here, which
        // is why they were set on its metadata first. A failed ASSERT leaves only this helper, so
        // callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(QCoro::waitFor(NoteService::instance().writePrimaryJsonSilent(SharedJson(doc), m_note.entry, id())));
        meta.decorations = std::nullopt;
        meta.pageInkLayoutWidth = std::nullopt;
        meta.pageLayoutTypeset = std::nullopt;
        meta.pageLayoutLockPending = false;
        NoteService::instance().clearPrimaryJsonCache(id());
    }
    bool typeAtEnd(const QString &text) {
        m_pane->body()->focusAtEnd();
        // Focus can arrive later than the request, so the keys are sent only once the input widget
        // has it. After 10 seconds without focus nothing is typed and the caller gets false.
        if (!waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }, 10s))
            return false;
        QTest::keyClicks(m_pane->body()->inputWidget(), text);
        return true;
    }
    // Joins the text of the root blocks in document order with nothing between them. Blocks whose
    // content has no "text" add nothing, and blocks that are not listed in the root are not
    // visited.
    QString storedText() {
        const Json &doc = stored().get()["doc"];
        QString all;
        for (const auto &block : doc["root"]) {
            const Json &content = doc["blocks"][block.get<std::string>()]["content"];
            if (content.contains("text"))
                all += QString::fromStdString(content["text"].get<std::string>());
        }
        return all;
    }
};

TEST_F(PaneDecorationsTest, UnreadableEntriesStayInPlaceThroughLoadAndTypedSaves) {
    // Differs from a readable entry only by the key "glow", and that alone keeps it out of the
    // readable list: of the five entries below, decorations() gives two.
    Json withUnknownKey = deco("d-newer", freeAnchor(5, 6));
    withUnknownKey["glow"] = Json::object({{"radius", 4}});
    // The unreadable entries stand between the two readable ones, so a save that dropped them or
    // moved them to either end would change the array.
    const Json list = Json::array({deco("d-first", freeAnchor(10, 20)),
                                   Json::object({{"id", "d-hologram"}, {"kind", "hologram"}}),
                                   42,
                                   withUnknownKey,
                                   deco("d-last", freeAnchor(30, 40))});
    ASSERT_NO_FATAL_FAILURE(storeMeta(list));
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    ASSERT_TRUE(waitUntil([&] { return m_pane->decorations().decorations().size() == 2; }, 10s));
    EXPECT_EQ(m_pane->decorations().decorations()[0].id, QStringLiteral("d-first"));
    EXPECT_EQ(m_pane->decorations().decorations()[1].id, QStringLiteral("d-last"));
    // list() counts everything stored: two readable entries and three that are only kept.
    EXPECT_EQ(m_pane->decorations().list().entries().size(), 5);

    // A typed edit saves the note: every entry is written back as it came, in its place.
    ASSERT_TRUE(typeAtEnd(QStringLiteral("typed")));
    QCoro::waitFor(m_pane->saveRoad().flushSaveChainAsync());
    EXPECT_TRUE(storedText().contains(QStringLiteral("typed")));
    EXPECT_EQ(storedMeta("decorations"), list);

    // Moving a readable one keeps the others where they were.
    QList<Decoration> moved = m_pane->decorations().decorations();
    DecorationAnchor::Changes to;
    to.dx = 99.0;
    Decoration::Changes c;
    c.anchor = moved[1].anchor.copyWith(to);
    moved[1] = moved[1].copyWith(c);
    m_pane->decorations().setDecorations(moved);
    m_pane->decorations().persistDecorations();
    // The stored document is compared only after the save chain has run dry; persistDecorations
    // does not wait for the write itself.
    QCoro::waitFor(m_pane->saveRoad().flushSaveChainAsync());
    const Json after = storedMeta("decorations");
    // An assertion that ends the test, because the lines below index up to entry 4.
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[0], list[0]);
    EXPECT_EQ(after[1], list[1]);
    EXPECT_EQ(after[2], list[2]);
    EXPECT_EQ(after[3], list[3]);
    EXPECT_EQ(after[4]["id"], "d-last");
    EXPECT_DOUBLE_EQ(after[4]["anchor"]["dx"].get<double>(), 99.0);
}

TEST_F(PaneDecorationsTest, AnchorsToDeletedBlocksBecomeFreeAtTheSameOffsetOnce) {
    const std::string live = firstBlockId();
    ASSERT_NO_FATAL_FAILURE(storeMeta(Json::array({deco("d-orphan-123456", blockAnchor("gone-block-1234", 12, 34)),
                                                    deco("d-pinned", blockAnchor(live, 1, 2))})));
    auto *real = NoteStore::current();
    ASSERT_NE(real, nullptr);
    HookedStore hooked(*real);
    // Put in place before the pane opens, so the write that the load itself causes is counted.
    // Nothing in this test types or calls the repair.
    NoteStore::setCurrent(&hooked);
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    ASSERT_TRUE(waitUntil([&] { return hooked.writes >= 1; }, 10s));
    // The count goes up when the write starts, so the barrier is needed before the document is
    // read back.
    QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
    // `hooked` lives on this test's stack, so the global pointer has to let go of it before the
    // body ends.
    NoteStore::setCurrent(nullptr);
    // Two anchors were checked and one was repaired, with a single write for the whole list.
    EXPECT_EQ(hooked.writes, 1);
    const Json decorations = storedMeta("decorations");
    ASSERT_EQ(decorations.size(), 2u);
    EXPECT_EQ(decorations[0]["anchor"]["rel"], "free");
    // A free anchor may leave block_id out or store it as null; both pass, and only a real id
    // fails.
    EXPECT_FALSE(decorations[0]["anchor"].contains("block_id") && !decorations[0]["anchor"]["block_id"].is_null());
    EXPECT_DOUBLE_EQ(decorations[0]["anchor"]["dx"].get<double>(), 12);
    EXPECT_DOUBLE_EQ(decorations[0]["anchor"]["dy"].get<double>(), 34);
    // The entry beside the orphan points to a block that exists, and its anchor stays on it.
    EXPECT_EQ(decorations[1]["anchor"]["block_id"], live);
    EXPECT_EQ(m_pane->decorations().decorations()[0].anchor.rel, AnchorRelation::free);
}

// The repair read the stored document, and a save landed before its write got the note's
// write lock: the repair writes nothing, and the landed content stays.
TEST_F(PaneDecorationsTest, TheRepairDoesNotWriteOverASaveThatLandedAfterItsRead) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    const std::string live = firstBlockId();
    Decoration orphan = Decoration::fromJson(deco("d-orphan", blockAnchor("gone", 7, 8)));
    // Set in the pane after the load has begun on a note without decorations, so the orphan is
    // there for the repair called by hand below.
    m_pane->decorations().setDecorations({orphan});

    auto *real = NoteStore::current();
    HookedStore hooked(*real);
    NoteStore::setCurrent(&hooked);
    // Keeps the write's task alive after the hook returns, so that it can be awaited once the
    // repair is done.
    std::optional<QCoro::Task<bool>> landing;
    hooked.afterRead = [&](const QString &noteId, const SharedJson &read) {
        // A copy is edited, so the document handed to the repair still has the old text while the
        // store is getting the new one.
        Json doc = read.get()["doc"];
        doc["blocks"][live]["content"]["text"] = "landed in between";
        landing = NoteService::instance().writePrimaryJsonSilent(SharedJson(std::move(doc)), m_note.entry, noteId);
    };
    // The hook sits on the store's read. With a cached document the repair could be answered
    // without it, and nothing would land in between.
    NoteService::instance().clearPrimaryJsonCache(id());
    test::wait(m_pane->decorations().lazyBackfillDecorationsAfterLoad(id()));
    // Shows that the hook ran. Without this check the test could pass with no save in between at
    // all.
    ASSERT_TRUE(landing.has_value());
    EXPECT_TRUE(test::wait(std::move(*landing)));
    NoteStore::setCurrent(nullptr);

    // Full equality, so the landed text must be the only text in the root blocks. The document is
    // printed when it is not.
    EXPECT_EQ(storedText(), QStringLiteral("landed in between")) << stored().get()["doc"].dump();
    // The repaired list waits in the note's metadata for the next save.
    EXPECT_EQ(m_pane->decorations().decorations().at(0).anchor.rel, AnchorRelation::free);
    ASSERT_TRUE(m_note.entry->meta().decorations.has_value());
    EXPECT_EQ(m_note.entry->meta().decorations->at(0).anchorMode(), QStringLiteral("free"));
}

TEST_F(PaneDecorationsTest, ADocumentWithoutBlocksRepairsNothing) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    Decoration orphan = Decoration::fromJson(deco("d-orphan", blockAnchor("gone", 7, 8)));
    m_pane->decorations().setDecorations({orphan});
    auto *real = NoteStore::current();
    HookedStore hooked(*real);
    NoteStore::setCurrent(&hooked);
    // The read answers a document whose "doc" has no blocks object.
    NoteService::instance().clearPrimaryJsonCache(id());
    Json doc = stored().get()["doc"];
    doc.erase("blocks");
    QCoro::waitFor(NoteService::instance().writePrimaryJsonSilent(SharedJson(doc), m_note.entry, id()));
    NoteService::instance().clearPrimaryJsonCache(id());
    // Taken after the setup write above, which also went through the hooked store and was counted.
    const int writesBefore = hooked.writes;
    test::wait(m_pane->decorations().lazyBackfillDecorationsAfterLoad(id()));
    NoteStore::setCurrent(nullptr);
    EXPECT_EQ(hooked.writes, writesBefore);
    // Without a blocks object there is nothing to look an id up in, and every block anchor would
    // seem orphaned. The anchor is left as it was.
    EXPECT_EQ(m_pane->decorations().decorations().at(0).anchor.rel, AnchorRelation::after);
}

TEST_F(PaneDecorationsTest, LoadReadsTheLayoutKeys) {
    // A pending flag beside a layout width is no pending lock; the width is taken.
    ASSERT_NO_FATAL_FAILURE(storeMeta(Json::array(), [](NoteMeta &meta) {
        meta.pageInkLayoutWidth = 600;
        NoteStyleOverride typeset;
        typeset.fontSize = 18;
        typeset.lineHeight = 1.6;
        meta.pageLayoutTypeset = typeset;
    }));
    // Set on the entry only, since storeMeta has just cleared it there. The load has to take it
    // away when it finds the width of 600.
    m_note.entry->meta().pageLayoutLockPending = true;
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    test::wait(m_pane->decorations().loadDecorationsFromPrimaryJson());
    EXPECT_EQ(m_note.entry->meta().pageInkLayoutWidth, std::optional<double>(600));
    EXPECT_FALSE(m_note.entry->meta().pageLayoutLockPending);
    ASSERT_TRUE(m_note.entry->meta().pageLayoutTypeset.has_value());
    EXPECT_EQ(m_note.entry->meta().pageLayoutTypeset->fontSize, std::optional<double>(18));
    // The locked width is the width the note is laid out at.
    EXPECT_DOUBLE_EQ(m_pane->layoutInfo().layoutWidth, 600);
}

// ---------------------------------------------------------------- the page-layout lock

TEST_F(PaneDecorationsTest, SavingDecorationsLocksTheLayoutThroughTheSaveChain) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    EXPECT_FALSE(m_note.entry->meta().pageInkLayoutWidth);
    // Read before the save, because the lock is expected to store exactly the width the note had
    // at that moment.
    const double width = m_pane->decorations().layoutWidthInUse();
    ASSERT_GT(width, 0);
    m_pane->decorations().setDecorations({Decoration::fromJson(deco("d-one", freeAnchor(40, 50)))});
    m_pane->decorations().persistDecorations();
    QCoro::waitFor(m_pane->saveRoad().flushSaveChainAsync());
    EXPECT_EQ(storedMeta("page_ink_layout_width"), Json(width));
    const Json typeset = storedMeta("page_layout_typeset");
    ASSERT_TRUE(typeset.is_object());
    EXPECT_TRUE(typeset.contains("font_size") || typeset.contains("fontSize")) << typeset.dump();
    EXPECT_EQ(storedMeta("decorations").size(), 1u);
    // Locked already: a second save locks nothing more.
    EXPECT_FALSE(m_pane->decorations().lockPageLayout(false));
}

TEST_F(PaneDecorationsTest, TheOpenCheckLocksANoteWithDecorations) {
    struct Case {
        const char *name;
        bool pending;
    };
    for (const Case &c : {Case{"silently against the available width", false}, Case{"a pending lock, saved", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(storeMeta(Json::array({deco("d-one", freeAnchor(40, 50))}),
                                          [&](NoteMeta &meta) { meta.pageLayoutLockPending = c.pending; }));
        // The flag is stored only when it is set; otherwise the key is absent and reads as null.
        EXPECT_EQ(storedMeta("page_layout_lock_pending"), c.pending ? Json(true) : Json());
        // The second pass needs a pane that opens afresh, so the window of the pass before is
        // deleted. On a null pointer the delete does nothing.
        delete m_window;
        m_window = nullptr;
        m_note.entry->meta().decorations = std::nullopt;
        ASSERT_TRUE(openPane(EditorPaneInputs()));
        ASSERT_TRUE(waitUntil([&] { return m_pane->decorations().openCheckDone(); }, 10s));
        ASSERT_TRUE(waitUntil([&] { return m_note.entry->meta().pageInkLayoutWidth.has_value(); }, 10s));
        // Both cases fit the width to the right edge of the decorations. A pending lock starts
        // from the width in use, and a note that was never locked from the available width.
        const double expected =
            c.pending ? pageLayoutFitWidth(m_pane->decorations().decorationsRightEdge(), m_pane->decorations().layoutWidthInUse())
                      : pageLayoutFitWidth(m_pane->decorations().decorationsRightEdge(), m_pane->decorations().availableWidth());
        EXPECT_DOUBLE_EQ(*m_note.entry->meta().pageInkLayoutWidth, expected);
        QCoro::waitFor(m_pane->saveRoad().flushSaveChainAsync());
        QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
        ASSERT_TRUE(waitUntil([&] { return storedMeta("page_ink_layout_width").is_number(); }, 10s));
        EXPECT_DOUBLE_EQ(storedMeta("page_ink_layout_width").get<double>(), expected);
        EXPECT_TRUE(storedMeta("page_layout_lock_pending").is_null());
        EXPECT_EQ(storedMeta("decorations").size(), 1u);
    }
}

TEST_F(PaneDecorationsTest, ANoteWithoutDecorationsOrInkIsNotLocked) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    ASSERT_TRUE(waitUntil([&] { return m_pane->decorations().openCheckDone(); }, 10s));
    // There is no event to wait for when nothing should happen, so a late lock gets 50 ms to show
    // itself.
    QTest::qWait(50);
    EXPECT_FALSE(m_note.entry->meta().pageInkLayoutWidth.has_value());
    EXPECT_TRUE(storedMeta("page_ink_layout_width").is_null());
}

TEST_F(PaneDecorationsTest, ReLayOutAsksFirstAndRemovesTheWidthOnlyWhenAccepted) {
    ASSERT_NO_FATAL_FAILURE(storeMeta(Json::array({deco("d-one", freeAnchor(40, 50))}), [](NoteMeta &meta) {
        meta.pageInkLayoutWidth = 640;
        NoteStyleOverride typeset;
        typeset.fontSize = 18;
        typeset.lineHeight = 1.6;
        meta.pageLayoutTypeset = typeset;
    }));
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    ASSERT_TRUE(waitUntil([&] { return m_note.entry->meta().pageInkLayoutWidth == 640.0; }, 10s));
    // Cancel has to come first: it must find the width of 640 still there, and accepting removes
    // it.
    for (const char *button : {"relayoutCancel", "relayoutAccept"}) {
        SCOPED_TRACE(button);
        // The task stays open while the question is on screen, so it is kept here and awaited only
        // after the click. Waiting for it first would never end.
        QCoro::Task<void> asking = m_pane->decorations().relayoutLockedNote();
        QPushButton *answer = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            answer = m_pane->findChild<QPushButton *>(QString::fromLatin1(button));
            return answer && answer->isVisible();
        }, 10s));
        QTest::mouseClick(answer, Qt::LeftButton);
        test::wait(std::move(asking));
        if (QString::fromLatin1(button) == QLatin1String("relayoutCancel")) {
            EXPECT_EQ(m_note.entry->meta().pageInkLayoutWidth, std::optional<double>(640));
        } else {
            EXPECT_FALSE(m_note.entry->meta().pageInkLayoutWidth.has_value());
            QCoro::waitFor(m_pane->saveRoad().flushSaveChainAsync());
            EXPECT_TRUE(storedMeta("page_ink_layout_width").is_null());
            // The typeset stays.
            EXPECT_TRUE(storedMeta("page_layout_typeset").is_object());
        }
    }
}

TEST_F(PaneDecorationsTest, OlderPageInkAsksForAWidthAndNotNowHidesTheNoticeForGood) {
    // Handwriting reaching past the column, drawn before notes were locked.
    InkStrokeStore ink(InkVaultAccess::forStore(EncryptedRepo::to()));
    InkStroke stroke;
    stroke.id = 1;
    // The handwriting reaches x = 1100, and this is the edge the suggested width is worked out
    // from below.
    stroke.points = {InkPoint::at(40, 40), InkPoint::at(1100, 60)};
    const QString blob = ink.schedule(id(), {stroke});
    // The ink has to be stored before the note names its blob, or the pane would open with an id
    // that leads to no strokes.
    test::wait(ink.flush(id(), blob));
    ASSERT_NO_FATAL_FAILURE(storeMeta(Json::array(), [&](NoteMeta &meta) { meta.pageInkBlobId = blob; }));
    // storeMeta leaves this key on the entry, so it is cleared by hand and the pane has to get it
    // from the stored document.
    m_note.entry->meta().pageInkBlobId = std::nullopt;
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    PaneDecorations &decorations = m_pane->decorations();
    ASSERT_TRUE(waitUntil([&] { return decorations.oldInkAlignShown(); }, 10s));
    ASSERT_TRUE(decorations.alignNotice()->isVisible());
    // Nothing is locked until the user answers; the fitted width holds the handwriting.
    EXPECT_FALSE(m_note.entry->meta().pageInkLayoutWidth);
    ASSERT_TRUE(decorations.oldInkAlignSuggestion().has_value());
    EXPECT_DOUBLE_EQ(*decorations.oldInkAlignSuggestion(), pageLayoutFitWidth(1100, decorations.availableWidth()));
    auto *fit = decorations.alignNotice()->findChild<QPushButton *>(QStringLiteral("alignFitHandwriting"));
    ASSERT_NE(fit, nullptr);
    EXPECT_TRUE(fit->isVisible());

    auto *later = decorations.alignNotice()->findChild<QPushButton *>(QStringLiteral("alignNotNow"));
    ASSERT_NE(later, nullptr);
    QTest::mouseClick(later, Qt::LeftButton);
    EXPECT_FALSE(decorations.oldInkAlignShown());
    EXPECT_FALSE(decorations.alignNotice()->isVisible());
    // The set of dismissed notes is static, so it is shared by all panes and outlives this one.
    EXPECT_TRUE(PaneDecorations::oldInkAlignDismissed().contains(id()));
    test::wait(decorations.runPageLayoutOpenCheck());
    EXPECT_FALSE(decorations.oldInkAlignShown());
    EXPECT_FALSE(m_note.entry->meta().pageInkLayoutWidth);
    // With the id taken out again the next check may show the notice, which the second half of the
    // test needs.
    PaneDecorations::oldInkAlignDismissed().remove(id());

    // "Fit the handwriting" locks the note at the fitted width through the save chain.
    test::wait(decorations.runPageLayoutOpenCheck());
    ASSERT_TRUE(decorations.oldInkAlignShown());
    const double fitted = *decorations.oldInkAlignSuggestion();
    // `fit` was found before the notice was hidden, so this also relies on the notice keeping the
    // same button when it is shown again.
    QTest::mouseClick(fit, Qt::LeftButton);
    // The entry has the width as soon as the click returns; the stored document gets it only when
    // the save chain is flushed.
    EXPECT_EQ(m_note.entry->meta().pageInkLayoutWidth, std::optional<double>(fitted));
    QCoro::waitFor(m_pane->saveRoad().flushSaveChainAsync());
    EXPECT_EQ(storedMeta("page_ink_layout_width"), Json(fitted));
    PaneDecorations::oldInkAlignDismissed().remove(id());
}

TEST_F(PaneDecorationsTest, ANoteANewerAppWroteGetsNoOpenCheckOrRepair) {
    ASSERT_NO_FATAL_FAILURE(storeMeta(Json::array({deco("d-one", freeAnchor(40, 50))})));
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    ASSERT_TRUE(waitUntil([&] { return m_pane->decorations().openCheckDone(); }, 10s));
    // Unlocked again, with the gate set: the check changes nothing.
    m_note.entry->meta().pageInkLayoutWidth = std::nullopt;
    m_note.entry->meta().pageLayoutTypeset = std::nullopt;
    // A verdict that is merely present, even a default one, is enough to hold the check back.
    m_pane->saveRoad().writerGateVerdict = WriterGateVerdict{};
    test::wait(m_pane->decorations().runPageLayoutOpenCheck());
    EXPECT_FALSE(m_note.entry->meta().pageInkLayoutWidth);
    // The same call now locks the note, which shows that the verdict was what stopped it before.
    m_pane->saveRoad().writerGateVerdict.reset();
    test::wait(m_pane->decorations().runPageLayoutOpenCheck());
    EXPECT_TRUE(m_note.entry->meta().pageInkLayoutWidth);
}

TEST(PaneDecorationColumn, FlowingPaddingsFollowTheWidth) {
    struct Case {
        double width;
        double left;
        double right;
    };
    // At 600 the paddings are 28 and 24, so the right edge is 600 - 24 = 576. They change to 60
    // and 48 at exactly 960, giving 912, while 959.5 still has the smaller ones. At 300 they are
    // 14 and 10. At 10 the right edge would be 10 - 10 = 0, left of the column's start, so it is
    // held at 14 and the column is empty.
    for (const Case &c : {Case{600, 28, 576}, Case{959.5, 28, 935.5}, Case{960, 60, 912}, Case{300, 14, 290}, Case{10, 14, 14}}) {
        SCOPED_TRACE(c.width);
        const auto [left, right] = PaneDecorations::flowingColumnSpan(c.width);
        EXPECT_DOUBLE_EQ(left, c.left);
        EXPECT_DOUBLE_EQ(right, c.right);
    }
}

TEST(PaneDecorationMerge, OnlyTheShaJoinsTheCurrentList) {
    // Exercised through a pane-free list: the merge keeps the current order and state.
    const Decoration moved = Decoration::fromJson(deco("d-a", freeAnchor(300, 10)));
    // The same id as `moved` but at the older position 0, as if the user had dragged the
    // decoration while its file was being prepared. The merge may take the sha from it and nothing
    // else.
    Json materializedJson = deco("d-a", freeAnchor(0, 0));
    materializedJson["extras"] = Json::object({{"sha256", std::string(64, 'a')}});
    const QList<Decoration> merged =
        PaneDecorations::mergeShaInto({moved, Decoration::fromJson(deco("d-b", freeAnchor(1, 1)))}, {Decoration::fromJson(materializedJson)});
    ASSERT_EQ(merged.size(), 2);
    EXPECT_DOUBLE_EQ(merged[0].anchor.dx, 300);
    EXPECT_EQ(decorationExtraString(merged[0].extras, "sha256"), QString(64, QLatin1Char('a')));
    // d-b has no counterpart in the second list, so it gets no extras, not even an empty object.
    EXPECT_FALSE(merged[1].extras);
}

} // namespace
} // namespace zd
