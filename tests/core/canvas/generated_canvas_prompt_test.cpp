/*
 * Checks the text of the system prompt sent for canvas generation, in English and Chinese, along
 * with the pieces that feed it: the filtered list of node types, the block describing the user's
 * notes, and the extra note for a retry with too few edges. The notes block is built first and
 * passed into the prompt builder, which puts it after the last rule. Expected strings include
 * their line breaks, so a change in wording or spacing shows up here.
 */
#include "core/canvas/generated_canvas_prompt.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

// Fixes 8 nodes, 3 groups, density 1.2 and a target of 10 edges, which fits ceil(8 * 1.2) =
// ceil(9.6). The target is passed in separately, so keep it in step when changing the other two.
QString prompt(const QStringList &types, bool emphasis, bool chinese, const QString &notes = {}) {
    return buildCanvasV2SystemPrompt(types, 8, 3, CanvasEdgeLabelStyle::shortLabels, emphasis, chinese, 1.2, 10, notes);
}

} // namespace

// An empty list, or one with nothing but unknown names, means every type. Otherwise case is
// folded, repeats go, and the order of first appearance is kept.
TEST(GeneratedCanvasPrompt, AllowedTypes) {
    const QStringList all = canvasV2AllNodeTypes();
    EXPECT_EQ(canvasV2AllowedNodeTypes({}), all);
    EXPECT_EQ(canvasV2AllowedNodeTypes({"sticker", "chart"}), all);
    EXPECT_EQ(canvasV2AllowedNodeTypes({"Image", "image", "TEXT"}), (QStringList{"image", "text"}));
}

TEST(GeneratedCanvasPrompt, EnglishLinesFollowTheSettings) {
    const QString full = prompt(canvasV2AllNodeTypes(), true, false);
    EXPECT_TRUE(full.startsWith("You are a canvas content generator."));
    EXPECT_TRUE(full.contains("\n1. Node count: about 8 nodes total.\n"));
    EXPECT_TRUE(full.contains("(allowed set: [\"text\", \"note_ref\", \"group\", \"image\", \"web_embed\"]):"));
    EXPECT_TRUE(full.contains("   - \"group\": cluster 3 groups, each grouping"));
    EXPECT_TRUE(full.contains("\n4. Edge density: aim for AT LEAST 10 edges (= ceil(nodeCount * 1.2)).\n"));
    EXPECT_TRUE(full.contains("5. Edge labels — style is \"short\":"));
    EXPECT_TRUE(full.contains("\"url\":\"https://"));
    // With no notes given, the prompt must stop right after rule 9.
    EXPECT_TRUE(full.endsWith("9. Connectivity: every node MUST be reachable; no isolated subgraphs."));
    EXPECT_TRUE(full.contains("   Mix at least 3 types in the output (don't make all nodes \"text\").\n\n3. Emphasis"));

    const QString plain = prompt({"text"}, false, false);
    EXPECT_FALSE(plain.contains("\"group\": cluster"));
    EXPECT_FALSE(plain.contains("\"image\": placeholder"));
    EXPECT_FALSE(plain.contains("\"web_embed\": external"));
    EXPECT_TRUE(plain.contains("   - \"note_ref\": reference an existing")) << "text and note_ref lines stay";
    // Dropping rule 3 does not renumber the rest, so edge density is still rule 4.
    EXPECT_TRUE(plain.contains("(don't make all nodes \"text\").\n\n4. Edge density")) << "rule 3 and its empty line go";
}

TEST(GeneratedCanvasPrompt, ChineseAndNotesBlock) {
    // The second note has empty content, so its entry must have no "Content:" line.
    const QList<CanvasPromptNote> notes = {{"nr_0", "Cats", "About cats"}, {"nr_1", "Dogs", ""}};
    // The block opens with its own blank line, so it can be appended directly; with no notes it is
    // empty and leaves the prompt unchanged.
    const QString block = buildCanvasV2NotesBlock(notes, false);
    EXPECT_EQ(block, "\n\nInclude these notes as key nodes (use the specified ids). Analyze each note's content to determine "
                     "real relationships:\n- \"Cats\" (id: \"nr_0\")\n  Content: About cats\n- \"Dogs\" (id: \"nr_1\")\nUse "
                     "their titles as node labels.");
    EXPECT_TRUE(buildCanvasV2NotesBlock({}, false).isEmpty());
    const QString zh = prompt(canvasV2AllNodeTypes(), true, true, buildCanvasV2NotesBlock(notes, true));
    EXPECT_TRUE(zh.startsWith(QStringLiteral("你是画板内容生成器。")));
    EXPECT_TRUE(zh.contains(QStringLiteral("1. 节点总数 ≈ 8。")));
    EXPECT_TRUE(zh.contains(QStringLiteral("   - \"group\": 3 个分组节点")));
    EXPECT_TRUE(zh.contains(QStringLiteral("4. 边密度：至少要有 10 条 edges（≈ 节点数 × 1.2）。")));
    EXPECT_TRUE(zh.contains(QStringLiteral("9. 连通性：每个节点必须可达，不能有孤立子图。\n\n请将以下笔记")));
    EXPECT_TRUE(zh.endsWith(QStringLiteral("这些笔记节点的 label 就用它们的标题。")));
    // The first number is the edge count reached, the second the target.
    EXPECT_TRUE(canvasV2DensityRetryNote(5, 12).startsWith(
        "\n\nIMPORTANT: your previous attempt produced only 5 edges, but the target is at least 12. Add more"));
    EXPECT_TRUE(canvasV2DensityRetryNote(5, 12).endsWith("not a tree."));
}
