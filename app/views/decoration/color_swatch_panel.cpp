/*
 * Draws the colour choices for decorations and turns clicks into picks for the caller's callback.
 * A click on a swatch does not move its mark: the state reports the colour with the active
 * purpose, and the marks follow once new inputs come back. The sticky-note switch instead changes
 * the active purpose at once, without telling the caller. Both paths end in the same refresh,
 * which derives the marks from the state. The side panel passes its inputs on to a swatch grid,
 * sets it on a frosted surface and fixes its own size.
 */
#include "views/decoration/color_swatch_panel.h"

#include "core/overlay/frost_style.h"
#include "theme/colors.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "l10n/app_localizations.h"
#include "ui/common/flow_layout.h"
#include "views/decoration/sticker_style_segmented.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr char32_t kPaletteGlyph = 0xE40A;
constexpr char32_t kCheckGlyph = 0xE668;

// An absent paper colour takes the same path as an empty text, so the ink has one source in both
// cases.
QColor inkFor(const std::optional<QString> &paperHex) {
    return getHighContrastInkColor(colorOfHex(paperHex.value_or(QString())));
}

// Measured from the widget's centre, with the edge included. For a 32 px swatch and radius 20, the
// point (2, 2) is 14 off on both axes and counts, as 392 is at most 400, while the corner (0, 0)
// gives 512 and misses.
bool inCircle(const QWidget *w, const QPoint &pos, double radius) {
    const QPointF d = QPointF(pos) - QRectF(w->rect()).center();
    return d.x() * d.x() + d.y() * d.y() <= radius * radius;
}

