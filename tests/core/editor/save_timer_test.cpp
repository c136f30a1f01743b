// The save timer on a hand-driven clock.
#include "codec_test_support.h"
#include "core/editor/block_cache.h"
#include "core/editor/draft_payload.h"
#include "core/editor/styled_display.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <thread>

using namespace zd;
using namespace folivane;

using zd::test::Z;

namespace {

class SaveTimer : public ::testing::Test {
protected:
    ManualClock clock{1'700'000'000'000};
    RichDocEditorState state{clock};
    std::vector<std::pair<qint64, QString>> emitted;
    int counter = 0;

    void open(int paragraphs) {
        NodeList nodes;
        for (int i = 0; i < paragraphs; ++i)
            nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("p%1").arg(i), AttributedText(QStringLiteral("text %1").arg(i))));
        state.onDraftPayloadChanged = [this](const DraftPayload &p) { emitted.push_back({clock.nowMs(), p.text}); };
        state.open().initEditorWithNodes(nodes);
        clock.advance(0); // the post-load step after the first frame
        emitted.clear();
    }

    // One keystroke in the first paragraph.
    void type(const QString &text = QString()) {
        auto *doc = state.tryGetDocumentOrNull();
        const QString t = text.isEmpty() ? QStringLiteral("typed %1").arg(++counter) : text;
        doc->replaceNodeById(QStringLiteral("p0"), std::make_shared<ParagraphNode>(QStringLiteral("p0"), AttributedText(t)));
        state.input().setCaretParagraphText(t);
        state.input().noteEdit();
        state.drafts().markMdDirty();
    }
};

TEST_F(SaveTimer, EmitsAtTheFirstPollAfterTheTypingPause) {
    open(3);
    type();
    clock.advance(120); // no emission yet since open: goes out at once
    ASSERT_EQ(emitted.size(), 1u);
    emitted.clear();
    const qint64 editAt = clock.nowMs() + 10;
    clock.advance(10);
    type();
    clock.advance(1000);
    ASSERT_EQ(emitted.size(), 1u);
    const qint64 waited = emitted[0].first - editAt;
    EXPECT_GE(waited, 350);
    EXPECT_LT(waited, 350 + 120);
    EXPECT_TRUE(emitted[0].second.contains(QStringLiteral("typed 2")));
    EXPECT_FALSE(state.drafts().mdDirty());
}

TEST_F(SaveTimer, HeadingMarkerShortensThePause) {
    open(3);
    type();
    clock.advance(120);
    emitted.clear();
    clock.advance(10);
    const qint64 editAt = clock.nowMs();
    type(QStringLiteral("  # Tit"));
    clock.advance(1000);
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_LT(emitted[0].first - editAt, 120 + 1);
    clock.advance(200); // still focused polling
    type(QStringLiteral("\uFF03 full width"));
    const qint64 second = clock.nowMs();
    clock.advance(200);
    ASSERT_EQ(emitted.size(), 2u);
    EXPECT_LE(emitted[1].first - second, 50 + 120);
}

TEST_F(SaveTimer, ContinuousTypingIsForcedOutEveryThreeSeconds) {
    open(3);
    for (int i = 0; i < 100; ++i) { // 10 s of typing, a key every 100 ms
        type();
        clock.advance(100);
    }
    ASSERT_GE(emitted.size(), 3u);
    for (size_t i = 1; i < emitted.size(); ++i) {
        const qint64 gap = emitted[i].first - emitted[i - 1].first;
        EXPECT_GE(gap, 3000);
        EXPECT_LE(gap, 3000 + 120);
    }
}

TEST_F(SaveTimer, PollingIntervalFollowsNodeCountFocusAndIdleness) {
    open(98); // 98 nodes: below 100
    EXPECT_EQ(state.drafts().runningIntervalMs(), 120);
    clock.advance(120 * 7); // six quiet ticks and one more
    EXPECT_EQ(state.drafts().runningIntervalMs(), 500);
    type();
    clock.advance(500);
    EXPECT_EQ(state.drafts().runningIntervalMs(), 120);
    auto *doc = state.tryGetDocumentOrNull();
    doc->insertNodeAt(0, std::make_shared<ParagraphNode>("extra1", AttributedText("x")));
    doc->insertNodeAt(0, std::make_shared<ParagraphNode>("extra2", AttributedText("y")));
    state.drafts().markMdDirty();
    clock.advance(120);
    EXPECT_EQ(state.drafts().runningIntervalMs(), 200);
    state.input().setHasFocus(false);
    clock.advance(200);
    EXPECT_EQ(state.drafts().runningIntervalMs(), 500);
}

