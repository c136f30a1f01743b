/*
 * Shows a writing suggestion over the document, either painted inline from the caret or as a card
 * with two buttons. rebuild() picks the form: it measures the text with InlineLayout::compute(),
 * stays inline up to two lines and otherwise hands over to buildCard(), which asks
 * ghostCardPlacement() for the position. The change is one way, because m_args.forceCard or an
 * existing m_card keeps later texts on the card. paintEvent() draws the inline form, while the
 * card is made of child widgets. An application-wide event filter, in place from constructor to
 * destructor, dismisses the card on a press outside it.
 */
#include "views/ai/writing/ghost_full_view.h"

#include "theme/colors.h"
#include "l10n/localization_scope.h"
#include "views/ai/writing/ai_ghost_text.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

namespace {
// Sum of the card's fixed parts in buildCard(): header 32, divider 1 and button row 52. A change
// to one of those heights has to be made here too, or the placement and the body height no longer
// add up.
constexpr double kCardChrome = 85;
constexpr double kPillGap = 6;

// Writes a style sheet colour with a fractional alpha such as 0.16, which QColor::name() would
// drop.
QString fullRgba(const QColor &c, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// Converts points to pixels at 96 dpi, so 12 pt gives 16; without a positive point size the result
// is 16.
double fontSizeOf(const QFont &font) { return font.pointSizeF() > 0 ? font.pointSizeF() * 4.0 / 3.0 : 16.0; }

// The label is 0.6 of the base size, held between 9 and 12. A 16 px base gives 9.6: the font is
// set to 9 px, and the unrounded 9.6 goes into the width as side padding.
QSizeF pillSizeFor(const QFont &base) {
    const double labelSize = std::clamp(0.6 * fontSizeOf(base), 9.0, 12.0);
    QFont f = base;
    f.setPixelSize(int(labelSize));
    f.setWeight(QFont::DemiBold);
    const QFontMetricsF m(f);
    const QString label = S::current().ai_writing_tab_to_accept();
    return {m.horizontalAdvance(label) + labelSize + 2, m.height() + 3 + 2};
}
} // namespace

// Positions in the result are relative to the layout's own top left; the caller has to move the
// whole layout down by `drop`.
InlineLayout InlineLayout::compute(QSizeF pillSize, const QFont &font, const QString &text, double caretOffset, double width,
                                   double lineHeightFactor) {
    InlineLayout out;
    out.text = text;
    out.maxWidth = width;
    const double s = fontSizeOf(font);
    // A caret outside the column is pulled to its nearer edge. std::clamp needs a width that is
    // not negative; rebuild() passes at least 40.
    out.indent = std::clamp(caretOffset, 0.0, width);
    // With less than one font size left on the caret's line, the text starts at the left of the
    // next line. For width 300, offset 290 and a 16 px font only 10 remain, so drop becomes 22.4
    // and indent 0.
    if (width - out.indent < s) {
        out.drop = s * lineHeightFactor;
        out.indent = 0;
    }
    // The pill's room is reserved as trailing no-break spaces of its width: the layout wraps
    // it with the last word, as a placeholder would.
    const QFontMetricsF metrics(font);
    // The lower bound of 1 keeps the division below from running into a zero-width space.
    const double space = std::max(1.0, metrics.horizontalAdvance(QChar(0x00A0)));
    // Rounded up so the room is never narrower than the pill: 80 + 6 over a 4 px space is 21.5,
    // which makes 22 spaces.
    const int pillSpaces = int(std::ceil((pillSize.width() + kPillGap) / space));
    const QString laid = text + QString(pillSpaces, QChar(0x00A0));
    out.layout = std::make_shared<QTextLayout>(laid, font);
    QTextOption option;
    // Breaks inside a word when the word alone is wider than the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    out.layout->setTextOption(option);
    out.layout->beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = out.layout->createLine();
        if (!line.isValid())
            break;
        const bool first = out.lineCount == 0;
        // Setting the width is what lays the line out, so height() is read only after this. The
        // indent shortens the first line alone.
        line.setLineWidth(first ? width - out.indent : width);
        line.setPosition(QPointF(first ? out.indent : 0, y));
        // A line is at least as tall as the pill, so the pill fits whichever line turns out to be
        // the last.
        const double h = std::max(line.height(), pillSize.height());
        if (first)
            out.firstLineHeight = h;
        y += h;
        ++out.lineCount;
    }
    out.layout->endLayout();
    out.height = y;
    if (out.lineCount > 0) {
        const QTextLine last = out.layout->lineAt(out.lineCount - 1);
        // Index text.size() is the first reserved space, so this is the x where the real text ends
        // and the pill's room begins.
        const double endX = last.cursorToX(int(text.size()));
        out.pillBox = QRectF(endX, last.y() + (last.height() - pillSize.height()) / 2, pillSize.width() + kPillGap,
                             pillSize.height());
    }
    return out;
}

