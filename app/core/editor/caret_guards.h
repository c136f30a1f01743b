#pragma once
// The caret guards of a rich editor: keep the caret out of the virtual header and footer and
// out of hidden markup, select a wiki link whole when the caret would stop inside its hidden
// edge, and gather the body positions, selection and focus services the other editor rules
// use. The state owns it and lends it the document and composer.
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

class CaretGuards {
public:
    explicit CaretGuards(RichDocEditorState &state) : m_state(state) {}
    CaretGuards(const CaretGuards &) = delete;
    CaretGuards &operator=(const CaretGuards &) = delete;

    // Caret guards, body positions and focus.
    struct CaretHooks {
        // The hidden markup attributions of the paragraph styles.
        std::function<std::vector<AttributionPtr>()> hiddenAttributions;
        // Puts the caret at the end of the note header's title; false when there is no header builder.
        std::function<bool()> focusHeaderTitleEnd;
        std::function<void()> removeSelectionToolbar;
        std::function<void()> dismissLatexPreview;
        std::function<bool()> latexPreviewPinned;
        std::function<bool()> focusWithinThisEditor;
        std::function<void(bool)> setEmbeddedFocus;
    };
    void guardCursorAgainstHiddenZones();
    static bool isTextInputTargetNode(const DocumentNodePtr &node);
    std::optional<folivane::DocumentPosition> getFirstBodyPosition() const;
    std::optional<folivane::DocumentPosition> getLastBodyPosition() const;
    DocumentNodePtr firstBodyNode() const;
    std::optional<folivane::DocumentPosition> fallbackPosition() const;
    void setSelection(const std::optional<folivane::DocumentSelection> &selection);
    std::optional<folivane::DocumentSelection> getCurrentSelection() const;
    void ensureFocus();
    void autoFocusOnInit() { ensureFocus(); }
    void focusEditorForBlockSelection();
    bool isFocusWithinThisEditor() const;
    void onFocusChange(bool focused);
    void anchorSelectionToNode(const QString &nodeId, const folivane::NodePosition &position);
    void updateVirtualHeaderNode(const DocumentNodePtr &header);
    void onSelectionPointerDown();
    void onSelectionPointerUp(std::function<void()> reportSelectionRect = {});
    void markInEditorControlPointer(int pointerId) { m_inEditorControlPointer = pointerId; }
    void clearInEditorControlPointer() { m_inEditorControlPointer.reset(); }
    std::optional<int> inEditorControlPointer() const { return m_inEditorControlPointer; }
    void syncTouchCaretBlock() {}
    bool selectionPointerDown() const { return m_selectionPointerDown; }
    bool cursorGuardActive() const { return m_cursorGuardActive; }
    CaretHooks caretHooks;

private:
    friend class RichDocEditorState;
    bool isHiddenAt(const AttributedText &text, int offset, const std::vector<AttributionPtr> &hidden) const;
    void guardSet(const std::optional<folivane::DocumentSelection> &selection);

    RichDocEditorState &m_state;
    std::optional<folivane::DocumentSelection> m_lastGuardedSelection;
    bool m_cursorGuardActive = false;
    bool m_selectionPointerDown = false;
    int m_pointerDownCount = 0;
    std::optional<int> m_inEditorControlPointer;
};

} // namespace zd