// One segment of the sticky-note colour switch.
class PurposeSegment : public QAbstractButton {
public:
    PurposeSegment(const QString &label, QColor ink, bool first, QWidget *parent)
        : QAbstractButton(parent), m_ink(ink), m_first(first) {
        setText(label);
        setCheckable(true);
        // The segments do not uncheck each other. A click toggles the clicked one, even when it
        // was already active, and the panel's refresh then sets both from the active purpose.
        setAutoExclusive(false);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        // Must be the font size used in paintEvent, or the width would not suit the label. An
        // advance of 50.3 gives 51 + 24 = 75, about 12 px of room on each side.
        QFont f;
        f.setPixelSize(12);
        return {int(std::ceil(QFontMetricsF(f).horizontalAdvance(text()))) + 24, 32};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side keeps the 1 px outline inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = r.height() / 2;
        // A pill split in two: the first segment is rounded on its left, the second on its right.
        QPainterPath shape;
        // The side that must be straight is pushed out by more than the radius, so its round
        // corners fall outside the box and the intersection cuts them off. At height 32 the radius
        // is 15.5 and the push 16.5.
        shape.addRoundedRect(r.adjusted(m_first ? 0 : -radius - 1, 0, m_first ? radius + 1 : 0, 0), radius, radius);
        QPainterPath box;
        box.addRect(r);
        shape = shape.intersected(box);
        if (isChecked())
            p.fillPath(shape, colorWithOpacity(m_ink, 0.15 * m_ink.alphaF()));
        p.setPen(QPen(colorWithOpacity(m_ink, 0.20 * m_ink.alphaF()), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
        QFont f;
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(m_ink);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_ink;
    bool m_first;
};

} // namespace

// ---- slash ----

void SlashPainter::paint(QPainter &painter, const QSizeF &size) const {
    // Keeps this pen and render hint from leaking into the caller's later drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // In a 32 px box the line runs from (6.4, 25.6) to (25.6, 6.4), so its ends stay inside the
    // circle of ClearSwatch.
    painter.drawLine(QPointF(0.2 * size.width(), 0.8 * size.height()), QPointF(0.8 * size.width(), 0.2 * size.height()));
    painter.restore();
}

// ---- swatches ----

ColorSwatch::ColorSwatch(quint32 argb, QColor primary, QWidget *parent)
    : QAbstractButton(parent), m_argb(argb), m_primary(primary) {
    setFixedSize(32, 32);
    setCursor(Qt::PointingHandCursor);
}

// A refresh calls this on every swatch; the early return limits repaints to those whose state
// changes.
void ColorSwatch::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

// The radius is 4 px larger than the drawn circle's, so a release just past the edge still counts
// as a click.
bool ColorSwatch::hitButton(const QPoint &pos) const { return inCircle(this, pos, 20); }

void ColorSwatch::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // fromRgba keeps the alpha byte, which the constructor taking a QRgb would ignore.
    const QColor fill = QColor::fromRgba(m_argb);
    const double w = m_selected ? 2 : 1;
    // The pen is centred on the path, so the circle shrinks by half its width: a 2 px ring on 1 to
    // 31, a 1 px ring on 0.5 to 31.5. Without this the widget's edge would clip the ring.
    const QRectF circle = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    p.setBrush(fill);
    p.setPen(QPen(m_selected ? m_primary : QColor(0, 0, 0, qRound(0.12 * 255)), w));
    p.drawEllipse(circle);
    if (!m_selected)
        return;
    // The mark has to show on any fill: dark on a luminance above 0.5, white at 0.5 or below.
    const QColor mark = luminanceOf(fill) > 0.5 ? QColor(0, 0, 0, qRound(0.87 * 255)) : QColor(Qt::white);
    if (MaterialIcons::available()) {
        p.setFont(MaterialIcons::font(18));
        p.setPen(mark);
        p.drawText(rect(), Qt::AlignCenter, MaterialIcons::text(kCheckGlyph));
    } else {
        QPen pen(mark, 2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The fallback tick when the icon font is missing. Its points are pixels in the fixed 32
        // px square and do not scale with the widget.
        const QPointF pts[] = {{10, 16.5}, {14, 20.5}, {22, 12}};
        p.drawPolyline(pts, 3);
    }
}

// The slash colour is worked out once here; its opacity is scaled by the ink's own alpha, so a
// translucent ink gives a fainter slash.
ClearSwatch::ClearSwatch(QColor ink, QColor primary, QWidget *parent)
    : QAbstractButton(parent), m_ink(ink), m_primary(primary), m_slash{colorWithOpacity(ink, 0.6 * ink.alphaF())} {
    setFixedSize(32, 32);
    setCursor(Qt::PointingHandCursor);
}

void ClearSwatch::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

bool ClearSwatch::hitButton(const QPoint &pos) const { return inCircle(this, pos, 20); }

void ClearSwatch::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = m_selected ? 2 : 1;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_selected ? m_primary : colorWithOpacity(m_ink, 0.3 * m_ink.alphaF()), w));
    p.drawEllipse(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2));
    m_slash.paint(p, size());
}

// ---- state ----

DecorationColorSwatchPanelState::DecorationColorSwatchPanelState(DecorationColorSwatchPanelInputs inputs)
    : m_inputs(std::move(inputs)), m_activePurpose(m_inputs.colorPurpose) {}

// Tests the purpose given in the inputs, not the active one, so flipping the switch does not
// affect the answer.
bool DecorationColorSwatchPanelState::isSticky() const {
    return m_inputs.colorPurpose == DecorationColorPurpose::stickyBg ||
           m_inputs.colorPurpose == DecorationColorPurpose::stickyText;
}

// Only an absent colour falls back to the tint. A text that is present but empty is returned as it
// is, and refreshMarks reads it as no colour.
std::optional<QString> DecorationColorSwatchPanelState::currentHexForPurpose() const {
    switch (m_activePurpose) {
    case DecorationColorPurpose::stickerTint:
        return m_inputs.tintColorHex;
    case DecorationColorPurpose::stickyBg:
        return m_inputs.bgColorHex ? m_inputs.bgColorHex : m_inputs.tintColorHex;
    case DecorationColorPurpose::stickyText:
        return m_inputs.textColorHex ? m_inputs.textColorHex : m_inputs.tintColorHex;
    }
    return std::nullopt;
}

