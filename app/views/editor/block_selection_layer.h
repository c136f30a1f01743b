#pragma once
// Whole-block selection for blocks whose view is a widget of its own (canvases, ink, diagrams,
// tables, embeds): a tinted overlay over the block while the editor's selection covers it (with a
// thin edge when the block alone is selected, fading in 90 ms), a layer that stacks it over the
// block's view (or a part of it) and leaves it out while the block reports editing inside, a
// builder that rebuilds a view when the block becomes selected or unselected, and a tap
// reported from raw presses, so that a block with gestures of its own is still selected.
// All follow the composer of a `BlockSelectionContext`.
#include "core/editor/block_selection.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace zd {

// A rectangle (local to a layer) that can change; listeners hear of each change.
class RectNotifier {
public:
    const std::optional<QRectF> &value() const { return m_value; }
    void setValue(std::optional<QRectF> rect);
    int addListener(std::function<void()> listener);
    void removeListener(int id);

private:
    std::optional<QRectF> m_value;
    int m_next = 1;
    std::vector<std::pair<int, std::function<void()>>> m_listeners;
};

// Follows the composer's selection; `onChange` runs when the computed value changed.
class SelectionFollower {
public:
    SelectionFollower(std::shared_ptr<BlockSelectionContext> context, std::function<void()> onChange);
    ~SelectionFollower();
    // Moves the subscription to another context (its composer may differ).
    void setContext(std::shared_ptr<BlockSelectionContext> context);
    const std::shared_ptr<BlockSelectionContext> &context() const { return m_context; }

private:
    void subscribe();
    void unsubscribe();

    std::shared_ptr<BlockSelectionContext> m_context;
    std::function<void()> m_onChange;
    folivane::MutableDocumentComposer *m_composer = nullptr;
    int m_listener = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

class BlockSelectionOverlay final : public QWidget {
public:
    static constexpr int kFadeMs = 90;
    BlockSelectionOverlay(std::shared_ptr<BlockSelectionContext> context, QString blockId, bool caretCounts,
                            double radius, QWidget *parent = nullptr);
    ~BlockSelectionOverlay() override;
    BlockSelectionState state() const { return m_state; }
    // The shown opacity: 0 hidden, 1 shown, between while fading.
    double opacity() const { return m_opacity; }
    void setContext(std::shared_ptr<BlockSelectionContext> context);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BlockSelectionState compute() const;
    void recompute();

    QString m_blockId;
    bool m_caretCounts;
    double m_radius;
    BlockSelectionState m_state = BlockSelectionState::none;
    BlockSelectionState m_painted = BlockSelectionState::none;
    double m_opacity = 0;
    QVariantAnimation *m_fade = nullptr;
    std::unique_ptr<SelectionFollower> m_follower;
};

// Sent up from inside a block's view while the user edits inside it (or stops); the nearest
// selection layer takes it and it goes no further.
namespace BlockEditingNotification {
// True when a layer took it.
bool dispatch(QWidget *from, bool editing);
} // namespace BlockEditingNotification

class BlockSelectionLayer final : public QWidget {
public:
    BlockSelectionLayer(std::shared_ptr<BlockSelectionContext> context, QString blockId, bool caretCounts,
                          double radius, QWidget *child, std::shared_ptr<RectNotifier> rect = nullptr,
                          QWidget *parent = nullptr);
    ~BlockSelectionLayer() override;
    QWidget *child() const { return m_child; }
    // The overlay, null while the block reports editing.
    BlockSelectionOverlay *overlay() const { return m_overlay; }
    bool editing() const { return m_editing; }
    void onEditingNotification(bool editing);
    // The document's selection of a new build of the editor view.
    void setContext(std::shared_ptr<BlockSelectionContext> context);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeOverlay();
    void syncOverlay();

    std::shared_ptr<BlockSelectionContext> m_context;
    QString m_blockId;
    bool m_caretCounts;
    double m_radius;
    QPointer<QWidget> m_child;
    std::shared_ptr<RectNotifier> m_rect;
    int m_rectListener = 0;
    BlockSelectionOverlay *m_overlay = nullptr;
    bool m_editing = false;
};

class BlockSelectedBuilder final : public QWidget {
public:
    using Builder = std::function<QWidget *(QWidget *parent, bool selected)>;
    BlockSelectedBuilder(std::shared_ptr<BlockSelectionContext> context, QString blockId, Builder builder,
                           QWidget *parent = nullptr);
    bool selected() const { return m_selected; }
    QWidget *built() const { return m_built; }
    int builds() const { return m_builds; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool compute() const;
    void rebuild();

    QString m_blockId;
    Builder m_builder;
    bool m_selected = false;
    QPointer<QWidget> m_built;
    int m_builds = 0;
    std::unique_ptr<SelectionFollower> m_follower;
};

// Reports a lone primary tap on `child` at the release's global position, whatever the child's
// own gestures make of it: a second finger, another button, or a move beyond 18 px cancels it.
class ImmediateTap final : public QObject {
public:
    static constexpr double kSlop = 18;
    ImmediateTap(QWidget *child, std::function<void(QPointF)> onTap);
    int pointersDown() const { return m_down; }
    bool tracking() const { return m_tracked.has_value(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void(QPointF)> m_onTap;
    std::optional<int> m_tracked;
    QPointF m_pressAt;
    int m_down = 0;
    bool m_touchSequence = false;
};

} // namespace zd
