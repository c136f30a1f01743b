/*
 * Maps exported blocks to the kinds of the editor's rhythm model and turns neighbouring kinds into
 * gaps. The kinds are worked out in one forward pass, because a caption can only be told from the
 * block before it. The gaps then come from pairs of adjacent kinds, so blocks must be passed in
 * document order.
 */
#include "export/layout/export_rhythm.h"

#include <nlohmann/json.hpp>

namespace zd {

bool exportAssetIsImage(const ExportBlock &block) {
    return block.mimeType().value_or(QString()).startsWith(QLatin1String("image/"));
}

BlockKind exportBlockRhythmKind(const ExportBlock &block, std::optional<BlockKind> previous) {
    switch (block.type) {
    case ExportBlockType::paragraph: {
        const Json &attrs = block.attrs.get();
        const auto it = attrs.find("imageCaption");
        const bool caption = it != attrs.end() && it->is_boolean() && it->get<bool>();
        // The flag alone is not enough: a flagged paragraph that does not directly follow a
        // picture is spaced as plain text.
        return caption && previous == BlockKind::image ? BlockKind::caption : BlockKind::paragraph;
    }
    case ExportBlockType::heading:
        switch (block.headingLevel()) {
        case 2: return BlockKind::h2;
        case 3: return BlockKind::h3;
        case 4: return BlockKind::h4;
        case 5: return BlockKind::h5;
        case 6: return BlockKind::h6;
        // Takes level 1 and whatever lies outside 2 to 6.
        default: return BlockKind::h1;
        }
    case ExportBlockType::codeBlock: return BlockKind::code;
    case ExportBlockType::blockquote: return BlockKind::quote;
    case ExportBlockType::listItem:
    case ExportBlockType::todoItem: return BlockKind::list;
    case ExportBlockType::image: return BlockKind::image;
    case ExportBlockType::hr: return BlockKind::hr;
    case ExportBlockType::asset: return exportAssetIsImage(block) ? BlockKind::image : BlockKind::embed;
    default: return BlockKind::embed;
    }
}

QList<BlockKind> exportBlockRhythmKinds(const QList<ExportBlock> &blocks) {
    QList<BlockKind> kinds;
    kinds.reserve(blocks.size());
    std::optional<BlockKind> previous;
    for (const ExportBlock &block : blocks) {
        const BlockKind kind = exportBlockRhythmKind(block, previous);
        kinds.append(kind);
        // Carries the kind, not the block type, so a picture stored as an asset can have a caption
        // too. A second flagged paragraph in a row sees `caption` here and becomes a paragraph.
        previous = kind;
    }
    return kinds;
}

QList<double> exportBlockGapsEm(const QList<ExportBlock> &blocks, bool indentParagraphs, double scale) {
    const QList<BlockKind> kinds = exportBlockRhythmKinds(blocks);
    QList<double> gaps;
    gaps.reserve(kinds.size());
    for (qsizetype i = 0; i < kinds.size(); ++i)
        gaps.append(i == 0 ? 0.0 : gapBetween(kinds.at(i - 1), kinds.at(i), indentParagraphs, false) * scale);
    return gaps;
}

} // namespace zd
