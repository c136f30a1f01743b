#pragma once
// Ink as the stroke store keeps it: strokes with their points, the stored ink entities
// and the ink stroke blob they are stored in (a 16-byte header "QXINK", version 2 and
// the entity count, then one record per entity, all little-endian).
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

namespace zd {

enum class InkTool : quint8 { pen = 0, highlighter = 1, eraserVector = 2, eraserPixel = 3, pencil = 4, marker = 5 };

struct InkPoint {
    float x = 0;
    float y = 0;
    std::optional<float> pressure;
    std::optional<float> tiltX;
    std::optional<float> tiltY;
    std::optional<quint32> timeOffset; // milliseconds
    bool operator==(const InkPoint &) const = default;
    static InkPoint at(float x, float y) {
        InkPoint p;
        p.x = x;
        p.y = y;
        return p;
    }
};

struct InkStroke {
    quint64 id = 0;
    quint16 layerId = 0;
    InkTool tool = InkTool::pen;
    quint32 color = 0xFF000000; // ARGB
    float width = 1;
    QList<InkPoint> points;
    bool pencilTexture = false;
    bool operator==(const InkStroke &) const = default;
};

// A stored ink entity. Kind codes: 0 stroke, 1 shape fill, 6 text box.
class InkEntity {
public:
    virtual ~InkEntity() = default;
    virtual quint8 kind() const = 0;
};
using InkEntityPtr = std::shared_ptr<const InkEntity>;

class StrokeEntity : public InkEntity {
public:
    explicit StrokeEntity(InkStroke stroke) : m_stroke(std::move(stroke)) {}
    quint8 kind() const override { return 0; }
    static std::shared_ptr<StrokeEntity> fromStroke(const InkStroke &stroke) { return std::make_shared<StrokeEntity>(stroke); }
    InkStroke toStroke() const { return m_stroke; }

private:
    InkStroke m_stroke;
};

// A damaged blob, or an entity kind the codec has no layout for.
class InkBlobFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QByteArray encodeEntityBlob(const QList<InkEntityPtr> &entities);
QList<InkEntityPtr> decodeEntityBlob(const QByteArray &bytes);

} // namespace zd
