#pragma once
// The colour picking of decorations: the swatch grid (one fixed palette for the tint of
// stickers, stamps and tape and for the background and text of sticky notes, plus a swatch
// for no colour), the background/text switch of sticky notes, and the toolbar's colour side
// panel that holds the grid on a frosted surface, optionally under the sticker style row.
#include "views/decoration/decoration_colors.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

namespace zd {

class StickerStyleSegmented;

// One straight slash in the colour, lower left to upper right, over a box.
struct SlashPainter {
    QColor color;
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const SlashPainter &old) const { return old.color != color; }
};

// A 32 × 32 circle filled with a palette colour; the selected one is ringed in the theme's
// primary colour and carries a check mark.
class ColorSwatch : public QAbstractButton {
    Q_OBJECT
public:
    ColorSwatch(quint32 argb, QColor primary, QWidget *parent = nullptr);
    quint32 color() const { return m_argb; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    quint32 m_argb;
    QColor m_primary;
    bool m_selected = false;
};

// The swatch for "no colour": an empty circle with a slash.
class ClearSwatch : public QAbstractButton {
    Q_OBJECT
public:
    ClearSwatch(QColor ink, QColor primary, QWidget *parent = nullptr);
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QColor m_ink;
    QColor m_primary;
    bool m_selected = false;
    SlashPainter m_slash;
};

struct DecorationColorSwatchPanelInputs {
    std::optional<QString> paperColorHex;
    std::function<void(const DecorationColorPickResult &)> onColorPicked;
    std::optional<QString> tintColorHex;
    DecorationColorPurpose colorPurpose = DecorationColorPurpose::stickerTint;
    std::optional<QString> bgColorHex;
    std::optional<QString> textColorHex;
};

class DecorationColorSwatchPanelState {
public:
    explicit DecorationColorSwatchPanelState(DecorationColorSwatchPanelInputs inputs);

    // The panel's purpose is a sticky-note one (background or text).
    bool isSticky() const;
    // The current colour text of the active purpose; the sticky-note colours fall back to
    // the tint when absent.
    std::optional<QString> currentHexForPurpose() const;
    // Reports a pick of `hex` for the active purpose (also when it equals the current colour).
    void pick(const QString &hex) const;

    DecorationColorPurpose activePurpose() const { return m_activePurpose; }
    void setActivePurpose(DecorationColorPurpose purpose) { m_activePurpose = purpose; }
    const DecorationColorSwatchPanelInputs &inputs() const { return m_inputs; }
    // New inputs keep the active purpose.
    void setInputs(DecorationColorSwatchPanelInputs inputs) { m_inputs = std::move(inputs); }

private:
    DecorationColorSwatchPanelInputs m_inputs;
    DecorationColorPurpose m_activePurpose;
};

// The swatch grid with its header and, for sticky notes, the background/text switch.
class DecorationColorSwatchPanel : public QWidget {
    Q_OBJECT
public:
    // `primary` rings the selected swatch; the palette's highlight colour when absent.
    explicit DecorationColorSwatchPanel(DecorationColorSwatchPanelInputs inputs, QWidget *parent = nullptr,
                                        std::optional<QColor> primary = std::nullopt);

    void setInputs(DecorationColorSwatchPanelInputs inputs);
    const DecorationColorSwatchPanelState &state() const { return m_state; }
    QColor inkColor() const { return m_ink; }

    ClearSwatch *clearSwatch() const { return m_clear; }
    // The swatch of palette colour `index` (0-based, palette order).
    ColorSwatch *colorSwatch(int index) const { return m_swatches.value(index); }
    // The segment of the sticky-note switch for `purpose`; null when the switch is not shown.
    QAbstractButton *purposeSegment(DecorationColorPurpose purpose) const;

private:
    void choosePurpose(DecorationColorPurpose purpose);
    void refreshMarks();

    DecorationColorSwatchPanelState m_state;
    QColor m_ink;
    QColor m_primary;
    ClearSwatch *m_clear = nullptr;
    QList<ColorSwatch *> m_swatches;
    QAbstractButton *m_bgSegment = nullptr;
    QAbstractButton *m_textSegment = nullptr;
};

struct ColorPickerPanelInputs {
    QColor panelColor;
    QColor inkColor;
    std::optional<QString> paperColorHex;
    DecorationColorPurpose colorPurpose = DecorationColorPurpose::stickerTint;
    std::optional<QString> tintColorHex;
    std::optional<QString> bgColorHex;
    std::optional<QString> textColorHex;
    std::function<void(const DecorationColorPickResult &)> onPick;
    bool showStyleRow = false;
    bool stickerOutline = false;
    // true = outline.
    std::function<void(bool)> onStyle;
};

// The selection toolbar's colour side panel: 240 wide, frosted, corner radius 8.
class ColorPickerPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    explicit ColorPickerPanel(ColorPickerPanelInputs inputs, QWidget *parent = nullptr,
                              std::optional<QColor> primary = std::nullopt);

    DecorationColorSwatchPanel *swatchPanel() const { return m_swatches; }
    // Null unless the style row is shown.
    StickerStyleSegmented *styleRow() const { return m_style; }

private:
    DecorationColorSwatchPanel *m_swatches = nullptr;
    StickerStyleSegmented *m_style = nullptr;
};

} // namespace zd
