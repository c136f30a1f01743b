#pragma once
// The collapsible block in the rich editor: a framed card with a chevron and a title field
// and, while open, a body field. The fields are text fields of their own, not document text:
// the document's caret is switched off while one has focus, and their text reaches the node
// through `UpdateCollapsibleBlockTextRequest`, 200 ms after the last change and never while an
// input method composes. The chevron sends `ToggleCollapsibleBlockRequest`. The live view of a
// block outlasts layout rebuilds (the editor keeps it by node id and lays it over the block).
#include "core/editor/block_selection.h"
#include "views/editor/custom_blocks.h"
#include "views/editor/overlaid_block_views.h"

#include "folivane/layout/block_components.h"
#include "folivane/layout/component.h"
#include "folivane/model/node_position.h"

#include <QHash>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace folivane {
class Editor;
class CollapsibleBlockNode;
} // namespace folivane

namespace zd {

class BlockSelectionLayer;

// What one block's view gets from the editor.
struct CollapsibleBlockInputs {
    QString nodeId;
    folivane::Editor *editor = nullptr;
    std::function<void(bool)> setSuppressEditorCaret;
    std::function<void(const QString &nodeId, const folivane::NodePosition &position)> anchorSelectionToNode;
    // Scrolls the editor so that the point `localY` below the block's top is on screen.
    std::function<void(const QString &nodeId, double localY)> revealInBlock;
    QString fontFamily;
    double fontSize = 16;
    QColor textColor = Qt::black;
    QColor paperColor = Qt::white;
};

// One of the block's two fields: grows with its text, reports focus and composing.
class CollapsibleTextField final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CollapsibleTextField(QWidget *parent = nullptr);
    bool isComposing() const;
    void setHint(const QString &hint);

signals:
    void focusChanged(bool focused);
    void tapped();
    void submitted();
    void contextMenuAsked(QPoint globalPosition);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    void syncHint();
    QString m_hint;
    bool m_composing = false;
};

