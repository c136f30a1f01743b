#pragma once
// The chips of the stamp and polaroid edit panels: the chip frame with its content, the small
// outline pictures of shapes, text positions, seal styles and photo frames, the photo effect
// swatches and the section headings.
#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QString>

#include <functional>

namespace zd {

// Draws a chip's picture for a glyph id ("circle", "oval", "rounded_rect", "hexagon",
// "shield", "starburst", "square", "none", "ink_relief", "ink_intaglio", "pos_center",
// "pos_arc"); nothing for another id.
struct ChipGlyphPainter {
    QString glyphId;
    QColor color;
    bool selected = false;
    bool disabled = false;
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const ChipGlyphPainter &old) const;
    // The closed zigzag of 24 points of the "starburst" glyph.
    static QPolygonF star(QPointF centre, double r);
    double penOpacity() const { return disabled ? 0.28 : selected ? 0.95 : 0.6; }
};

// The picture of a photo-frame chip: a plain photo, or an instant-photo card.
struct PolaroidGlyphPainter {
    bool frame = false;
    QColor color;
    bool selected = false;
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const PolaroidGlyphPainter &old) const;
};

// A chip 30 high (30 wide unless wide), corner radius 6; selected chips are filled and
// outlined more strongly. Its label is its tooltip. Without a tap action it is disabled.
class ChipShell : public QAbstractButton {
    Q_OBJECT
public:
    enum class Content { glyph, specimen, glyphAndLabel, polaroidGlyphAndLabel };
    ChipShell(QString label, bool selected, QColor color, std::function<void()> onTap, bool wide, QWidget *parent = nullptr);

    // What is drawn inside.
    void setGlyph(const QString &glyphId) { m_content = Content::glyph, m_glyph = glyphId; }
    void setSpecimen(const QString &text, const QFont &font) { m_content = Content::specimen, m_text = text, m_font = font; }
    void setGlyphAndLabel(const QString &glyphId) { m_content = Content::glyphAndLabel, m_glyph = glyphId; }
    void setPolaroidGlyphAndLabel(bool frame) { m_content = Content::polaroidGlyphAndLabel, m_frame = frame; }

    const QString &label() const { return m_label; }
    bool selected() const { return m_selected; }
    bool disabled() const { return !m_onTap; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    bool m_selected;
    QColor m_color;
    std::function<void()> m_onTap;
    bool m_wide;
    Content m_content = Content::glyph;
    QString m_glyph;
    QString m_text;
    QFont m_font;
    bool m_frame = false;
};

// One photo effect chip: a 34 × 24 gradient swatch shown through the effect.
class FxChip : public QAbstractButton {
    Q_OBJECT
public:
    FxChip(QString filter, QString label, bool selected, QColor color, std::function<void()> onTap, QWidget *parent = nullptr);
    const QString &filter() const { return m_filter; }
    bool selected() const { return m_selected; }
    QSize sizeHint() const override { return {40, 30}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_filter;
    bool m_selected;
    QColor m_color;
    QImage m_swatch;
};

// A section heading: 11 px, weight 600, letter spacing 0.3, the colour at 50 %.
class SectionLabel : public QLabel {
    Q_OBJECT
public:
    SectionLabel(const QString &text, const QColor &color, QWidget *parent = nullptr);
};

} // namespace zd
