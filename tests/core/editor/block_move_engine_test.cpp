/*
 * Runs the block move engine against an in-memory context and checks the resulting block order,
 * the caret and the callbacks made. A test builds its nodes with moveDoc, wraps them in a
 * RecordingMoveContext, which owns the document and holds the selection, and then reads order()
 * and calls. Refused moves are checked too: false has to come with an unchanged order and an empty
 * call log. The helpers that pick body nodes out of a document are called directly, without a
 * context.
 */
#include "codec_test_support.h"

#include "core/editor/block_move_engine.h"
#include "core/editor/rich_doc_editor_state.h"

#include "folivane/model/mutable_document.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

// A move context over a plain document that records what the engine asked of the editor.
class RecordingMoveContext final : public BlockMoveContext {
public:
    // The flag must match the nodes: virtualHeaderOffset() answers from it without looking at the
    // document, so a mismatch would put the body indexes off by one.
    RecordingMoveContext(NodeList nodes, bool header) : doc(std::move(nodes)), header(header) {}
    MutableDocument doc;
    bool header;
    std::optional<DocumentSelection> selection;
    QStringList calls;
    MutableDocument &document() override { return doc; }
    int virtualHeaderOffset() const override { return header ? 1 : 0; }
    std::optional<DocumentSelection> currentSelection() const override { return selection; }
    // Stores the selection as well as logging it, so the caret test can read the engine's choice
    // back from the field.
    void setSelection(const DocumentSelection &s) override {
        selection = s;
        calls << "select";
    }
    void pushHistorySnapshot(const QString &reason) override { calls << "snapshot:" + reason; }
    void invalidateCaches() override { calls << "invalidate"; }
    void markDirtyAndSerialize(const QString &reason) override { calls << "save:" + reason; }
    void ensureNodeVisible(const QString &id) override { calls << "reveal:" + id; }
    void refreshUI() override { calls << "refresh"; }
    // Ids in order; a new empty paragraph shows as "_".
    QString order() const {
        // An id longer than 20 characters is taken for a generated one, since the body ids here
        // are single letters. The virtual ids are tested first, so their length cannot make them
        // look like a spacer.
        QStringList out;
        for (const auto &n : doc.nodes())
            out << (n->id() == kVirtualHeaderId   ? QStringLiteral("H")
                    : n->id() == kVirtualFooterId ? QStringLiteral("F")
                    : n->id().size() > 20         ? QStringLiteral("_")
                                                  : n->id());
        return out.join(' ');
    }
};

NodeList moveDoc(bool header) {
    NodeList nodes;
    if (header)
        nodes.push_back(para(kVirtualHeaderId, AttributedText("Title")));
    // Without the header a to d sit at 0 to 3; with it they sit at 1 to 4 and the footer at 5.
    for (const char *id : {"a", "b", "c", "d"})
        nodes.push_back(para(id, AttributedText(QStringLiteral("text of ") + id)));
    if (header)
        nodes.push_back(para(kVirtualFooterId, AttributedText(Z)));
    return nodes;
}

} // namespace

