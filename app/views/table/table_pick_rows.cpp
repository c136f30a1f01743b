/*
 * Builds four rows of small painted controls, for font size, text colour, cell fill and column
 * alignment. Each builder makes a frame, puts a title icon in front, adds one cell per option and
 * ends with a stretch that packs the cells at the leading side. A left click calls the `choose`
 * callback with the option's id string, such as "font_size_2", which is also the cell's object
 * name. The rows hold no choice of their own: the alignment row is told the active one when built,
 * and the others mark none.
 */
#include "views/table/table_pick_rows.h"

#include "views/table/table_cell_menu.h"
#include "l10n/localization_scope.h"
#include "ui/common/material_icons.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <array>

namespace zd {

namespace {

// Code points for the icon font that pickGlyph draws with.
constexpr char32_t kPickIconTextFields = 0xE262;
constexpr char32_t kPickIconTextColor = 0xE23C;
constexpr char32_t kPickIconFillColor = 0xE23A;
constexpr char32_t kPickIconReset = 0xF053;
constexpr char32_t kPickIconCross = 0xE5CD;
constexpr char32_t kPickIconAlignLeft = 0xE236;
constexpr char32_t kPickIconAlignCenter = 0xE234;
constexpr char32_t kPickIconAlignRight = 0xE237;

// Replaces the alpha instead of scaling it: an ink at 0.5 given 0.12 ends at 0.12.
QColor pickAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

void pickGlyph(QPainter &p, const QRectF &box, char32_t code, int size, const QColor &color) {
    // Without the icon font nothing is drawn, but the cell keeps its size, tooltip and tap.
    if (!MaterialIcons::available())
        return;
    // Font and pen stay changed on the painter, so whatever is drawn after a glyph must set its
    // own.
    p.setFont(MaterialIcons::font(size));
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, MaterialIcons::text(code));
}

// One painted control of a pick row: hover fill, a tap reports its id.
class PickCell : public QWidget {
public:
    using Paint = std::function<void(QPainter &, const QRectF &, bool hovered)>;
    // A null `onTap` makes a plain label: arrow cursor, and clicks are taken without effect.
    PickCell(QWidget *parent, QSize size, Paint paint, std::function<void()> onTap)
        : QWidget(parent), m_paint(std::move(paint)), m_onTap(std::move(onTap)) {
        setFixedSize(size);
        setAttribute(Qt::WA_Hover);
        setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        m_paint(p, QRectF(rect()), m_hovered);
    }
    void enterEvent(QEnterEvent *) override {
        m_hovered = true;
        update();
    }
    void leaveEvent(QEvent *) override {
        m_hovered = false;
        update();
    }
    // Accepting the press brings the matching release to this widget and keeps the click from
    // passing on to the parent.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override {
        e->accept();
        // The tap counts on release and only inside the cell, so pressing, dragging off and
        // letting go cancels it.
        if (m_onTap && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_onTap();
    }

private:
    Paint m_paint;
    std::function<void()> m_onTap;
    bool m_hovered = false;
};

// Returns the row and hands its layout back through the reference; the row owns that layout.
// Spacing is 0 because the gaps are added by hand: 6 px after the title icon, 3 after a swatch, 4
// after an alignment button.
QWidget *pickRowFrame(QWidget *parent, QHBoxLayout *&layout) {
    auto *row = new QWidget(parent);
    layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 3, 12, 3);
    layout->setSpacing(0);
    return row;
}

void pickLeadingIcon(QWidget *row, QHBoxLayout *layout, const QColor &ink, char32_t icon, const QString &title) {
    // 22 px high like the swatches beside it. It ignores the hover flag, since it can't be tapped.
    auto *lead = new PickCell(row, QSize(16, 22), [ink, icon](QPainter &p, const QRectF &r, bool) {
        pickGlyph(p, r, icon, 15, pickAlpha(ink, 0.45));
    }, nullptr);
    lead->setToolTip(title);
    lead->setAccessibleName(title);
    lead->setObjectName(QStringLiteral("tablePickRowTitle"));
    layout->addWidget(lead);
    layout->addSpacing(6);
}

