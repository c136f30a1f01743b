/*
 * Composes the text that asks a model for a canvas graph as JSON, in English or Chinese.
 * canvasV2AllowedNodeTypes narrows a request to known types, and buildCanvasV2SystemPrompt takes
 * such a list, names it in the rules and leaves out the advice for group, image and web_embed
 * nodes that are not in it. The notes block is made separately and goes in unchanged at the end.
 * The keys and words promised here are what the styling code in generated_canvas_layout.cpp
 * compares against, so the two must change together. No function keeps state.
 */
#include "core/canvas/generated_canvas_prompt.h"

namespace zd {

namespace {

// Nothing inside is escaped, so a text placed in the JSON example, such as the url, must hold no
// quote or backslash of its own.
QString quoted(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

} // namespace

// Written in lower case because both the filter below and styleCanvasV2Node compare lower-cased
// words. This order is also the order in the prompt when no usable request is given.
QStringList canvasV2AllNodeTypes() {
    return {QStringLiteral("text"), QStringLiteral("note_ref"), QStringLiteral("group"), QStringLiteral("image"),
            QStringLiteral("web_embed")};
}

// Keeps the order of the request and drops repeats and unknown words: "Image", "IMAGE", "foo",
// "text" gives "image", "text". If nothing remains, all types are allowed, so the prompt does not
// show an empty set.
QStringList canvasV2AllowedNodeTypes(const QStringList &requested) {
    const QStringList all = canvasV2AllNodeTypes();
    QStringList out;
    for (const QString &t : requested) {
        const QString lower = t.toLower();
        if (all.contains(lower) && !out.contains(lower))
            out.append(lower);
    }
    return out.isEmpty() ? all : out;
}

// No notes gives an empty text, which leaves the prompt untouched when appended.
QString buildCanvasV2NotesBlock(const QList<CanvasPromptNote> &notes, bool chinese) {
    if (notes.isEmpty())
        return {};
    QStringList entries;
    for (const CanvasPromptNote &n : notes) {
        // The model is told to reuse this id for its node. styleCanvasV2Answer finds the note by
        // that same id, so its map of notes must be keyed by the refId shown here.
        QString entry = QStringLiteral("- ") + quoted(n.title) + QStringLiteral(" (id: ") + quoted(n.refId) + QLatin1Char(')');
        // The text goes in whole, so any limit on its length has to be applied by the caller. A
        // note without text is listed by title and id alone.
        if (!n.text.isEmpty())
            entry += QStringLiteral("\n  Content: ") + n.text;
        entries.append(entry);
    }
    const QString intro = chinese ? QStringLiteral("请将以下笔记作为关键节点纳入画板（使用指定 id）。根据每篇笔记的实际内容判断它们之间的关系：")
                                  : QStringLiteral("Include these notes as key nodes (use the specified ids). Analyze each "
                                                   "note's content to determine real relationships:");
    const QString closing = chinese ? QStringLiteral("这些笔记节点的 label 就用它们的标题。")
                                    : QStringLiteral("Use their titles as node labels.");
    // Starts with a blank line of its own because buildCanvasV2SystemPrompt adds the block without
    // a separator.
    return QStringLiteral("\n\n") + intro + QLatin1Char('\n') + entries.join(QLatin1Char('\n')) + QLatin1Char('\n') + closing;
}

// Collects the prompt as a list of lines and joins them at the end. The numbers are printed as
// given: the edge target is not worked out here, so the caller must keep it in step with the node
// count and multiplier, for instance 30 for 20 nodes at 1.5.
QString buildCanvasV2SystemPrompt(const QStringList &allowedTypes, int nodeCount, int clusterHint,
                                  CanvasEdgeLabelStyle labelStyle, bool emphasis, bool chinese, double multiplier,
                                  int edgeTarget, const QString &notesBlock) {
    QStringList typeList;
    for (const QString &t : allowedTypes)
        typeList.append(quoted(t));
    const QString types = typeList.join(QStringLiteral(", "));
    const QString n = QString::number(nodeCount);
    const QString c = QString::number(clusterHint);
    const QString t = QString::number(edgeTarget);
    // One decimal is shown, so 2 prints as "2.0" and 1.44 as "1.4"; the edge target beside it is
    // not affected by this rounding.
    const QString m = QString::number(multiplier, 'f', 1);
    // Taken from the enum's name, so it is one of the four words explained in rule 5.
    const QString qs = quoted(canvasEdgeLabelStyleName(labelStyle));
    const QString url = quoted(QString::fromLatin1(kCanvasExampleUrl));
    // The comparison is case-sensitive, so the list must already be lower-cased, as
    // canvasV2AllowedNodeTypes returns it.
    const bool group = allowedTypes.contains(QStringLiteral("group"));
    const bool image = allowedTypes.contains(QStringLiteral("image"));
    const bool web = allowedTypes.contains(QStringLiteral("web_embed"));

    QStringList l;
    if (!chinese) {
        // In these chains + binds tighter than <<, so a literal joined to a number or url with +
        // forms one line, while each << starts the next. An empty QString gives a blank line. The
        // example object is the same for every set of types; the limit is stated in rule 2.
        l << QStringLiteral("You are a canvas content generator. Given a topic, produce a fully connected, visually rich knowledge map.")
          << QStringLiteral("Return ONLY valid JSON, no extra text:") << QStringLiteral("{")
          << QStringLiteral("  \"kind\": \"concept_map\",") << QStringLiteral("  \"nodes\": [")
          << QStringLiteral("    {\"id\":\"1\",\"label\":\"Topic\",\"emphasis\":\"hub\",\"type\":\"text\"},")
          << QStringLiteral("    {\"id\":\"g1\",\"label\":\"Cluster A\",\"type\":\"group\",\"children\":[\"2\",\"3\"]},")
          << QStringLiteral("    {\"id\":\"2\",\"label\":\"Idea\",\"emphasis\":\"pillar\",\"type\":\"text\"},")
          << QStringLiteral("    {\"id\":\"img1\",\"label\":\"Architecture diagram\",\"type\":\"image\",\"placeholder_query\":\"system architecture\"},")
          << QStringLiteral("    {\"id\":\"web1\",\"label\":\"Reference\",\"type\":\"web_embed\",\"url\":") + url + QLatin1Char('}')
          << QStringLiteral("  ],") << QStringLiteral("  \"edges\": [")
          << QStringLiteral("    {\"from\":\"1\",\"to\":\"2\",\"weight\":\"strong\",\"kind\":\"derives\",\"label\":\"includes\"}")
          << QStringLiteral("  ]") << QStringLiteral("}") << QString() << QStringLiteral("REQUIREMENTS:") << QString()
          << QStringLiteral("1. Node count: about ") + n + QStringLiteral(" nodes total.") << QString()
          << QStringLiteral("2. Node types — use the full palette (allowed set: [") + types + QStringLiteral("]):")
          << QStringLiteral("   - \"text\": ordinary concept (use most often)")
          << QStringLiteral("   - \"note_ref\": reference an existing knowledge base note (only when its id is in the provided list)");
        // The cluster hint appears in this line alone, so it has no effect when groups are not
        // allowed.
        if (group)
            l << QStringLiteral("   - \"group\": cluster ") + c +
                     QStringLiteral(" groups, each grouping 2-5 related children via \"children\" array");
        // styleCanvasV2Node copies "placeholder_query" from the model's node, so the key must be
        // spelled the same there.
        if (image)
            l << QStringLiteral("   - \"image\": placeholder for a diagram/screenshot, set \"placeholder_query\" to 3-5 search terms");
        if (web)
            l << QStringLiteral("   - \"web_embed\": external reference, set \"url\" to a real reputable source URL");
        l << QStringLiteral("   Mix at least 3 types in the output (don't make all nodes \"text\").") << QString();
        // Without this rule the model may give no emphasis, and styleCanvasV2Answer then picks the
        // hub by counting edge ends. The other rules have fixed numbers, so the list goes from 2
        // to 4.
        if (emphasis)
            l << QStringLiteral("3. Emphasis — assign each node:") << QStringLiteral("   - \"hub\": exactly 1 central node")
              << QStringLiteral("   - \"pillar\": 3-5 main sub-pillars connected to hub")
              << QStringLiteral("   - \"normal\": most other nodes (default)")
              << QStringLiteral("   - \"detail\": leaf-level details") << QString();
        // Some of these rules are enforced again while styling: "none" removes all labels and
        // "minimal" those of edges that do not start at the hub. Of the kinds, "derives",
        // "related" and "contrast" can change how an edge is drawn, while "cause" leaves the look
        // to the weight.
        l << QStringLiteral("4. Edge density: aim for AT LEAST ") + t + QStringLiteral(" edges (= ceil(nodeCount * ") + m +
                 QStringLiteral(")).")
          << QStringLiteral("   Cross-cutting connections between pillars are required to avoid pure tree shapes.") << QString()
          << QStringLiteral("5. Edge labels — style is ") + qs + QLatin1Char(':')
          << QStringLiteral("   - \"none\": omit \"label\" entirely")
          << QStringLiteral("   - \"minimal\": ONLY label edges from the hub node, 1-3 words each")
          << QStringLiteral("   - \"short\": label every edge, 1-4 words")
          << QStringLiteral("   - \"verbose\": detailed phrases (legacy behavior)") << QString()
          << QStringLiteral("6. Edge semantics — assign each edge:")
          << QStringLiteral("   - \"weight\": \"strong\" (defining relations) | \"normal\" (default) | \"weak\" (loose associations)")
          << QStringLiteral("   - \"kind\": \"cause\" (A causes B) | \"derives\" (A is part of/derived from B) | \"related\" (peers) | \"contrast\" (opposites)")
          << QString() << QStringLiteral("7. Top-level \"kind\" — semantic intent for layout:")
          << QStringLiteral("   - \"mindmap\" / \"hierarchy\": tree-shaped")
          << QStringLiteral("   - \"workflow\" / \"process\" / \"sequence\": step sequence")
          << QStringLiteral("   - \"concept_map\" / \"network\" / \"relationships\": many-to-many (RECOMMENDED for rich maps)")
          << QString() << QStringLiteral("8. Edge direction: from = parent/upstream/source, to = child/downstream/target.")
          << QString() << QStringLiteral("9. Connectivity: every node MUST be reachable; no isolated subgraphs.");
    } else {
        // Follows the same nine rules as the English branch, so a change to one belongs in the
        // other too. Only prose and sample labels are translated: keys and words such as "hub" or
        // "derives" stay English because the styling code compares them literally.
        l << QStringLiteral("你是画板内容生成器。给定一个主题，生成信息丰富、视觉饱满的知识图。")
          << QStringLiteral("严格返回 JSON 格式，不要附加其他文字：") << QStringLiteral("{")
          << QStringLiteral("  \"kind\": \"concept_map\",") << QStringLiteral("  \"nodes\": [")
          << QStringLiteral("    {\"id\":\"1\",\"label\":\"主题\",\"emphasis\":\"hub\",\"type\":\"text\"},")
          << QStringLiteral("    {\"id\":\"g1\",\"label\":\"分组 A\",\"type\":\"group\",\"children\":[\"2\",\"3\"]},")
          << QStringLiteral("    {\"id\":\"2\",\"label\":\"想法\",\"emphasis\":\"pillar\",\"type\":\"text\"},")
          << QStringLiteral("    {\"id\":\"img1\",\"label\":\"系统架构图\",\"type\":\"image\",\"placeholder_query\":\"system architecture\"},")
          << QStringLiteral("    {\"id\":\"web1\",\"label\":\"参考资料\",\"type\":\"web_embed\",\"url\":") + url + QLatin1Char('}')
          << QStringLiteral("  ],") << QStringLiteral("  \"edges\": [")
          << QStringLiteral("    {\"from\":\"1\",\"to\":\"2\",\"weight\":\"strong\",\"kind\":\"derives\",\"label\":\"包含\"}")
          << QStringLiteral("  ]") << QStringLiteral("}") << QString() << QStringLiteral("要求：") << QString()
          << QStringLiteral("1. 节点总数 ≈ ") + n + QStringLiteral("。") << QString()
          << QStringLiteral("2. 节点类型 — 充分用上多样性（允许集合：[") + types + QStringLiteral("]）：")
          << QStringLiteral("   - \"text\": 普通概念（最常用）")
          << QStringLiteral("   - \"note_ref\": 引用知识库笔记（仅当 id 在下方提供的列表中时使用）");
        // The same three conditions as in the English branch, so both languages offer the same
        // types for one list.
        if (group)
            l << QStringLiteral("   - \"group\": ") + c + QStringLiteral(" 个分组节点，每组用 \"children\" 数组列出 2-5 个相关子节点的 id");
        if (image)
            l << QStringLiteral("   - \"image\": 图/截图占位，\"placeholder_query\" 给 3-5 个搜索关键词");
        if (web)
            l << QStringLiteral("   - \"web_embed\": 外部网页引用，\"url\" 给一个真实可信的 URL");
        l << QStringLiteral("   每次输出至少混合 3 种类型（不要全是 \"text\"）。") << QString();
        // Rule 3 is left out as a whole here too, and the later numbers stay as they are.
        if (emphasis)
            l << QStringLiteral("3. emphasis 字段（节点重要性分层）：") << QStringLiteral("   - \"hub\": 恰好 1 个核心节点")
              << QStringLiteral("   - \"pillar\": 3-5 个主要支柱节点（连到 hub）")
              << QStringLiteral("   - \"normal\": 其余大部分节点（默认）") << QStringLiteral("   - \"detail\": 叶子层细节")
              << QString();
        // The target is printed as the required minimum, and the product of node count and
        // multiplier only as an approximate explanation of it.
        l << QStringLiteral("4. 边密度：至少要有 ") + t + QStringLiteral(" 条 edges（≈ 节点数 × ") + m + QStringLiteral("）。")
          << QStringLiteral("   pillar 之间需要有横向连接，避免成纯树状。") << QString()
          << QStringLiteral("5. edges 的 \"label\" 字段啰嗦度（edgeLabelStyle = ") + qs + QStringLiteral("）：")
          << QStringLiteral("   - \"none\": 完全不写 label")
          << QStringLiteral("   - \"minimal\": 仅 hub 节点出去的边带 label，每条 1-3 字")
          << QStringLiteral("   - \"short\": 每条边都带 label，1-4 字") << QStringLiteral("   - \"verbose\": 详细短语（旧风格）")
          << QString() << QStringLiteral("6. 边语义 — 每条边都给：")
          << QStringLiteral("   - \"weight\": \"strong\"（关键关系） / \"normal\"（默认） / \"weak\"（弱关联）")
          << QStringLiteral("   - \"kind\": \"cause\"（A 导致 B） / \"derives\"（A 是 B 的一部分） / \"related\"（同级关联） / \"contrast\"（对比）")
          << QString() << QStringLiteral("7. 顶层 \"kind\" 字段 — 排版意图：")
          << QStringLiteral("   · \"mindmap\" / \"hierarchy\" — 树状")
          << QStringLiteral("   · \"workflow\" / \"process\" / \"sequence\" — 步骤序列")
          << QStringLiteral("   · \"concept_map\" / \"network\" / \"relationships\" — 多对多（**信息丰富的图首选**）")
          << QString() << QStringLiteral("8. 边方向：from = 父/上游/起点，to = 子/下游/终点。") << QString()
          << QStringLiteral("9. 连通性：每个节点必须可达，不能有孤立子图。");
    }
    // The block comes last, after the rules that mention the provided list of notes, and brings
    // its own leading blank line.
    return l.join(QLatin1Char('\n')) + notesBlock;
}

// Begins with a blank line so that it can follow an existing prompt, and is in English whatever
// language that prompt uses. It does not compare the two counts, so the caller decides when a
// retry is due, for example after 12 edges with a target of 30.
QString canvasV2DensityRetryNote(int styledEdges, int edgeTarget) {
    return QStringLiteral("\n\nIMPORTANT: your previous attempt produced only ") + QString::number(styledEdges) +
           QStringLiteral(" edges, but the target is at least ") + QString::number(edgeTarget) +
           QStringLiteral(". Add more cross-cutting connections between pillars and detail nodes — the graph should "
                          "look richly interconnected, not a tree.");
}

} // namespace zd
