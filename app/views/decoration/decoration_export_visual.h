#pragma once
// A decoration's picture for exports, thumbnails, canvases and previews: the same look as
// over the note (the sticky-note view or the placeholder square's looks) at transform scale ×
// the exporter's font scale, faded and turned as stored, with nothing of editing (no
// selection, handles or live previews).
#include "core/decorations/decoration.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace zd {

class DecorationPainter;
class DecorationImageSource;

// The non-interactive view of one decoration. Its rectangle holds the rotated bounds of the
// visual box; `placeAt` puts it where the shared geometry says.
class DecorationExportVisual : public QWidget {
    Q_OBJECT
public:
    DecorationExportVisual(const Decoration &decoration, const QString &paperColorHex, double fontScale,
                           const QString &noteId, DecorationImageSource *images = nullptr, QWidget *parent = nullptr);
    ~DecorationExportVisual() override;

    // The visual box, unrotated, in the widget's coordinates.
    QRectF visualRect() const { return m_visual; }
    // Wrappings the view carries: none at opacity 1 (or not a number) and rotation 0.
    std::optional<double> opacityWrap() const { return m_opacity; }
    std::optional<double> rotationWrap() const { return m_rotation; }
    // Moves the widget so that the decoration's base box is anchored (top-left) at
    // `anchorPoint` of the parent.
    void placeAt(QPointF anchorPoint);
    const Decoration &decoration() const { return m_decoration; }
    double fontScale() const { return m_fontScale; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Decoration m_decoration;
    double m_fontScale;
    DecorationPainter *m_painter;
    QSizeF m_base;
    QRectF m_visual;
    std::optional<double> m_opacity;
    std::optional<double> m_rotation;
};

std::unique_ptr<DecorationExportVisual> buildDecorationVisualForExport(const Decoration &decoration,
                                                                       const QString &paperColorHex,
                                                                       double fontScale = 1.0,
                                                                       const QString &noteId = QString());

} // namespace zd