// An empty `hex` means no colour. The state itself stays as it was, and without a callback the
// pick is dropped.
void DecorationColorSwatchPanelState::pick(const QString &hex) const {
    if (m_inputs.onColorPicked)
        m_inputs.onColorPicked(DecorationColorPickResult{hex, m_activePurpose});
}

// ---- swatch panel ----

DecorationColorSwatchPanel::DecorationColorSwatchPanel(DecorationColorSwatchPanelInputs inputs, QWidget *parent,
                                                       std::optional<QColor> primary)
    : QWidget(parent), m_state(std::move(inputs)) {
    // Both colours must be set before the children are built, since the segments and swatches take
    // copies of them.
    m_ink = inkFor(m_state.inputs().paperColorHex);
    m_primary = primary.value_or(palette().color(QPalette::Highlight));
    setAttribute(Qt::WA_TranslucentBackground);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("decorationColorIcon"));
    if (MaterialIcons::available()) {
        icon->setFont(MaterialIcons::font(16));
        icon->setText(MaterialIcons::text(kPaletteGlyph));
    }
    // The fixed size holds the icon's place even without the icon font, so the title does not
    // shift.
    icon->setFixedSize(16, 16);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("color:%1").arg(hexOfColor(colorWithOpacity(m_ink, 0.8 * m_ink.alphaF()))));
    header->addWidget(icon);
    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("decorationColorTitle"));
    QFont titleFont;
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    const QString titleText = localizationsOrEnglish(QLocale())->decoration_decoration_color();
    title->setText(titleText);
    title->setToolTip(titleText);
    title->setStyleSheet(QStringLiteral("color:%1").arg(hexOfColor(m_ink)));
    // The title's text width is ignored, so a long translation cannot widen the panel; the tooltip
    // still gives the full text.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setMinimumWidth(0);
    header->addWidget(title, 1);
    column->addLayout(header);

    // For other purposes both segment pointers stay null, which refreshMarks and purposeSegment
    // rely on.
    if (m_state.isSticky()) {
        column->addSpacing(8);
        auto *segments = new QHBoxLayout;
        segments->setContentsMargins(0, 0, 0, 0);
        segments->setSpacing(0);
        m_bgSegment = new PurposeSegment(localizationsOrEnglish(QLocale())->decoration_background(), m_ink, true, this);
        m_textSegment = new PurposeSegment(localizationsOrEnglish(QLocale())->decoration_text(), m_ink, false, this);
        m_bgSegment->setObjectName(QStringLiteral("decorationColorBackground"));
        m_textSegment->setObjectName(QStringLiteral("decorationColorText"));
        // Must be clicked and not toggled: refreshMarks calls setChecked, which emits toggled and
        // would call back into here.
        connect(m_bgSegment, &QAbstractButton::clicked, this, [this] { choosePurpose(DecorationColorPurpose::stickyBg); });
        connect(m_textSegment, &QAbstractButton::clicked, this, [this] { choosePurpose(DecorationColorPurpose::stickyText); });
        segments->addWidget(m_bgSegment);
        segments->addWidget(m_textSegment);
        segments->addStretch(1);
        column->addLayout(segments);
    }

    column->addSpacing(8);
    auto *grid = new QWidget(this);
    grid->setObjectName(QStringLiteral("decorationColorSwatches"));
    auto *flow = new FlowLayout(6, 6, grid);
    m_clear = new ClearSwatch(m_ink, m_primary, grid);
    m_clear->setObjectName(QStringLiteral("decorationColorClear"));
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_state.pick(QString()); });
    flow->addWidget(m_clear);
    for (const quint32 argb : decorationPalette) {
        auto *swatch = new ColorSwatch(argb, m_primary, grid);
        // The text comes from the same conversion that refreshMarks compares with, so a picked
        // colour handed back in the inputs marks this swatch.
        connect(swatch, &QAbstractButton::clicked, this, [this, argb] { m_state.pick(argbToHex(argb)); });
        flow->addWidget(swatch);
        m_swatches.append(swatch);
    }
    // The swatches wrap, so the grid's height depends on its width; the side panel needs this to
    // work out its fixed height.
    QSizePolicy gridPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    gridPolicy.setHeightForWidth(true);
    grid->setSizePolicy(gridPolicy);
    column->addWidget(grid);
    refreshMarks();
}

