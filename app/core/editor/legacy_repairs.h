#pragma once
// Older content brought into today's form: dollar math made inline formulas, link markup and
// hidden markers made visible text with native link spans, with the caret carried over. The
// state owns it and lends it the editor the repairs go through.
#include "core/editor/metadata_json.h"

#include "folivane/model/attributed_text.h"
#include "folivane/model/document_node.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <utility>
#include <vector>

namespace zd {

using folivane::AttributedText;
using folivane::DocumentNode;
using folivane::DocumentNodePtr;
using NodeList = std::vector<DocumentNodePtr>;

class RichDocEditorState;

class LegacyRepairs {
public:
    explicit LegacyRepairs(RichDocEditorState &state) : m_state(state) {}
    LegacyRepairs(const LegacyRepairs &) = delete;
    LegacyRepairs &operator=(const LegacyRepairs &) = delete;

    static NodeList normalizeLegacyInlineMathDollarInNodes(const NodeList &nodes);
    static AttributedText normalizeLegacyInlineMathDollarInAttributedText(const AttributedText &text);
    struct LegacyLinks {
        std::vector<int> indexMap;
        std::shared_ptr<const Json> spans;
        QString text;
    };
    static LegacyLinks legacyLinksToNativeTextAndSpans(const QString &text,
                                                       const std::vector<std::pair<int, int>> &codeRanges);
    static bool shouldReparseLegacyLinks(const QString &text);
    static int mapLegacyCaretOffsetToVisibleOffset(const AttributedText &text, int caret, int newLength);
    static int mapLegacyLinkCaretOffsetToVisibleOffset(const QString &text, int caret, int newLength);
    // Link markup and hidden markers of one paragraph become visible text with native spans.
    void normalizeLegacyLinksToNativeInParagraphOnLoad(const DocumentNodePtr &paragraph);
    bool legacyLinksConverted() const { return m_legacyLinksConverted; }

private:
    friend class RichDocEditorState;
    friend class DocumentOpen;

    RichDocEditorState &m_state;
    bool m_legacyLinksConverted = false;
};

} // namespace zd
