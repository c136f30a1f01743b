// Fuzz entry point: any bytes, read as UTF-8, through the converter with both option sets.
// Every result must hold its root blocks and at least one block.
#include "core/md_blocks/markdown_to_blocks.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace zd::mdblocks;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (bool limits : {true, false}) {
        MarkdownToBlocks::Options options;
        options.applyInputLimits = limits;
        options.unwrapBlockquotes = !limits;
        options.resolveWikiLink = [](const QString &t) -> std::optional<QString> {
            if (t.size() % 2)
                return QStringLiteral("note-") + t;
            return std::nullopt;
        };
        const MarkdownBlocksResult r = MarkdownToBlocks::convert(text, options);
        if (r.root.isEmpty() || r.root.size() != qsizetype(r.blocks.size()))
            std::abort();
        for (const QString &id : r.root)
            if (!r.blocks.count(id))
                std::abort();
        if (limits && r.root.size() > MarkdownToBlocks::maxBlocks)
            std::abort();
    }
    return 0;
}
