/*
 * Draws the floating strip of pen-mode tools and passes its clicks and drags to the ink layer,
 * which owns the tool, history and orientation the strip shows. rebuild() throws away the old
 * buttons and makes either the tool row or the question that confirms clearing, depending on the
 * layer's state. arrange() then computes positions and size within a limit that is remembered for
 * the next rebuild. Enabled and selected looks are fixed when a button is made, so a change in the
 * layer appears after another rebuild().
 */
#include "views/ink_canvas/page_ink_tool_strip.h"

#include "l10n/app_localizations.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "views/ink_canvas/page_ink_layer.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOptionToolButton>
#include <QTextLayout>
#include <QToolButton>
#include <QWheelEvent>

namespace zd {

namespace {

constexpr char32_t kIconHandle = 0xE945;
constexpr char32_t kIconVertical = 0xE8D4;
constexpr char32_t kIconHorizontal = 0xE8D5;
constexpr char32_t kIconPen = 0xE6D3;
constexpr char32_t kIconPencil = 0xF097;
constexpr char32_t kIconMarker = 0xE3AE;
constexpr char32_t kIconHighlighter = 0xE22B;
constexpr char32_t kIconEraseStroke = 0xE665;
constexpr char32_t kIconErasePartial = 0xF0FF;
constexpr char32_t kIconUndo = 0xE166;
constexpr char32_t kIconRedo = 0xE15A;
constexpr char32_t kIconClear = 0xE16C;
constexpr char32_t kIconToText = 0xF41F;
constexpr char32_t kIconDone = 0xF0BE;

// The text in at most `lines` lines of `width`, the last cut with an ellipsis when it is longer.
QString fitLines(const QString &text, const QFont &font, int width, int lines) {
    // Lets the text layout find the line breaks and copies each line out, so the result carries
    // explicit newlines and a label needs no wrapping of its own. With `lines` at 2, the first
    // pass stores line one and the second takes the whole remainder, elided to `width`, and stops.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList out;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the line's start and length are read, since it decides how
        // much text the line takes.
        line.setLineWidth(width);
        if (out.size() == lines - 1) {
            // The rest runs to the end of the text, not just this line, so that eliding can tell
            // whether anything is left over. A remainder that fits is returned unchanged.
            const QString rest = text.mid(line.textStart());
            out << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out.join(QLatin1Char('\n'));
}

QColor paperOf(const PageInkLayer &layer) {
    return colorOfHex(layer.config().paperColorHex);
}

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with a factor
// of 0.3 ends at 0.15.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

// The handle: a drag moves the strip, a double click puts it back home.
class DragHandle : public QToolButton {
public:
    DragHandle(PageInkLayer *layer, QWidget *parent) : QToolButton(parent), m_layer(layer) {
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override {
        // Other buttons keep the default handling. A left press never reaches the base class, so
        // the handle does not behave as a clickable button.
        if (event->button() != Qt::LeftButton)
            return QToolButton::mousePressEvent(event);
        // A set `m_last` means a drag is running. Global coordinates are used because the handle
        // travels with the strip, which would distort distances measured in its own coordinates.
        m_last = event->globalPosition();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        if (!m_last)
            return;
        const QPointF delta = event->globalPosition() - *m_last;
        // Moving the reference point makes every report a step since the previous event, not the
        // distance from the press.
        m_last = event->globalPosition();
        m_layer->onToolbarDrag(delta);
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (!m_last)
            return;
        m_last.reset();
        setCursor(Qt::OpenHandCursor);
        m_layer->onToolbarDragEnd();
        event->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override {
        // Qt sends one more release after a double click. With `m_last` cleared that release is
        // ignored, so no drag end is reported after the reset.
        m_last.reset();
        m_layer->resetToolbarPos();
        event->accept();
    }

private:
    PageInkLayer *m_layer;
    std::optional<QPointF> m_last;
};

// A button whose glyph points along the text: drawn mirrored in right-to-left text.
class DirectionalButton : public QToolButton {
public:
    // The glyph colour is handed in because paintEvent() draws the glyph itself and does not take
    // the colour from the style sheet.
    DirectionalButton(QColor glyphColor, QWidget *parent) : QToolButton(parent), m_color(glyphColor) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // With the text removed, the style paints only the button's box; otherwise the glyph would
        // appear twice, once unmirrored.
        option.text.clear();
        style()->drawComplexControl(QStyle::CC_ToolButton, &option, &p, this);
        if (isRightToLeft()) {
            // Shifting by the width and then flipping x maps x to width - x, so in a button 32
            // wide a point at 4 is drawn at 28. The box above was painted before the flip.
            p.translate(width(), 0);
            p.scale(-1, 1);
        }
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font());
        p.setPen(m_color);
        p.drawText(QRectF(rect()), Qt::AlignCenter, text());
    }

private:
    QColor m_color;
};

} // namespace

PageInkToolStrip::PageInkToolStrip(PageInkLayer *layer) : QFrame(layer), m_layer(layer) {
    setObjectName(QStringLiteral("pageInkToolStrip"));
    setAttribute(Qt::WA_StyledBackground, false);
    // This already reads the layer's configuration, tool, history and strokes, so the layer must
    // have those members ready before it creates the strip.
    rebuild();
}

QToolButton *PageInkToolStrip::button(const QString &name) const {
    return findChild<QToolButton *>(name);
}

// Accepting presses, releases and wheel turns that land between the buttons stops Qt from passing
// them on to the parent layer, where they could draw or scroll.
void PageInkToolStrip::mousePressEvent(QMouseEvent *event) {
    event->accept();
}

void PageInkToolStrip::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
}

void PageInkToolStrip::wheelEvent(QWheelEvent *event) {
    event->accept();
}

void PageInkToolStrip::paintEvent(QPaintEvent *) {
    const QColor paper = paperOf(*m_layer);
    const QColor ink = getHighContrastInkColor(paper);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    // The half-pixel inset centres the one-pixel border on the outermost pixel row, so the outline
    // stays sharp and is not cut off at the widget's edge.
    panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    QColor fill = paper;
    fill.setAlphaF(0.92f);
    p.fillPath(panel, fill);
    p.setPen(QPen(withAlpha(ink, 0.12), 1));
    p.drawPath(panel);
}

// Replaces the entire content of the strip; pointers to earlier buttons must not be kept across
// this call.
void PageInkToolStrip::rebuild() {
    // A button may be running its own click: the old ones go after it.
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        child->hide();
        // The old widget lives on until the event loop deletes it. Without its name, button()
        // finds the new one of the same name and not the dying one.
        child->setObjectName(QString());
        child->deleteLater();
    }
    // The layout is not a widget, so the loop above misses it. It has to go before a new one is
    // installed, and a null `m_box` is also how arrange() recognises the tool row.
    delete m_box;
    m_box = nullptr;
    // The entries point at widgets now waiting for deletion, so arrange() must not see them again.
    m_items.clear();
    if (m_layer->confirmingClear()) {
        m_box = new QBoxLayout(QBoxLayout::LeftToRight, this);
        m_box->setContentsMargins(6, 6, 6, 6);
        m_box->setSpacing(2);
        buildClearConfirm();
    } else {
        buildTools();
    }
    // Uses the limit from the last placement, as the new content may need a different size in the
    // same space.
    arrange(m_limit);
    update();
}

