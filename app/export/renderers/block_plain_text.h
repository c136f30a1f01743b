#pragma once
// The plain text a renderer writes for a block kind it does not draw itself, so no block is
// ever dropped: the code of code and diagram blocks, "$" + LaTeX + "$" for formulas, the alt
// text of pictures, the outline of decks, the raw text of raw blocks, else the block's text.
#include "export/models/export_document.h"

#include <QString>

namespace zd {

QString exportBlockPlainText(const ExportBlock &block);

} // namespace zd
