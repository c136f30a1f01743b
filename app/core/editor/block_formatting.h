#pragma once
// Block formatting of a rich editor: code blocks, tasks, lists, quotes and headings toggled on
// the caret's blocks, alignment, list start numbers and whole block formats, and the note
// titles the wiki links are checked against. The state owns it and lends it the document.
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

class BlockFormatting {
public:
    explicit BlockFormatting(RichDocEditorState &state) : m_state(state) {}
    BlockFormatting(const BlockFormatting &) = delete;
    BlockFormatting &operator=(const BlockFormatting &) = delete;

    void toggleCodeBlockNode();
    void toggleTaskNode();
    void toggleOrderedListNode();
    void toggleUnorderedListNode();
    void toggleBlockquoteNode();
    void safeHeading(int level);
    void setHeadingLevel(int level, const ParagraphCtx &paragraph);
    void rebuildWithTemporaryFocusBreak(const std::function<void()> &action);
    void setBlockAlign(const QString &align);
    std::optional<QString> getActiveAlignAtSelection() const;
    void setListStartNumber(const std::shared_ptr<const folivane::ListItemNode> &item, std::optional<qint64> number);
    void applyBlockFormat(const DocumentNodePtr &node, const BlockFormat &format);
    std::pair<int, int> selectionNodeRange(const folivane::DocumentSelection &selection) const;
    static QString plainTextOfConvertibleNode(const DocumentNodePtr &node);
    static AttributedText stripPrefixPreserveAttributions(const AttributedText &text, int n);
    void setExistingTitles(const QSet<QString> &titles);
    void rebuildLowerTitles();
    const QSet<QString> &lowerTitles() const { return m_lowerTitles; }

private:
    friend class RichDocEditorState;

    RichDocEditorState &m_state;
    QSet<QString> m_existingTitles;
    QSet<QString> m_lowerTitles;
};

} // namespace zd
