#pragma once
// The frame of the floating format toolbar: the toolbar's rows in a frosted panel in the
// window's overlay, placed from the selection at every build. The rows come from a builder;
// without one there is nothing to offer and the frame does not show.
#include "core/links/selection_toolbar.h"

#include <QColor>
#include <QPointer>

#include <functional>

class QWidget;

namespace zd {

class FrostedPanel;

class SelectionToolbarFrame : public SelectionToolbarLayer {
public:
    using RowsBuilder = std::function<QWidget *(const QColor &ink, const QColor &surface)>;
    SelectionToolbarFrame(SelectionToolbarController &controller, QWidget *editor, QColor ink, QColor surface,
                          RowsBuilder rows);
    ~SelectionToolbarFrame() override;

    bool insert() override;
    void scheduleRebuild() override;
    void remove() override;

    QWidget *panel() const;
    int builds() const { return m_builds; }

private:
    void build();

    SelectionToolbarController &m_controller;
    QPointer<QWidget> m_editor;
    QColor m_ink;
    QColor m_surface;
    RowsBuilder m_rows;
    QPointer<FrostedPanel> m_panel;
    QPointer<QWidget> m_guard;
    bool m_rebuildPending = false;
    int m_builds = 0;
};

} // namespace zd
