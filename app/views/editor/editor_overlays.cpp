/*
 * Builds the short-lived widgets that float over the rich editor, each deriving its colours from a
 * paper or ink colour by scaling alpha through ovInk. The toast and the loading overlay are
 * assembled in their constructors and then made transparent to the mouse, while the prompt covers
 * its window to catch clicks and hands its result back through a callback. Both the toast and the
 * prompt show and raise themselves at the end of construction. The radio row and the notice button
 * act on a left release that is still inside them. Motion comes from Qt animations and a timer
 * owned by the widgets.
 */
#include "views/editor/editor_overlays.h"

#include "core/editor/rich_doc_editor_state.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace zd {

namespace {

QColor ovInk(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// Marks the widget and the descendants that exist at the time of the call, so it is called after
// the children have been created.
void ovPassPointer(QWidget *widget) {
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The toast itself: icon, a 6 px gap and the message on a rounded paper card.
class OvToastCard : public QWidget {
public:
    OvToastCard(const QString &message, int icon, const QColor &background, const QColor &ink, QWidget *parent)
        : QWidget(parent), m_background(background), m_ink(ink) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 9, 14, 9);
        row->setSpacing(6);
        // The cast keeps 16 bits, so the icon's code point has to be at most 0xFFFF.
        auto *glyph = new QLabel(QString(QChar(static_cast<char16_t>(icon))), this);
        glyph->setObjectName(QStringLiteral("editorToastIcon"));
        glyph->setFont(MaterialIcons::font(15));
        glyph->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(ovInk(ink, 0.85))));
        row->addWidget(glyph, 0, Qt::AlignVCenter);
        auto *text = new QLabel(message, this);
        text->setObjectName(QStringLiteral("editorToastMessage"));
        // Wrapping makes the card's height depend on its width, which the layer relies on when it
        // narrows a long toast.
        text->setWordWrap(true);
        QFont font = text->font();
        font.setPixelSize(13);
        font.setWeight(QFont::Normal);
        text->setFont(font);
        text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(ink)));
        row->addWidget(text, 1, Qt::AlignVCenter);
        // A widget holds one graphics effect at a time. The card uses its own for the shadow,
        // which is why the fade sits on the layer around it.
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(ovInk(ink, 0.15));
        shadow->setBlurRadius(12);
        shadow->setOffset(0, 2);
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ovInk(m_ink, 0.12), 1));
        p.setBrush(ovInk(m_background, 0.98));
        // The half pixel inset puts the centre of the 1 px outline inside the widget, so the
        // stroke is not cut off at the edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QColor m_background;
    QColor m_ink;
};

} // namespace

// A string of blanks counts as no paper, because it is trimmed before the test.
QColor editorToastPaper(const QString &paperColorHex, const QColor &surface) {
    return paperColorHex.trimmed().isEmpty() ? surface : colorOfHex(paperColorHex);
}

