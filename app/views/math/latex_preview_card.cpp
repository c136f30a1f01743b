/*
 * Draws one formula in a rounded box and turns pointer, wheel and key input into signals, leaving
 * the reaction to the owner. The constructor builds the widgets from a look that stays fixed
 * afterwards; setFormula typesets the text and fitToContent sizes the card around it, again when
 * the formula reports that it settled. Input over the formula reaches the scroll area's viewport
 * first, so eventFilter picks it up there and hands presses, moves and releases to the card's own
 * mouse handlers. Those share m_dragFrom, which a left press sets, a move advances and a release
 * clears.
 */
#include "views/math/latex_preview_card.h"

#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "views/math/math_formula_view.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

namespace zd {

namespace {

QColor cardAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

constexpr char32_t kCardIconPin = 0xF10D;   // push_pin
constexpr char32_t kCardIconClose = 0xE5CD; // close

void cardIcon(QToolButton *button, char32_t codePoint, const QString &standIn, bool filled, const QColor &colour) {
    if (MaterialIcons::available()) {
        button->setFont(MaterialIcons::font(18, filled));
        button->setText(MaterialIcons::text(codePoint));
    } else {
        QFont font;
        font.setPixelSize(14);
        button->setFont(font);
        button->setText(standIn);
    }
    button->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;color:%1;padding:0}")
                              .arg(cssColor(colour)));
}

} // namespace

LatexPreviewCard::LatexPreviewCard(const LatexPreviewCardLook &look, QWidget *parent) : QWidget(parent), m_look(look) {
    setObjectName(QStringLiteral("latexPreviewCard"));
    setAttribute(Qt::WA_TranslucentBackground);
    // A click gives the card the keyboard focus, which keyPressEvent needs to see Escape.
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    const QColor ink = look.ink;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(look.margin, look.margin, look.margin, look.margin);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("latexPreviewHeader"));
    header->setFixedHeight(look.headerHeight);
    header->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(look.headerPaddingX, 4, look.headerPaddingX, 4);
    row->setSpacing(4);
    m_pin = new QToolButton(header);
    m_pin->setObjectName(QStringLiteral("latexPreviewPin"));
    m_close = new QToolButton(header);
    m_close->setObjectName(QStringLiteral("latexPreviewClose"));
    for (QToolButton *button : {m_pin, m_close}) {
        // The buttons refuse the focus, so clicking one does not take it away from the card.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(true);
        button->setFixedSize(24, 24);
    }
    cardIcon(m_close, kCardIconClose, QString::fromUtf16(u"\u2715"), false, cardAlpha(ink, 0.5));
    m_close->setToolTip(look.closeTooltip);
    m_title = new QLabel(look.title, header);
    QFont titleFont;
    titleFont.setPixelSize(11);
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(cssColor(cardAlpha(ink, 0.3))));
    // Presses on the title fall through to the header, so the title can be grabbed for a drag as
    // well.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_pin);
    row->addWidget(m_title, 1);
    row->addWidget(m_close);
    column->addWidget(header);
    connect(m_pin, &QToolButton::clicked, this, &LatexPreviewCard::pinClicked);
    connect(m_close, &QToolButton::clicked, this, &LatexPreviewCard::closeClicked);

    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background:%1").arg(cssColor(cardAlpha(ink, 0.05))));
    column->addWidget(divider);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content keeps its own size instead of being fitted to the viewport, which lets a large
    // formula scroll. In return fitToContent has to resize it by hand.
    m_scroll->setWidgetResizable(false);
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);
    auto *content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto *contentLayout = new QHBoxLayout(content);
    contentLayout->setContentsMargins(look.bodyPaddingX, look.bodyPaddingY, look.bodyPaddingX, look.bodyPaddingY);
    m_formula = new MathFormulaView(content);
    contentLayout->addWidget(m_formula, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);
    // The formula's size may differ once it has settled. Only the card's size follows; its
    // top-left corner stays where the owner put it.
    connect(m_formula, &MathFormulaView::settled, this, &LatexPreviewCard::fitToContent);
    refreshPin();
}

void LatexPreviewCard::setFormula(const QString &latex, bool display) {
    m_formula->setFormula(latex, display, m_look.fontSize, m_look.ink);
    fitToContent();
}

void LatexPreviewCard::setPinned(bool pinned) {
    m_pinned = pinned;
    refreshPin();
}

// Hiding the bars alone would not stop the wheel from scrolling, so the flag is also kept as a
// property that eventFilter reads. Until the first call the property is unset and reads as false,
// so plain wheel steps are swallowed.
void LatexPreviewCard::setScrollable(bool scrollable) {
    const Qt::ScrollBarPolicy policy = scrollable ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    m_scroll->setHorizontalScrollBarPolicy(policy);
    m_scroll->setVerticalScrollBarPolicy(policy);
    m_scroll->setProperty("scrollable", scrollable);
}

