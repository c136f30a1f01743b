#include "export/layout/export_rhythm.h"

#include <nlohmann/json.hpp>

namespace zd {

bool exportAssetIsImage(const ExportBlock &block) {
    return block.mimeType().value_or(QString()).startsWith(QLatin1String("image/"));
}

QXBlockKind exportBlockRhythmKind(const ExportBlock &block, std::optional<QXBlockKind> previous) {
    switch (block.type) {
    case ExportBlockType::paragraph: {
        const Json &attrs = block.attrs.get();
        const auto it = attrs.find("imageCaption");
        const bool caption = it != attrs.end() && it->is_boolean() && it->get<bool>();
        return caption && previous == QXBlockKind::image ? QXBlockKind::caption : QXBlockKind::paragraph;
    }
    case ExportBlockType::heading:
        switch (block.headingLevel()) {
        case 2: return QXBlockKind::h2;
        case 3: return QXBlockKind::h3;
        case 4: return QXBlockKind::h4;
        case 5: return QXBlockKind::h5;
        case 6: return QXBlockKind::h6;
        default: return QXBlockKind::h1;
        }
    case ExportBlockType::codeBlock: return QXBlockKind::code;
    case ExportBlockType::blockquote: return QXBlockKind::quote;
    case ExportBlockType::listItem:
    case ExportBlockType::todoItem: return QXBlockKind::list;
    case ExportBlockType::image: return QXBlockKind::image;
    case ExportBlockType::hr: return QXBlockKind::hr;
    case ExportBlockType::asset: return exportAssetIsImage(block) ? QXBlockKind::image : QXBlockKind::embed;
    default: return QXBlockKind::embed;
    }
}

QList<QXBlockKind> exportBlockRhythmKinds(const QList<ExportBlock> &blocks) {
    QList<QXBlockKind> kinds;
    kinds.reserve(blocks.size());
    std::optional<QXBlockKind> previous;
    for (const ExportBlock &block : blocks) {
        const QXBlockKind kind = exportBlockRhythmKind(block, previous);
        kinds.append(kind);
        previous = kind;
    }
    return kinds;
}

QList<double> exportBlockGapsEm(const QList<ExportBlock> &blocks, bool indentParagraphs, double scale) {
    const QList<QXBlockKind> kinds = exportBlockRhythmKinds(blocks);
    QList<double> gaps;
    gaps.reserve(kinds.size());
    for (qsizetype i = 0; i < kinds.size(); ++i)
        gaps.append(i == 0 ? 0.0 : qxGapBetween(kinds.at(i - 1), kinds.at(i), indentParagraphs, false) * scale);
    return gaps;
}

} // namespace zd
