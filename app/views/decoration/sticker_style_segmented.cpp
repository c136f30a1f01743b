/*
 * Draws a two-part switch between the filled and the outline style and reports the user's choice.
 * A click or an assistive press only calls m_onChanged; the shown state changes when the owner
 * answers with setOutline, which also starts the highlight fade. Two invisible child buttons
 * mirror m_outline for assistive tools, while painting and pointer handling stay in the control.
 * segmentRect is the shared geometry for painting, hit testing and those buttons.
 */
#include "views/decoration/sticker_style_segmented.h"

#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "l10n/app_localizations.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace zd {

namespace {

// Height of the segments alone; with the padding above and below the bordered box is 42 high.
constexpr double kBoxHeight = 36;
constexpr double kBoxPadding = 3;
constexpr double kGlyphSize = 16;
constexpr double kGlyphGap = 6;
constexpr char32_t kStyleGlyph = 0xE87E; // heart
constexpr int kFadeMs = 200;

// The current segment is bolder and so wider, which is why paintEvent measures with the same font
// it draws with.
QFont labelFont(bool current) {
    QFont f;
    f.setPixelSize(13);
    f.setWeight(current ? QFont::Bold : QFont::Medium);
    return f;
}

// The text is looked up on each call, using the default locale of that moment.
QString segmentLabel(bool outline) {
    return outline ? localizationsOrEnglish(QLocale())->decoration_outline()
                   : localizationsOrEnglish(QLocale())->decoration_filled();
}

// A segment as assistive tools see it. The control draws it and takes the pointer itself, so
// the button draws nothing and lets presses through; pressing it by an assistive tool chooses
// its style.
class SegmentButton : public QAbstractButton {
public:
    SegmentButton(const QString &label, QWidget *parent) : QAbstractButton(parent) {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        // With auto-exclusion Qt would refuse to uncheck the checked button, and syncButtons sets
        // the two one after the other.
        setAutoExclusive(false);
        setFocusPolicy(Qt::NoFocus);
        // Presses reach the control below, whose mouseReleaseEvent handles them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

// The highlight starts at its end position, so the first showing does not fade. Buttons and
// animation are children of the control and go with it.
StickerStyleSegmented::StickerStyleSegmented(QColor ink, bool outline, std::function<void(bool)> onChanged,
                                             bool headingShown, QMargins outerMargin, QWidget *parent)
    : QWidget(parent), m_ink(ink), m_outline(outline), m_onChanged(std::move(onChanged)), m_headingShown(headingShown),
      m_margin(outerMargin), m_filledButton(new SegmentButton(segmentLabel(false), this)),
      m_outlineButton(new SegmentButton(segmentLabel(true), this)), m_highlight(outline ? 1 : 0),
      m_fade(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_fade->setDuration(kFadeMs);
    m_fade->setEasingCurve(QEasingCurve::InOutCubic);
    // Each animation step stores the blend, 0 for filled and 1 for outline, and repaints.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_highlight = v.toDouble();
        update();
    });
    // Pressed by an assistive tool; a checked segment stays checked.
    connect(m_filledButton, &QAbstractButton::clicked, this, [this] { choose(false); });
    connect(m_outlineButton, &QAbstractButton::clicked, this, [this] { choose(true); });
    syncButtons();
}

// The owner's way to set the state. It does not call m_onChanged, so answering the callback with
// it cannot loop.
void StickerStyleSegmented::setOutline(bool outline) {
    if (m_outline == outline)
        return;
    m_outline = outline;
    syncButtons();
    m_fade->stop();
    // Starts from the blend now shown, so a change in mid-fade turns back without a jump: at 0.4
    // on the way to outline it runs from 0.4 down to 0.
    m_fade->setStartValue(m_highlight);
    m_fade->setEndValue(outline ? 1.0 : 0.0);
    m_fade->start();
}

void StickerStyleSegmented::choose(bool outline) {
    // The click has already toggled the checkable button, so its state is first put back to
    // m_outline; it moves only once the owner accepts through setOutline.
    syncButtons();
    if (outline == m_outline)
        return;
    if (m_onChanged)
        m_onChanged(outline);
}

// Keeps exactly one button checked. setChecked does not emit clicked, so this never leads back
// into choose.
void StickerStyleSegmented::syncButtons() {
    m_filledButton->setChecked(!m_outline);
    m_outlineButton->setChecked(m_outline);
}

// Includes the 6 pixels between heading and box, which paintEvent takes off again. The font here
// must match the one set there, or the text will not fit its space.
int StickerStyleSegmented::headingHeight() const {
    if (!m_headingShown)
        return 0;
    QFont f;
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    return QFontMetrics(f).height() + 6;
}

QSize StickerStyleSegmented::sizeHint() const {
    return {m_margin.left() + m_margin.right() + 160,
            m_margin.top() + m_margin.bottom() + headingHeight() + int(kBoxHeight + 2 * kBoxPadding)};
}

// The box keeps its fixed height below the heading; spare widget height stays empty under it.
QRectF StickerStyleSegmented::boxRect() const {
    const QRectF inner = QRectF(rect()).adjusted(m_margin.left(), m_margin.top(), -m_margin.right(), -m_margin.bottom());
    return QRectF(inner.left(), inner.top() + headingHeight(), inner.width(), kBoxHeight + 2 * kBoxPadding);
}

// A box 206 wide leaves 200 inside the padding, so each segment gets 100, filled on the left and
// outline on the right.
QRectF StickerStyleSegmented::segmentRect(bool outline) const {
    const QRectF box = boxRect().adjusted(kBoxPadding, kBoxPadding, -kBoxPadding, -kBoxPadding);
    const double half = box.width() / 2;
    return QRectF(box.left() + (outline ? half : 0), box.top(), half, box.height());
}

void StickerStyleSegmented::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Keeps the areas that assistive tools report over the drawn segments.
    m_filledButton->setGeometry(segmentRect(false).toRect());
    m_outlineButton->setGeometry(segmentRect(true).toRect());
}

