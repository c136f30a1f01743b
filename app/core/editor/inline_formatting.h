#pragma once
// Inline formatting of a rich editor: bold, italics, underline, strikethrough, inline code,
// super- and subscript, colours, highlight and relative font size on selections and on the
// typing style; the typing style kept in step with the caret; the caret's formatting report.
// The state owns it and lends it the document, composer and editor.
#include "core/editor/doc_snapshot.h"
#include "core/editor/editor_formatting.h"
#include "core/editor/inline_attributions.h"
#include "core/editor/metadata_json.h"
#include "core/editor/reload_selection_anchor.h"
#include "core/editor/table_cell_editing.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

using folivane::DocumentNode;
using folivane::DocumentNodePtr;
using NodeList = std::vector<DocumentNodePtr>;

class RichDocEditorState;

class InlineFormatting {
public:
    explicit InlineFormatting(RichDocEditorState &state) : m_state(state) {}
    InlineFormatting(const InlineFormatting &) = delete;
    InlineFormatting &operator=(const InlineFormatting &) = delete;

    static const std::vector<AttributionPtr> &hiddenAttributions();
    static AttributionPtr wikiSyntaxAttr();
    void toggleInlineAttribution(const AttributionPtr &attribution);
    void toggleColorAttribution(const AttributionPtr &attribution);
    // The type is given by an attribution of that class (or a named attribution of that id).
    void removeAttributionOfType(const AttributionPtr &type);
    void toggleSuperSubscript(bool superscript);
    void clearInlineFormatting();
    void syncComposerStylesAtCaret();
    void clearInlineFormattingFromPreferences();
    void dropHeadingBodyStylesFromComposerPreferences();
    void syncFormattingToController();
    WysActiveFormatting activeFormatting() const;
    WysActiveFormatting activeCellFormatting(const DocumentNodePtr &table) const;
    ActiveInlineStyles getActiveStylesAtSelection() const;
    FormatCapture getFormatAtCursor() const;
    static std::optional<int> headingLevelOf(const DocumentNodePtr &paragraph);
    static void stripHeadingBodyAttrs(AttributedText &text);
    struct SelectedNodes {
        NodeList nodes;
        folivane::DocumentPosition start;
        folivane::DocumentPosition end;
    };
    SelectedNodes getNodesInSelection(const folivane::DocumentSelection &selection) const;
    static std::optional<std::pair<int, int>> textRangeForNodeInSelection(const DocumentNodePtr &node, const NodeList &nodes,
                                                                          const folivane::DocumentPosition &start,
                                                                          const folivane::DocumentPosition &end);
    static bool hasInlineStyles(const QString &text);

private:
    friend class RichDocEditorState;

    RichDocEditorState &m_state;
};

} // namespace zd
