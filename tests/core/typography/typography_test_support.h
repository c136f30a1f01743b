#pragma once

#include "folivane/layout/component.h"
#include "folivane/model/document_change.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <memory>

namespace zd::test {

inline folivane::DocumentNodePtr para(const QString &id, const QString &text, QVariantMap metadata = {}) {
    return std::make_shared<folivane::ParagraphNode>(id, folivane::AttributedText(text), std::move(metadata));
}

// Ends a transaction on the document reporting a change of each node, as the editor would.
inline void commitChanged(folivane::MutableDocument &document, const QStringList &ids) {
    folivane::EditEvents events;
    for (const QString &id : ids)
        events.push_back(std::make_shared<folivane::DocumentEdit>(std::make_shared<folivane::NodeChangeEvent>(id)));
    document.onTransactionEnd(events);
}

// A block of a fixed size that records where it was painted.
class FixedBlock : public folivane::Component {
public:
    FixedBlock(QString key, double width, double height) : Component(std::move(key)), m_w(width), m_h(height) {}
    QSizeF layout(double maxWidth) override {
        lastMaxWidth = maxWidth;
        m_size = QSizeF(std::min(m_w, maxWidth), m_h);
        return m_size;
    }
    void paint(QPainter &painter, const QPointF &topLeft) const override {
        paintedAt = topLeft;
        painter.fillRect(QRectF(topLeft, m_size), Qt::black);
    }
    void setHeight(double h) {
        m_h = h;
        invalidateLayout();
    }
    mutable QPointF paintedAt{-1, -1};
    double lastMaxWidth = -1;

private:
    double m_w, m_h;
};

} // namespace zd::test
