#pragma once
// One decoration's look, as every host draws it: the sticky-note view for a sticky note, the
// placeholder square's looks (stamp, tape, polaroid, sticker) for every other kind, filled
// from the decoration's extras. The decoration layer adds live edit previews; exporters,
// thumbnails, canvases and previews use `buildDecorationVisualForExport` or
// `paintDecorationForExport`, which add nothing of editing.
#include "core/decorations/decoration.h"

#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace zd {

// Live values of the stamp and polaroid edit panels, replacing stored extras while shown.
struct DecorationPreview {
    std::optional<QString> stampText, stampShape, stampFont, stampTextPos, stampInk;
    std::optional<QString> polaroidCaption;
    std::optional<bool> polaroidFrameOn;
    std::optional<QString> polaroidFilter;
};

// The inputs of the look, each extra read as text or absent.
struct DecorationVisualSpec {
    DecorationKind kind = DecorationKind::sticker;
    bool locked = false;
    QString resourceId;
    // Transform scale × the host's scale.
    double scale = 1.0;
    QString paperColorHex;
    QString noteId;
    std::optional<QString> tintColor;
    bool outline = false;
    std::optional<QString> render, tapeColor, tapePattern, text, stampShape, stampFont, stampTextPos, stampInk;
    // "photo_filter", else "polaroid_filter".
    std::optional<QString> photoFilter;
    std::optional<QString> sha256;
    // Sticky notes.
    std::optional<QString> bgColor, textColor;

    static DecorationVisualSpec fromDecoration(const Decoration &decoration, double hostScale,
                                               const QString &paperColorHex, const QString &noteId);
    // The layer's live previews over the stored values.
    void applyStampPreview(const DecorationPreview &preview);
    void applyPolaroidPreview(const DecorationPreview &preview);
};

// Paints the look unrotated and fully opaque with its visual box's top-left at `topLeft`
// (painter coordinates); the box is the base size × the spec's scale.
void paintDecorationVisual(QPainter &painter, const DecorationVisualSpec &spec, const Decoration &decoration,
                           QPointF topLeft);

// The non-interactive view of a decoration for exports and previews: the look at transform
// scale × `fontScale`, faded below opacity 1 and turned by a rotation other than 0 about its
// centre. The widget's rectangle is the rotated bounds of the visual box.
class DecorationExportVisual : public QWidget {
    Q_OBJECT
public:
    DecorationExportVisual(const Decoration &decoration, const QString &paperColorHex, double fontScale,
                           const QString &noteId, QWidget *parent = nullptr);

    // The visual box, unrotated, in the widget's coordinates.
    QRectF visualRect() const { return m_visual; }
    // Wrappings the view carries: none at opacity 1 (or not a number) and rotation 0.
    std::optional<double> opacityWrap() const { return m_opacity; }
    std::optional<double> rotationWrap() const { return m_rotation; }
    // Places the widget in its parent so that the base box's top-left (the anchor point) is
    // at `anchorPoint`, growth and rotation about the base box's centre.
    void placeAt(QPointF anchorPoint);
    const DecorationVisualSpec &spec() const { return m_spec; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Decoration m_decoration;
    DecorationVisualSpec m_spec;
    QSizeF m_base;
    QRectF m_visual;
    std::optional<double> m_opacity;
    std::optional<double> m_rotation;
};

std::unique_ptr<DecorationExportVisual> buildDecorationVisualForExport(const Decoration &decoration,
                                                                       const QString &paperColorHex,
                                                                       double fontScale = 1.0,
                                                                       const QString &noteId = QString());

// The same picture painted straight onto a page: the base box's top-left at `anchorPoint`,
// scaled about its centre by transform scale × `fontScale`, turned and faded as stored.
void paintDecorationForExport(QPainter &painter, const Decoration &decoration, QPointF anchorPoint,
                              const QString &paperColorHex, double fontScale = 1.0, const QString &noteId = QString());

} // namespace zd
