/*
 * Tests the document node that carries a note's header and the view model that a header component
 * is built from. Both are filled from a plain Values struct; a node can also be built from a
 * NoteMeta plus data held outside it, such as tags and the backlink count. Much of the checking is
 * about comparison: which changes make two headers differ, and which, such as metadata, do not.
 * The other tests cover the fixed node id, the selection that collapses to one edge, copies that
 * leave their source alone, and note ids taken from file paths.
 */
#include "core/header/note_header_node.h"

#include <gtest/gtest.h>

#include <functional>

namespace zd {
namespace {

using folivane::TextNodePosition;
using folivane::UpstreamDownstreamNodePosition;

// The values are picked so that each change in the equivalence test really differs from them;
// createdMs is 1000, for example, so that both clearing it and setting it to 0 count as changes.
NoteHeaderNode::Values baseHeaderValues() {
    NoteHeaderNode::Values v;
    v.noteId = QStringLiteral("n1");
    v.title = QStringLiteral("Title");
    v.tags = {QStringLiteral("a"), QStringLiteral("b")};
    v.createdMs = 1000;
    v.backlinkCount = 2;
    v.subtitle = QStringLiteral("Sub");
    return v;
}

// The node id is a constant and doesn't depend on noteId. Metadata is left out of the comparison,
// so adding an entry doesn't make the header count as changed.
TEST(NoteHeaderNode, FixedIdAndEquivalenceIgnoresMetadata) {
    auto v = baseHeaderValues();
    const NoteHeaderNode a(v);
    v.metadata.insert(QStringLiteral("x"), 1);
    const NoteHeaderNode b(v);
    EXPECT_EQ(a.id(), QStringLiteral("__qx_virtual_header__"));
    EXPECT_TRUE(a.hasEquivalentContent(b));
    EXPECT_TRUE(b.hasEquivalentContent(a));
    EXPECT_TRUE(a.metadata().isEmpty()); // the base map stays empty
    EXPECT_EQ(b.headerMetadata().value(QStringLiteral("x")).toInt(), 1);
}

TEST(NoteHeaderNode, EveryShownValueBreaksEquivalence) {
    // Each row changes one value of the base. The list is written by hand, so a new value that
    // takes part in the comparison needs its own row. Tags compare in order: the same two tags
    // swapped make a different header.
    const std::vector<std::pair<const char *, std::function<void(NoteHeaderNode::Values &)>>> changes = {
        {"noteId", [](auto &v) { v.noteId = QStringLiteral("n2"); }},
        {"title", [](auto &v) { v.title = QStringLiteral("Other"); }},
        {"tags order", [](auto &v) { v.tags = {QStringLiteral("b"), QStringLiteral("a")}; }},
        {"tags length", [](auto &v) { v.tags.append(QStringLiteral("c")); }},
        {"created none", [](auto &v) { v.createdMs.reset(); }},
        {"created zero", [](auto &v) { v.createdMs = 0; }},
        {"pinned", [](auto &v) { v.pinned = true; }},
        {"reminder", [](auto &v) { v.hasReminder = true; }},
        {"hidden", [](auto &v) { v.hidden = true; }},
        {"np", [](auto &v) { v.hasNp = true; }},
        {"backlinks", [](auto &v) { v.backlinkCount = 3; }},
        {"kind", [](auto &v) { v.kind = NoteKind::Journal; }},
        {"style", [](auto &v) { v.headerStyle = HeaderStyle::academic; }},
        {"subtitle none", [](auto &v) { v.subtitle.reset(); }},
        {"subtitle empty", [](auto &v) { v.subtitle = QString(); }},
        {"author", [](auto &v) { v.authorLine = QStringLiteral("Me"); }},
        {"abstract", [](auto &v) { v.abstractText = QStringLiteral("Abs"); }},
        {"cover", [](auto &v) { v.coverImageId = QStringLiteral("img"); }},
        {"align", [](auto &v) { v.titleAlign = QStringLiteral("center"); }},
    };
    const NoteHeaderNode base(baseHeaderValues());
    for (const auto &[name, change] : changes) {
        // Fresh values for each row keep one change from leaking into the next.
        auto v = baseHeaderValues();
        change(v);
        const NoteHeaderNode other(v);
        // Checked from both sides, so a comparison that looks at one node's values alone would be
        // caught.
        EXPECT_FALSE(base.hasEquivalentContent(other)) << name;
        EXPECT_FALSE(other.hasEquivalentContent(base)) << name;
    }
    // Under the general node equality any two header nodes are equal.
    auto v = baseHeaderValues();
    v.title = QStringLiteral("Other");
    // The titles differ and equals() still says true, so code that needs to notice a changed
    // header must ask hasEquivalentContent().
    EXPECT_TRUE(base.equals(NoteHeaderNode(v)));
}

// Neither changing the list the node was built from nor changing a list it handed out may reach
// the tags inside the node.
TEST(NoteHeaderNode, TagListIsACopy) {
    auto v = baseHeaderValues();
    const NoteHeaderNode node(v);
    v.tags.append(QStringLiteral("later"));
    EXPECT_EQ(node.tags(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QStringList got = node.tags();
    got.clear();
    EXPECT_EQ(node.tags().size(), 2);
}

// The header is selected as one block, so whatever the two ends are, the result is a collapsed
// selection at the upstream edge. Text positions, which don't fit such a block, are accepted and
// give the same result.
TEST(NoteHeaderNode, SelectionAlwaysCollapsesAtUpstreamEdge) {
    const NoteHeaderNode node(baseHeaderValues());
    const std::vector<std::pair<folivane::NodePosition, folivane::NodePosition>> pairs = {
        {UpstreamDownstreamNodePosition::downstream(), UpstreamDownstreamNodePosition::upstream()},
        {UpstreamDownstreamNodePosition::upstream(), UpstreamDownstreamNodePosition::downstream()},
        {TextNodePosition(3), TextNodePosition(0)},
        {UpstreamDownstreamNodePosition::downstream(), TextNodePosition(7)},
    };
    for (const auto &[base, extent] : pairs) {
        const auto s = node.computeSelection(base, extent);
        // asEdge() is meaningful only for an edge selection, so the test stops here otherwise.
        ASSERT_TRUE(s.isEdge());
        EXPECT_TRUE(s.asEdge().base().isUpstream());
        EXPECT_TRUE(s.asEdge().extent().isUpstream());
    }
}

TEST(NoteHeaderNode, CopyWithAddedMetadataOverridesAndKeepsValues) {
    auto v = baseHeaderValues();
    v.metadata.insert(QStringLiteral("k"), QStringLiteral("old"));
    const NoteHeaderNode node(v);
    // The copy comes back as a general node pointer; the cast proves that it is still a
    // NoteHeaderNode and has not lost its header values.
    const auto same = std::dynamic_pointer_cast<const NoteHeaderNode>(node.copyWithAddedMetadata({}));
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->hasEquivalentContent(node));
    EXPECT_EQ(same->headerMetadata(), node.headerMetadata());
    const auto changed = std::dynamic_pointer_cast<const NoteHeaderNode>(
        node.copyWithAddedMetadata({{QStringLiteral("k"), QStringLiteral("new")}, {QStringLiteral("j"), 2}}));
    ASSERT_TRUE(changed);
    // Equivalence holds even though the metadata now differs, because it is not compared.
    EXPECT_TRUE(changed->hasEquivalentContent(node));
    EXPECT_EQ(changed->headerMetadata().value(QStringLiteral("k")).toString(), QStringLiteral("new"));
    EXPECT_EQ(changed->headerMetadata().value(QStringLiteral("j")).toInt(), 2);
    // The new value for k went into the copy, and the source node keeps "old".
    EXPECT_EQ(node.headerMetadata().value(QStringLiteral("k")).toString(), QStringLiteral("old"));
}

TEST(NoteHeaderNode, BuiltFromNoteMeta) {
    NoteMeta meta(QStringLiteral("My note"));
    meta.kind = NoteKind::Meeting;
    meta.pinned = true;
    meta.headerPresetId = QStringLiteral("academic");
    meta.authorLine = QStringLiteral("A. Author");
    meta.createdMs = 42;
    // The braces hold what the NoteMeta doesn't supply: the note id, the tags, the reminder flag
    // and the backlink count, in that order.
    const auto node = noteHeaderNodeFromMeta(meta, {QStringLiteral("abc"), {QStringLiteral("t")}, true, 5});
    EXPECT_EQ(node->noteId(), QStringLiteral("abc"));
    EXPECT_EQ(node->title(), QStringLiteral("My note"));
    EXPECT_EQ(node->kind(), NoteKind::Meeting);
    EXPECT_EQ(node->headerStyle(), HeaderStyle::academic);
    EXPECT_EQ(node->authorLine(), QStringLiteral("A. Author"));
    // A subtitle that was not set stays absent and doesn't turn into an empty string.
    EXPECT_FALSE(node->subtitle().has_value());
    EXPECT_TRUE(node->hasReminder());
    EXPECT_EQ(node->backlinkCount(), 5);
    EXPECT_EQ(node->createdMs(), 42);
    meta.headerPresetId = QStringLiteral("nope");
    // An unknown preset id gives defaultStyle, the same fallback as for style ids in general.
    EXPECT_EQ(noteHeaderNodeFromMeta(meta, {})->headerStyle(), HeaderStyle::defaultStyle);

    // The folder goes first, then the endings .enc and .md, both of them for abc.md.enc. Other
    // endings belong to the id, so z.txt stays whole.
    const std::vector<std::pair<QString, QString>> paths = {
        {QStringLiteral("/v/notes/abc.md.enc"), QStringLiteral("abc")},
        {QStringLiteral("/v/x.enc"), QStringLiteral("x")},
        {QStringLiteral("y.md"), QStringLiteral("y")},
        {QStringLiteral("/v/z.txt"), QStringLiteral("z.txt")},
    };
    for (const auto &[path, id] : paths)
        EXPECT_EQ(noteIdFromPath(path), id) << path.toStdString();
}

NoteHeaderViewModel::Values viewValues() {
    NoteHeaderViewModel::Values v;
    v.noteId = QStringLiteral("n");
    v.title = QStringLiteral("T");
    v.tags = {QStringLiteral("x"), QStringLiteral("y")};
    v.topMargin = 40;
    v.paperColorHex = QStringLiteral("#FFFFFF");
    return v;
}

TEST(NoteHeaderViewModel, EqualityAndHashFollowEveryValue) {
    const NoteHeaderViewModel a(kNoteHeaderNodeId, viewValues());
    auto v = viewValues();
    // Joining two lists gives equal content in separate storage, so equality must come from the
    // elements and not from a shared buffer.
    v.tags = QStringList{QStringLiteral("x")} + QStringList{QStringLiteral("y")}; // another list object
    const NoteHeaderViewModel b(kNoteHeaderNodeId, v);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.hash(), b.hash());
    const auto copy = a.copy();
    EXPECT_TRUE(a.equals(*copy));
    EXPECT_EQ(copy->nodeId, kNoteHeaderNodeId);
    // The creation time is fixed at the epoch, so two models built at different moments can still
    // be equal.
    EXPECT_EQ(copy->createdAt->toMSecsSinceEpoch(), 0);

    const std::vector<std::pair<const char *, std::function<void(NoteHeaderViewModel::Values &)>>> changes = {
        {"tags", [](auto &v) { v.tags = {QStringLiteral("y"), QStringLiteral("x")}; }},
        {"topMargin", [](auto &v) { v.topMargin = 41; }},
        {"font", [](auto &v) { v.fontFamily = QStringLiteral("Serif"); }},
        {"paper", [](auto &v) { v.paperColorHex.reset(); }},
        {"size", [](auto &v) { v.baseFontSize = 18; }},
        {"style", [](auto &v) { v.headerStyle = HeaderStyle::classic; }},
        {"abstract", [](auto &v) { v.abstractText = QStringLiteral("a"); }},
        {"cover", [](auto &v) { v.coverImageId = QStringLiteral("c"); }},
        {"backlinks", [](auto &v) { v.backlinkCount = 1; }},
    };
    for (const auto &[name, change] : changes) {
        auto w = viewValues();
        change(w);
        const NoteHeaderViewModel other(kNoteHeaderNodeId, w);
        EXPECT_FALSE(a == other) << name;
        // Unequal values may share a hash in principle, so this holds for the values chosen here;
        // a new row could in rare cases collide.
        EXPECT_NE(a.hash(), other.hash()) << name;
    }
    // The node id takes part in equality too, next to the values.
    EXPECT_FALSE(a == NoteHeaderViewModel(QStringLiteral("other"), viewValues()));
}

// A class with the same fields is still another class.
class LookalikeViewModel final : public folivane::SingleColumnLayoutComponentViewModel {
public:
    // Uses the same node id and the same epoch time as the real model, so the base class's fields
    // give no difference.
    LookalikeViewModel() : folivane::SingleColumnLayoutComponentViewModel(kNoteHeaderNodeId, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)) {}
    folivane::MutableComponentViewModelPtr copy() const override { return std::make_shared<LookalikeViewModel>(); }
};

TEST(NoteHeaderViewModel, OtherClassesAreNeverEqual) {
    const NoteHeaderViewModel a(kNoteHeaderNodeId, viewValues());
    const LookalikeViewModel other;
    // equals() has to look at the class of its argument before it reads header values, since a
    // lookalike has none.
    EXPECT_FALSE(a.equals(other));
}

} // namespace
} // namespace zd
