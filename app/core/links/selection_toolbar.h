#pragma once
// When the floating format toolbar shows for a selection, where, and when it goes away: the
// debounced selection report, the gates that hold the toolbar back, the skip after a toolbar
// action, the block menus embedded blocks register, and the placement of the frame. The
// frame itself (an overlay layer with the toolbar's rows) is lent by the view.
#include "core/editor/block_selection.h"
#include "core/links/selection_toolbar_placement.h"

#include "folivane/model/document_position.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class RichDocEditorState;

// The kind of a selection: `block` inside one block the editor handles as a whole, `mixed`
// over several blocks of which one is such a block, `text` any other non-collapsed range.
SelectionComposition selectionComposition(const RichDocEditorState &state,
                                              const std::optional<folivane::DocumentSelection> &selection);
QString selectionKindName(SelectionKind kind);

// The toolbar's overlay layer as the view realises it.
class SelectionToolbarLayer {
public:
    virtual ~SelectionToolbarLayer() = default;
    // Puts the layer into the window's overlay; false when that failed.
    virtual bool insert() = 0;
    virtual void scheduleRebuild() = 0;
    virtual void remove() = 0;
};

class SelectionToolbarController {
public:
    explicit SelectionToolbarController(RichDocEditorState &state);
    ~SelectionToolbarController();
    SelectionToolbarController(const SelectionToolbarController &) = delete;
    SelectionToolbarController &operator=(const SelectionToolbarController &) = delete;

    // What the view measures and owns; each may be missing, which counts as "none".
    struct Hooks {
        // The caret (selection extent) rectangle in window coordinates, scroll applied.
        std::function<std::optional<QRectF>()> caretRectGlobal;
        // Base top-left to extent bottom-right, in window coordinates.
        std::function<std::optional<QRectF>()> selectionRectGlobal;
        std::function<std::optional<QRectF>(const QString &blockId)> visibleBlockRect;
        std::function<bool()> layoutAvailable;
        std::function<bool(const QRectF &caret)> maybeShowLatexPreview;
        std::function<bool()> latexPreviewOpen;
        std::function<bool()> latexPreviewPinned;
        std::function<void()> dismissLatexPreview;
        std::function<bool()> floatingChromeSuppressed;
        std::function<bool()> findPanelOpen;
        std::function<bool()> touchMagnifierVisible;
        // The plain text of the selection (clipboard form).
        std::function<QString()> plainTextFromSelection;
        // Window size and the editor view's box in window coordinates.
        std::function<QSizeF()> windowSize;
        std::function<std::optional<QRectF>()> editorBoxGlobal;
        // Whether the toolbar has rows for a kind of selection; a kind without any shows no
        // toolbar. Every kind has rows when not set.
        std::function<bool(SelectionKind)> kindHasRows;
        // Makes a new layer (the colours are those of the moment it is made).
        std::function<std::unique_ptr<SelectionToolbarLayer>()> createLayer;
    };
    Hooks hooks;

    // ---- operations
    void notifySelectionRect();
    void computeAndReportSelectionRect();
    void updateSelectionToolbarWys(std::optional<QRectF> rect);
    // Plain removal leaves the toolbar while the font-size menu is open; forced removal does not.
    void removeSelectionToolbarWys(bool force = false);
    void removeSelToolbarEntry();
    void setSkipNextToolbar();
    bool blockToolbarHasActions(const QString &blockId) const;
    bool canOfferDeleteSelection(const SelectionComposition &composition) const;
    std::optional<QPointF> getSelectionAnchorGlobal() const;
    using BlockMenu = std::function<void(QPointF globalPosition, std::function<void()> closed)>;
    void registerEmbeddedBlockMenu(const QString &blockId, BlockMenu menu);
    void onSelectionPointerDown();
    void onSelectionPointerUp();
    void dispose();
    // Where the layer goes at its build; none shows an empty layer.
    std::optional<SelectionToolbarPlacement> placementForBuild();
    // The widest the frame may be, as of the last build.
    double widthLimit() const { return m_widthLimit; }
    // Builds the shown layer again (a panel opened or closed, the toolbar expanded).
    void rebuildLayer();
    // Expires with the controller: what the toolbar's buttons hold on to.
    std::weak_ptr<void> lifetime() const { return m_alive; }

    // ---- state
    bool selToolbarExpanded = false;
    QString selToolbarPanel;
    bool selToolbarSuppressed = false;
    bool fontSizeMenuOpen = false;
    bool shown() const { return m_layer && m_inserted; }
    bool hasEntry() const { return m_layer != nullptr; }
    const std::optional<QRectF> &selectionRect() const { return m_selectionRect; }
    bool skipNextToolbar() const { return m_skipNext; }
    bool selectionPointerDown() const { return m_pointerDown; }
    const QHash<QString, BlockMenu> &embeddedBlockMenus() const { return m_blockMenus; }
    SelectionComposition composition() const;

private:
    RichDocEditorState &m_state;
    std::optional<quint64> m_debounce;
    std::optional<quint64> m_skipTimer;
    std::unique_ptr<SelectionToolbarLayer> m_layer;
    bool m_inserted = false;
    std::optional<QRectF> m_selectionRect;
    qint64 m_lastReportAt = 0;
    std::optional<SelectionKind> m_lastKind;
    bool m_pointerDown = false;
    bool m_skipNext = false;
    double m_widthLimit = 520;
    QHash<QString, BlockMenu> m_blockMenus;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zd