TEST(BlockMoveEngine, MovesRunsAndKeepsThemInsideTheBody) {
    struct Row {
        const char *name;
        bool header;
        QStringList ids;
        // Each row sets exactly one of the two and leaves the other empty.
        std::optional<int> direction, target;
        bool moved;
        const char *order;
    };
    const QString H = kVirtualHeaderId;
    // A target names a gap in the document as it stands before the move. b at index 1 lies between
    // gaps 1 and 2, so both return false, while dropping c at 0 gives c a b d. Gap 4, after the
    // last block d, differs: an empty paragraph goes in above d and the move counts.
    const Row rows[] = {
        {"second up", false, {"b"}, -1, {}, true, "b a c d"},
        {"second down", false, {"b"}, 1, {}, true, "a c b d"},
        {"first up: a spacer goes below it", false, {"a"}, -1, {}, true, "a _ b c d"},
        {"last down: a spacer goes above it", false, {"d"}, 1, {}, true, "a b c _ d"},
        {"first up under the header", true, {"a"}, -1, {}, true, "H a _ b c d F"},
        {"last down above the footer", true, {"d"}, 1, {}, true, "H a b c _ d F"},
        {"run of two down", false, {"b", "c"}, 1, {}, true, "a d b c"},
        {"drop the last at the body's end", false, {"d"}, {}, 4, true, "a b c _ d"},
        {"drop another run at the body's end", false, {"a", "b"}, {}, 4, true, "c d a b"},
        {"target beyond the body (the footer)", true, {"a"}, {}, 5, true, "H b c d a F"},
        {"target past the document's end", true, {"a"}, {}, 6, true, "H b c d a F"},
        {"drop before a", false, {"c"}, {}, 0, true, "c a b d"},
        {"run not contiguous", false, {"b", "d"}, 1, {}, false, "a b c d"},
        {"target at the run's first index", false, {"b"}, {}, 1, false, "a b c d"},
        {"target one after the run", false, {"b"}, {}, 2, false, "a b c d"},
        {"target above the body", true, {"b"}, {}, 0, false, "H a b c d F"},
        {"empty list", false, {}, 1, {}, false, "a b c d"},
        {"the virtual header", true, {H}, 1, {}, false, "H a b c d F"},
        {"an unknown id", false, {"zz"}, 1, {}, false, "a b c d"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        RecordingMoveContext c(moveDoc(r.header), r.header);
        const bool moved = BlockMoveEngine::moveBlocks(c, r.ids, r.direction, r.target);
        EXPECT_EQ(moved, r.moved);
        EXPECT_EQ(c.order(), QString::fromLatin1(r.order));
        if (moved) {
            EXPECT_EQ(c.calls.first(), "snapshot:blockMove") << "one undo step, taken before anything moves";
            EXPECT_EQ(c.calls.count("snapshot:blockMove"), 1);
            EXPECT_TRUE(c.calls.contains("save:blockMove"));
            EXPECT_TRUE(c.calls.contains("reveal:" + r.ids.first()) || c.calls.contains("reveal:" + r.ids.last()));
        } else {
            // A refused move must not take a snapshot either, or undo would gain a step that
            // changes nothing.
            EXPECT_TRUE(c.calls.isEmpty()) << c.calls.join(", ").toStdString();
        }
    }
}

TEST(BlockMoveEngine, CaretFollowsTheExtentWhenItMoves) {
    struct Row {
        const char *name;
        std::optional<DocumentSelection> selection;
        DocumentSelection after;
    };
    auto at = [](const char *id, int offset) { return DocumentPosition(id, TextNodePosition(offset)); };
    // Only the extent decides. From a:1 to b:5 the result is a caret at b:5; from b:5 to d:2 the
    // extent lies outside, so the caret goes to b:0 although the base was in b.
    const Row rows[] = {
        {"caret inside the moved block keeps its offset", DocumentSelection::collapsed(at("b", 3)),
         DocumentSelection::collapsed(at("b", 3))},
        {"extent in the moved block", DocumentSelection(at("a", 1), at("b", 5)), DocumentSelection::collapsed(at("b", 5))},
        {"extent outside: start of the first moved block", DocumentSelection(at("b", 5), at("d", 2)),
         DocumentSelection::collapsed(at("b", 0))},
        {"no selection", std::nullopt, DocumentSelection::collapsed(at("b", 0))},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        RecordingMoveContext c(moveDoc(false), false);
        c.selection = r.selection;
        ASSERT_TRUE(BlockMoveEngine::moveBlocks(c, {"b"}, 1, std::nullopt));
        EXPECT_EQ(c.selection, r.after);
    }
}

TEST(BlockMoveEngine, SelectedBodyIdsAndLastBodyIndex) {
    MutableDocument doc(moveDoc(true));
    auto at = [](const QString &id, int offset) { return DocumentPosition(id, TextNodePosition(offset)); };
    // The selection runs upward from c to the header, yet the ids come in document order and
    // without the header.
    EXPECT_EQ(BlockMoveEngine::getSelectedBodyNodeIds(doc, DocumentSelection(at("c", 1), at(kVirtualHeaderId, 0))),
              (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(BlockMoveEngine::getSelectedBodyNodeIds(doc, DocumentSelection(at("c", 1), at("zz", 0))).isEmpty());
    // The header counts in the index: it is 0 and a is 1, so d is 4.
    EXPECT_EQ(BlockMoveEngine::getLastBodyNodeIndex(doc), 4);
    MutableDocument onlyVirtual({para(kVirtualHeaderId, AttributedText("T")), para(kVirtualFooterId, AttributedText(Z))});
    EXPECT_EQ(BlockMoveEngine::getLastBodyNodeIndex(onlyVirtual), -1);
}