// The ink and the switch are made once in the constructor; new inputs only move the marks.
void DecorationColorSwatchPanel::setInputs(DecorationColorSwatchPanelInputs inputs) {
    m_state.setInputs(std::move(inputs));
    refreshMarks();
}

QAbstractButton *DecorationColorSwatchPanel::purposeSegment(DecorationColorPurpose purpose) const {
    switch (purpose) {
    case DecorationColorPurpose::stickyBg:
        return m_bgSegment;
    case DecorationColorPurpose::stickyText:
        return m_textSegment;
    default:
        return nullptr;
    }
}

void DecorationColorSwatchPanel::choosePurpose(DecorationColorPurpose purpose) {
    m_state.setActivePurpose(purpose);
    refreshMarks();
}

// Needs the swatches to exist, so the constructor calls it last. Letter case is ignored in the
// comparison, and a colour outside the palette leaves every swatch unmarked, the clear one
// included.
void DecorationColorSwatchPanel::refreshMarks() {
    const std::optional<QString> cur = m_state.currentHexForPurpose();
    const bool none = !cur || cur->isEmpty();
    m_clear->setSelected(none);
    const QString upper = none ? QString() : cur->toUpper();
    for (ColorSwatch *swatch : std::as_const(m_swatches))
        swatch->setSelected(!none && upper == argbToHex(swatch->color()).toUpper());
    // The two segments are created together, so testing one is enough.
    if (m_bgSegment) {
        m_bgSegment->setChecked(m_state.activePurpose() == DecorationColorPurpose::stickyBg);
        m_textSegment->setChecked(m_state.activePurpose() == DecorationColorPurpose::stickyText);
    }
}

// ---- colour side panel ----

ColorPickerPanel::ColorPickerPanel(ColorPickerPanelInputs inputs, QWidget *parent, std::optional<QColor> primary)
    : QWidget(parent) {
    setFixedWidth(kWidth);
    auto *content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (inputs.showStyleRow) {
        // The callback is copied because `inputs` is gone once the constructor ends, while the
        // style row calls it later.
        auto onStyle = inputs.onStyle;
        m_style = new StickerStyleSegmented(inputs.inkColor, inputs.stickerOutline,
                                            [onStyle](bool outline) {
                                                if (onStyle)
                                                    onStyle(outline);
                                            },
                                            true, QMargins(12, 12, 12, 0), content);
        column->addWidget(m_style);
    }
    DecorationColorSwatchPanelInputs swatchInputs;
    swatchInputs.paperColorHex = inputs.paperColorHex;
    swatchInputs.onColorPicked = inputs.onPick;
    swatchInputs.tintColorHex = inputs.tintColorHex;
    swatchInputs.colorPurpose = inputs.colorPurpose;
    swatchInputs.bgColorHex = inputs.bgColorHex;
    swatchInputs.textColorHex = inputs.textColorHex;
    m_swatches = new DecorationColorSwatchPanel(std::move(swatchInputs), content, primary);
    column->addWidget(m_swatches);

    FrostedPanelOptions options;
    options.borderRadius = 8;
    auto *frosted = FrostedPanel::level(FrostStyle{}, content, inputs.inkColor, inputs.panelColor, options, this);
    // The frosted surface must be in this layout before the height is read from it. The height is
    // set once, which is enough because later inputs do not change the layout.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frosted);
    // As tall as its content at the panel's width.
    setFixedHeight(outer->hasHeightForWidth() ? outer->heightForWidth(kWidth) : outer->sizeHint().height());
}

} // namespace zd
