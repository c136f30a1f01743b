#pragma once
// The vertical rhythm of exported blocks: each block's kind in the editor's rhythm model
// and the gap before it, so that exports space blocks as the editor does.
#include "core/typography/block_rhythm.h"
#include "export/models/export_document.h"

#include <QList>
#include <optional>

namespace zd {

bool exportAssetIsImage(const ExportBlock &block);
BlockKind exportBlockRhythmKind(const ExportBlock &block, std::optional<BlockKind> previous);
QList<BlockKind> exportBlockRhythmKinds(const QList<ExportBlock> &blocks);
// One gap per block, the first 0.0, in lines times `scale`.
QList<double> exportBlockGapsEm(const QList<ExportBlock> &blocks, bool indentParagraphs, double scale);

} // namespace zd