void LatexPreviewCard::refreshPin() {
    cardIcon(m_pin, kCardIconPin, QString::fromUtf16(u"\u2316"), m_pinned,
             m_pinned ? m_look.primary : cardAlpha(m_look.ink, 0.5));
    m_pin->setToolTip(m_pinned ? m_look.unpinTooltip : m_look.pinTooltip);
    setCursor(m_pinned ? Qt::SizeAllCursor : Qt::ArrowCursor);
}

// With a header of 36, a content hint of 150 by 40 and a width limit of 500, the box is max(200,
// 152) = 200 wide and 37 + 40 + 2 = 79 high; a margin of 12 makes the widget 224 by 103. The 1 in
// `chrome` is the divider, the 2 leaves room for the border. Content beyond the limits scrolls.
void LatexPreviewCard::fitToContent() {
    QWidget *content = m_scroll->widget();
    content->adjustSize();
    const QSize inner = content->sizeHint();
    const int chrome = m_look.headerHeight + 1;
    const int boxWidth = m_look.widthIsMax ? std::min(m_look.width, std::max(200, inner.width() + 2)) : m_look.width;
    const int boxHeight = std::min(m_look.maxHeight, chrome + inner.height() + 2);
    setFixedSize(boxWidth + 2 * m_look.margin, boxHeight + 2 * m_look.margin);
}

QRect LatexPreviewCard::boxRect() const { return rect().adjusted(m_look.margin, m_look.margin, -m_look.margin, -m_look.margin); }

void LatexPreviewCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border on whole pixels, keeping it sharp under
    // antialiasing.
    const QRectF box = QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A soft shadow for the elevation, within the margin when there is one.
    for (int i = m_look.elevation; i > 0; --i) {
        // Faint layers are stacked from the largest to the smallest, so the shadow is darkest near
        // the box. At elevation 8 the first layer reaches 4 pixels past the sides and 8 below the
        // bottom; a smaller margin cuts it off.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 6));
        painter.drawRoundedRect(box.translated(0, i * 0.5).adjusted(-i * 0.5, -i * 0.25, i * 0.5, i * 0.5), 12 + i * 0.5,
                                12 + i * 0.5);
    }
    painter.setBrush(m_look.panel);
    painter.setPen(QPen(cardAlpha(m_look.ink, 0.08), 1));
    painter.drawRoundedRect(box, 12, 12);
    // The header's tint, rounded at the top corners only.
    QPainterPath header;
    const QRectF top(box.left(), box.top(), box.width(), m_look.headerHeight);
    header.addRoundedRect(top, 12, 12);
    QPainterPath square;
    // This rectangle starts one corner radius down and fills the two lower corners. The shapes are
    // united before painting, since drawing the translucent tint twice would darken the overlap.
    square.addRect(top.adjusted(0, 12, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(cardAlpha(m_look.ink, 0.03));
    painter.drawPath(header.united(square));
}

void LatexPreviewCard::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Other buttons are accepted too, without starting a drag, so no press travels on to the card's
// parent.
void LatexPreviewCard::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        m_dragFrom = event->globalPosition();
        emit pressChanged(true);
    }
    event->accept();
}

// Global positions are used because the card may move under the pointer during the drag, which
// would shift local ones. The start point advances with each report: moving from 100 to 103 to 107
// reports 3, then 4.
void LatexPreviewCard::mouseMoveEvent(QMouseEvent *event) {
    if (m_dragFrom && (event->buttons() & Qt::LeftButton)) {
        const QPointF now = event->globalPosition();
        const QPointF delta = now - *m_dragFrom;
        m_dragFrom = now;
        if (!delta.isNull()) {
            emit dragged(delta);
        }
    }
}

void LatexPreviewCard::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        m_dragFrom.reset();
        emit pressChanged(false);
    }
}

void LatexPreviewCard::enterEvent(QEnterEvent *) { emit hoverChanged(true); }
void LatexPreviewCard::leaveEvent(QEvent *) { emit hoverChanged(false); }

bool LatexPreviewCard::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_scroll->viewport()) {
        if (event->type() == QEvent::Wheel) {
            auto *wheel = static_cast<QWheelEvent *>(event);
            // Checked before the scrollable flag, so zooming also works while plain wheel steps
            // are blocked.
            if (wheel->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
                emit zoomWheel(wheel->angleDelta().y());
                return true;
            }
            if (!m_scroll->property("scrollable").toBool()) {
                return true;
            }
        }
        // Presses in the formula area drag the card too (the scroll area itself does not drag).
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
            event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // The position is converted from the viewport's coordinates to the card's, as the
            // handlers belong to the card.
            QMouseEvent mapped(mouse->type(), mapFromGlobal(mouse->globalPosition()), mouse->globalPosition(),
                               mouse->button(), mouse->buttons(), mouse->modifiers());
            if (mouse->type() == QEvent::MouseButtonPress) {
                mousePressEvent(&mapped);
            } else if (mouse->type() == QEvent::MouseMove) {
                mouseMoveEvent(&mapped);
            } else {
                mouseReleaseEvent(&mapped);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