// The first rectangle starts at the indent, which leaves the document's own text before the caret
// uncovered. Further lines share one rectangle of full width.
QList<QRectF> InlineLayout::coverRects() const {
    if (lineCount == 0)
        return {};
    QList<QRectF> rects{QRectF(QPointF(indent, 0), QPointF(maxWidth, firstLineHeight))};
    if (lineCount > 1)
        rects.append(QRectF(QPointF(0, firstLineHeight), QPointF(maxWidth, height)));
    return rects;
}

GhostCardPlacement ghostCardPlacement(double caretY, double lineHeight, double contentHeight, double line,
                                      std::optional<double> screenHeight, double topInset, double bottomInset) {
    GhostCardPlacement out;
    // At most three and a half lines are shown at once; the 12 is the text label's top and bottom
    // margin of 6 each.
    double h = std::min(contentHeight, 3.5 * line + 12);
    const double screen = screenHeight.value_or(800);
    const double bottomLimit = screen - bottomInset - 8;
    const double topLimit = topInset + 8;
    const double below = caretY + lineHeight + 6;
    if (below + kCardChrome + h <= bottomLimit) {
        out.top = below;
    } else {
        // Same numbers with caretY 700: below would end at 893, past 792, so the card goes above,
        // from 694 - 167 = 527.
        const double aboveBottom = caretY - 6;
        const double above = aboveBottom - kCardChrome - h;
        if (above >= topLimit) {
            out.top = above;
        } else if (bottomLimit - below >= aboveBottom - topLimit) {
            out.top = below;
            // The body gives up what does not fit but keeps at least one line, even where the card
            // then passes the limit.
            h = std::max(std::min(h, bottomLimit - below - kCardChrome), line);
        } else {
            h = std::max(std::min(h, aboveBottom - topLimit - kCardChrome), line);
            // Uses the shortened height, so the card's lower edge stays 6 above the caret's line.
            out.top = aboveBottom - kCardChrome - h;
        }
    }
    out.bodyHeight = h;
    // Half a pixel of tolerance keeps a fractional difference from turning the scroll bar on.
    out.scrolls = contentHeight > h + 0.5;
    return out;
}