// A swatch: a 22 x 22 box, a circle inside its 1 px margin, the label as tooltip.
PickCell *pickSwatch(QWidget *row, QHBoxLayout *layout, const QColor &ink, const QString &id, const QString &tooltip,
                     const QString &accessible, std::function<void(QPainter &, const QRectF &circle)> content,
                     const TablePickChoose &choose) {
    // The hover disc fills the whole 22 px box and is painted first, so it shows as a rim around
    // the 20 px circle and through translucent content. The lambdas hold copies of `content` and
    // `choose`, which therefore outlive the builder's call.
    auto *cell = new PickCell(row, QSize(22, 22), [ink, content](QPainter &p, const QRectF &r, bool hovered) {
        if (hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(pickAlpha(ink, 0.12));
            p.drawEllipse(r);
        }
        content(p, r.adjusted(1, 1, -1, -1));
    }, [choose, id] { choose(QVariant(id)); });
    cell->setObjectName(id);
    cell->setToolTip(tooltip);
    cell->setAccessibleName(accessible);
    layout->addWidget(cell);
    layout->addSpacing(3);
    return cell;
}

// One index means different colours in the two lists: 1 is red for a fill but black for text, and
// 4 is green for a fill but blue for text. The order must match cellMenuFillColor and
// cellMenuFontColor, because the rows use the same index for colour and label. Index 7 and
// anything out of range read as gray.
QString pickColorLabel(int index, bool fill) {
    const auto &t = S::current();
    switch (index) {
    case 0: return fill ? t.ctxmenu_cell_clear() : t.ctxmenu_cell_default();
    case 1: return fill ? t.ctxmenu_cell_red() : t.ctxmenu_cell_black();
    case 2: return fill ? t.ctxmenu_cell_orange() : t.ctxmenu_cell_red();
    case 3: return fill ? t.ctxmenu_cell_yellow() : t.ctxmenu_cell_orange();
    case 4: return fill ? t.ctxmenu_cell_green() : t.ctxmenu_cell_blue();
    case 5: return fill ? t.ctxmenu_cell_blue() : t.ctxmenu_cell_green();
    case 6: return t.ctxmenu_cell_purple();
    default: return t.ctxmenu_cell_gray();
    }
}

} // namespace

// Letter size for a swatch, held between 8 and 13 px so that the letter fits the 20 px circle.
// Index 4 gives 12, while 5 and 6 (14 and 19 in the list) both give 13, so the largest sizes look
// alike. An index outside the list gives 8.
int tablePickSizePreviewPx(int index) {
    static constexpr std::array<int, 7> sizes{10, 9, 10, 12, 14, 16, 19};
    if (index < 0 || index >= int(sizes.size()))
        return 8;
    return std::clamp(sizes[size_t(index)], 8, 13);
}

// Index 0 stands for the default size and shows a reset glyph; the others show an "A" in a size
// that hints at the result.
QWidget *buildFontSizePickRow(QWidget *parent, const QColor &ink, TablePickChoose choose) {
    QHBoxLayout *layout = nullptr;
    QWidget *row = pickRowFrame(parent, layout);
    pickLeadingIcon(row, layout, ink, kPickIconTextFields, S::current().ctxmenu_cell_text_size());
    for (int i = 0; i < kCellMenuSizeCount; ++i) {
        const QString tip = i == 0 ? S::current().ctxmenu_cell_default() : cellMenuFontSizeLabel(i);
        const int px = tablePickSizePreviewPx(i);
        pickSwatch(row, layout, ink, QStringLiteral("font_size_%1").arg(i), tip, QStringLiteral("Size ") + cellMenuFontSizeLabel(i),
                   [ink, i, px](QPainter &p, const QRectF &circle) {
                       // The painter runs long after the loop has ended, so index, ink and size
                       // are captured by value.
                       p.setBrush(pickAlpha(ink, 0.04));
                       p.setPen(QPen(pickAlpha(ink, 0.2), 1));
                       p.drawEllipse(circle);
                       if (i == 0) {
                           pickGlyph(p, circle, kPickIconReset, 11, pickAlpha(ink, 0.5));
                           return;
                       }
                       QFont f = QGuiApplication::font();
                       f.setPixelSize(px);
                       f.setWeight(QFont::DemiBold);
                       p.setFont(f);
                       p.setPen(ink);
                       p.drawText(circle, Qt::AlignCenter, QStringLiteral("A"));
                   },
                   choose);
    }
    layout->addStretch(1);
    return row;
}

