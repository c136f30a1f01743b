// Fuzz entry point: any bytes as Markdown; the nodes read are written as blocks and Markdown.
#include "core/editor/rich_doc_editor_state.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static zd::ManualClock clock;
    zd::RichDocEditorState state(clock);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto nodes = state.markdownReader().markdownToParagraphNodes(text);
    QString md;
    for (const auto &n : nodes) {
        (void)state.blockWriter().serializeNodeToBlockText(n);
        state.markdownWriter().writeNodeMarkdown(n, md);
    }
    (void)state.markdownReader().markdownToParagraphNodes(md);
    return 0;
}
