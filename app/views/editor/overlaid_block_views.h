#pragma once
// The live views an editor lays over its blocks, one per node id: each inside a block selection
// layer parented to the editor's viewport, placed over its block's rectangle, hidden while the
// block is out of the layout, and disposed when its node leaves the document.
#include "views/editor/block_selection_layer.h"

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

// `View` is a widget with `dispose()` and `disposed()`.
template <class View>
class OverlaidBlockViews {
public:
    OverlaidBlockViews() = default;
    ~OverlaidBlockViews() { disposeAll(); }
    OverlaidBlockViews(const OverlaidBlockViews &) = delete;
    OverlaidBlockViews &operator=(const OverlaidBlockViews &) = delete;

    View *find(const QString &nodeId) const {
        const auto it = m_entries.constFind(nodeId);
        return it == m_entries.cend() ? nullptr : it->view.data();
    }
    int size() const { return int(m_entries.size()); }

    // Places every layer over its block; a block without a rectangle hides its layer.
    void place(QWidget *viewport, const std::function<std::optional<QRectF>(const QString &nodeId)> &viewportRectOf) {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            BlockSelectionLayer *layer = it->layer;
            if (!layer || !it->view)
                continue;
            if (viewport && layer->parentWidget() != viewport) {
                layer->setParent(viewport);
                layer->hide();
            }
            const auto rect = viewportRectOf(it.key());
            if (!rect || rect->isEmpty() || !layer->parentWidget()) {
                layer->hide();
                continue;
            }
            // Whole pixels from the rounded corner and size, so the view keeps the block's height.
            const QRect target(QPoint(qRound(rect->x()), qRound(rect->y())),
                               QSize(qRound(rect->width()), qRound(rect->height())));
            if (layer->geometry() != target)
                layer->setGeometry(target);
            if (it->view->geometry() != QRect(QPoint(0, 0), target.size()))
                it->view->setGeometry(QRect(QPoint(0, 0), target.size()));
            if (!layer->isVisible())
                layer->show();
        }
    }

    // Takes the layers off the viewport (kept, hidden) while the editor's view is rebuilt.
    void unparent() {
        for (Entry &entry : m_entries) {
            if (!entry.layer)
                continue;
            entry.layer->hide();
            entry.layer->setParent(nullptr);
        }
    }

    void dropNotIn(const std::function<bool(const QString &nodeId)> &present) {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (!it->view || !present(it.key())) {
                release(*it);
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }

    void disposeAll() {
        for (Entry &entry : m_entries)
            release(entry);
        m_entries.clear();
    }

protected:
    // The node's live view when it can serve `accepts`, its layer moved to `viewport` and given
    // `selection`; none otherwise, after dropping a view that cannot.
    View *reuse(const QString &nodeId, QWidget *viewport, std::shared_ptr<BlockSelectionContext> &selection,
                const std::function<bool(const View &)> &accepts) {
        auto it = m_entries.find(nodeId);
        if (it == m_entries.end())
            return nullptr;
        if (it->view && it->layer && !it->view->disposed() && accepts(*it->view)) {
            if (viewport && it->layer->parentWidget() != viewport) {
                it->layer->setParent(viewport);
                it->layer->hide();
            }
            it->layer->setContext(std::move(selection));
            return it->view;
        }
        release(*it);
        m_entries.erase(it);
        return nullptr;
    }

    // A new view in its layer, hidden until placed.
    View *add(const QString &nodeId, BlockSelectionLayer *layer, View *view) {
        layer->hide();
        view->show();
        m_entries.insert(nodeId, Entry{layer, view});
        return view;
    }

private:
    struct Entry {
        QPointer<BlockSelectionLayer> layer;
        QPointer<View> view;
    };

    static void release(Entry &entry) {
        if (entry.view)
            entry.view->dispose();
        if (entry.layer) {
            entry.layer->hide();
            entry.layer->deleteLater();
        } else if (entry.view) {
            entry.view->deleteLater();
        }
    }

    QHash<QString, Entry> m_entries;
};

} // namespace zd
