#pragma once
// The pieces a printed page is built from. Each lays itself out within a width, paints itself
// at a point and carries a key; a page is a column of them in logical pixels (96 per inch).
#include "folivane/layout/component.h"
#include "folivane/layout/text_style.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <vector>

namespace zd {

using PrintBox = folivane::Component;
using PrintBoxPtr = std::unique_ptr<PrintBox>;
using PrintPaint = std::function<void(QPainter &painter, const QRectF &rect)>;

// An object that sits in a line of text in place of one character: an inline formula, or the
// empty box that indents a first line. Its baseline sits on the line's baseline.
struct PrintInlineBox {
    QSizeF size;
    double ascent = 0;      // from the top of the box to its baseline
    double leftSpace = 0;   // empty space before and after the box
    double rightSpace = 0;
    PrintPaint paint;       // none: an empty box
};

// One styled stretch of a rich text: characters, or one inline box.
struct PrintSpan {
    QString text;
    folivane::TextStyle style;
    std::shared_ptr<const PrintInlineBox> box;
};

// What the span builder makes of an attributed text: the root style and its runs in order.
struct PrintSpanTree {
    folivane::TextStyle style;
    std::vector<PrintSpan> children;

    // The characters of the runs with one U+FFFC per inline box, for tests and plain reading.
    QString plainText() const;
};

// Empty space of a fixed height across the width it is given.
class PrintSpace final : public PrintBox {
public:
    PrintSpace(QString key, double height) : PrintBox(std::move(key)), m_height(height) {}
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &, const QPointF &) const override {}

private:
    double m_height;
};

// Rich text wrapped to the width, each line at least the root style's line height.
class PrintRichText final : public PrintBox {
public:
    PrintRichText(QString key, PrintSpanTree spans, Qt::Alignment align = Qt::AlignLeft, bool singleLineElided = false);
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    const PrintSpanTree &spans() const { return m_spans; }
    int lineCount() const { return m_layout.lineCount(); }
    // Top of the first line to its baseline.
    double firstBaseline() const;

private:
    PrintSpanTree m_spans;
    Qt::Alignment m_align;
    bool m_elide;
    QString m_text;
    QTextLayout m_layout;
    std::vector<std::pair<int, std::shared_ptr<const PrintInlineBox>>> m_boxes;
    std::vector<double> m_lineTops;
    std::vector<double> m_lineHeights;
};

// A child inside insets with a painted background and foreground; as wide as the width it is
// given unless `shrinkWrap`, then as wide as the child needs.
class PrintFrame final : public PrintBox {
public:
    struct Look {
        folivane::EdgeInsets insets;
        PrintPaint background;
        PrintPaint foreground;
        bool shrinkWrap = false;
        double minHeight = 0;
        // Where the child sits across the frame when it is narrower.
        Qt::Alignment childAlign = Qt::AlignLeft;
    };
    PrintFrame(QString key, PrintBoxPtr child, Look look);
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    PrintBox *child() const { return m_child.get(); }
    QPointF childOffset() const { return m_childOffset; }

private:
    PrintBoxPtr m_child;
    Look m_look;
    QPointF m_childOffset;
};

// A fixed-size picture: drawn by a paint function into its box.
class PrintPicture final : public PrintBox {
public:
    PrintPicture(QString key, QSizeF size, PrintPaint paint, Qt::Alignment align = Qt::AlignLeft);
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;

private:
    QSizeF m_natural;
    PrintPaint m_paint;
    Qt::Alignment m_align;
};

// Children side by side, aligned to the top: every child but the one that `flex` names gets
// its fixed width; the flexible one takes the rest.
class PrintRow final : public PrintBox {
public:
    struct Cell {
        PrintBoxPtr box;
        double width = 0; // ignored for the flexible child
        double gapAfter = 0;
    };
    PrintRow(QString key, std::vector<Cell> cells, int flex);
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;

private:
    std::vector<Cell> m_cells;
    int m_flex;
    std::vector<double> m_x;
};

// Children stacked top to bottom, each with some space above it, all as wide as the column.
class PrintColumn final : public PrintBox {
public:
    struct Item {
        PrintBoxPtr box;
        double spaceAbove = 0;
        double indent = 0; // left inset of the child
    };
    PrintColumn(QString key, std::vector<Item> items);
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    const std::vector<Item> &items() const { return m_items; }
    // The rectangle of each child, in the column's coordinates, after layout.
    const std::vector<QRectF> &childRects() const { return m_rects; }

private:
    std::vector<Item> m_items;
    std::vector<QRectF> m_rects;
};

// Fills a rounded rectangle (radius 0: a plain one) and strokes its border when `border` is
// visible; the border sits inside the rectangle.
void printRoundedBox(QPainter &painter, const QRectF &rect, double radius, const QColor &fill, const QColor &border,
                     double borderWidth = 1);

} // namespace zd