// Sizes the card first and derives the layer from it. With a box of 400 by 500 at the origin, a
// card hint 500 wide is cut to 400 - 32 = 368, placed at x = (400 - 368) / 2 = 16, and the layer's
// top lands at 0.4 * 500 = 200.
EditorToastLayer::EditorToastLayer(QWidget *window, const QRectF &box, const QString &message, int icon, const QColor &paper)
    : QWidget(window), m_background(paper), m_ink(getHighContrastInkColor(paper)) {
    setObjectName(QStringLiteral("editorToastLayer"));
    m_toast = new OvToastCard(message, icon, m_background, m_ink, this);
    // Both widths stay at 1 or more, so an empty or very narrow box still gives a valid geometry.
    const int width = std::max(1, static_cast<int>(box.width()));
    const int maxCard = std::max(1, width - 32);
    QSize card = m_toast->sizeHint();
    // A narrowed card needs more lines, so its height is asked for again at the new width. The
    // hint's height stands in when the card reports no height for that width.
    if (card.width() > maxCard)
        card = QSize(maxCard, m_toast->heightForWidth(maxCard) > 0 ? m_toast->heightForWidth(maxCard) : card.height());
    // The 16 extra pixels lie below the card and leave room for its shadow, which would be clipped
    // at the layer's edge.
    const int height = card.height() + 16;
    setGeometry(static_cast<int>(box.x()), static_cast<int>(box.y() + 0.4 * box.height()), width, height);
    m_toast->setGeometry((width - card.width()) / 2, 0, card.width(), card.height());
    ovPassPointer(this);
    auto *fade = new QGraphicsOpacityEffect(this);
    // The opacity is zero before show(), so the toast does not flash at full strength ahead of the
    // first animation step.
    fade->setOpacity(0);
    setGraphicsEffect(fade);
    auto *anim = new QPropertyAnimation(fade, "opacity", this);
    anim->setDuration(150);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    show();
    raise();
    // The animation deletes itself at the end, while the effect stays on the layer and holds the
    // final opacity of 1.
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// Reads the text back from the label inside the card, found by its object name. Renaming that
// label in OvToastCard would make this return an empty string.
QString EditorToastLayer::message() const {
    auto *label = m_toast->findChild<QLabel *>(QStringLiteral("editorToastMessage"));
    return label ? label->text() : QString();
}

// The layer draws nothing itself, so only the card is visible.
void EditorToastLayer::paintEvent(QPaintEvent *) {}

// ---- prompt

namespace {

// The rounded card behind the prompt's field. It accepts mouse presses because an ignored press
// would travel up to InlineTextPrompt, whose handler would finish the prompt.
class OvPromptPanel : public QWidget {
public:
    OvPromptPanel(const QColor &background, const QColor &ink, QWidget *parent)
        : QWidget(parent), m_background(background), m_ink(ink) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor frost = m_background;
        // Sets the alpha outright, whereas ovInk would scale the alpha of the paper.
        frost.setAlphaF(0.92f);
        p.setPen(QPen(ovInk(m_ink, 0.12), 1));
        p.setBrush(frost);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.fillRect(rect(), ovInk(m_ink, 0.03));
    }
    // Clicks on the panel stay on it.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    QColor m_background;
    QColor m_ink;
};

} // namespace

// Keeps the panel at least 8 px from the left and top. The 216 is the field's 200 px plus the two
// 8 px layout margins, so changing either means changing this number. In a window of 800 by 600,
// position (700, 590) becomes (584, 536).
QPoint InlineTextPrompt::clampedPosition(const QPointF &position, const QSize &window) {
    // The inner max keeps the upper bound from dropping below 8 in a small window, since
    // std::clamp requires its bounds in order. A window 200 wide would otherwise give -16.
    const double left = std::clamp(position.x(), 8.0, std::max(8.0, window.width() - 216.0));
    const double top = std::clamp(position.y(), 8.0, std::max(8.0, window.height() - 64.0));
    return {static_cast<int>(left), static_cast<int>(top)};
}

InlineTextPrompt::InlineTextPrompt(QWidget *window, const QPointF &position, const QString &hint, const QString &initialText,
                                   const QColor &paper, std::function<void(std::optional<QString>)> done)
    : QWidget(window), m_done(std::move(done)) {
    setObjectName(QStringLiteral("inlineTextPrompt"));
    // Covers the window as it is now, so that a press beside the panel lands on the prompt. The
    // size is taken once, here.
    setGeometry(window->rect());
    const QColor ink = getHighContrastInkColor(paper);
    m_panel = new OvPromptPanel(paper, ink, this);
    auto *layout = new QHBoxLayout(m_panel);
    layout->setContentsMargins(8, 8, 8, 8);
    m_field = new QLineEdit(initialText, m_panel);
    m_field->setPlaceholderText(hint);
    m_field->setFixedWidth(200);
    QFont font = m_field->font();
    font.setPixelSize(13);
    m_field->setFont(font);
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::PlaceholderText, ovInk(ink, 0.35));
    m_field->setPalette(palette);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                                          " padding: 4px 6px; } QLineEdit:focus { border-color: %4; }")
                               .arg(cssColor(paper), cssColor(ink), cssColor(ovInk(ink, 0.12)), cssColor(ovInk(ink, 0.3))));
    layout->addWidget(m_field);
    // The panel takes its size from the layout before it is moved, as no outer layout manages it.
    m_panel->adjustSize();
    m_panel->move(clampedPosition(position, window->size()));
    // The filter sees Escape before the field does. Return needs no filter, as the field has a
    // signal for it.
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::returnPressed, this, [this] { finish(m_field->text()); });
    show();
    raise();
    // Focus is set after show() so that typing goes straight into the field.
    m_field->setFocus(Qt::OtherFocusReason);
}

// A prompt destroyed while still open, for example together with its window, reports a dismissal,
// so the caller gets an answer in that case too. After finish() the callback is empty and nothing
// is reported.
InlineTextPrompt::~InlineTextPrompt() {
    if (m_done)
        std::exchange(m_done, nullptr)(std::nullopt);
}