QSize PageInkToolStrip::sizeHint() const {
    return m_arranged.isValid() ? m_arranged : QFrame::sizeHint();
}

// Lays the content out within `limit` and returns the size needed. For the tool row it positions
// the buttons but leaves resizing the strip itself to the caller, which can also read the result
// from sizeHint().
QSize PageInkToolStrip::arrange(QSize limit) {
    m_limit = limit;
    constexpr int margin = 6, spacing = 2;
    if (m_box) {
        m_box->activate();
        // A negative limit counts as zero, so the bounded size cannot turn negative through it.
        m_arranged = m_box->sizeHint().boundedTo(limit.expandedTo(QSize(0, 0)));
        return m_arranged;
    }
    const bool vertical = m_layer->toolbarVertical();
    // Along: the strip's direction; across: the direction it wraps into.
    const int maxAlong = std::max(0, (vertical ? limit.height() : limit.width()) - 2 * margin);
    int along = 0, across = 0, lineExtent = 0, widest = 0;
    bool lineEmpty = true;
    for (const Item &item : std::as_const(m_items)) {
        if (!item.widget) {
            // A gap at the start of a line is dropped. One at the end adds to `along` but not to
            // `widest`, so it does not enlarge the strip.
            if (!lineEmpty)
                along += item.gap;
            continue;
        }
        const QSize size = item.widget->sizeHint();
        const int a = vertical ? size.height() : size.width();
        const int c = vertical ? size.width() : size.height();
        // Assume size hints of 32 and a horizontal limit of 120, giving 108 usable. Three items
        // with a gap of 4 after the second reach 104; a fourth would need 104 + 2 + 32 = 138, so
        // it opens a new line with `across` at 34. The first item of a line is placed even when it
        // alone exceeds the limit.
        if (!lineEmpty && along + spacing + a > maxAlong) {
            across += lineExtent + spacing;
            along = 0;
            lineExtent = 0;
            lineEmpty = true;
        }
        if (!lineEmpty)
            along += spacing;
        const QPoint at = vertical ? QPoint(margin + across, margin + along) : QPoint(margin + along, margin + across);
        item.widget->setGeometry(QRect(at, size));
        along += a;
        widest = std::max(widest, along);
        // A line is as thick as its thickest item, and the next line starts beyond that.
        lineExtent = std::max(lineExtent, c);
        lineEmpty = false;
    }
    // The last line never went through the wrapping step, so its thickness is added here.
    const int total = across + lineExtent;
    m_arranged =
        vertical ? QSize(total + 2 * margin, widest + 2 * margin) : QSize(widest + 2 * margin, total + 2 * margin);
    return m_arranged;
}