// The overlay is dereferenced here and must not be null. The view neither activates its window nor
// takes focus, so typing continues where it was.
GhostFullView::GhostFullView(Args args, QWidget *overlay) : QWidget(overlay), m_args(std::move(args)) {
    setObjectName(QStringLiteral("ghostFullView"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(overlay->rect());
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // Presses outside the card go to other widgets, so the filter has to sit on the application
    // rather than on this view.
    qApp->installEventFilter(this);
    rebuild();
    show();
    raise();
}

GhostFullView::~GhostFullView() { qApp->removeEventFilter(this); }

void GhostFullView::setText(const QString &text, bool forceCard) {
    m_args.text = text;
    // Once set, the flag stays set: passing false later does not bring the inline form back.
    m_args.forceCard = m_args.forceCard || forceCard;
    rebuild();
}

void GhostFullView::rebuild() {
    const QString shown = ghostInsertedText(m_args.text);
    // The floor of 40 also covers a column whose right edge is not beyond its left.
    const double width = std::max(m_args.columnRight - m_args.columnLeft, 40.0);
    if (!m_args.forceCard && !m_card) {
        InlineLayout next = InlineLayout::compute(pillSizeFor(m_args.baseFont), m_args.baseFont, shown,
                                                  m_args.caret.x() - m_args.columnLeft, width);
        // The reserved pill spaces count as well, so a text that just fills two lines can still
        // overflow because of the pill.
        if (next.lineCount <= 2) {
            // The view is moved so that its origin is the layout's origin, which lets paintEvent()
            // draw without an offset. The additional first line of height holds the fade below the
            // text, and the 1 makes up for rounding down.
            m_inline = std::move(next);
            // Only the form's own area takes part; the rest of the window stays reachable.
            setGeometry(QRect(QPoint(int(m_args.columnLeft), int(m_args.caret.y() + m_inline->drop)),
                              QSize(int(width), int(m_inline->height + m_inline->firstLineHeight + 1))));
            // The inline form is for looking at; presses go through to the document below.
            setAttribute(Qt::WA_TransparentForMouseEvents, true);
            update();
            return;
        }
        // Set before the callback, so onOverflow runs at most once in the view's life.
        m_args.forceCard = true;
        if (m_args.onOverflow)
            m_args.onOverflow();
    }
    // Without a layout paintEvent() draws nothing, so no inline text is left behind the card.
    m_inline.reset();
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    buildCard(shown);
}

// The widgets, with their colours and font, are made on the first call. Later calls renew just the
// text, the scroll state and the geometry.
void GhostFullView::buildCard(const QString &shown) {
    QWidget *overlay = parentWidget();
    const double width = std::max(m_args.columnRight - m_args.columnLeft, 40.0);
    const QColor paper = opaqueColor(m_args.paperColor);
    // Blended to an opaque colour because ink.name() goes into a style sheet below and carries no
    // alpha.
    const QColor ink = alphaBlend(getHighContrastInkColor(paper), paper);
    QFont bodyFont = m_args.baseFont;
    bodyFont.setItalic(false);
    const QFontMetricsF metrics(bodyFont);
    // The 30 is the label's left and right margins, 14 + 16. Both must change together, or the
    // measured wrapping differs from the shown one and the body height is wrong.
    const QRectF textBox = metrics.boundingRect(QRectF(0, 0, std::max(width - 30, 1.0), 1e6), Qt::TextWordWrap, shown);
    const double contentHeight = textBox.height() + 12;
    const double line = fontSizeOf(bodyFont) * 1.4;
    const GhostCardPlacement place = ghostCardPlacement(m_args.caret.y(), m_args.lineHeight, contentHeight, line,
                                                        overlay && overlay->height() > 0 ? std::optional<double>(overlay->height())
                                                                                         : std::nullopt);
    // The card is placed in overlay coordinates, so the view has to fill the overlay again after
    // the inline form shrank it.
    setGeometry(overlay ? overlay->rect() : QRect());
    if (!m_card) {
        m_card = new QWidget(this);
        m_card->setObjectName(QStringLiteral("ghostCard"));
        m_card->setAttribute(Qt::WA_StyledBackground);
        m_card->setAccessibleName(S::current().ai_writing_writing_suggestion());
        m_card->setStyleSheet(QStringLiteral("#ghostCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                  .arg(paper.name(), fullRgba(ink, 0.16)));
        auto *column = new QVBoxLayout(m_card);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *header = new QWidget(m_card);
        header->setFixedHeight(32);
        auto *headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(14, 8, 14, 0);
        auto *title = new QLabel(QStringLiteral("✦ ") + S::current().ai_writing_writing_suggestion(), header);
        title->setObjectName(QStringLiteral("ghostCardTitle"));
        title->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(fullRgba(ink, 0.6)));
        headerRow->addWidget(title);
        headerRow->addStretch(1);
        auto *more = new QLabel(S::current().ai_writing_scroll_to_read_more(), header);
        more->setObjectName(QStringLiteral("ghostCardScrollHint"));
        more->setStyleSheet(QStringLiteral("color: %1;").arg(fullRgba(ink, 0.45)));
        headerRow->addWidget(more);
        column->addWidget(header);
        m_cardBody = new QScrollArea(m_card);
        m_cardBody->setObjectName(QStringLiteral("ghostCardBody"));
        m_cardBody->setFrameShape(QFrame::NoFrame);
        m_cardBody->setWidgetResizable(true);
        m_cardBody->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *text = new QLabel(m_cardBody);
        text->setObjectName(QStringLiteral("ghostCardText"));
        text->setWordWrap(true);
        // Plain text keeps characters that look like markup from being read as rich text.
        text->setTextFormat(Qt::PlainText);
        text->setContentsMargins(14, 6, 16, 6);
        text->setFont(bodyFont);
        text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(alphaBlend(colorWithOpacity(ink, 0.82), paper).name()));
        m_cardBody->setWidget(text);
        column->addWidget(m_cardBody);
        auto *divider = new QWidget(m_card);
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(fullRgba(ink, 0.16)));
        column->addWidget(divider);
        auto *buttons = new QWidget(m_card);
        buttons->setFixedHeight(52);
        auto *row = new QHBoxLayout(buttons);
        row->setContentsMargins(6, 0, 10, 0);
        auto *discard = new QPushButton(S::current().ai_writing_discard() + QStringLiteral("  Esc"), buttons);
        discard->setObjectName(QStringLiteral("ghostCardDiscard"));
        // Clicking a button must not take the focus away from the editor. The key names on the
        // buttons are label text; this class handles no key presses.
        discard->setFocusPolicy(Qt::NoFocus);
        discard->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none; min-width: 64px; min-height: 44px;")
                                   .arg(fullRgba(ink, 0.72)));
        connect(discard, &QPushButton::clicked, this, [this] {
            if (m_args.onDismiss)
                m_args.onDismiss();
        });
        row->addWidget(discard);
        row->addStretch(1);
        auto *accept = new QPushButton(S::current().ai_writing_accept() + QStringLiteral("  ↵"), buttons);
        accept->setObjectName(QStringLiteral("ghostCardAccept"));
        accept->setFocusPolicy(Qt::NoFocus);
        accept->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 20px; font-weight: 600; min-width: 88px; "
                                             "min-height: 40px; padding: 0 14px;")
                                  .arg(paper.name(), ink.name()));
        connect(accept, &QPushButton::clicked, this, [this] {
            if (m_args.onAccept)
                m_args.onAccept();
        });
        row->addWidget(accept);
        column->addWidget(buttons);
    }
    // Label and hint are kept by no member, so they are looked up by object name; renaming them
    // above would silently stop these updates.
    if (auto *text = m_card->findChild<QLabel *>(QStringLiteral("ghostCardText")))
        text->setText(shown);
    if (auto *more = m_card->findChild<QLabel *>(QStringLiteral("ghostCardScrollHint")))
        more->setVisible(place.scrolls);
    m_cardBody->setFixedHeight(int(place.bodyHeight));
    m_cardBody->setVerticalScrollBarPolicy(place.scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_card->setGeometry(int(m_args.columnLeft), int(place.top), int(width), int(place.bodyHeight + kCardChrome));
    m_card->show();
    update();
}

