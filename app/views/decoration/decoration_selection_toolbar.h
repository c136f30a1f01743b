#pragma once
// The small floating toolbar beside the selected decoration: edit, colour (or filter),
// opacity, anchoring to the text, one step forward or backward in the paint order (all the
// way with Shift), duplicate and delete, each with a hover tooltip. The colour, opacity,
// stamp and polaroid buttons open side panels beside the decoration or next to the toolbar,
// at most one at a time. The toolbar changes nothing itself: every change goes to its host
// through the callbacks, and the host gives it new inputs.
//
// It covers the whole layer it is placed in (its inputs are in the layer's coordinates) and
// takes the pointer only on its body and its open panel.
#include "core/decorations/decoration.h"
#include "views/decoration/color_swatch_panel.h"
#include "views/decoration/opacity_slider_panel.h"
#include "views/decoration/polaroid_edit_panel.h"
#include "views/decoration/stamp_edit_panel.h"

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

namespace zd {

class ColorPickerPanel;
class FrostedPanel;
class HoverTooltip;
class OpacitySliderPanel;
struct DecorationColorPickResult;

struct DecorationSelectionToolbarInputs {
    QRectF targetRect;
    std::optional<QSizeF> viewportSize;
    QString paperColorHex;
    bool isAnchored = false;
    bool showEdit = false;
    std::function<void()> onDelete;
    std::function<void()> onDuplicate;
    std::function<void(const DecorationColorPickResult &)> onColorPicked;
    DecorationColorPurpose colorPurpose = DecorationColorPurpose::stickerTint;
    std::optional<QString> tintColorHex, bgColorHex, textColorHex;
    bool isIconSticker = false;
    bool stickerOutline = false;
    std::function<void(bool outline)> onStickerStyleChanged;
    std::function<void(bool isAnchored)> onToggleAnchor;
    double currentOpacity = 1.0;
    std::function<void(double)> onOpacityChanged;
    std::function<void()> onOpacityChangeEnd;
    std::function<void()> onEdit;
    bool isStamp = false;
    std::optional<QString> stampText, stampShape, stampFont, stampTextPos, stampInk;
    std::function<void(const StampEditValues &)> onStampApply;
    std::function<void(const StampEditValues &)> onStampPreview;
    std::function<void()> onStampPreviewClear;
    std::function<void(bool)> onTextOverlayActiveChanged;
    bool canPolaroid = false;
    std::optional<QString> polaroidCaption;
    bool isPolaroid = false;
    std::optional<QString> polaroidFilter;
    std::function<void(const PolaroidEditValues &)> onPolaroidApply;
    std::function<void(const PolaroidEditValues &)> onPolaroidPreview;
    std::function<void()> onPolaroidPreviewClear;
    std::function<void(bool shift)> onBringForward;
    std::function<void(bool shift)> onSendBackward;
    bool showAnchorToggle = true;
    bool showColorButton = true;
    bool colorButtonIsFilter = false;
};

// A 36 × 36 icon button of the toolbar; it remembers the modifiers of the click that pressed it.
class ToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    ToolbarButton(char32_t icon, QColor color, bool filled, QWidget *parent = nullptr);
    Qt::KeyboardModifiers clickModifiers() const { return m_modifiers; }
    char32_t icon() const { return m_icon; }
    bool filled() const { return m_filled; }
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    char32_t m_icon;
    QColor m_color;
    bool m_filled;
    Qt::KeyboardModifiers m_modifiers;
};

class DecorationSelectionToolbar : public QWidget {
    Q_OBJECT
public:
    enum class Button { edit, color, opacity, anchor, bringForward, sendBackward, duplicate, remove };
    struct ToolbarItem {
        Button button;
        double gapBefore = 0;
    };
    using Row = QList<ToolbarItem>;
    static constexpr double kButton = 36;

    explicit DecorationSelectionToolbar(DecorationSelectionToolbarInputs inputs, QWidget *parent = nullptr);
    ~DecorationSelectionToolbar() override;

    // New inputs: open panels stay open and show the new values.
    void setInputs(DecorationSelectionToolbarInputs inputs);
    const DecorationSelectionToolbarInputs &inputs() const { return m_inputs; }

    // ---- layout
    QList<ToolbarItem> toolbarItems() const;
    static QList<Row> splitRows(const QList<ToolbarItem> &items, double maxWidth);
    static double rowWidth(const Row &row);
    static double clampFloor(double value, double limit);
    double computePanelVerticalTop(double panelHeight, double toolbarTop, double availableHeight) const;
    // (left or none, top).
    std::pair<std::optional<double>, double> sidePanelPlacement(double w, double h, double viewportWidth,
                                                                double availableHeight) const;
    bool isStickyPicker() const;
    bool showStyleRow() const;
    static QString duplicateTooltip();
    QString tooltipOf(Button button) const;

    // ---- what is shown
    QWidget *body() const { return m_body; }
    ToolbarButton *button(Button b) const;
    HoverTooltip *tooltip(Button b) const;
    OpacitySliderPanel *opacityPanel() const { return m_opacityPanel.data(); }
    ColorPickerPanel *colorPanel() const { return m_colorPanel.data(); }
    StampEditPanel *stampPanel() const { return m_stampPanel.data(); }
    PolaroidEditPanel *polaroidPanel() const { return m_polaroidPanel.data(); }
    double toolbarHeight() const { return m_toolbarHeight; }
    // What takes the pointer, in this view's coordinates.
    QRegion inputRegion() const;
    // The entrance animation is running.
    bool entering() const { return m_entrance && m_entrance->state() == QAbstractAnimation::Running; }

    void toggleOpacityPanel();
    void toggleColorPanel();
    void toggleStampPanel();
    void togglePolaroidPanel();

signals:
    // The parts that take the pointer moved or changed.
    void inputRegionChanged();

private:
    enum class Panel { none, opacity, color, stamp, polaroid };
    void toggle(Panel panel);
    void rebuildBody();
    void syncPanels();
    void closePanelWidgets(bool keep = false);
    void place();
    void placePanel(QWidget *panel, double w, double hBeside, double hNext, double available);
    void reconcileTextOverlay();
    void scheduleTextOverlayReconcile();
    QSizeF viewport() const;
    void onButton(Button b, Qt::KeyboardModifiers mods);

    DecorationSelectionToolbarInputs m_inputs;
    Panel m_open = Panel::none;
    bool m_textOverlayReported = false;
    double m_toolbarHeight = 48;
    // The entrance: 150 ms of fade and slide of the body, run once when the toolbar starts.
    QVariantAnimation *m_entrance = nullptr;
    double m_entranceT = 1.0;
    // The body's top without the entrance's slide.
    double m_bodyTop = 0;
    QWidget *m_body = nullptr;
    FrostedPanel *m_frost = nullptr;
    QWidget *m_bodyContent = nullptr;
    QHash<int, ToolbarButton *> m_buttons;
    QHash<int, HoverTooltip *> m_tooltips;
    QPointer<OpacitySliderPanel> m_opacityPanel;
    QPointer<ColorPickerPanel> m_colorPanel;
    QPointer<StampEditPanel> m_stampPanel;
    QPointer<PolaroidEditPanel> m_polaroidPanel;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