// The single way out for Return, an outside click and Escape; nullopt means dismissed, while an
// empty string is a confirmed empty text.
void InlineTextPrompt::finish(std::optional<QString> text) {
    if (!m_done)
        return;
    // The callback is moved out before anything else, so a nested or second call finds m_done
    // empty and returns. It runs last from a local variable, and no member is touched after it.
    // Deletion is deferred because this may be running inside one of the field's own signals or
    // events.
    auto done = std::exchange(m_done, nullptr);
    hide();
    deleteLater();
    done(std::move(text));
}

void InlineTextPrompt::mousePressEvent(QMouseEvent *event) {
    // Accepting the press keeps it from passing on to the window underneath. No button is singled
    // out, so a right click confirms as well.
    event->accept();
    finish(m_field->text());
}

bool InlineTextPrompt::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_field && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        finish(std::nullopt);
        // Returning true consumes the key, so neither the field nor its parents act on the same
        // Escape.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- radio option

namespace {

// Turns a press and release on its surface into a tap. It accepts the press so that the event does
// not go on to the parent.
class OvTapRow : public QWidget {
public:
    explicit OvTapRow(std::function<void()> onTap) : m_onTap(std::move(onTap)) {}

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        // Checking the position on release lets the user cancel by dragging off the row before
        // letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    std::function<void()> m_onTap;
};

} // namespace

// The row is created without a parent, so the caller has to place it or delete it; it takes
// ownership of the radio. Presses on the label fall through to the row, while the radio handles
// its own. A tap calls onTap and does not check the radio.
QWidget *buildRadioOptionRow(QRadioButton *radio, const QString &label, const QColor &labelColor, const QColor &activeColor,
                             std::function<void()> onTap) {
    auto *row = new OvTapRow(std::move(onTap));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(2, 2, 6, 2);
    layout->setSpacing(4);
    radio->setFixedSize(20, 20);
    QPalette palette = radio->palette();
    palette.setColor(QPalette::Highlight, activeColor);
    radio->setPalette(palette);
    radio->setParent(row);
    layout->addWidget(radio);
    auto *text = new QLabel(label, row);
    QFont font = text->font();
    font.setPixelSize(12);
    text->setFont(font);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(labelColor)));
    layout->addWidget(text);
    layout->addStretch();
    return row;
}

// ---- notice action button

NoticeActionButton::NoticeActionButton(const QString &label, const QColor &color, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_label(label), m_color(color), m_onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    // Asks Qt to repaint the widget when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
}

// Adds 12 px on each side and 6 px above and below the text: a label 80 wide and 16 high gives 104
// by 28. The weight has to match the one used in paintEvent, as it affects the measured width.
QSize NoticeActionButton::sizeHint() const {
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(f);
    return {metrics.horizontalAdvance(m_label) + 24, metrics.height() + 12};
}

void NoticeActionButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ovInk(m_color, 0.18), 1));
    p.setBrush(ovInk(m_color, m_fill));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    QFont f = font();
    // Converts 12.5 px into points for the screen in use: at 96 dpi this is 9.375 pt.
    f.setPointSizeF(12.5 * 72.0 / logicalDpiY());
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(ovInk(m_color, 0.9));
    p.drawText(rect(), Qt::AlignCenter, m_label);
}

// Fades the fill towards 0.14 over 120 ms. The animation writes m_fill and requests a repaint at
// each step, and paintEvent uses that value as the opacity of the fill.
void NoticeActionButton::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    m_hovered = true;
    auto *anim = new QVariantAnimation(this);
    anim->setDuration(120);
    anim->setStartValue(m_fill);
    anim->setEndValue(0.14);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fill = v.toDouble();
        update();
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void NoticeActionButton::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    m_hovered = false;
    auto *anim = new QVariantAnimation(this);
    anim->setDuration(120);
    // Starts from whatever m_fill holds, for instance 0.11 when the pointer leaves halfway through
    // the fade in, and returns to the resting value that m_fill is initialised with.
    anim->setStartValue(m_fill);
    anim->setEndValue(0.08);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fill = v.toDouble();
        update();
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void NoticeActionButton::mouseReleaseEvent(QMouseEvent *event) {
    // A release outside the button does nothing, so a press can be cancelled by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

// ---- loading overlay

namespace {

// An open ring that turns 12 degrees every 33 ms, which makes 30 steps and about one second for a
// full turn.
class OvSpinner : public QWidget {
public:
    OvSpinner(const QColor &ink, QWidget *parent) : QWidget(parent), m_ink(ink) {
        setFixedSize(22, 22);
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            // The remainder keeps the angle between 0 and 348, so it does not grow however long
            // the loading lasts.
            m_angle = (m_angle + 12) % 360;
            update();
        });
        timer->start(33);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(ovInk(m_ink, 0.88), 2.6);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Qt counts arcs in sixteenths of a degree, counterclockwise when positive, so the negated
        // start angle turns the ring clockwise. The 1.5 px inset leaves room for half of the 2.6
        // px pen.
        p.drawArc(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), -m_angle * 16, 270 * 16);
    }

