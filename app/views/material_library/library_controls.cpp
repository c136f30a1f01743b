/*
 * Draws and drives two kinds of self-painted button, a square tile and a pill. Both keep a busy
 * flag that setBusy changes; while it is set, taps are dropped and a child spinner takes over from
 * the glyph. The tile also tracks hover, and hover and busy together decide its fill: animateFill
 * picks the target, the animation writes m_fill, and paintEvent reads it. The named tiles differ
 * in glyph, glyph size, tooltip and object name only.
 */
#include "views/material_library/library_controls.h"
#include "views/material_library/library_glyphs.h"
#include "ui/common/busy_spinner.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>

namespace zd {

namespace {


// Leaves the icon font and the colour set on the painter, so a caller that draws text afterwards
// must set its own font, as the pill does.
void drawGlyph(QPainter &p, const QRectF &rect, char32_t glyph, int size, const QColor &color) {
    p.setFont(MaterialIcons::font(size));
    p.setPen(color);
    p.drawText(rect, Qt::AlignCenter, MaterialIcons::text(glyph));
}

} // namespace

// --- square tiles ---

LibrarySquareTile::LibrarySquareTile(char32_t glyph, int glyphSize, QString tooltip, QColor color,
                                     std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_glyph(glyph), m_glyphSize(glyphSize), m_tooltip(std::move(tooltip)), m_color(std::move(color)),
      m_onTap(std::move(onTap)), m_spinner(new BusySpinner(16, colorWithOpacity(m_color, 0.6), this)),
      m_fillAnimation(new QVariantAnimation(this)), m_tooltipTimer(new QTimer(this)) {
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_spinner->move((kSide - 16) / 2, (kSide - 16) / 2);
    m_spinner->hide();
    m_fillAnimation->setDuration(120);
    connect(m_fillAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fill = v.toDouble();
        update();
    });
    m_tooltipTimer->setSingleShot(true);
    m_tooltipTimer->setInterval(400);
    connect(m_tooltipTimer, &QTimer::timeout, this, [this] {
        if (m_hovered && !m_busy)
            QToolTip::showText(mapToGlobal(QPoint(kSide / 2, kSide)), m_tooltip, this);
    });
}

// A call with the current state does nothing, so it cannot restart the fill animation. When the
// busy state ends under a resting pointer the fill comes back, but the tooltip waits for the next
// enter, since only enterEvent starts its timer.
void LibrarySquareTile::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    m_spinner->setVisible(busy);
    setCursor(busy ? Qt::WaitCursor : Qt::PointingHandCursor);
    if (busy) {
        m_tooltipTimer->stop();
        QToolTip::hideText();
    }
    animateFill();
    update();
}

// Starts from the present m_fill, so a pointer that leaves halfway, say at 0.03, fades back from
// 0.03 without a jump. m_hovered and m_busy must be updated before the call.
void LibrarySquareTile::animateFill() {
    const double target = m_hovered && !m_busy ? 0.06 : 0.0;
    m_fillAnimation->stop();
    m_fillAnimation->setStartValue(m_fill);
    m_fillAnimation->setEndValue(target);
    m_fillAnimation->start();
}

void LibrarySquareTile::enterEvent(QEnterEvent *) {
    m_hovered = true;
    animateFill();
    if (!m_busy)
        m_tooltipTimer->start();
}

void LibrarySquareTile::leaveEvent(QEvent *) {
    m_hovered = false;
    m_tooltipTimer->stop();
    animateFill();
}

bool LibrarySquareTile::event(QEvent *event) {
    // The tooltip follows its own 400 ms rest, not the style's delay.
    if (event->type() == QEvent::ToolTip)
        return true;
    // The base must get the other events: it dispatches them to the enter, leave, mouse and paint
    // handlers.
    return QWidget::event(event);
}

// Qt sends the release to the widget that was pressed even when the pointer has moved off it, so
// the rect test lets a user cancel a tap by dragging away.
void LibrarySquareTile::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || m_busy || !rect().contains(event->position().toPoint()))
        return;
    if (m_onTap)
        m_onTap();
}

