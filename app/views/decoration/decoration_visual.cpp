#include "views/decoration/decoration_visual.h"

#include "theme/colors.h"
#include "views/decoration/decoration_colors.h"
#include "views/decoration/decoration_sizes.h"
#include "views/decoration/stamp_painter.h"
#include "views/decoration/sticky_note_widget.h"

#include <QPaintEvent>

#include <cmath>

namespace zd {

DecorationVisualSpec DecorationVisualSpec::fromDecoration(const Decoration &d, double hostScale,
                                                          const QString &paperColorHex, const QString &noteId) {
    DecorationVisualSpec s;
    s.kind = d.kind;
    s.locked = d.locked;
    s.resourceId = d.resourceId;
    s.scale = d.transform.scale() * hostScale;
    s.paperColorHex = paperColorHex;
    s.noteId = noteId;
    const DecorationExtras &x = d.extras;
    s.tintColor = decorationExtraString(x, "tint_color");
    s.outline = decorationStickerIsOutline(x);
    s.render = decorationExtraString(x, "render");
    s.tapeColor = decorationExtraString(x, "tape_color");
    s.tapePattern = decorationExtraString(x, "tape_pattern");
    s.text = decorationExtraString(x, "text");
    s.stampShape = decorationExtraString(x, "stamp_shape");
    s.stampFont = decorationExtraString(x, "stamp_font");
    s.stampTextPos = decorationExtraString(x, "stamp_text_pos");
    s.stampInk = decorationExtraString(x, "stamp_ink");
    s.photoFilter = decorationExtraString(x, "photo_filter");
    if (!s.photoFilter)
        s.photoFilter = decorationExtraString(x, "polaroid_filter");
    s.sha256 = decorationExtraString(x, "sha256");
    s.bgColor = decorationExtraString(x, "bg_color");
    s.textColor = decorationExtraString(x, "text_color");
    return s;
}

void DecorationVisualSpec::applyStampPreview(const DecorationPreview &p) {
    if (p.stampText)
        text = p.stampText;
    if (p.stampShape)
        stampShape = p.stampShape;
    if (p.stampFont)
        stampFont = p.stampFont;
    if (p.stampTextPos)
        stampTextPos = p.stampTextPos;
    if (p.stampInk)
        stampInk = p.stampInk;
}

void DecorationVisualSpec::applyPolaroidPreview(const DecorationPreview &p) {
    if (p.polaroidFrameOn)
        render = *p.polaroidFrameOn ? std::optional<QString>(QStringLiteral("polaroid")) : std::nullopt;
    if (p.polaroidCaption)
        text = p.polaroidCaption;
    if (p.polaroidFilter)
        photoFilter = p.polaroidFilter;
}

namespace {

// The stored look of kinds whose full visuals are not drawn here yet: a plain card in the
// kind's colour.
void paintPlainCard(QPainter &painter, const DecorationVisualSpec &spec, const QRectF &box) {
    const QColor ink = QXgetHighContrastInkColor(QXcolorFromHex(spec.paperColorHex));
    const QColor fill = colorFromHex(spec.tintColor).value_or(QColor(0xC8E0FF));
    painter.setPen(QPen(ink, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

} // namespace

void paintDecorationVisual(QPainter &painter, const DecorationVisualSpec &spec, const Decoration &decoration,
                           QPointF topLeft) {
    if (!(spec.scale > 0) || !std::isfinite(spec.scale) || !std::isfinite(topLeft.x()) || !std::isfinite(topLeft.y()))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (spec.kind == DecorationKind::stickyNote) {
        StickyNoteLook look;
        look.text = spec.text;
        look.bgColorHex = spec.bgColor;
        look.textColorHex = spec.textColor;
        look.scale = spec.scale;
        look.locked = spec.locked;
        paintStickyNote(painter, look, topLeft);
        painter.restore();
        return;
    }
    const QSizeF box = decorationBaseSizeForExport(decoration) * spec.scale;
    if (spec.render == QStringLiteral("stamp") || spec.kind == DecorationKind::stamp) {
        StampPainter stamp;
        stamp.color = colorFromHex(spec.tintColor).value_or(QXgetHighContrastInkColor(QXcolorFromHex(spec.paperColorHex)));
        stamp.text = spec.text ? spec.text : stampDefaultLabel(spec.resourceId);
        stamp.shape = spec.stampShape;
        stamp.font = spec.stampFont;
        stamp.textPos = spec.stampTextPos;
        stamp.ink = spec.stampInk;
        painter.translate(topLeft);
        stamp.paint(painter, box);
    } else {
        paintPlainCard(painter, spec, QRectF(topLeft, box));
    }
    painter.restore();
}

// ---- export

DecorationExportVisual::DecorationExportVisual(const Decoration &decoration, const QString &paperColorHex,
                                               double fontScale, const QString &noteId, QWidget *parent)
    : QWidget(parent), m_decoration(decoration),
      m_spec(DecorationVisualSpec::fromDecoration(decoration, fontScale, paperColorHex, noteId)),
      m_base(decorationBaseSizeForExport(decoration)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    const double opacity = decoration.transform.opacity();
    if (std::isfinite(opacity) && opacity < 1.0)
        m_opacity = opacity;
    if (decoration.transform.rotation() != 0.0)
        m_rotation = decoration.transform.rotation();
    const QSizeF visual = m_base * m_spec.scale;
    const QRectF unrotated(QPointF(), visual);
    const QRectF bounds = m_rotation ? QRectF(QPointF(), QSizeF(visual.width() * std::abs(std::cos(*m_rotation)) +
                                                                      visual.height() * std::abs(std::sin(*m_rotation)),
                                                                  visual.width() * std::abs(std::sin(*m_rotation)) +
                                                                      visual.height() * std::abs(std::cos(*m_rotation))))
                                     : unrotated;
    const QSize whole = bounds.size().toSize().expandedTo(QSize(1, 1)) + QSize(1, 1);
    resize(whole);
    m_visual = unrotated;
    m_visual.moveCenter(QRectF(QPointF(), QSizeF(whole)).center());
}

void DecorationExportVisual::placeAt(QPointF anchorPoint) {
    // The visual box's centre is the base box's centre at the anchor.
    const QPointF centre = anchorPoint + QPointF(m_base.width() / 2, m_base.height() / 2);
    move((centre - m_visual.center()).toPoint());
}

void DecorationExportVisual::paintEvent(QPaintEvent *) {
    QPainter p(this);
    if (m_opacity)
        p.setOpacity(*m_opacity);
    if (m_rotation) {
        p.translate(m_visual.center());
        p.rotate(*m_rotation * 180.0 / M_PI);
        p.translate(-m_visual.center());
    }
    paintDecorationVisual(p, m_spec, m_decoration, m_visual.topLeft());
}

std::unique_ptr<DecorationExportVisual> buildDecorationVisualForExport(const Decoration &decoration,
                                                                       const QString &paperColorHex, double fontScale,
                                                                       const QString &noteId) {
    return std::make_unique<DecorationExportVisual>(decoration, paperColorHex, fontScale, noteId);
}

void paintDecorationForExport(QPainter &painter, const Decoration &decoration, QPointF anchorPoint,
                              const QString &paperColorHex, double fontScale, const QString &noteId) {
    const DecorationVisualSpec spec = DecorationVisualSpec::fromDecoration(decoration, fontScale, paperColorHex, noteId);
    const QRectF visual = decorationVisualRect(anchorPoint, decorationBaseSizeForExport(decoration), spec.scale);
    if (!visual.isValid())
        return;
    painter.save();
    const double opacity = decoration.transform.opacity();
    if (std::isfinite(opacity) && opacity < 1.0)
        painter.setOpacity(painter.opacity() * opacity);
    const double rotation = decoration.transform.rotation();
    if (rotation != 0.0 && std::isfinite(rotation)) {
        painter.translate(visual.center());
        painter.rotate(rotation * 180.0 / M_PI);
        painter.translate(-visual.center());
    }
    paintDecorationVisual(painter, spec, decoration, visual.topLeft());
    painter.restore();
}

} // namespace zd
