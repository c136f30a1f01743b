#pragma once
// A box of typed text on an ink canvas.
#include "core/ink/ink_entity.h"
#include "core/ink/ink_rect.h"

#include <QString>

#include <optional>

namespace zd {

class TextBoxEntity : public InkEntity {
public:
    struct Fields {
        qint64 id = 0;
        int layerId = 0;
        quint32 color = 0xFF000000;
        double fontSize = 16;
        double rotation = 0; // radians about the centre of bbox, clockwise on screen
        InkRect bbox;        // before rotation
        QString text;
        std::optional<QString> fontFamily; // none: the default font
        int fontWeight = 400;              // 100 to 900
        bool italic = false;
        int textAlign = 0; // 0 left, 1 centre, 2 right
    };

    // The changes of copyWith: a field left unset keeps its value. fontFamily alone can be
    // cleared, by setting it to an empty optional: `.fontFamily = std::optional<QString>()`.
    // (Each field starts as nullopt, so designated initializers may leave any out.)
    struct Changes {
        std::optional<qint64> id = std::nullopt;
        std::optional<int> layerId = std::nullopt;
        std::optional<quint32> color = std::nullopt;
        std::optional<double> fontSize = std::nullopt;
        std::optional<double> rotation = std::nullopt;
        std::optional<InkRect> bbox = std::nullopt;
        std::optional<QString> text = std::nullopt;
        std::optional<std::optional<QString>> fontFamily = std::nullopt;
        std::optional<int> fontWeight = std::nullopt;
        std::optional<bool> italic = std::nullopt;
        std::optional<int> textAlign = std::nullopt;
    };

    explicit TextBoxEntity(Fields fields);

    InkEntityKind kind() const override { return InkEntityKind::textBox; }
    double fontSize() const { return m_fontSize; }
    // The font size to lay out with: the stored one within 2 … 512, 16 when it is not finite.
    // A damaged blob's size is kept as read; this keeps a painter from setting it.
    double boundedFontSize() const;
    double rotation() const { return m_rotation; }
    const InkRect &bbox() const { return m_bbox; }
    const QString &text() const { return m_text; }
    const std::optional<QString> &fontFamily() const { return m_fontFamily; }
    int fontWeight() const { return m_fontWeight; }
    bool italic() const { return m_italic; }
    int textAlign() const { return m_textAlign; }

    Fields fields() const;
    std::shared_ptr<const TextBoxEntity> copyWith(const Changes &changes) const;

    size_t hash() const override;

protected:
    bool sameFields(const InkEntity &other) const override;

private:
    double m_fontSize;
    double m_rotation;
    InkRect m_bbox;
    QString m_text;
    std::optional<QString> m_fontFamily;
    int m_fontWeight;
    bool m_italic;
    int m_textAlign;
};

} // namespace zd
