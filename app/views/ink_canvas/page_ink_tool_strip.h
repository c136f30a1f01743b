#pragma once
// The floating strip of the page ink layer while pen mode is on: a drag handle, the
// orientation switch, the pens and erasers, undo and redo, clearing the page after a
// confirmation in place of the tools, handwriting to text when it is offered, and leaving
// pen mode. The layer owns every setting; the strip shows them and forwards the taps.
#include <QFrame>
#include <QPointF>
#include <functional>

class QBoxLayout;
class QToolButton;

namespace zd {

class PageInkLayer;

class PageInkToolStrip : public QFrame {
public:
    explicit PageInkToolStrip(PageInkLayer *layer);

    // Builds the buttons again from the layer's state.
    void rebuild();
    // A button of the strip by its name ("pageInk_undo", "pageInk_tool_pen", ...), or null.
    QToolButton *button(const QString &name) const;
    // Lays the items out in rows (a horizontal strip) or columns (a vertical one) that wrap
    // where the limit is reached, and takes the size they need.
    QSize arrange(QSize limit);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // A press between the buttons stays on the strip: it never reaches the page below.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QToolButton *addButton(const QString &name, char32_t icon, const QString &tip, bool enabled, bool selected,
                           std::function<void()> action);
    void addGap(int size);
    void buildTools();
    void buildClearConfirm();

    struct Item {
        QWidget *widget = nullptr; // none for a gap
        int gap = 0;
    };
    PageInkLayer *m_layer;
    QBoxLayout *m_box = nullptr; // the clear confirmation's row
    QList<Item> m_items;         // the tools, placed by arrange
    QSize m_limit{4096, 4096};
    QSize m_arranged;
};

} // namespace zd
