#pragma once
// The editor pane's view of the rich editor's layout: scrolling to a block, heading or task,
// the scroll offset and content height, a block's place in the content, the block under a
// viewport point, the body's blocks and a block's type. Without a shown editor queries give
// their neutral values. The controller owns it.
#include "folivane/model/document_node.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace zd {

class WysController;

// The document's virtual header and footer blocks, which are not part of the body.
bool isVirtualBlockId(const QString &id);

class WysGeometry {
public:
    explicit WysGeometry(WysController &controller) : m_controller(controller) {}
    WysGeometry(const WysGeometry &) = delete;
    WysGeometry &operator=(const WysGeometry &) = delete;

    void scrollToBlockById(const QString &id);
    void scrollToHeader(int index);
    void scrollToTaskByText(const QString &text);
    double scrollOffset() const;
    double contentHeight() const;
    std::optional<QRectF> getBlockRect(const QString &id, bool isUpstream = false) const;
    std::optional<QString> findBlockIdAtViewportPoint(const QPointF &point) const;
    std::optional<std::vector<folivane::DocumentNodePtr>> getDocumentNodes() const;
    std::optional<QString> blockTypeOf(const QString &id) const;

private:
    WysController &m_controller;
};

} // namespace zd