void LibrarySquareTile::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel frame sharp and inside the widget: a side of 56 is
    // stroked from 0.5 to 55.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_fill > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(colorWithOpacity(m_color, m_fill));
        p.drawRoundedRect(r, 8, 8);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colorWithOpacity(m_color, 0.32), 1));
    p.drawRoundedRect(r, 8, 8);
    if (!m_busy)
        drawGlyph(p, rect(), m_glyph, m_glyphSize, colorWithOpacity(m_color, 0.6));
}

// The tooltip is looked up once, here, so a tile built before a language change keeps its text.
AddPngTile::AddPngTile(QColor color, std::function<void()> onTap, QWidget *parent)
    : LibrarySquareTile(library_glyphs::kAdd, 22, S::current().material_library_add_image(), std::move(color), std::move(onTap),
                        parent) {
    setObjectName(QStringLiteral("materialLibraryAddTile"));
}

PasteFromClipboardTile::PasteFromClipboardTile(QColor color, std::function<void()> onTap, QWidget *parent)
    : LibrarySquareTile(library_glyphs::kClipboard, 20, S::current().material_library_paste(), std::move(color), std::move(onTap),
                        parent) {
    setObjectName(QStringLiteral("materialLibraryPasteTile"));
}

AiGenerateTile::AiGenerateTile(QColor color, std::function<void()> onTap, QWidget *parent)
    : LibrarySquareTile(library_glyphs::kBrush, 22, S::current().material_library_ai_generate(), std::move(color), std::move(onTap),
                        parent) {
    setObjectName(QStringLiteral("aiGenerateTile"));
}

// --- pill buttons ---

LibraryPillButton::LibraryPillButton(char32_t glyph, QString label, QString busyLabel, QColor ink, QColor muted,
                                     std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_glyph(glyph), m_label(std::move(label)), m_ink(std::move(ink)), m_onTap(std::move(onTap)),
      m_spinner(new BusySpinner(12, muted, this)), m_busyLabel(new QLabel(busyLabel, this)) {
    setFixedHeight(28);
    setCursor(Qt::PointingHandCursor);
    // The layout holds the busy parts only; the idle look is painted by hand in paintEvent.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addWidget(m_busyLabel, 0, Qt::AlignVCenter);
    QFont f = font();
    f.setPixelSize(12);
    m_busyLabel->setFont(f);
    QPalette pal = m_busyLabel->palette();
    pal.setColor(QPalette::WindowText, muted);
    m_busyLabel->setPalette(pal);
    m_spinner->hide();
    m_busyLabel->hide();
}

// The layout knows nothing of the painted label, so the idle width is summed here: a label 50
// pixels wide gives 14 + 16 + 6 + 50 + 14 = 100. Busy, the base returns the layout's size, which
// counts visible children only; setBusy therefore calls updateGeometry.
QSize LibraryPillButton::sizeHint() const {
    if (m_busy)
        return QWidget::sizeHint();
    QFont f = font();
    f.setPixelSize(12);
    return QSize(14 + 16 + 6 + QFontMetrics(f).horizontalAdvance(m_label) + 14, 28);
}

void LibraryPillButton::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    m_spinner->setVisible(busy);
    m_busyLabel->setVisible(busy && !m_busyLabel->text().isEmpty());
    setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
    updateGeometry();
    update();
}

void LibraryPillButton::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || m_busy || !rect().contains(event->position().toPoint()))
        return;
    if (m_onTap)
        m_onTap();
}

void LibraryPillButton::paintEvent(QPaintEvent *) {
    if (m_busy)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colorWithOpacity(m_ink, 0.06));
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    // The glyph box spans 12 to 28 and a gap of 6 puts the label at 34. The font size must stay
    // the one sizeHint measures with, or the label may be cut off.
    drawGlyph(p, QRectF(12, 0, 16, height()), m_glyph, 16, m_ink);
    QFont f = font();
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(m_ink);
    p.drawText(QRectF(34, 0, width() - 40, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

} // namespace zd
