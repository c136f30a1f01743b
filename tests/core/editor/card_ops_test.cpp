/*
 * Runs a table of named document nodes through SectionCardOps::canFoldCardInPlace and compares
 * each answer with the flag in its row.
 */
#include "core/editor/card_ops.h"

#include "folivane/model/document_node.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace folivane;

TEST(SectionCardOps, WhichBlocksFoldInPlace) {
    // Id and text stay the same for these paragraphs, so a different answer can come only from the
    // metadata.
    auto paragraph = [](QVariantMap meta) { return std::make_shared<ParagraphNode>("p", AttributedText("text"), meta); };
    struct Row {
        const char *name;
        DocumentNodePtr node;
        bool folds;
    };
    // A type under either blockType or qxBlockType can rule folding out, and a null node must give
    // false.
    const Row rows[] = {
        {"a plain paragraph", paragraph({}), true},
        {"a heading", paragraph({{"blockType", "header2"}, {"qxHeadingLevel", 2}}), true},
        {"a quote", paragraph({{"blockType", "blockquote"}}), true},
        {"a task", std::make_shared<TaskNode>("t", AttributedText("do"), false), true},
        {"a list item", std::make_shared<ListItemNode>("l", ListItemType::unordered, AttributedText("item")), true},
        {"a code block", paragraph({{"blockType", "code_block"}}), false},
        {"a math block", paragraph({{"blockType", "math_block"}}), false},
        {"a reference block", paragraph({{"blockType", "ref_block"}}), false},
        {"an asset block", paragraph({{"blockType", "asset_block"}}), false},
        {"a custom block", paragraph({{"qxBlockType", "image_caption"}}), false},
        {"an image", std::make_shared<ImageNode>("i", QStringLiteral("att://x.png")), false},
        {"nothing", nullptr, false},
    };
    for (const Row &r : rows) {
        // The trace adds the row's name to a failure, which would otherwise show just the
        // expression and the two flags.
        SCOPED_TRACE(r.name);
        EXPECT_EQ(SectionCardOps::canFoldCardInPlace(r.node), r.folds);
    }
}
