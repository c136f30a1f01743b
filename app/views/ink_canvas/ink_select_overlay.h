#pragma once
// The overlay an ink canvas shows while its select tool is on. It covers the whole canvas
// and takes every pointer event: a press on a handle scales or rotates the selection, one
// inside its frame moves it, one elsewhere draws a marquee or lasso (InkSelection does the
// work). Above the canvas content it paints the selection chrome, shows the cursor of the
// region under the pointer, and floats the action bar (copy, cut, delete, paste, convert
// to text) above the frame.
//
// The overlay's pixels relate to canvas units by the host's view transform; handles, hit
// radii and the bar's placement are in canvas units and so follow the zoom.
#include "views/ink_canvas/ink_select_host.h"
#include "views/ink_canvas/ink_select_overlay_painter.h"

#include <QWidget>

#include <functional>
#include <optional>

class QTouchEvent;

namespace zd {

class InkSelection;

// One icon button of the action bar: acts on the press (a mouse only with the primary
// button alone), shows its label as tooltip and is drawn faded while disabled.
class InkSelectActionButton : public QWidget {
    Q_OBJECT
public:
    InkSelectActionButton(char32_t icon, QString label, QWidget *parent = nullptr);
    void setColor(const QColor &color);
    void setLabel(const QString &label);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    QString label() const { return m_label; }
    std::function<void()> onPress;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    char32_t m_icon;
    QString m_label;
    QColor m_color;
    bool m_active = true;
};

// The card of buttons above the selection frame.
class InkSelectActionBar : public QWidget {
    Q_OBJECT
public:
    static constexpr double kButtonWidth = 32;
    static constexpr double kHeight = 36;
    static constexpr double kHorizontalPadding = 8;

    InkSelectActionBar(InkSelectOverlayHost &host, InkSelection &selection, QWidget *parent = nullptr);
    // Shows the convert button or not, recolours, and enables Paste by the clipboard.
    void sync(const QColor &color, bool withConvert);
    // The card's size in canvas units: 176 × 36 with the convert button, 144 × 36 without.
    static QSizeF cardSize(bool withConvert);
    // Its top-left corner in canvas units for a frame, kept inside the canvas.
    static QPointF placement(const QRectF &frame, const QSizeF &canvas, bool withConvert);

    InkSelectActionButton *copyButton() const { return m_copy; }
    InkSelectActionButton *cutButton() const { return m_cut; }
    InkSelectActionButton *deleteButton() const { return m_delete; }
    InkSelectActionButton *pasteButton() const { return m_paste; }
    InkSelectActionButton *convertButton() const { return m_convert; }
    // Runs after each action, so the owner can rebuild.
    std::function<void()> onActed;

protected:
    void paintEvent(QPaintEvent *event) override;
    // A press on the card between buttons does nothing (it starts no marquee below).
    void mousePressEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void act(const std::function<void()> &action);

    InkSelectOverlayHost &m_host;
    InkSelection &m_selection;
    QColor m_color;
    InkSelectActionButton *m_copy;
    InkSelectActionButton *m_cut;
    InkSelectActionButton *m_delete;
    InkSelectActionButton *m_paste;
    InkSelectActionButton *m_convert;
};

class InkSelectOverlay : public QWidget {
    Q_OBJECT
public:
    // `content` (may be null) becomes the overlay's bottom child, filling it; it gets no
    // pointer events while wrapped and goes with the overlay unless `takeContent` took it
    // back first. `color` is the chrome colour (the high-contrast ink of
    // the paper).
    InkSelectOverlay(InkSelectOverlayHost &host, InkSelection &selection, QWidget *content, const QColor &color,
                     QWidget *parent = nullptr);
    ~InkSelectOverlay() override;

    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    QWidget *content() const { return m_content; }
    // Hands the content back (unparented, pointer events restored).
    QWidget *takeContent();

    // Rebuilds the painter, the cursor regions and the action bar from the selection; the
    // canvas calls it on each of its view updates.
    void refresh();
    // Abandons the gesture in progress (the pointer was cancelled).
    void cancelPointer();

    const SelectionOverlayPainter &painter() const { return m_painter; }
    InkSelectActionBar *actionBar() const { return m_bar; }
    // The cursor shown at a point in canvas units; none where the overlay sets none.
    std::optional<Qt::CursorShape> cursorAt(const QPointF &canvasPoint) const;
    QPointF toCanvas(const QPointF &overlayPoint) const;

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class PaintLayer;
    bool shift(const QMouseEvent *event) const;
    void touch(QTouchEvent *event);
    void updateCursor(const QPointF &canvasPoint);
    bool chromeShown() const;

    InkSelectOverlayHost &m_host;
    InkSelection &m_selection;
    QWidget *m_content = nullptr;
    bool m_contentWasTransparent = false;
    PaintLayer *m_layer = nullptr;
    InkSelectActionBar *m_bar = nullptr;
    QColor m_color;
    SelectionOverlayPainter m_painter;
    bool m_pointerDown = false;
    std::optional<int> m_touchId; // the finger that drives the gesture
};

// The overlay that wraps the canvas content while the select tool is on.
InkSelectOverlay *buildSelectOverlay(InkSelectOverlayHost &host, InkSelection &selection, QWidget *content,
                                     const QColor &color, QWidget *parent = nullptr);

} // namespace zd
