// Fuzz entry point: any bytes as a draft payload; what reads back is written again.
#include "core/editor/rich_doc_editor_state.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static zd::ManualClock clock;
    zd::RichDocEditorState state(clock);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    auto nodes = state.blockReader().tryBuildParagraphNodesFromBlocksV1Sub(text, true, size % 2 == 1);
    if (nodes) {
        for (const auto &n : *nodes)
            (void)state.blockWriter().serializeNodeToBlockText(n);
        QString md;
        for (const auto &n : *nodes)
            state.markdownWriter().writeNodeMarkdown(n, md);
    }
    return 0;
}