// The name does more than identify the button for button(): it picks the handle or the mirrored
// class, and the tool prefix makes an unselected button dimmer. Renaming a button can therefore
// change its look or behaviour.
QToolButton *PageInkToolStrip::addButton(const QString &name, char32_t icon, const QString &tip, bool enabled,
                                         bool selected, std::function<void()> action) {
    const QColor paper = paperOf(*m_layer);
    const QColor ink = getHighContrastInkColor(paper);
    const bool isTool = name.startsWith(QStringLiteral("pageInk_tool_"));
    // Being disabled wins over the rest at 0.3; after that an unselected tool gets 0.6, and
    // selected tools and plain actions get the full ink colour.
    const QColor fg = !enabled ? withAlpha(ink, 0.3) : (isTool && !selected) ? withAlpha(ink, 0.6) : ink;
    const bool directional = name == QStringLiteral("pageInk_undo") || name == QStringLiteral("pageInk_redo");
    QToolButton *b = name == QStringLiteral("pageInk_handle") ? new DragHandle(m_layer, this)
                     : directional                            ? new DirectionalButton(fg, this)
                                                              : new QToolButton(this);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    b->setFixedSize(32, 32);
    b->setFont(MaterialIcons::font(20));
    b->setText(MaterialIcons::text(icon));
    b->setCheckable(false);
    b->setEnabled(enabled);
    b->setProperty("selected", selected);
    const double activeAlpha = paper.lightnessF() < 0.5 ? 0.20 : 0.12;
    // withAlpha() multiplies, so dividing by the ink's own alpha first makes the result exactly
    // `activeAlpha`: with ink at 0.8, 0.12 / 0.8 = 0.15, and 0.8 * 0.15 = 0.12. The lower bound
    // avoids dividing by zero for fully transparent ink.
    const QString background =
        selected ? withAlpha(ink, activeAlpha / std::max(0.01, double(ink.alphaF()))).name(QColor::HexArgb)
                 : QStringLiteral("transparent");
    b->setStyleSheet(QStringLiteral("QToolButton{color:%1;background:%2;border:none;border-radius:8px;}")
                         .arg(fg.name(QColor::HexArgb), background));
    // A disabled button gets no connection at all, so enabling it later takes a rebuild and not
    // just setEnabled().
    if (enabled && action)
        connect(b, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
    m_items.append(Item{b, 0});
    // Qt leaves a child hidden when it is created under a parent that is already visible, and
    // rebuild() can run on a visible strip.
    b->show();
    return b;
}

// An entry without a widget stands for extra space, which arrange() adds on top of the normal
// spacing.
void PageInkToolStrip::addGap(int size) {
    m_items.append(Item{nullptr, size});
}

// The order of the calls here is the order along the strip, since arrange() walks `m_items` from
// first to last.
void PageInkToolStrip::buildTools() {
    PageInkLayer *layer = m_layer;
    const bool vertical = layer->toolbarVertical();
    addButton(QStringLiteral("pageInk_handle"), kIconHandle,
              localizationsOrEnglish(QLocale())->ink_page_drag_to_move_the_toolbar(),
              true, false, nullptr);
    addButton(QStringLiteral("pageInk_orientation"), vertical ? kIconVertical : kIconHorizontal,
              localizationsOrEnglish(QLocale())->ink_page_switch_toolbar_to_horizontal_vertical(),
              true, false, [layer] { layer->toggleOrientation(); });
    addGap(4);
    struct ToolItem {
        InkTool tool;
        const char *name;
        char32_t icon;
        QString tip;
    };
    const ToolItem pens[] = {
        {InkTool::pen, "pageInk_tool_pen", kIconPen, localizationsOrEnglish(QLocale())->ink_page_pen()},
        {InkTool::pencil, "pageInk_tool_pencil", kIconPencil, localizationsOrEnglish(QLocale())->ink_page_pencil()},
        {InkTool::marker, "pageInk_tool_marker", kIconMarker, localizationsOrEnglish(QLocale())->ink_page_marker()},
        {InkTool::highlighter, "pageInk_tool_highlighter", kIconHighlighter,
         localizationsOrEnglish(QLocale())->ink_page_highlighter()},
    };
    const ToolItem erasers[] = {
        {InkTool::eraserVector, "pageInk_tool_eraserVector", kIconEraseStroke,
         localizationsOrEnglish(QLocale())->ink_page_stroke()},
        {InkTool::eraserPixel, "pageInk_tool_eraserPixel", kIconErasePartial,
         localizationsOrEnglish(QLocale())->ink_page_partial()},
    };
    for (const ToolItem &item : pens) {
        // Copied so that the click handler holds the value itself; the array it comes from is gone
        // once this function returns.
        const InkTool t = item.tool;
        addButton(QString::fromLatin1(item.name), item.icon, item.tip, true, layer->tool() == t,
                  [layer, t] { layer->selectTool(t); });
    }
    addGap(8);
    for (const ToolItem &item : erasers) {
        const InkTool t = item.tool;
        addButton(QString::fromLatin1(item.name), item.icon, item.tip, true, layer->tool() == t,
                  [layer, t] { layer->selectTool(t); });
    }
    // The colour and width chips open the ink colour and width pickers, which this build does
    // not have yet; until then the strip offers none rather than a stand-in.
    addGap(8);
    addButton(QStringLiteral("pageInk_undo"), kIconUndo,
              localizationsOrEnglish(QLocale())->ink_page_undo_last_stroke(), layer->canUndoInk(), false,
              [layer] { layer->undoInk(); });
    addButton(QStringLiteral("pageInk_redo"), kIconRedo, localizationsOrEnglish(QLocale())->ink_page_redo(),
              layer->canRedoInk(), false, [layer] { layer->redoInk(); });
    const bool hasInk = !layer->strokes().isEmpty();
    addButton(QStringLiteral("pageInk_clear"), kIconClear,
              localizationsOrEnglish(QLocale())->ink_page_clear_page_ink(), hasInk, false,
              [layer] { layer->setConfirmingClear(true); });
    addGap(8);
    if (layer->pageToTextAvailable()) {
        // The callback is copied, so the button keeps the one that was configured when it was
        // built. An empty callback disables the button, which is why the handler can call it
        // unchecked.
        const auto convert = layer->config().onConvertToText;
        addButton(QStringLiteral("pageInk_toTextBtn"), kIconToText,
                  localizationsOrEnglish(QLocale())->ink_page_convert_to_text(), hasInk && convert, false,
                  [convert] { convert(); });
    }
    const auto done = layer->config().onDone;
    addButton(QStringLiteral("pageInk_done"), kIconDone, localizationsOrEnglish(QLocale())->ink_page_done(), true, false,
              [done] {
                  // Unlike the conversion button, this one is enabled without regard to its
                  // callback, so the check has to happen at the click.
                  if (done)
                      done();
              });
}

// Needs the box layout that rebuild() creates just before the call. Whether the question is
// showing is kept in the layer, so both answers go there and not to the strip.
void PageInkToolStrip::buildClearConfirm() {
    PageInkLayer *layer = m_layer;
    const QColor paper = paperOf(*layer);
    const QColor ink = getHighContrastInkColor(paper);
    auto *icon = new QLabel(MaterialIcons::text(kIconClear), this);
    icon->setFont(MaterialIcons::font(20));
    icon->setStyleSheet(QStringLiteral("color:%1;").arg(ink.name(QColor::HexArgb)));
    m_box->addWidget(icon);
    icon->show();
    const QString question =
        localizationsOrEnglish(QLocale())->ink_page_clear_all_handwriting_on_this();
    auto *text = new QLabel(this);
    text->setObjectName(QStringLiteral("pageInk_clearQuestion"));
    // The whole question stays readable as the label's accessible name and tooltip.
    text->setAccessibleName(question);
    text->setToolTip(question);
    // Breaks the question into at most two lines of 260 pixels, measured with the label's own
    // font, so a long translation cannot stretch the strip.
    text->setText(fitLines(question, text->font(), 260, 2));
    text->setStyleSheet(QStringLiteral("color:%1;").arg(ink.name(QColor::HexArgb)));
    // The question is the only item with a stretch factor, so it takes up spare width and the
    // buttons keep their size.
    m_box->addWidget(text, 1);
    text->show();
    auto textButton = [&](const QString &name, const QString &label, bool filled, std::function<void()> action) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(label);
        b->setAccessibleName(label);
        QFont f = b->font();
        f.setBold(filled);
        b->setFont(f);
        // The filled button swaps the colours, with paper-coloured text on an ink background;
        // white steps in when the paper text gives no valid colour.
        const QColor onFill = paper.isValid() ? paper : QColor(Qt::white);
        b->setStyleSheet(
            filled ? QStringLiteral("QToolButton{color:%1;background:%2;border:none;border-radius:8px;"
                                    "padding:4px 10px;}")
                         .arg(onFill.name(QColor::HexRgb), ink.name(QColor::HexArgb))
                   : QStringLiteral("QToolButton{color:%1;background:transparent;border:none;padding:4px 10px;}")
                         .arg(withAlpha(ink, 0.7).name(QColor::HexArgb)));
        connect(b, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
        m_box->addWidget(b);
        b->show();
    };
    textButton(QStringLiteral("pageInk_clearCancel"), localizationsOrEnglish(QLocale())->ink_page_cancel(), false,
               [layer] { layer->setConfirmingClear(false); });
    textButton(QStringLiteral("pageInk_clearConfirm"), localizationsOrEnglish(QLocale())->ink_page_clear(), true,
               [layer] { layer->clearAll(); });
}

} // namespace zd