TEST_F(SaveTimer, LargeDocumentsPollSlower) {
    open(600);
    type();
    clock.advance(120);
    EXPECT_EQ(state.drafts().runningIntervalMs(), 350);
}

TEST_F(SaveTimer, NothingWhileTheInputMethodComposes) {
    open(3);
    type();
    state.ime().setImeComposing(true);
    clock.advance(2000);
    EXPECT_TRUE(emitted.empty());
    state.drafts().emitDraftNowFromDoc(QStringLiteral("insertImage"));
    EXPECT_TRUE(emitted.empty());
    state.drafts().emitDraftNowFromDoc(QStringLiteral("dispose_flush"));
    ASSERT_EQ(emitted.size(), 1u);
    type();
    state.drafts().emitDraftNowFromDoc(QStringLiteral("insertImage"));
    EXPECT_EQ(emitted.size(), 1u);
    state.ime().setImeComposing(false);
    clock.advance(500);
    EXPECT_EQ(emitted.size(), 2u);
}

TEST_F(SaveTimer, FlushEmitsOnlyWhenSomethingIsUnsaved) {
    open(3);
    state.drafts().flushDraftNow(QStringLiteral("dispose_flush"));
    EXPECT_TRUE(emitted.empty());
    type();
    state.drafts().flushDraftNow(QStringLiteral("dispose_flush"));
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_FALSE(state.drafts().mdDirty());
    state.drafts().flushDraftNow(QStringLiteral("dispose_flush"));
    EXPECT_EQ(emitted.size(), 1u);
    state.drafts().forceEmitDraft();
    EXPECT_EQ(emitted.size(), 2u);
}

TEST_F(SaveTimer, HooksForUndoFooterAndFindRunAtTheirMoments) {
    open(3);
    std::vector<std::string> calls;
    bool recountPending = false;
    state.saveHooks.typingSnapshotChance = [&] { calls.push_back("snapshot"); };
    state.saveHooks.refreshFooterWordCountThrottled = [&](qint64 at) {
        calls.push_back("footer-throttled@" + std::to_string(at - 1'700'000'000'000));
    };
    state.saveHooks.refreshFooterWordCount = [&] { calls.push_back("footer"); };
    state.saveHooks.footerRecountPending = [&] { return recountPending; };
    state.saveHooks.clearFindHits = [&] { calls.push_back("find"); };
    type();
    EXPECT_EQ(calls, std::vector<std::string>{"find"});
    calls.clear();
    clock.advance(360);
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(calls, (std::vector<std::string>{"snapshot", "footer-throttled@" + std::to_string(emitted[0].first - 1'700'000'000'000)}));
    // Clean ticks recount the footer only while a recount is pending.
    calls.clear();
    clock.advance(500);
    EXPECT_TRUE(calls.empty());
    recountPending = true;
    clock.advance(500);
    EXPECT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "footer");
    recountPending = false;
    // Without focus a new edit keeps the find hits; an immediate emission recounts at once.
    calls.clear();
    state.input().setHasFocus(false);
    type();
    state.drafts().flushDraftNow();
    EXPECT_EQ(calls, std::vector<std::string>{"footer"});
}

TEST_F(SaveTimer, UnfingerprintedChangesWaitForAFullRebuild) {
    open(3);
    type();
    clock.advance(120);
    ASSERT_EQ(emitted.size(), 1u);
    auto *doc = state.tryGetDocumentOrNull();
    doc->replaceNodeById("p1", std::make_shared<ParagraphNode>("p1", AttributedText("text 1"), QVariantMap{{"textAlign", "center"}}));
    EXPECT_FALSE(state.drafts().assembleIncrementalDraftJson(false).has_value());
    auto full = state.drafts().assembleIncrementalDraftJson(true);
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->text.contains(QStringLiteral("\"align\":\"center\"")));
}