QWidget *buildFontColorPickRow(QWidget *parent, const QColor &ink, TablePickChoose choose) {
    QHBoxLayout *layout = nullptr;
    QWidget *row = pickRowFrame(parent, layout);
    pickLeadingIcon(row, layout, ink, kPickIconTextColor, S::current().ctxmenu_cell_text_color());
    for (int i = 0; i < kCellMenuColorCount; ++i) {
        // No value means the default colour: the ring and the letter then fall back to faded ink.
        const std::optional<QColor> color = cellMenuFontColor(i);
        pickSwatch(row, layout, ink, QStringLiteral("font_color_%1").arg(i), pickColorLabel(i, false),
                   QStringLiteral("Text ") + cellMenuFontColorLabel(i),
                   [ink, color](QPainter &p, const QRectF &circle) {
                       p.setBrush(pickAlpha(ink, 0.04));
                       p.setPen(color ? QPen(*color, 2) : QPen(pickAlpha(ink, 0.2), 1));
                       // The 2 px pen straddles the outline. The 20 px circle shrinks to 19, so
                       // the ring reaches 21 px and stays inside the 22 px box.
                       p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
                       QFont f = QGuiApplication::font();
                       f.setPixelSize(11);
                       f.setWeight(QFont::Bold);
                       p.setFont(f);
                       p.setPen(color ? *color : pickAlpha(ink, 0.4));
                       p.drawText(circle, Qt::AlignCenter, QStringLiteral("A"));
                   },
                   choose);
    }
    layout->addStretch(1);
    return row;
}

QWidget *buildCellColorPickRow(QWidget *parent, const QColor &ink, TablePickChoose choose) {
    QHBoxLayout *layout = nullptr;
    QWidget *row = pickRowFrame(parent, layout);
    pickLeadingIcon(row, layout, ink, kPickIconFillColor, S::current().ctxmenu_cell_fill_color());
    for (int i = 0; i < kCellMenuColorCount; ++i) {
        // No value means no fill. That swatch gets a red outline and a cross, so it can't be taken
        // for a pale colour.
        const std::optional<QColor> color = cellMenuFillColor(i);
        pickSwatch(row, layout, ink, QStringLiteral("cell_color_%1").arg(i), pickColorLabel(i, true),
                   QStringLiteral("Fill ") + cellMenuFillLabel(i),
                   [ink, color](QPainter &p, const QRectF &circle) {
                       const QColor red = pickAlpha(QColor(Qt::red), 0.6);
                       p.setBrush(color ? *color : pickAlpha(ink, 0.04));
                       p.setPen(QPen(color ? pickAlpha(ink, 0.2) : red, 1));
                       p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
                       // Drawn last, over the disc, since pickGlyph changes the painter's pen.
                       if (!color)
                           pickGlyph(p, circle, kPickIconCross, 10, red);
                   },
                   choose);
    }
    layout->addStretch(1);
    return row;
}

// `active` is read once, while building. A later change of alignment needs a new row to show.
QWidget *buildAlignPickRow(QWidget *parent, const QColor &ink, ColumnAlign active, TablePickChoose choose) {
    QHBoxLayout *layout = nullptr;
    QWidget *row = pickRowFrame(parent, layout);
    // The left and right glyphs mirror in right-to-left text.
    const bool rtl = QGuiApplication::isRightToLeft();
    // Only the icons swap places. In right-to-left text the first button shows the right-hand
    // glyph but still reports "col_align_left".
    const struct {
        char32_t icon;
        ColumnAlign align;
        const char *id;
        const char *accessible;
    } buttons[] = {
        {rtl ? kPickIconAlignRight : kPickIconAlignLeft, ColumnAlign::left, "col_align_left", "Align left"},
        {kPickIconAlignCenter, ColumnAlign::center, "col_align_center", "Align center"},
        {rtl ? kPickIconAlignLeft : kPickIconAlignRight, ColumnAlign::right, "col_align_right", "Align right"},
    };
    for (const auto &b : buttons) {
        const bool on = b.align == active;
        auto *cell = new PickCell(row, QSize(32, 28), [ink, on, icon = b.icon](QPainter &p, const QRectF &r, bool hovered) {
            // The active button keeps its 0.12 fill under the mouse; 0.06 is for hovering over the
            // others.
            if (on || hovered) {
                p.setPen(Qt::NoPen);
                p.setBrush(pickAlpha(ink, on ? 0.12 : 0.06));
                p.drawRoundedRect(r, 4, 4);
            }
            // The glyph keeps full ink in either state, so only the background tells the active
            // button apart.
            pickGlyph(p, r, icon, 18, ink);
        }, [choose, id = QString::fromLatin1(b.id)] { choose(QVariant(id)); });
        cell->setObjectName(QString::fromLatin1(b.id));
        cell->setAccessibleName(QString::fromLatin1(b.accessible));
        // The painter holds the active flag privately; this property makes it readable from
        // outside the cell.
        cell->setProperty("zdActive", on);
        layout->addWidget(cell);
        layout->addSpacing(4);
    }
    layout->addStretch(1);
    return row;
}

} // namespace zd
