#pragma once
// The key handler of a rich editor: the application-level keys (escape ladder, formatting,
// headings, clipboard, zoom, undo and redo) before the editor's own, the leave-caption and
// whole-block selections, and the font size the zoom keys set. The state owns it.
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
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QKeyEvent;

namespace zd {

using folivane::DocumentNode;
using folivane::DocumentNodePtr;
using NodeList = std::vector<DocumentNodePtr>;

class RichDocEditorState;

class KeyHandler {
public:
    explicit KeyHandler(RichDocEditorState &state) : m_state(state) {}
    KeyHandler(const KeyHandler &) = delete;
    KeyHandler &operator=(const KeyHandler &) = delete;

    // What the editor view lends the key handler; each is optional, and a step whose hook is
    // missing does not act (the key goes on).
    struct KeyHooks {
        // The editor's focus node holds the primary focus.
        std::function<bool()> hasPrimaryFocus;
        std::function<bool()> linkPreviewShown;
        std::function<void()> dismissLinkPreview;
        // Escape ladder rungs owned elsewhere: each answers true when it closed something.
        std::function<bool()> removeSelectionToolbar;
        std::function<bool()> disarmFormatPainter;
        std::function<bool()> leaveActiveSection;
        std::function<void()> togglePenMode;
        // The composing range of the input client behind the interceptor, when it has one.
        std::function<std::optional<std::pair<int, int>>()> clientComposingRange;
        // Formatting, headings and alignment.
        std::function<void(const QString &)> toggleInlineAttribution;
        std::function<void()> toggleBlockquoteNode;
        std::function<void()> toggleUnorderedListNode;
        std::function<void()> toggleOrderedListNode;
        std::function<void()> toggleTaskNode;
        std::function<void()> toggleCodeBlockNode;
        std::function<void(const QString &)> setBlockAlign;
        std::function<void(int)> safeHeading;
        std::function<bool()> smartListEnter;
        std::function<void()> clearInlineFormattingFromPreferences;
        // Clipboard.
        std::function<void()> copySelection;
        std::function<void()> cutSelection;
        std::function<void()> pastePlainText;
        std::function<void()> handleCtrlVPaste;
        // The zoom keys changed the size: the view rebuilds and tells the pane.
        std::function<void(double)> onFontSizeChanged;
    };
    struct CaptionEscapeMemo {
        QString captionId;
        qint64 editCounter = 0;
        QString imageId;
        bool insertedPlaceholder = false;
        QString landingId;
    };
    // The application-level key handler: true when it used the key.
    bool onKeyEvent(const QKeyEvent &event);
    bool leaveImageCaption();
    bool escSelectLeftCaptionImage();
    bool escSelectBlocks();
    bool isCaretInsideMathSpan() const;
    void clearInlineFormattingOnEmptyNewParagraph();
    static bool isEffectivelyEmptyText(const QString &text);
    void selectWholeBlock(const QString &nodeId, int start, int end);
    // The blocks from the base node of `selection` to its extent node, whole; none without both.
    std::optional<folivane::DocumentSelection> wholeBlocksSelection(const folivane::DocumentSelection &selection) const;
    bool isWholeBlocksSelection(const folivane::DocumentSelection &selection) const;
    static bool isZwspPlaceholderNode(const DocumentNodePtr &node);
    double runtimeFontSize() const { return m_runtimeFontSize; }
    void setRuntimeFontSize(double size) { m_runtimeFontSize = clampFontSize(size); }
    void setBaseFontSize(double size) { m_baseFontSize = size; }
    double baseFontSize() const { return m_baseFontSize; }
    static double clampFontSize(double size) { return std::clamp(size, 2.0, 128.0); }
    const std::optional<CaptionEscapeMemo> &captionEscapeMemo() const { return m_captionEscapeMemo; }
    KeyHooks keyHooks;

private:
    friend class RichDocEditorState;

    RichDocEditorState &m_state;
    double m_runtimeFontSize = 16;
    double m_baseFontSize = 16;
    std::optional<CaptionEscapeMemo> m_captionEscapeMemo;
};

} // namespace zd
