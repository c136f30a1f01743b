/*
 * Maps a block to plain text by its type, taking the specific attribute first and the block's own
 * text where that is absent.
 */
#include "export/renderers/block_plain_text.h"

#include "export/converters/deck_outline.h"

#include <nlohmann/json.hpp>

namespace zd {

QString exportBlockPlainText(const ExportBlock &block) {
    switch (block.type) {
    case ExportBlockType::codeBlock:
        return block.run.text;
    case ExportBlockType::mathBlock:
        return QLatin1Char('$') + block.latex().value_or(block.run.text) + QLatin1Char('$');
    case ExportBlockType::image:
    case ExportBlockType::asset:
        if (block.run.isNotEmpty())
            return block.run.text;
        return block.altText().value_or(QString());
    case ExportBlockType::deck: {
        // `attrs` is dereferenced unchecked, so a deck block must have it. Missing deck data is
        // outlined as an empty object.
        auto data = block.attrs->find("deckData");
        return deckOutlinePlainText(buildDeckOutline(data != block.attrs->end() ? *data : Json::object()));
    }
    case ExportBlockType::diagram:
        return block.diagramCode().value_or(block.run.text);
    case ExportBlockType::raw:
        return block.rawMarkdown().value_or(block.run.text);
    case ExportBlockType::collapsible: {
        // Title and body are joined by a line break only when both hold text, so neither leaves an
        // empty line behind.
        const QString title = block.collapsibleTitle() ? block.collapsibleTitle()->text : QString();
        if (title.isEmpty())
            return block.run.text;
        return block.run.isEmpty() ? title : title + QLatin1Char('\n') + block.run.text;
    }
    default:
        return block.run.text;
    }
}

} // namespace zd
