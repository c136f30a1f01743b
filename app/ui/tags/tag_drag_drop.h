#pragma once
// Re-parenting tags by dragging one onto another: the draggable, droppable row wrapper, the
// strip that makes a dragged tag top-level, the one operation that applies a drop, and the
// small current-tag marker of the tag center's rows.
//
// The drag stays inside the window: a long press on a row lifts a floating chip that follows
// the pointer, and the release hands the tag to the drop target under the pointer.
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QTimer;

namespace zd {

class TagChipLabel;
class TagGraph;
class TagService;

// What travels with a drag.
struct TagDragData {
    QString tagId;
};

// A widget that takes dragged tags.
class TagDropTarget {
public:
    virtual ~TagDropTarget() = default;
    // Whether the drag is taken here; `appendHeld` tells whether Control was down.
    virtual bool dragEntered(const TagDragData &data) = 0;
    virtual void dragMoved(const TagDragData &data, bool appendHeld) = 0;
    virtual void dragLeft() = 0;
    virtual void dropped(const TagDragData &data, bool appendMode) = 0;
};

class TagDragWrapper : public QWidget, public TagDropTarget {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 150;
    using OnDrop = std::function<void(QString draggedId, bool appendMode)>;

    // Wraps `child` (taken as a child). Without a node for `tagId` the row is shown as it is.
    TagDragWrapper(const TagService &tags, QString tagId, QWidget *child, OnDrop onDrop, QWidget *parent = nullptr);
    ~TagDragWrapper() override;

    const QString &tagId() const { return m_tagId; }
    bool isDraggable() const { return m_active; }
    bool isHovering() const { return m_hovering; }
    bool hoverAccepted() const { return m_hovering && m_accepted; }
    bool isDragging() const { return m_dragging; }

    // Whether `draggedId` lies above `rowId` along the stored parent lists of `graph`.
    static bool isAncestor(const TagGraph &graph, const QString &draggedId, const QString &rowId);

    bool dragEntered(const TagDragData &data) override;
    void dragMoved(const TagDragData &data, bool appendHeld) override;
    void dragLeft() override;
    void dropped(const TagDragData &data, bool appendMode) override;

signals:
    // A press that ended without a drag (a click on the row).
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void beginDrag();
    void moveDrag(const QPoint &globalPos, bool appendHeld);
    void endDrag(const QPoint &globalPos, bool appendMode, bool drop);
    TagDropTarget *targetAt(const QPoint &globalPos) const;

    const TagService &m_tags;
    QString m_tagId;
    QWidget *m_child;
    OnDrop m_onDrop;
    bool m_active = false;
    bool m_hovering = false;
    bool m_accepted = false;
    bool m_appendAtLastMove = false;
    // Drag source state.
    QTimer *m_longPress = nullptr;
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_pressPos;
    QPoint m_lastGlobal;
    QPointer<QWidget> m_floating;
    QPoint m_grabOffset;
    QPointer<QWidget> m_currentTarget;
};

class TagRootDropZone : public QWidget, public TagDropTarget {
    Q_OBJECT
public:
    explicit TagRootDropZone(std::function<void(QString)> onDrop, QWidget *parent = nullptr);

    bool isHovering() const { return m_hovering; }
    QString text() const;

    bool dragEntered(const TagDragData &data) override;
    void dragMoved(const TagDragData &data, bool appendHeld) override;
    void dragLeft() override;
    void dropped(const TagDragData &data, bool appendMode) override;

private:
    void restyle();
    std::function<void(QString)> m_onDrop;
    bool m_hovering = false;
    QLabel *m_icon;
    QLabel *m_label;
};

// Applies a drop: moves `draggedId` under `targetId` (only parent), adds `targetId` as a
// further parent (`appendMode`), or makes it top-level (no target). Refusals (a cycle, an
// existing parent) change and save nothing and skip `done`. Notices show while `context`
// is still shown.
QCoro::Task<void> handleTagDrop(TagService &service, QWidget *context, QString draggedId, std::optional<QString> targetId,
                                std::function<void()> done, bool appendMode = false);

// The bar in front of a row that marks the current tag.
QWidget *tagCenterSelectionBar(QWidget *parent, const QColor &colour, bool isCurrent);
QString tagCenterDragHint();

} // namespace zd