// A flush writes every block from the node the document holds now, reusing only records
// written from that very node: a change the fingerprint does not see is in the flushed draft,
// and a forced emission of an unchanged document still gives the same draft.
TEST_F(SaveTimer, FlushWritesChangesTheFingerprintDoesNotSee) {
    open(3);
    type();
    clock.advance(120);
    ASSERT_EQ(emitted.size(), 1u);
    auto *doc = state.tryGetDocumentOrNull();
    doc->replaceNodeById("p1", std::make_shared<ParagraphNode>("p1", AttributedText("text 1"), QVariantMap{{"textAlign", "center"}}));
    state.drafts().markMdDirty();
    state.drafts().flushDraftNow(QStringLiteral("dispose_flush"));
    ASSERT_EQ(emitted.size(), 2u);
    EXPECT_TRUE(emitted[1].second.contains(QStringLiteral("\"align\":\"center\""))) << emitted[1].second.toStdString();
    state.drafts().forceEmitDraft();
    ASSERT_EQ(emitted.size(), 3u);
    EXPECT_EQ(emitted[2].second, emitted[1].second);
}

TEST_F(SaveTimer, FirstAssemblyAfterResetAlwaysYields) {
    open(3);
    ASSERT_TRUE(state.drafts().assembleIncrementalDraftJson(false));
    EXPECT_FALSE(state.drafts().assembleIncrementalDraftJson(false));
    state.open().teardownDoc();
    EXPECT_TRUE(state.drafts().assembleIncrementalDraftJson(false));
}

// The incremental assembly reuses blocks of nodes it saw before; after every kind of change it
// must write exactly what a rebuild of every block writes, and its JSON must be that text.
struct ReuseCase {
    const char *name;
    std::function<void(MutableDocument &, ListTaskRegistry &)> change;
    // What the registry holds before the first draft.
    std::function<void(ListTaskRegistry &)> before = nullptr;
};

class IncrementalAssembly : public ::testing::TestWithParam<ReuseCase> {};

