#pragma once
// The floating card that shows one typeset formula: a header with a pin button, a title and a
// close button, a thin divider and the formula, which scrolls when larger than the card. The
// card only draws and reports; the preview that owns it decides what a pin, a close, a drag
// or a zoom step does. A transparent margin around the box belongs to the card's pointer area.
#include <QColor>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;

namespace zd {

class MathFormulaView;

struct LatexPreviewCardLook {
    QColor panel = Qt::white;
    QColor ink = Qt::black;
    QColor primary = QColor(0x67, 0x50, 0xA4);
    QString title;
    QString pinTooltip;   // while not pinned
    QString unpinTooltip; // while pinned
    QString closeTooltip;
    int headerHeight = 32;
    int headerPaddingX = 8;
    int bodyPaddingX = 16;
    int bodyPaddingY = 14;
    int margin = 0;       // transparent pointer margin on every side
    int elevation = 4;
    qreal fontSize = 18;
    int width = 320;      // the box's width (margin not included)
    int maxHeight = 220;  // the box's highest
    bool widthIsMax = false; // the box is at most `width` wide, as wide as its content needs
};

class LatexPreviewCard : public QWidget {
    Q_OBJECT
public:
    LatexPreviewCard(const LatexPreviewCardLook &look, QWidget *parent = nullptr);

    // Typesets the formula and sizes the card to it.
    void setFormula(const QString &latex, bool display);
    void setPinned(bool pinned);
    bool pinned() const { return m_pinned; }
    // Scrolling stops while pinned, so a drag moves the card instead.
    void setScrollable(bool scrollable);

    QToolButton *pinButton() const { return m_pin; }
    QToolButton *closeButton() const { return m_close; }
    QLabel *titleLabel() const { return m_title; }
    MathFormulaView *formula() const { return m_formula; }
    QScrollArea *formulaScroll() const { return m_scroll; }
    // The box, without the transparent margin, in the card's coordinates.
    QRect boxRect() const;
    const LatexPreviewCardLook &look() const { return m_look; }

signals:
    void pinClicked();
    void closeClicked();
    void escapePressed();
    // A pointer drag on the card, by this much since the last report.
    void dragged(QPointF delta);
    // A wheel step over the card with Ctrl or Meta held: the vertical delta.
    void zoomWheel(int deltaY);
    void hoverChanged(bool inside);
    void pressChanged(bool down);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshPin();
    void fitToContent();

    LatexPreviewCardLook m_look;
    bool m_pinned = false;
    QToolButton *m_pin = nullptr;
    QToolButton *m_close = nullptr;
    QLabel *m_title = nullptr;
    QScrollArea *m_scroll = nullptr;
    MathFormulaView *m_formula = nullptr;
    std::optional<QPointF> m_dragFrom;
};

} // namespace zd