void StickerStyleSegmented::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = QRectF(rect()).adjusted(m_margin.left(), m_margin.top(), -m_margin.right(), -m_margin.bottom());
    if (m_headingShown) {
        QFont f;
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        // Opacities are multiplied by the ink's own alpha, so a translucent ink stays
        // proportionally fainter.
        p.setPen(colorWithOpacity(m_ink, 0.55 * m_ink.alphaF()));
        p.drawText(QRectF(inner.left(), inner.top(), inner.width(), headingHeight() - 6), Qt::AlignLeft | Qt::AlignVCenter,
                   localizationsOrEnglish(QLocale())->decoration_style());
    }
    // The half-pixel inset puts the one-pixel border on whole pixels and inside the box.
    const QRectF box = boxRect().adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath border;
    border.addRoundedRect(box, 10, 10);
    p.setPen(QPen(colorWithOpacity(m_ink, 0.14 * m_ink.alphaF()), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(border);
    for (const bool outline : {false, true}) {
        const QRectF seg = segmentRect(outline);
        // Text tone, weight and elision follow m_outline at once; only the highlight behind them
        // fades.
        const bool current = outline == m_outline;
        // The highlight fades from one segment to the other.
        const double fill = outline ? m_highlight : 1 - m_highlight;
        // The two fills add up to 1: at a blend of 0.25 the outline segment has a quarter of the
        // highlight and the filled one three quarters.
        if (fill > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(colorWithOpacity(m_ink, 0.10 * fill * m_ink.alphaF()));
            p.drawRoundedRect(seg, 8, 8);
        }
        const QColor tone = colorWithOpacity(m_ink, (current ? 0.92 : 0.60) * m_ink.alphaF());
        const QFont font = labelFont(current);
        const QFontMetricsF metrics(font);
        // A segment 100 wide leaves 70 for the label after glyph, gap and 8 pixels of air. The
        // floor of 0 covers segments too narrow for any text.
        const double room = std::max(0.0, seg.width() - kGlyphSize - kGlyphGap - 8);
        const QString label = metrics.elidedText(segmentLabel(outline), Qt::ElideRight, room);
        const double labelWidth = metrics.horizontalAdvance(label);
        // Glyph, gap and label are centred as one group: a label 40 wide makes 62, starting 31
        // left of the middle.
        const double x = seg.center().x() - (kGlyphSize + kGlyphGap + labelWidth) / 2;
        p.setPen(tone);
        // Without the icon font the glyph is skipped but its space is kept, so the label does not
        // move.
        if (MaterialIcons::available()) {
            p.setFont(MaterialIcons::font(int(kGlyphSize), !outline));
            p.drawText(QRectF(x, seg.top(), kGlyphSize, seg.height()), Qt::AlignCenter, MaterialIcons::text(kStyleGlyph));
        }
        p.setFont(font);
        p.drawText(QRectF(x + kGlyphSize + kGlyphGap, seg.top(), labelWidth + 1, seg.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, label);
    }
}

// Only the release position counts. A release on the current segment, the padding or the heading
// does nothing.
void StickerStyleSegmented::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    for (const bool outline : {false, true}) {
        if (outline == m_outline || !segmentRect(outline).contains(event->position()))
            continue;
        if (m_onChanged)
            m_onChanged(outline);
        // The callback may already have changed m_outline through setOutline, so the loop ends
        // here instead of testing the other segment against the new state.
        return;
    }
}

} // namespace zd
