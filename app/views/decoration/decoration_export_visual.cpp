/*
 * Draws one decoration into a transparent widget sized to its rotated bounds. The constructor
 * fixes the geometry once from the base size, the transform and the font scale; placing and
 * painting then both work from the centre of the visual box, so the two agree. The drawing itself
 * is left to a DecorationPainter, whose repaint signal updates the widget.
 */
#include "views/decoration/decoration_export_visual.h"

#include "views/decoration/decoration_sizes.h"
#include "views/decoration/decoration_visual.h"

#include <QPainter>

#include <cmath>

namespace zd {

namespace {

// Room around the visual for lock rings, shadows and tilts.
constexpr double kMargin = 6;

} // namespace

DecorationExportVisual::DecorationExportVisual(const Decoration &decoration, const QString &paperColorHex,
                                               double fontScale, const QString &noteId, DecorationImageSource *images,
                                               QWidget *parent)
    : QWidget(parent), m_decoration(decoration), m_fontScale(fontScale),
      m_painter(new DecorationPainter(images, this)), m_base(decorationBaseSizeForExport(decoration)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    m_painter->setPage(paperColorHex, noteId);
    connect(m_painter, &DecorationPainter::repaintNeeded, this, qOverload<>(&QWidget::update));
    const double opacity = decoration.transform.opacity();
    // Kept for opacityWrap() only; painting does not read it, as the painter receives the whole
    // decoration with its transform.
    if (std::isfinite(opacity) && opacity < 1.0)
        m_opacity = opacity;
    const double rotation = decoration.transform.rotation();
    if (rotation != 0.0 && std::isfinite(rotation))
        m_rotation = rotation;
    const double s = decoration.transform.scale() * fontScale;
    // An unusable scale gives the default QSizeF of -1 × -1, which makes m_visual empty, so
    // paintEvent draws nothing.
    const QSizeF visual = std::isfinite(s) && s > 0 ? m_base * s : QSizeF();
    const double c = m_rotation ? std::abs(std::cos(*m_rotation)) : 1.0;
    const double sn = m_rotation ? std::abs(std::sin(*m_rotation)) : 0.0;
    // Upright bounds of the turned box: 100 × 40 at a quarter turn needs 40 × 100.
    const QSizeF bounds(visual.width() * c + visual.height() * sn, visual.width() * sn + visual.height() * c);
    const QSize whole = (bounds + QSizeF(2 * kMargin, 2 * kMargin)).toSize().expandedTo(QSize(1, 1));
    resize(whole);
    m_visual = QRectF(QPointF(), visual);
    // Rotation about the centre stays inside the widget only if the box is centred in it.
    m_visual.moveCenter(QRectF(QPointF(), QSizeF(whole)).center());
}

DecorationExportVisual::~DecorationExportVisual() = default;

void DecorationExportVisual::placeAt(QPointF anchorPoint) {
    // The visual's centre is the base box's centre at the anchor.
    const QPointF centre = anchorPoint + QPointF(m_base.width() / 2, m_base.height() / 2);
    // With a 50 × 50 base at scale 1 the widget is 62 × 62 with its centre at 31; for the anchor
    // (100, 100) the box centre is (125, 125), so the widget moves to (94, 94).
    move((centre - m_visual.center()).toPoint());
}

void DecorationExportVisual::paintEvent(QPaintEvent *) {
    if (m_visual.isEmpty())
        return;
    QPainter p(this);
    // The anchor that puts the visual where this widget keeps it.
    const QPointF anchor = m_visual.center() - QPointF(m_base.width() / 2, m_base.height() / 2);
    m_painter->paint(p, m_decoration, anchor, m_fontScale);
}

std::unique_ptr<DecorationExportVisual> buildDecorationVisualForExport(const Decoration &decoration,
                                                                       const QString &paperColorHex, double fontScale,
                                                                       const QString &noteId) {
    // The widget is created without a parent or an image source, so the caller owns it through the
    // returned pointer.
    return std::make_unique<DecorationExportVisual>(decoration, paperColorHex, fontScale, noteId);
}

} // namespace zd