TEST_P(IncrementalAssembly, WritesWhatAFullRebuildWrites) {
    ManualClock clock{1'700'000'000'000};
    RichDocEditorState state(clock);
    NodeList nodes{std::make_shared<ParagraphNode>("p0", AttributedText("first")),
                   std::make_shared<ImageNode>("i", "u"),
                   std::make_shared<ParagraphNode>("cap", AttributedText("Figure"), QVariantMap{{"qxBlockType", "image_caption"}}),
                   std::make_shared<TaskNode>("t", AttributedText("task"), false),
                   std::make_shared<ListItemNode>("l", ListItemType::ordered, AttributedText("item")),
                   std::make_shared<ParagraphNode>("p1", AttributedText("second")),
                   std::make_shared<ParagraphNode>("p2", AttributedText("third"))};
    state.open().initEditorWithNodes(nodes);
    if (GetParam().before)
        GetParam().before(state.listTasks());
    clock.advance(0);
    ASSERT_TRUE(state.drafts().assembleIncrementalDraftJson(false) || state.drafts().assembleIncrementalDraftJson(true));
    // A draft with nothing changed since is not written again, reminders and numbers included.
    ASSERT_FALSE(state.drafts().assembleIncrementalDraftJson(false));
    GetParam().change(*state.tryGetDocumentOrNull(), state.listTasks());
    auto incremental = state.drafts().assembleIncrementalDraftJson(false);
    ASSERT_TRUE(incremental) << "the change was not seen";
    auto full = state.drafts().assembleIncrementalDraftJson(true);
    ASSERT_TRUE(full);
    EXPECT_EQ(incremental->text.toStdString(), full->text.toStdString());
    auto parsed = parseJson(incremental->text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(incremental->map(), *parsed);
    // The stored document is written from the draft's own text: its "doc" part is, byte for
    // byte, what writing the map's document out again gives.
    EXPECT_EQ(draft::docText(incremental->text).toStdString(), dumpJson(incremental->map()["doc"]).toStdString());
    EXPECT_EQ(draft::docText(full->text).toStdString(), dumpJson(full->map()["doc"]).toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, IncrementalAssembly,
    ::testing::Values(
        ReuseCase{"text_typed",
                  [](MutableDocument &d, ListTaskRegistry &) { d.replaceNodeById("p1", std::make_shared<ParagraphNode>("p1", AttributedText("second!"))); }},
        ReuseCase{"node_moved", [](MutableDocument &d, ListTaskRegistry &) { d.moveNode("p2", 0); }},
        ReuseCase{"node_deleted_and_added",
                  [](MutableDocument &d, ListTaskRegistry &) {
                      d.deleteNode("p1");
                      d.insertNodeAt(1, std::make_shared<ParagraphNode>("n", AttributedText("new")));
                  }},
        // The caption node stays in its place untouched; the image before it turns into text.
        ReuseCase{"caption_loses_its_image",
                  [](MutableDocument &d, ListTaskRegistry &) { d.replaceNodeById("i", std::make_shared<ParagraphNode>("i", AttributedText("was image"))); }},
        ReuseCase{"task_reminder_set",
                  [](MutableDocument &, ListTaskRegistry &r) { r.setTaskReminder("t", TaskReminderData{1'800'000'000'000, 15}); }},
        ReuseCase{"list_start_set", [](MutableDocument &, ListTaskRegistry &r) { r.setListStartNumberOf("l", 7); }},
        ReuseCase{"task_reminder_moved",
                  [](MutableDocument &, ListTaskRegistry &r) { r.setTaskReminder("t", TaskReminderData{1'900'000'000'000, 15}); },
                  [](ListTaskRegistry &r) { r.setTaskReminder("t", TaskReminderData{1'800'000'000'000, 15}); }},
        ReuseCase{"task_reminder_removed", [](MutableDocument &, ListTaskRegistry &r) { r.removeTaskReminder("t"); },
                  [](ListTaskRegistry &r) { r.setTaskReminder("t", TaskReminderData{1'800'000'000'000, 15}); }},
        ReuseCase{"task_reminders_cleared", [](MutableDocument &, ListTaskRegistry &r) { r.clearAllTaskReminders(); },
                  [](ListTaskRegistry &r) { r.setTaskReminder("t", TaskReminderData{std::nullopt, 30}); }},
        ReuseCase{"list_start_cleared", [](MutableDocument &, ListTaskRegistry &r) { r.clearListStartNumberOf("l"); },
                  [](ListTaskRegistry &r) { r.setListStartNumberOf("l", 3); }},
        ReuseCase{"styled_runs_typed",
                  [](MutableDocument &d, ListTaskRegistry &) {
                      d.replaceNodeById("p1", zd::test::para("p1", zd::test::styledText("bold, italic and linked words",
                                                                                        {{named("bold"), 0, 3},
                                                                                         {named("italics"), 6, 11},
                                                                                         {folivane::makeAttribution<LinkAttribution>(
                                                                                              "https://example.org/?q=\"a\""),
                                                                                          17, 22}})));
                  }},
        // Characters the JSON text escapes, and ones it keeps as they are.
        ReuseCase{"escaped_characters_typed",
                  [](MutableDocument &d, ListTaskRegistry &) {
                      d.replaceNodeById("p1", std::make_shared<ParagraphNode>(
                                                  "p1", AttributedText(QString::fromUtf8("quote \" slash \\ tab \t bell \x07 / "
                                                                                         "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"))));
                  }},
        ReuseCase{"heading_added",
                  [](MutableDocument &d, ListTaskRegistry &) {
                      d.insertNodeAt(0, zd::test::para("h", AttributedText("Title"), {{"qxHeadingLevel", 2}}));
                  }}),
    [](const auto &info) { return std::string(info.param.name); });

struct CaretCase {
    const char *name;
    std::function<NodeList()> nodes;
    QStringList root;
};

class TrailingCaret : public ::testing::TestWithParam<CaretCase> {};

TEST_P(TrailingCaret, TrimmedAsTheFormatSays) {
    ManualClock clock;
    RichDocEditorState state(clock);
    DocumentOpen::OpenOptions o;
    state.open().initEditorWithNodes(GetParam().nodes(), o);
    auto p = state.drafts().assembleIncrementalDraftJson(true);
    ASSERT_TRUE(p);
    QStringList root;
    for (const auto &id : p->map()["doc"]["root"])
        root << QString::fromStdString(id.get<std::string>());
    EXPECT_EQ(root, GetParam().root);
}

DocumentNodePtr caret(const char *id) { return std::make_shared<ParagraphNode>(id, AttributedText(Z)); }

INSTANTIATE_TEST_SUITE_P(
    Documents, TrailingCaret,
    ::testing::Values(
        CaretCase{"image_keeps_one", [] { return NodeList{std::make_shared<ImageNode>("i", "u"), caret("a"), caret("b"), caret("c")}; }, {"i", "a"}},
        CaretCase{"text_keeps_none", [] { return NodeList{std::make_shared<ParagraphNode>("p", AttributedText("t")), caret("a"), caret("b")}; }, {"p"}},
        CaretCase{"lone_caret_stays", [] { return NodeList{caret("a")}; }, {"a"}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// A long note's map is copied in parts: it still holds every block in order, as its text does.
TEST(DraftAssembly, LongNoteMapIsItsText) {
    ManualClock clock{1'700'000'000'000};
    RichDocEditorState state(clock);
    NodeList nodes;
    for (int i = 0; i < 5'000; ++i)
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("p%1").arg(i), AttributedText(QStringLiteral("text %1").arg(i))));
    state.open().initEditorWithNodes(nodes);
    clock.advance(0);
    const auto payload = state.drafts().assembleIncrementalDraftJson(true);
    ASSERT_TRUE(payload);
    const auto parsed = parseJson(payload->text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(payload->map(), *parsed);
    ASSERT_EQ(payload->map()["doc"]["blocks"].size(), 5'000u);
    EXPECT_EQ(std::prev(payload->map()["doc"]["blocks"].end()).key(), "p4999");
    EXPECT_EQ(draft::docText(payload->text).toStdString(), dumpJson(payload->map()["doc"]).toStdString());
}

} // namespace

namespace {

// The draft text kept between assemblies is written again only where the blocks changed (in
// place when nobody else holds it, else into its other buffer): after every kind of change it
// is, byte for byte, the text written afresh from the same blocks, and a text handed out
// before keeps what it held.
// Notes of a few blocks and of several chunks of the list.
class DraftTextBufferWrites : public ::testing::TestWithParam<int> {};

TEST_P(DraftTextBufferWrites, WhatAFreshTextWrites) {
    std::mt19937 random(11);
    auto blockOf = [&](const QString &id, int version) {
        // Records of many lengths, some with two-, three- and four-byte characters.
        QByteArray json = "{\"id\":" + id.toUtf8() + ",\"v\":" + QByteArray::number(version) + ",\"t\":\"" +
                          QByteArray(int(random() % 40), 'x') + (version % 3 == 0 ? "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80" : "") + "\"}";
        return makeBlockCacheEntry(id, json, "paragraph", false, 0).block;
    };
    auto idOf = [](const std::shared_ptr<const CachedBlock> &b) { return QString::fromStdString(b->key); };
    DraftTextBuffer buffer;
    std::vector<std::shared_ptr<const CachedBlock>> blocks;
    int made = 0;
    for (int i = 0; i < GetParam(); ++i)
        blocks.push_back(blockOf(QStringLiteral("b%1").arg(made++), 0));
    QString held, heldWas;
    // The list of the last text, which only this and the buffer hold unless a text is held.
    std::shared_ptr<BlockList> last;
    std::vector<std::shared_ptr<const CachedBlock>> lastBlocks;
    qint64 now = 950; // the time crosses from three digits to four and five
    int inPlaceKinds = 0;
    for (int step = 1; step <= 600; ++step) {
        const auto pick = [&] { return size_t(random() % std::max<size_t>(blocks.size(), 1)); };
        switch (random() % 10) {
        case 0: case 1: case 2: // typing in one block
            if (!blocks.empty()) {
                const size_t at = pick();
                blocks[at] = blockOf(idOf(blocks[at]), step);
            }
            break;
        case 3: // two blocks apart
            for (int k = 0; k < 2 && !blocks.empty(); ++k) {
                const size_t at = pick();
                blocks[at] = blockOf(idOf(blocks[at]), step);
            }
            break;
        case 4:
            blocks.insert(blocks.begin() + long(blocks.empty() ? 0 : pick()), blockOf(QStringLiteral("b%1").arg(made++), step));
            break;
        case 5:
            if (!blocks.empty())
                blocks.erase(blocks.begin() + long(pick()));
            break;
        case 6: // moved
            if (blocks.size() > 1) {
                auto b = blocks[pick()];
                blocks.erase(std::find(blocks.begin(), blocks.end(), b));
                blocks.insert(blocks.begin() + long(pick()), b);
            }
            break;
        case 7: // every block written anew, or none left, now and then
            if (step % 50 == 0)
                blocks.clear();
            for (auto &b : blocks)
                b = blockOf(idOf(b), step);
            if (blocks.empty())
                blocks.push_back(blockOf(QStringLiteral("b%1").arg(made++), step));
            break;
        default: // nothing changed but the time
            ++inPlaceKinds;
            break;
        }
        now += qint64(random() % 40);
        if (step == 300)
            now = 99'990;
        // Every other time the last list is written over, as the assembly does when nobody
        // holds it, the places it changed noted.
        // Else a copy of the last list (sharing its chunks) written over where it changed, or
        // a list made afresh.
        std::shared_ptr<BlockList> list = step % 2 && buffer.holds(last.get()) && last.use_count() == 2 ? last : nullptr;
        const bool inPlace = list != nullptr;
        if (!list && last && step % 3 != 0)
            list = std::make_shared<BlockList>(*last);
        if (list) {
            for (size_t i = 0; i < blocks.size(); ++i)
                if (i >= list->size() || (*list)[i] != blocks[i]) {
                    if (i < list->size())
                        list->set(i, blocks[i]);
                    else
                        list->push_back(blocks[i]);
                    if (inPlace)
                        buffer.noteChanged(i);
                }
            if (list->size() > blocks.size()) {
                list->resize(blocks.size());
                if (inPlace)
                    buffer.noteChanged(blocks.size());
            }
        } else {
            list = std::make_shared<BlockList>(blocks);
        }
        // A list written over by a copy leaves the one it was copied from as it was.
        if (!inPlace && last && lastBlocks.size() == last->size())
            for (size_t i = 0; i < lastBlocks.size(); ++i)
                ASSERT_EQ((*last)[i], lastBlocks[i]) << "a copied list changed its source, step " << step;
        const QString text = buffer.build(now, list);
        last = list;
        lastBlocks = blocks;
        ASSERT_EQ(text.toStdString(), draftTextFromBlocks(now, blocks).toStdString()) << "step " << step;
        ASSERT_EQ(held, heldWas) << "a text handed out changed, step " << step;
        // Held now and then, as the last draft text and a save in flight hold it.
        if (random() % 3 == 0) {
            held = text;
            heldWas = QString(text.constData(), text.size());
        } else {
            held.clear();
            heldWas.clear();
        }
    }
    EXPECT_GT(inPlaceKinds, 0);
}

INSTANTIATE_TEST_SUITE_P(DraftTextBuffer, DraftTextBufferWrites, ::testing::Values(30, 700));

// Lists that share chunks are compared chunk by chunk: the blocks alike at their start and end
// are the ones a walk block by block finds, for a block written at every kind of place in a
// chunk, and for lists of one length and of two.
TEST(BlockLists, AlikeRunsFoundByChunkAreTheOnesFoundByBlock) {
    std::vector<std::shared_ptr<const CachedBlock>> blocks;
    for (int i = 0; i < 600; ++i)
        blocks.push_back(makeBlockCacheEntry(QStringLiteral("b%1").arg(i), QByteArray("{}"), "paragraph", false, 0).block);
    const auto other = makeBlockCacheEntry(QStringLiteral("x"), QByteArray("{}"), "paragraph", false, 0).block;
    const BlockList base(blocks);
    auto naive = [](const BlockList &a, const BlockList &b, size_t &prefix, size_t &suffix) {
        const size_t most = std::min(a.size(), b.size());
        prefix = 0;
        while (prefix < most && a[prefix] == b[prefix])
            ++prefix;
        suffix = 0;
        while (suffix < most - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
            ++suffix;
    };
    for (const size_t at : {size_t(0), size_t(1), size_t(254), size_t(255), size_t(256), size_t(257), size_t(511), size_t(512),
                            size_t(598), size_t(599)})
        for (const int shape : {0, 1, 2}) {
            BlockList changed(base);
            changed.set(at, other);
            if (shape == 1)
                changed.push_back(other);
            if (shape == 2)
                changed.resize(599);
            size_t prefix = 0, suffix = 0;
            naive(base, changed, prefix, suffix);
            const size_t byChunk = BlockList::commonPrefix(base, changed);
            EXPECT_EQ(byChunk, prefix) << at << " " << shape;
            EXPECT_EQ(BlockList::commonSuffix(base, changed, std::min(base.size(), changed.size()) - prefix), suffix) << at << " " << shape;
            // The copy written over left the list it was copied from as it was.
            EXPECT_EQ(base[at], blocks[at]);
        }
}

// Random edits of a note (typing, blocks inserted, deleted and moved, kinds changed): each
// incremental draft is the draft a fresh editor writes of the same document. A framed note
// also has the note header before its blocks and the footer after them (never written), a
// caret paragraph at its end, and now and then a block typed empty to a caret paragraph.
class RandomEdits : public ::testing::TestWithParam<bool> {};

TEST_P(RandomEdits, IncrementalDraftIsTheFreshOne) {
    const bool framed = GetParam();
    ManualClock clock{1'700'000'000'000};
    RichDocEditorState state(clock);
    NodeList nodes;
    const QString caret = QString(QChar(kZwsp));
    if (framed)
        nodes.push_back(std::make_shared<ParagraphNode>(kVirtualHeaderId, AttributedText(QStringLiteral("Title"))));
    for (int i = 0; i < 60; ++i)
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("p%1").arg(i), AttributedText(QStringLiteral("text %1").arg(i))));
    if (framed) {
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("end"), AttributedText(caret)));
        nodes.push_back(std::make_shared<ParagraphNode>(kVirtualFooterId, AttributedText(QStringLiteral("footer"))));
    }
    state.open().initEditorWithNodes(nodes);
    clock.advance(0);
    ASSERT_TRUE(state.drafts().assembleIncrementalDraftJson(true));
    std::mt19937 random(5);
    std::mt19937 headings(7);
    int made = 0;
    QString held;
    std::optional<DraftPayload> heldPayload;
    int outlined = 0;
    for (int step = 0; step < 150; ++step) {
        MutableDocument &doc = *state.tryGetDocumentOrNull();
        const int count = int(doc.nodes().size());
        // The frame stays where the editor keeps it: edits fall between the header and footer.
        const int lo = framed ? 1 : 0, span = framed ? count - 2 : count;
        const DocumentNodePtr node = doc.nodes()[size_t(lo + int(random() % unsigned(span)))];
        const QString id = node->id();
        const QString text = framed && step % 5 == 0 ? caret : QStringLiteral("edit %1 \"q\" \u00E9\U0001F600").arg(step);
        // Now and then a block before the last becomes a heading, of a level or blank (drawn apart,
        // so the edits below stay the same).
        if (step % 4 == 0 && span > 2) {
            const QString headingId = doc.nodes()[size_t(lo + int(headings() % unsigned(span - 1)))]->id();
            doc.replaceNodeById(headingId, std::make_shared<ParagraphNode>(
                                               headingId, AttributedText(step % 3 ? text : QStringLiteral("  ")),
                                               QVariantMap{{QStringLiteral("blockType"), QStringLiteral("header%1").arg(1 + step % 3)},
                                                           {QStringLiteral("qxHeadingLevel"), 1 + step % 3}}));
        }
        switch (random() % 6) {
        case 0: case 1:
            doc.replaceNodeById(id, std::make_shared<ParagraphNode>(id, AttributedText(text)));
            break;
        case 2:
            doc.insertNodeAt(lo + int(random() % unsigned(span + 1)),
                             std::make_shared<ParagraphNode>(QStringLiteral("n%1").arg(made++), AttributedText(text)));
            break;
        case 3:
            if (span > 2)
                doc.deleteNode(id);
            break;
        case 4:
            doc.moveNode(id, lo + int(random() % unsigned(span)));
            break;
        case 5: // the kind changes
            if (step % 2)
                doc.replaceNodeById(id, std::make_shared<TaskNode>(id, AttributedText(text), step % 4 == 1));
            else
                doc.replaceNodeById(id, std::make_shared<ListItemNode>(id, ListItemType::unordered, AttributedText(text)));
            break;
        }
        // The editor keeps a paragraph after the last block, as the fresh open below does.
        if (framed)
            state.bodyNodes().ensureTrailingCaretParagraph();
        clock.advance(qint64(random() % 900));
        const auto incremental = state.drafts().assembleIncrementalDraftJson(false);
        if (!incremental)
            continue;
        // Its text is made where it is read; its weight (which tells where) is about its length.
        ASSERT_FALSE(incremental->text.made());
        const qsizetype weight = qsizetype(incremental->text.weight());
        // Now and then it is made on another thread first (written whole from its blocks there).
        if (step % 4 == 1) {
            std::thread elsewhere([&incremental] { (void)incremental->text.get(); });
            elsewhere.join();
        }
        ASSERT_LT(std::abs(incremental->text.size() - weight), 200) << "step " << step;
        // The fresh editor is given the blocks alone (the frame is never written).
        NodeList body;
        std::copy_if(doc.nodes().begin(), doc.nodes().end(), std::back_inserter(body),
                     [](const DocumentNodePtr &n) { return n->id() != kVirtualHeaderId && n->id() != kVirtualFooterId; });
        RichDocEditorState fresh(clock);
        fresh.open().initEditorWithNodes(body);
        const auto whole = fresh.drafts().assembleIncrementalDraftJson(true);
        ASSERT_TRUE(whole);
        ASSERT_EQ(incremental->text.toStdString(), whole->text.toStdString()) << "step " << step;
        // Its blocks, read one by one, are what its map holds.
        const std::shared_ptr<const DraftBlocks> blocks = incremental->blocks();
        const Json &inDoc = incremental->map().at("doc");
        ASSERT_TRUE(blocks);
        ASSERT_EQ(blocks->size(), inDoc.at("root").size());
        for (size_t i = 0; i < blocks->size(); ++i) {
            const Json &record = inDoc.at("blocks").at(inDoc.at("root")[i].get<std::string>());
            ASSERT_EQ(blocks->recordAt(i), record) << "step " << step;
            ASSERT_EQ(blocks->typeAt(i), record.value("type", std::string()));
            const std::optional<DraftOutlineEntry> entry = draftOutlineEntry(record);
            const DraftOutlineEntry *cached = blocks->outlineAt(i);
            ASSERT_EQ(cached != nullptr, entry.has_value()) << "step " << step << " " << record.dump();
            if (cached) {
                EXPECT_EQ(cached->heading, entry->heading);
                EXPECT_EQ(cached->level, entry->level);
                EXPECT_EQ(cached->text, entry->text);
                EXPECT_EQ(cached->checked, entry->checked);
                EXPECT_EQ(cached->indent, entry->indent);
            }
            outlined += cached ? 1 : 0;
        }
        held = step % 2 ? incremental->text.get() : QString();
        // A payload still held keeps its list of blocks from being written over.
        if (step % 3 == 0)
            heldPayload = incremental;
        else
            heldPayload.reset();
    }
    EXPECT_GT(outlined, 0) << "no heading or task was outlined";
}

INSTANTIATE_TEST_SUITE_P(DraftAssembly, RandomEdits, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Framed" : "Plain"; });

} // namespace