class CollapsibleBlockView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCommitDelayMs = 200;
    static constexpr int kMaxFlushAttempts = 60;
    static constexpr double kRadius = 8;
    static constexpr double kChevronBox = 32;
    static constexpr double kBodyIndent = 30;
    static constexpr double kToggleSlop = 14;

    CollapsibleBlockView(CollapsibleBlockInputs inputs, std::shared_ptr<const folivane::CollapsibleBlockNode> node,
                         QWidget *parent = nullptr);
    ~CollapsibleBlockView() override;

    // A new build of the block: the node's flag wins; a field without focus takes the node's text.
    void update(CollapsibleBlockInputs inputs, std::shared_ptr<const folivane::CollapsibleBlockNode> node);
    // The card's height at a width.
    double cardHeight(double width) const;
    // Sends what is pending, at once, and lets go of the document caret.
    void dispose();
    bool disposed() const { return m_disposed; }
    void setRelayout(std::function<void()> relayout) { m_relayout = std::move(relayout); }

    bool isExpandedLocal() const { return m_expanded; }
    bool isNewlyInserted() const { return m_newlyInserted; }
    CollapsibleTextField *titleField() const { return m_title; }
    CollapsibleTextField *bodyField() const { return m_body; }
    QRectF chevronRect() const;
    const std::optional<QString> &pendingTitle() const { return m_pendingTitle; }
    const std::optional<QString> &pendingContent() const { return m_pendingContent; }
    void toggle();
    // Sends the pending texts now; false when the editor refused them (they stay pending).
    bool tryFlushPendingEdits();

    // The fields' own menu: Cut and Copy with a selection, Paste, Select All with text.
    // Its actions work on the field's selection as it was when the menu opened.
    struct MenuSnapshot {
        bool title = true;
        bool hasSelection = false;
        int start = 0, end = 0;
    };
    static std::vector<BlockMenuItem> textFieldMenuItems(const MenuSnapshot &snapshot, bool fieldHasText);
    void showTextFieldContextMenu(QPoint globalPosition, CollapsibleTextField *field);
    void doMenuAction(const QString &id);
    bool contextMenuOpen() const { return m_ctxMenuOpen; }
    QWidget *contextMenuPanel() const { return m_ctxMenu; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateNode(std::optional<QString> title, std::optional<QString> content);
    void scheduleDebouncedCommit();
    void onCommitTimer();
    void scheduleFlushPendingEdits();
    void onFieldFocusChanged(bool titleField, bool focused);
    void onSelectionChanged();
    void placeFields();
    void syncFromNode();
    void relayout();
    bool anyFieldFocused() const;
    QColor ink(double opacity) const;

    CollapsibleBlockInputs m_inputs;
    std::shared_ptr<const folivane::CollapsibleBlockNode> m_node;
    CollapsibleTextField *m_title = nullptr;
    CollapsibleTextField *m_body = nullptr;
    bool m_expanded = true;
    bool m_newlyInserted = false;
    bool m_hovering = false;
    bool m_disposed = false;
    bool m_syncing = false;
    bool m_focusedOnce = false;
    std::optional<QString> m_pendingTitle, m_pendingContent;
    QTimer m_commitTimer;
    QTimer m_caretRevealTimer;
    void maybeEnsureContentCaretVisible();
    bool m_flushScheduled = false;
    int m_flushAttempts = 0;
    std::optional<QPointF> m_toggleDown;
    bool m_toggleMoved = false;
    int m_composerListener = 0;
    folivane::MutableDocumentComposer *m_composer = nullptr;
    std::function<void()> m_relayout;
    int m_lastHeight = 0;
    double m_lastHead = kChevronBox;
    bool m_ctxMenuOpen = false;
    QPointer<QWidget> m_ctxMenu;
    MenuSnapshot m_menuSnapshot;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The live views of an editor's collapsible blocks by node id.
class CollapsibleBlockStates : public OverlaidBlockViews<CollapsibleBlockView> {
public:
    CollapsibleBlockView *stateFor(CollapsibleBlockInputs inputs, std::shared_ptr<const folivane::CollapsibleBlockNode> node,
                                   QWidget *viewport, std::shared_ptr<BlockSelectionContext> selection);
};

// The builder's view of the editor: where live views come from.
struct CollapsibleBuilderInputs {
    std::function<CollapsibleBlockInputs(const QString &nodeId)> blockInputs;
    // The block's live view (made on first use); without one the block paints a still card.
    std::function<CollapsibleBlockView *(CollapsibleBlockInputs, std::shared_ptr<const folivane::CollapsibleBlockNode>)> liveView;
    QString fontFamily;
    double fontSize = 16;
    QColor textColor = Qt::black;
    QColor paperColor = Qt::white;
    // The vertical margin around the card.
    double marginV = 6;
    // On ruled paper the card takes whole rows of this height (0: no rows).
    double ruleUnit = 0;
};

class CollapsibleBlockBuilder final : public folivane::ComponentBuilder {
public:
    explicit CollapsibleBlockBuilder(CollapsibleBuilderInputs inputs) : m_inputs(std::move(inputs)) {}
    folivane::MutableComponentViewModelPtr createViewModel(
        const folivane::MutableDocument &document, const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;

private:
    CollapsibleBuilderInputs m_inputs;
};

// The block in the layout: its positions are the whole block's upstream and downstream edges.
class CollapsibleBlockComponent final : public folivane::Component, public folivane::VisualComponent {
public:
    CollapsibleBlockComponent(QString key, std::shared_ptr<const folivane::CollapsibleBlockNode> node, CollapsibleBlockView *live,
                              double marginV, double fontSize, double ruleUnit = 0);
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    folivane::VisualComponent *documentComponent() override { return this; }

    std::optional<folivane::NodePosition> getPositionAtOffset(QPointF offset) const override;
    QRectF getRectForPosition(const folivane::NodePosition &position) const override;
    QRectF getRectForSelection(const folivane::NodePosition &base, const folivane::NodePosition &extent) const override;
    QRectF getEdgeForPosition(const folivane::NodePosition &position) const override;
    folivane::NodePosition getBeginningPosition() const override;
    folivane::NodePosition getEndPosition() const override;
    folivane::NodePosition getBeginningPositionNearX(qreal) const override { return getBeginningPosition(); }
    folivane::NodePosition getEndPositionNearX(qreal) const override { return getEndPosition(); }
    QPointF getOffsetForPosition(const folivane::NodePosition &position) const override;
    std::optional<folivane::NodePosition> movePositionLeft(const folivane::NodePosition &position,
                                                           MovementModifier modifier = MovementModifier::none) const override;
    std::optional<folivane::NodePosition> movePositionRight(const folivane::NodePosition &position,
                                                            MovementModifier modifier = MovementModifier::none) const override;
    std::optional<folivane::NodePosition> movePositionUp(const folivane::NodePosition &) const override { return std::nullopt; }
    std::optional<folivane::NodePosition> movePositionDown(const folivane::NodePosition &) const override { return std::nullopt; }
    bool isVisualSelectionSupported() const override { return true; }
    CollapsibleBlockView *liveView() const { return m_live; }

private:
    std::shared_ptr<const folivane::CollapsibleBlockNode> m_node;
    QPointer<CollapsibleBlockView> m_live;
    double m_marginV;
    double m_fontSize;
    double m_ruleUnit;
    bool m_laidOut = false;
    std::shared_ptr<std::function<void()>> m_invalidator;
};

} // namespace zd