void GhostFullView::paintEvent(QPaintEvent *) {
    if (!m_inline || !m_inline->layout)
        return;
    QPainter p(this);
    const QColor paper = opaqueColor(m_args.paperColor);
    const QList<QRectF> covers = m_inline->coverRects();
    for (const QRectF &r : covers)
        p.fillRect(r, paper);
    // Below two lines comes a solid strip of half a first line, then a fade of the same height.
    // With lines of 22 the text ends at 44, the strip at 55 and the fade at 66, inside the 67 that
    // rebuild() gave the view.
    if (covers.size() == 2) {
        const double a = covers[0].height() / 2;
        const double b = covers[1].bottom();
        p.fillRect(QRectF(0, b, width(), a), paper);
        QLinearGradient fade(0, b + a, 0, b + 2 * a);
        fade.setColorAt(0, paper);
        // Keeping the paper's own RGB means the fade changes opacity and not hue.
        QColor clear = paper;
        clear.setAlpha(0);
        fade.setColorAt(1, clear);
        p.fillRect(QRectF(0, b + a, width(), a), fade);
    }
    p.setPen(resolveGhostColor(m_args.textColor, m_args.paperColor));
    m_inline->layout->draw(&p, QPointF(0, 0));
}

bool GhostFullView::eventFilter(QObject *watched, QEvent *event) {
    // A press outside the card puts the suggestion away.
    if (m_card && event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The position is tested as well as the widget: a press that the card's labels ignore
        // travels up to this view, which is not inside the card, yet its point still is.
        if (w->window() == window() && w != m_card && !m_card->isAncestorOf(w) &&
            !m_card->rect().contains(m_card->mapFromGlobal(mouse->globalPosition().toPoint())))
            QMetaObject::invokeMethod(this, [self = QPointer<GhostFullView>(this)] {
                // Queued, so the press is delivered before the callback runs; the QPointer covers
                // a view deleted in between.
                if (self && self->m_args.onDismiss)
                    self->m_args.onDismiss();
            }, Qt::QueuedConnection);
    }
    // The press is not consumed and still reaches the widget it was meant for.
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
