#pragma once
// The rubber-stamp impression of a decoration whose extras "render" is "stamp": a frame
// (circle, oval, rounded square, hexagon, shield, starburst, square or none), a label or an
// icon, lettering along the top arc on large round stamps, a seal grid for two to four CJK
// ideographs on square stamps, and a worn-ink texture. "intaglio" ink fills the frame and
// cuts the label out of it. The same inputs always give the same pixels, texture included;
// the erasing steps only ever touch the stamp, never what lies under it.
#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

namespace zd {

// The label a stamp of this resource id shows when its extras give none ("stamp-done" →
// "DONE", "stamp-cn-yiyue" → "已阅", ...); none for other ids.
std::optional<QString> stampDefaultLabel(const QString &resourceId);

struct StampPainter {
    QColor color;
    std::optional<QString> text;
    std::optional<char32_t> iconCodePoint;
    std::optional<QString> iconFontFamily;
    std::optional<QString> shape;
    std::optional<QString> font;
    std::optional<QString> textPos;
    std::optional<QString> ink;

    // Paints into the box (0, 0, size) of the painter's coordinates, every dimension taken
    // from the box's shortest side; nothing for an unusable size.
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const StampPainter &old) const;
    bool operator==(const StampPainter &o) const { return !shouldRepaint(o); }

    // The label is present and not empty.
    bool hasLabel() const { return text && !text->isEmpty(); }
    bool isIntaglio() const { return ink == QLatin1String("intaglio") && hasLabel(); }
    bool isCircleLike() const { return !shape || *shape == QLatin1String("circle"); }
    // "arc" or "center".
    QString textPosition() const;
    double xScale() const;
    // From the label, else the shape name, else 7.
    quint32 textureSeed() const;

    // The frame outline at radius `rho` about `centre` in a painted square of side `side`.
    QPainterPath framePath(QPointF centre, double rho, double side) const;

    struct InkDot {
        QPointF centre;
        double radius;
        double alpha;
    };
    // The worn-ink dots the texture erases, in order.
    static std::vector<InkDot> textureDots(quint32 seed, const QRectF &rect, double side, bool intaglio);
};

// True when the label has 2 to 4 characters that are all CJK ideographs.
bool isCjkSeal(const QString &label);

} // namespace zd