private:
    QColor m_ink;
    int m_angle = 0;
};

// Dims the whole editor and centres a card of at most 460 px between two stretches. Brightness is
// judged once from the paper and decides the veil, the shadow and the strength of the card's tint.
class OvLoadingHud : public QWidget {
public:
    OvLoadingHud(const QColor &ink, const QColor &paper, qsizetype characters, QWidget *parent)
        : QWidget(parent), m_ink(ink), m_paper(paper), m_dark(!isLightColor(paper)) {
        setObjectName(QStringLiteral("loadingHudOverlay"));
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(24, 0, 24, 0);
        outer->addStretch();
        m_card = new QWidget(this);
        m_card->setMaximumWidth(460);
        auto *cardShadow = new QGraphicsDropShadowEffect(m_card);
        cardShadow->setColor(QColor(0, 0, 0, static_cast<int>(255 * (m_dark ? 0.35 : 0.1))));
        cardShadow->setBlurRadius(26);
        cardShadow->setOffset(0, 12);
        m_card->setGraphicsEffect(cardShadow);
        const QColor fill = ovInk(alphaBlend(ovInk(ink, m_dark ? 0.1 : 0.06), paper), 0.94);
        m_card->setObjectName(QStringLiteral("loadingHudCard"));
        // The selector names the card's object name, so the border and radius do not spread to the
        // labels inside it. The two names have to stay equal.
        m_card->setStyleSheet(QStringLiteral("#loadingHudCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
                                  .arg(cssColor(fill), cssColor(ovInk(ink, m_dark ? 0.22 : 0.14))));
        m_card->setAttribute(Qt::WA_StyledBackground);
        auto *row = new QHBoxLayout(m_card);
        row->setContentsMargins(18, 16, 18, 16);
        row->setSpacing(14);
        row->addWidget(new OvSpinner(ink, m_card), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto *title = new QLabel(FloatingOverlays::loadingTitle(characters), m_card);
        title->setObjectName(QStringLiteral("loadingHudTitle"));
        QFont titleFont = title->font();
        // The factor 0.75 turns pixels into points at 96 dpi, so 14.5 px becomes 10.875 pt.
        titleFont.setPointSizeF(14.5 * 0.75);
        titleFont.setWeight(QFont::DemiBold);
        title->setFont(titleFont);
        title->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(cssColor(ovInk(ink, 0.92))));
        auto *hint = new QLabel(FloatingOverlays::loadingHint(), m_card);
        hint->setWordWrap(true);
        QFont hintFont = hint->font();
        hintFont.setPointSizeF(12.5 * 0.75);
        hint->setFont(hintFont);
        hint->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(cssColor(ovInk(ink, 0.7))));
        texts->addWidget(title);
        texts->addWidget(hint);
        row->addLayout(texts, 1);
        outer->addWidget(m_card, 0, Qt::AlignHCenter);
        outer->addStretch();
        // Comes last so that the card, the spinner and the labels are all included.
        ovPassPointer(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        // The veil is black at alpha 45 over dark paper and white at alpha 71 over light paper.
        p.fillRect(rect(), m_dark ? QColor(0, 0, 0, static_cast<int>(255 * 0.18)) : QColor(255, 255, 255, static_cast<int>(255 * 0.28)));
    }

private:
    QColor m_ink;
    QColor m_paper;
    bool m_dark;
    QWidget *m_card = nullptr;
};

} // namespace

// The overlay is neither sized nor shown here; that is up to the caller, who also owns it when no
// parent is given.
QWidget *buildLoadingHudOverlay(const QColor &ink, const QColor &paper, qsizetype characters, QWidget *parent) {
    return new OvLoadingHud(ink, paper, characters, parent);
}

} // namespace zd
