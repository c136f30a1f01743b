#include "views/canvas/canvas_node_renderer.h"

#include "l10n/app_localizations.h"

#include <QPainter>
#include <QPainterPath>

namespace zd {

QString UnknownNodeRenderer::text() { return localizationsOrEnglish(QLocale())->canvas_unsupported_node_type(); }

void UnknownNodeRenderer::paint(QPainter &painter, const CanvasNode &, const QRectF &box, const CanvasContext &,
                                double) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    painter.fillPath(path, QColor(0xF5, 0xF5, 0xF5));
    painter.setPen(QPen(QColor(0xBD, 0xBD, 0xBD), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    QFont font;
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(QColor(0x75, 0x75, 0x75));
    painter.drawText(box.adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, text());
    painter.restore();
}

CanvasNodeRendererRegistry &CanvasNodeRendererRegistry::instance() {
    static CanvasNodeRendererRegistry registry;
    return registry;
}

// A null renderer is dropped here, which is what lets get() dereference the found entry unchecked.
// Registering a type again replaces its renderer, so a reference from get() should not be kept
// across a registration.
void CanvasNodeRendererRegistry::registerRenderer(const QString &type, std::shared_ptr<const CanvasNodeRenderer> renderer) {
    if (renderer)
        m_renderers.insert(type, std::move(renderer));
}

const CanvasNodeRenderer &CanvasNodeRendererRegistry::get(const QString &type) const {
    const auto it = m_renderers.constFind(type);
    return it == m_renderers.cend() ? m_fallback : **it;
}

} // namespace zd
