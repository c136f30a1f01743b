/*
 * Draws a tag as a pill and turns its options into that drawing. computeLook() first lets the
 * deadline, completion and depth rules change the style, then resolves it into a TagChipLook of
 * plain colours and sizes, which the geometry and paint code read. Changes to the options, the
 * scheme or the palette go through rebuild(), which recomputes the look, starts or drops the
 * animations and asks for a new layout and repaint. Size calculation and painting walk the same
 * row of depth bar, lead, label and check mark, so a change to one has to be made in the other.
 * Chips with the glass variant also keep a blurred picture of what lies beneath them, refreshed
 * from the event loop.
 */
#include "views/tags/tag_chip.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/tags/tag_style_colors.h"
#include "theme/colors.h"
#include "theme/theme.h"
#include "ui/common/backdrop_blur.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/material_icons.h"
#include "utils/clock.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSequentialAnimationGroup>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <exception>

namespace zd {

namespace {

constexpr char32_t kCheckGlyph = 0xE668;
constexpr double kGap = 4;
constexpr int kAnimationMs = 200;
// Length of one half of the pulse; growing and shrinking back together take 3 seconds.
constexpr int kPulseMs = 1500;
constexpr double kPulseScale = 1.05;
constexpr double kGlassSigma = 8;

// A stored number within [lo, hi]; `fallback` when it is not a number.
double bounded(std::optional<double> value, double fallback, double lo, double hi) {
    // NaN has to be caught here, since it compares false with both bounds and clamp would hand it
    // through.
    if (!value || std::isnan(*value))
        return fallback;
    return std::clamp(*value, lo, hi);
}

// Replaces the alpha and does not multiply it, so a colour that was already translucent loses its
// former opacity. 0.5 becomes 128.
QColor withOpacity(QColor c, double opacity) {
    c.setAlpha(qRound(255 * std::clamp(opacity, 0.0, 1.0)));
    return c;
}

// The colour at HSL lightness moved by `delta`, clamped to [lo, hi].
QColor shiftedLightness(const QColor &c, double delta, double lo, double hi) {
    const QColor hsl = c.toHsl();
    // Greys report a hue of -1, which is taken as 0; their saturation of 0 keeps them grey.
    const double hue = std::max(0.0, double(hsl.hslHueF()));
    return QColor::fromHslF(float(hue), hsl.hslSaturationF(), float(std::clamp(hsl.lightnessF() + delta, lo, hi)),
                            hsl.alphaF());
}

double shapeRadius(PillShape shape) {
    switch (shape) {
    case PillShape::rounded: return 6;
    // Larger than half of a usual pill's height; paintEvent() cuts the radius down to half the
    // shorter side, which gives round ends.
    case PillShape::capsule: return 999;
    case PillShape::square: return 0;
    }
    return 6;
}

// A style can name its colour as a semantic or as a hex value. Setting one clears the other, so
// the override is the only colour source left.
TagStyle overrideSemantic(TagStyle style, SemanticColor semantic) {
    style.semantic = semantic;
    style.colorHex.reset();
    return style;
}

TagStyle overrideColor(TagStyle style, const QString &hex) {
    style.colorHex = hex;
    style.semantic.reset();
    return style;
}

QColor lerp(const QColor &a, const QColor &b, double t) {
    // An invalid colour has no channels to blend, so the result switches over at the halfway
    // point.
    if (!a.isValid() || !b.isValid())
        return t < 0.5 ? a : b;
    // Each channel moves linearly, alpha included: from 0 to 200 at t = 0.25 gives 50.
    auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

// Compares just the fields that drawnLook() blends. A new label, gradient or shadow does not start
// a morph and appears at once.
bool pillDiffers(const TagChipLook &a, const TagChipLook &b) {
    return a.fill != b.fill || a.borderColor != b.borderColor || a.borderWidth != b.borderWidth ||
           a.content != b.content || a.radius != b.radius;
}

// The chip's own style, or without one a plain style in its colour hex, filled or soft.
TagStyle chipStyle(const TagChipOptions &o) {
    if (o.style)
        return *o.style;
    TagStyle s;
    s.colorHex = o.colorHex;
    s.variant = o.filled ? PillVariant::filled : PillVariant::soft;
    return s;
}

ColorScheme defaultScheme(bool dark) {
    const QColor seed = QColor::fromRgba(kBrandGreen);
    return dark ? Theme::getDarkTheme(seed).colorScheme : Theme::getLightTheme(seed).colorScheme;
}

QFont labelFont(const QFont &base, const TagChipLook &look) {
    QFont f = base;
    // Qt wants a pixel size above zero, hence the lower bound of 1.
    f.setPixelSize(std::max(1, qRound(look.fontPx)));
    f.setWeight(QFont::Weight(look.fontWeight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, look.letterSpacing);
    f.setStrikeOut(look.strikeOut);
    return f;
}

QFont badgeFont(const QFont &base, const TagChipLook &look) {
    QFont f = base;
    // Three quarters of the label size: a 12 px label gets a 9 px count. contentSize() and
    // paintEvent() derive the badge height from the same factor.
    f.setPixelSize(std::max(1, qRound(look.fontPx * 0.75)));
    f.setWeight(QFont::ExtraBold);
    return f;
}

QFont emojiFont(const QFont &base, const TagChipLook &look) {
    QFont f = base;
    f.setPixelSize(std::max(1, look.tokens.iconSize));
    return f;
}

// A soft shadow of `shape` (logical pixels), blurred by `blur` and painted in `color`; the
// blurred image is kept in `cache` while shape, colour and blur stay (pulsing chips repaint
// every frame).
void paintShadow(QPainter &p, const QPainterPath &shape, const QColor &color, double blur, qreal dpr,
                 TagChipShadowCache &cache) {
    // Room of twice the blur on each side lets the soft edge fade out inside the image: a blur of
    // 4 adds 8 px all round.
    const QRectF bounds = shape.boundingRect().adjusted(-2 * blur, -2 * blur, 2 * blur, 2 * blur);
    // Anything that alters the picture must be part of this comparison, or an old shadow would
    // stay on screen.
    if (cache.image.isNull() || cache.shape != shape || cache.color != color || cache.blur != blur ||
        cache.dpr != dpr) {
        const QSize px = (bounds.size() * dpr).toSize().expandedTo(QSize(1, 1));
        QImage image(px, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter ip(&image);
            ip.setRenderHint(QPainter::Antialiasing);
            // The path is in logical pixels, so the painter scales to device pixels first and then
            // moves the bounds' corner to the image origin.
            ip.scale(dpr, dpr);
            ip.translate(-bounds.topLeft());
            ip.fillPath(shape, color);
        }
        // Turns the blur radius into a sigma in device pixels: a blur of 4 gives about 2.81,
        // doubled on a display with ratio 2.
        image = gaussianBlur(image, (blur * 0.57735 + 0.5) * dpr);
        image.setDevicePixelRatio(dpr);
        cache = {shape, color, blur, dpr, image};
    }
    p.drawImage(bounds.topLeft(), cache.image);
}

} // namespace

// ---- resolution ------------------------------------------------------------------------------

ResolvedTagStyle TagChip::resolveDynamicStyle(const TagStyle &style, const std::optional<QDateTime> &deadline,
                                                   const QDateTime &now, bool isCompleted, int depth, bool dark) {
    // The rules build on one another in a fixed order: time may replace the colour, completion
    // sets the opacity, and depth then darkens whatever colour the time rule left.
    ResolvedTagStyle out{style, std::nullopt, false};
    if (!style.dynamic || !style.dynamic->hasAnyRule())
        return out;
    const DynamicStyle &rules = *style.dynamic;

    if (rules.timeBased && deadline) {
        const TimeBasedStyle &time = *rules.timeBased;
        const qint64 leftMs = now.msecsTo(*deadline);
        const bool overdue = leftMs < 0;
        // A deadline 24 h 59 min away counts as 24 hours and is still urgent in a window of 24.
        // One missed by 30 minutes also gives 0, which is why being overdue is decided from the
        // milliseconds.
        const qint64 hours = leftMs / 3'600'000; // truncated towards zero
        const qint64 window = time.urgentWithinHours.value_or(24);
        const bool urgent = !overdue && hours <= window;
        if (overdue && time.overdueColor)
            out.style = overrideSemantic(out.style, *time.overdueColor);
        else if (urgent && time.urgentColor)
            out.style = overrideSemantic(out.style, *time.urgentColor);
        // The pulse does not depend on a colour being set: an overdue tag without an overdue
        // colour still pulses.
        out.pulse = time.pulseWhenUrgent && (overdue || urgent);
    }

    if (rules.stateBased && isCompleted && rules.stateBased->completedOpacity)
        out.opacity = rules.stateBased->completedOpacity;

    if (rules.hierarchyBased && depth > 0 && rules.hierarchyBased->depthDarkenPercent &&
        *rules.hierarchyBased->depthDarkenPercent > 0) {
        // Each level takes p percentage points off the lightness: p = 10 at depth 3 turns 0.60
        // into 0.30. The limits keep deep levels from ending in pure black.
        const double p = *rules.hierarchyBased->depthDarkenPercent;
        const QColor darker = shiftedLightness(tagPrimaryColor(out.style, dark), -p / 100.0 * depth, 0.05, 0.95);
        out.style = overrideColor(out.style, colorToHex(darker));
    }
    return out;
}

// Depends on its arguments alone and touches no widget. The variant picks fill and ink, explicit
// hex colours and the readability step come next, and the overlays and lead colour are taken from
// the ink that results.
TagChipLook TagChip::computeLook(const TagChipOptions &o, const ColorScheme &scheme, const QDateTime &now) {
    const bool dark = scheme.isDark();
    const ResolvedTagStyle resolved = resolveDynamicStyle(chipStyle(o), o.deadline, now, o.isCompleted, o.depth, dark);
    const TagStyle &s = resolved.style;

    TagChipLook look;
    look.variant = s.variant;
    look.tokens = o.tokens.value_or(o.dense ? TagThemeTokens::dense() : TagThemeTokens::normal());
    const QColor P = tagPrimaryColor(s, dark);
    look.primary = P;
    // Numbers in a style are not relied on to be in range; each one passes through bounded() with
    // its default and limits.
    look.radius = bounded(s.borderRadius, shapeRadius(s.shape), 0, 999);
    const double borderWidth = bounded(s.borderWidth, 1, 0, kMaxBorderWidth);
    const double elevation = bounded(s.elevation, 0, 0, kMaxElevation);
    const QColor surface = scheme.surface;

    QColor content;
    switch (s.variant) {
    case PillVariant::filled:
        look.fill = P;
        content = inkOnColor(P, surface);
        // On dark schemes a selected chip takes the scheme's container colours, with the primary
        // pair as fallback when those are invalid. On light ones the fill stays and the ink starts
        // from white.
        if (o.selected && dark) {
            look.fill = scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
            content = scheme.onPrimaryContainer.isValid() ? scheme.onPrimaryContainer : scheme.onPrimary;
        } else if (o.selected) {
            content = Qt::white;
        }
        break;
    case PillVariant::outlined:
        look.fill = o.selected ? withOpacity(P, 0.15) : QColor(Qt::transparent);
        look.borderColor = P;
        look.borderWidth = borderWidth;
        content = P;
        break;
    case PillVariant::soft: {
        const TagColorUtils::ProColors pro = TagColorUtils::getProColors(P, dark);
        look.fill = o.selected ? withOpacity(P, 0.25) : pro.bg;
        content = o.selected ? P : pro.text;
        break;
    }
    case PillVariant::ghost:
        look.fill = o.selected ? withOpacity(P, 0.1) : QColor(Qt::transparent);
        content = P;
        break;
    case PillVariant::glass:
        // Glass tints the blurred backdrop with a tenth of white on dark schemes and a tenth of
        // the tag colour on light ones.
        look.fill = withOpacity(dark ? QColor(Qt::white) : P, 0.1);
        look.borderColor = withOpacity(P, 0.2);
        look.borderWidth = borderWidth;
        // This flag makes rebuild() and the move, resize and show handlers fetch a backdrop.
        look.blurBehind = true;
        content = P;
        break;
    case PillVariant::gradient:
        if (s.gradient) {
            look.gradient = *s.gradient;
        } else {
            // Without a gradient of its own the chip runs from its colour to one 0.2 darker in
            // lightness, for example 0.5 to 0.3.
            GradientSpec spec;
            spec.colors = {colorToHex(P), colorToHex(shiftedLightness(P, -0.2, 0, 1))};
            spec.angle = 135;
            spec.type = GradientType::linear;
            look.gradient = spec;
        }
        content = Qt::white;
        break;
    }

    // The flat variants share the hex overrides and the contrast step; glass and gradient ignore
    // bgHex and textHex.
    switch (s.variant) {
    case PillVariant::filled:
    case PillVariant::outlined:
    case PillVariant::soft:
    case PillVariant::ghost:
        if (s.bgHex)
            look.fill = TagColorUtils::parseHex(s.bgHex);
        // An explicit text colour is used as it is. Otherwise the ink is adjusted against the fill
        // flattened onto the surface, because a translucent or transparent fill alone does not
        // tell what is seen behind the text.
        content = s.textHex ? TagColorUtils::parseHex(s.textHex)
                            : readableTint(content, alphaBlend(look.fill, surface), 4.5, true);
        if (elevation > 0) {
            // An elevation of 4 gives an offset of 2 and a blur of 4 here; the gradient variant
            // below doubles both to 4 and 8.
            look.shadowColor = withOpacity(P, 0.3);
            look.shadowOffset = QPointF(0, elevation / 2);
            look.shadowBlur = elevation;
        }
        // Derived from the final ink, so this has to follow the contrast step above.
        look.pressOverlay = withOpacity(content, 0.1);
        look.pressHighlight = withOpacity(content, 0.05);
        break;
    case PillVariant::glass:
        look.pressOverlay = withOpacity(content, 0.1);
        break;
    case PillVariant::gradient:
        if (elevation > 0) {
            look.shadowColor = withOpacity(P, 0.3);
            look.shadowOffset = QPointF(0, elevation);
            look.shadowBlur = 2 * elevation;
        }
        look.pressOverlay = withOpacity(Qt::white, 0.24);
        break;
    }
    look.content = content;

    const double glow = bounded(s.glowIntensity, 0, 0, kMaxGlow);
    // An intensity of 0.5 gives a quarter-opaque glow with blur 4 and spread 1. At 0 the glow
    // colour stays invalid, which outerMargin() and paintEvent() read as no glow.
    if (glow > 0) {
        look.glowColor = withOpacity(P, 0.5 * glow);
        look.glowBlur = 8 * glow;
        look.glowSpread = 2 * glow;
    }
    // The opacity from the completion rule wins over the style's own. A value of 1 or more, or
    // NaN, leaves the look without one, and paintEvent() then does without the extra layer.
    const std::optional<double> opacity = resolved.opacity ? resolved.opacity : s.opacity;
    if (opacity && !std::isnan(*opacity) && *opacity < 1)
        look.opacity = std::clamp(*opacity, 0.0, 1.0);
    look.pulse = resolved.pulse;

    look.label = o.label.trimmed();
    look.fontPx = look.tokens.fontSize * bounded(s.fontScale, 1, kMinFontScale, kMaxFontScale);
    // Rounded down to whole hundreds between 100 and 900: 650 becomes 600 and 50 becomes 100.
    // Without a weight it is 500.
    look.fontWeight = s.fontWeight ? int(std::clamp<qint64>(*s.fontWeight / 100, 1, 9)) * 100 : 500;
    look.letterSpacing = bounded(s.letterSpacing, 0, -kMaxLetterSpacing, kMaxLetterSpacing);
    const auto &rules = s.dynamic;
    look.strikeOut = o.isCompleted && rules && rules->stateBased && rules->stateBased->completedStrikethrough;
    look.depthBar = o.depth > 0 && rules && rules->hierarchyBased && rules->hierarchyBased->showDepthIndicator;

    // An icon takes the lead slot, so a count shows up only on chips whose style has no icon.
    if (s.icon.type != TagIconType::none) {
        look.leadColor = content;
        if (const auto glyph = TagIcons::iconData(s.icon)) {
            look.lead = TagChipLook::Lead::glyph;
            look.leadText = MaterialIcons::text(glyph->codePoint);
            look.leadMirrors = glyph->mirrors;
            if (s.icon.color)
                look.leadColor = TagColorUtils::parseHex(s.icon.color);
        } else if (s.icon.type == TagIconType::emoji) {
            look.lead = TagChipLook::Lead::emoji;
            look.leadText = s.icon.value.value_or(QString());
        } else {
            // The style asks for an icon that has no glyph here; the slot then keeps just its gap.
            look.lead = TagChipLook::Lead::blank;
        }
    } else if (o.count) {
        look.lead = TagChipLook::Lead::count;
        // Counts from 100 up share one short text, which keeps the badge narrow.
        look.leadText = *o.count < 100 ? QString::number(*o.count) : QStringLiteral("99+");
        look.leadColor = content;
    }
    look.selectable = o.selectable;
    look.showCheck = o.selectable && o.selected;
    return look;
}

// ---- widget ----------------------------------------------------------------------------------

TagChip::TagChip(TagChipOptions options, QWidget *parent) : QWidget(parent), m_options(std::move(options)) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // In a layout the chip may become narrower than its hint, down to an elided label, but it does
    // not grow past it, and its height is fixed.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    rebuild(false);
}

TagChip::~TagChip() = default;

TagChip *TagChip::fromStyle(const QString &label, const std::optional<TagStyle> &style, TagChipOptions args,
                                QWidget *parent) {
    // The label and style arguments replace those in args, and colour, fill and count are cleared.
    // With an empty style the chip therefore falls back to a soft one without a colour hex.
    args.label = label;
    args.style = style;
    args.colorHex.reset();
    args.filled = false;
    args.count.reset();
    return new TagChip(std::move(args), parent);
}

void TagChip::setOptions(TagChipOptions options) {
    m_options = std::move(options);
    // There is nothing to see on a hidden chip, so it takes the new look without animating.
    rebuild(isVisible());
}

void TagChip::setColorScheme(const ColorScheme &scheme) {
    m_scheme = scheme;
    rebuild(false);
}

ColorScheme TagChip::colorScheme() const {
    // Until a scheme is set, light or dark follows the lightness of the palette's window colour.
    return m_scheme ? *m_scheme : defaultScheme(palette().color(QPalette::Window).lightnessF() < 0.5);
}

TagStyle TagChip::baseStyle() const { return chipStyle(m_options); }

const QAbstractAnimation *TagChip::pulseAnimation() const { return m_pulse; }

const QAbstractAnimation *TagChip::morphAnimation() const { return m_morphAnimation; }

TagChipLook TagChip::drawnLook() const {
    // While a morph runs, the fields blended below lie between the old and new look; label, lead,
    // fonts and shadow already come from the new one.
    if (m_morph >= 1.0)
        return m_look;
    TagChipLook l = m_look;
    const double t = m_morph;
    l.fill = lerp(m_fromLook.fill, m_look.fill, t);
    // A missing border counts as transparent, so it fades in or out; left invalid, lerp() would
    // make it jump halfway.
    l.borderColor = lerp(m_fromLook.borderColor.isValid() ? m_fromLook.borderColor : QColor(Qt::transparent),
                         m_look.borderColor.isValid() ? m_look.borderColor : QColor(Qt::transparent), t);
    l.borderWidth = m_fromLook.borderWidth + (m_look.borderWidth - m_fromLook.borderWidth) * t;
    l.content = lerp(m_fromLook.content, m_look.content, t);
    l.radius = m_fromLook.radius + (m_look.radius - m_fromLook.radius) * t;
    return l;
}

void TagChip::rebuild(bool animate) {
    const Clock &clock = m_options.clock ? *m_options.clock : Clock::system();
    // Has to be read before m_look and m_morph change. If a morph is interrupted, this is the
    // half-way look on screen, and the next one starts from there without a jump.
    const TagChipLook before = drawnLook();
    m_look = computeLook(m_options, colorScheme(), QDateTime::fromMSecsSinceEpoch(clock.nowMs()));

    // Deleting an animation also stops it, so the old one cannot write to m_morph after the reset
    // below.
    delete m_morphAnimation;
    m_morphAnimation = nullptr;
    m_morph = 1.0;
    if (animate && pillDiffers(before, m_look)) {
        m_fromLook = before;
        m_morph = 0.0;
        m_morphAnimation = new QVariantAnimation(this);
        m_morphAnimation->setStartValue(0.0);
        m_morphAnimation->setEndValue(1.0);
        m_morphAnimation->setDuration(kAnimationMs);
        connect(m_morphAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_morph = v.toDouble();
            update();
        });
        m_morphAnimation->start();
    }

    const double target = checkSlotWidth();
    if (m_checkAnimation) {
        m_checkAnimation->stop();
        delete m_checkAnimation;
        m_checkAnimation = nullptr;
    }
    // qFuzzyCompare() is of no use when one side is 0, and a closed slot is exactly that, so both
    // sides are shifted by 1.
    if (animate && !qFuzzyCompare(m_checkWidth + 1, target + 1)) {
        m_checkAnimation = new QVariantAnimation(this);
        m_checkAnimation->setStartValue(m_checkWidth);
        m_checkAnimation->setEndValue(target);
        m_checkAnimation->setDuration(kAnimationMs);
        m_checkAnimation->setEasingCurve(QEasingCurve::OutCubic);
        // The slot width is part of sizeHint(), so every step also tells the layout.
        connect(m_checkAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_checkWidth = v.toDouble();
            updateGeometry();
            update();
        });
        m_checkAnimation->start();
    } else {
        m_checkWidth = target;
    }

    const bool tappable = this->tappable();
    // A chip that cannot be tapped lets the mouse through to the widget beneath it and takes no
    // keyboard focus.
    setAttribute(Qt::WA_TransparentForMouseEvents, !tappable);
    setFocusPolicy(tappable ? Qt::TabFocus : Qt::NoFocus);
    if (tappable)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    // A label meant for assistive technology wins over the visible one.
    const std::optional<QString> &a11y = m_options.style ? m_options.style->accessibilityLabel : std::nullopt;
    setAccessibleName(a11y.value_or(m_look.label));

    updatePulse();
    if (m_look.blurBehind)
        scheduleBackdrop();
    else
        m_backdrop = QImage();
    updateGeometry();
    update();
}

bool TagChip::tappable() const {
    return bool(m_options.onTap) || (m_options.selectable && bool(m_options.onSelected));
}

// onTap takes precedence over onSelected, which receives the opposite of the current state. The
// chip does not flip its own selection; the owner passes new options for that.
void TagChip::tap() {
    // The callbacks usually rebuild or delete this chip: nothing of it is touched after them.
    const std::function<void()> onTap = m_options.onTap;
    const std::function<void(bool)> onSelected = m_options.onSelected;
    const bool selected = m_options.selected;
    const bool selectable = m_options.selectable;
    // Called from Qt's event handlers, through which an exception must not unwind, so a
    // std::exception ends here as a log entry.
    try {
        if (onTap)
            onTap();
        else if (selectable && onSelected)
            onSelected(!selected);
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("[Tags] A tag chip's tap failed: %1").arg(QString::fromUtf8(e.what())));
    }
}

void TagChip::updatePulse() {
    // A hidden chip runs no endless animation; the Show event calls this again and starts it
    // afresh.
    if (!m_look.pulse || !isVisible()) {
        delete m_pulse;
        m_pulse = nullptr;
        m_pulseScale = 1.0;
        return;
    }
    // A running pulse is kept, so repeated rebuilds do not throw it back to its first frame.
    if (m_pulse)
        return;
    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    auto *group = new QSequentialAnimationGroup(this);
    for (const auto &[from, to] : {std::pair{1.0, kPulseScale}, std::pair{kPulseScale, 1.0}}) {
        auto *step = new QVariantAnimation(group);
        step->setStartValue(from);
        step->setEndValue(to);
        step->setDuration(kPulseMs);
        step->setEasingCurve(easeInOut);
        connect(step, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_pulseScale = v.toDouble();
            update();
        });
        group->addAnimation(step);
    }
    // A count of -1 repeats the two steps until the group is deleted.
    group->setLoopCount(-1);
    m_pulse = group;
    group->start();
}

void TagChip::scheduleBackdrop() {
    // A layout pass can send several moves and resizes in a row; the flag folds them into one
    // costly refresh.
    if (m_backdropPending)
        return;
    m_backdropPending = true;
    // The zero delay runs the refresh after the current events, and passing this as context drops
    // it if the chip is deleted first.
    QTimer::singleShot(0, this, [this] {
        m_backdropPending = false;
        refreshBackdrop();
    });
}

void TagChip::refreshBackdrop() {
    if (!m_look.blurBehind || !isVisible() || size().isEmpty()) {
        m_backdrop = QImage();
        return;
    }
    // Twice the sigma, 16 px, is rendered around the chip so that the blur near its edges draws on
    // real neighbours. The surplus is cut off again below.
    const int pad = int(std::ceil(2 * kGlassSigma));
    const QWidget *top = window();
    const QRect inWindow(mapTo(top, QPoint(0, 0)), size());
    const QRect area = inWindow.adjusted(-pad, -pad, pad, pad) & top->rect();
    const QImage beneath = renderBeneath(this, area);
    const qreal dpr = beneath.devicePixelRatio();
    const QImage blurred = gaussianBlur(beneath, kGlassSigma * dpr);
    // Measured from the clipped area and not assumed to equal the pad: a chip 5 px from the
    // window's left edge starts at 5, not 16. The result is in device pixels, as the image copy
    // needs.
    const QPoint at = (inWindow.topLeft() - area.topLeft()) * dpr;
    m_backdrop = blurred.copy(QRect(at, size() * dpr));
    m_backdrop.setDevicePixelRatio(dpr);
    update();
}

// ---- geometry --------------------------------------------------------------------------------

double TagChip::checkSlotWidth() const {
    return m_look.showCheck ? kGap + m_look.tokens.iconSize : 0;
}

// Has to add the same widths and gaps that paintEvent() steps over, or the label would be elided
// or leave a gap. It measures the target look, so a running morph does not change the size.
QSizeF TagChip::contentSize(double checkWidth) const {
    const TagChipLook &l = m_look;
    const QFontMetricsF label(labelFont(font(), l));
    double w = label.horizontalAdvance(l.label);
    double h = l.fontPx * 1.1;
    if (l.depthBar) {
        w += 2 + kGap;
        h = std::max(h, l.fontPx);
    }
    switch (l.lead) {
    case TagChipLook::Lead::none: break;
    case TagChipLook::Lead::glyph:
        w += l.tokens.iconSize + kGap;
        h = std::max<double>(h, l.tokens.iconSize);
        break;
    case TagChipLook::Lead::emoji:
        w += QFontMetricsF(emojiFont(font(), l)).horizontalAdvance(l.leadText) + kGap;
        h = std::max<double>(h, l.tokens.iconSize);
        break;
    case TagChipLook::Lead::blank: w += kGap; break;
    case TagChipLook::Lead::count: {
        const QFontMetricsF badge(badgeFont(font(), l));
        // The 8 is 4 px of room on each side of the digits.
        w += badge.horizontalAdvance(l.leadText) + 8 + kGap;
        h = std::max(h, std::round(l.fontPx * 0.75) + 2);
        break;
    }
    }
    if (checkWidth > 0)
        h = std::max<double>(h, l.tokens.iconSize);
    w += checkWidth;
    return {w + 2 * l.tokens.paddingH, h + 2 * l.tokens.paddingV};
}

int TagChip::outerMargin() const {
    // Room around the pill for what is painted outside it. Glow and shadow overlap, so the larger
    // counts, while the pulse's growth comes on top: a glow reaching 5 px on a 100 px wide pulsing
    // chip gives 5 + 2.5, rounded up to 8.
    const TagChipLook &l = m_look;
    double m = 0;
    if (l.glowColor.isValid())
        m = std::max(m, l.glowBlur + l.glowSpread);
    if (l.shadowColor.isValid())
        m = std::max(m, l.shadowBlur + std::abs(l.shadowOffset.y()));
    if (l.pulse) {
        // Uses the final slot width and not the animated one, so the margin holds still while the
        // check mark slides in.
        const QSizeF c = contentSize(checkSlotWidth());
        m += std::max(c.width(), c.height()) * (kPulseScale - 1) / 2;
    }
    return int(std::ceil(m));
}

QSize TagChip::sizeHint() const {
    const int m = outerMargin();
    // The additional pixel makes up for the one paintEvent() takes off the right and bottom edges.
    return contentSize(m_checkWidth).toSize() + QSize(2 * m, 2 * m) + QSize(1, 1);
}

QSize TagChip::minimumSizeHint() const {
    const QSize full = sizeHint();
    const QFontMetricsF label(labelFont(font(), m_look));
    // Only the label can give way, down to a single ellipsis. For a label narrower than the
    // ellipsis the difference is negative and nothing is taken off.
    const double shrink = label.horizontalAdvance(m_look.label) - label.horizontalAdvance(QString(QChar(0x2026)));
    return QSize(full.width() - int(std::max(0.0, shrink)), full.height());
}

// ---- events ----------------------------------------------------------------------------------

bool TagChip::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
        updatePulse();
        if (m_look.blurBehind)
            scheduleBackdrop();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ParentChange:
        // The backdrop shows what lies under the chip's position, so a new place, size or parent
        // makes it stale.
        if (m_look.blurBehind)
            scheduleBackdrop();
        break;
    default: break;
    }
    return QWidget::event(event);
}

void TagChip::changeEvent(QEvent *event) {
    // A scheme set from outside does not depend on the palette; without one the colours are
    // derived from it and must be worked out again.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) && !m_scheme)
        rebuild(false);
    QWidget::changeEvent(event);
}

void TagChip::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !tappable()) {
        // Ignoring the event passes it on to the parent widget.
        event->ignore();
        return;
    }
    m_pressed = true;
    update();
    event->accept();
}

void TagChip::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    update();
    event->accept();
    // Releasing outside the chip cancels the tap. The call comes last because the callback may
    // delete the chip.
    if (rect().contains(event->position().toPoint()))
        tap();
}

void TagChip::keyPressEvent(QKeyEvent *event) {
    if (tappable() && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Accepted before the tap, since nothing of the chip may be touched after it.
        event->accept();
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- painting --------------------------------------------------------------------------------

void TagChip::paintEvent(QPaintEvent *) {
    const TagChipLook l = drawnLook();
    const qreal dpr = devicePixelRatioF();
    const int margin = outerMargin();
    const QRectF pill = QRectF(rect()).adjusted(margin, margin, -margin, -margin).adjusted(0, 0, -1, -1);
    if (pill.isEmpty())
        return;
    // Half the shorter side is the most a corner can take: the capsule's 999 becomes 12 on a pill
    // 24 px high.
    const double radius = std::min({l.radius, pill.height() / 2, pill.width() / 2});
    QPainterPath shape;
    shape.addRoundedRect(pill, radius, radius);

    // Kept as a lambda so that the same drawing can go straight to the widget or into a layer for
    // fading.
    auto paintChip = [&](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The glow lies under the chip's box, which the pulse does not resize.
        if (l.glowColor.isValid()) {
            QPainterPath glowBox;
            const QRectF box = pill.adjusted(-l.glowSpread, -l.glowSpread, l.glowSpread, l.glowSpread);
            glowBox.addRoundedRect(box, 8 + l.glowSpread, 8 + l.glowSpread);
            paintShadow(p, glowBox, l.glowColor, l.glowBlur, dpr, m_glowCache);
        }
        if (l.pulse && m_pulseScale != 1.0) {
            // Scales about the pill's centre and not the widget's origin. It stays in force for
            // the shadow, fill, border and content that follow.
            p.translate(pill.center());
            p.scale(m_pulseScale, m_pulseScale);
            p.translate(-pill.center());
        }
        if (l.shadowColor.isValid())
            paintShadow(p, shape.translated(l.shadowOffset), l.shadowColor, l.shadowBlur, dpr, m_shadowCache);

        // The clip is meant for the fill and press overlays; restoring drops it, so the border's
        // smooth outer edge is not cut.
        p.save();
        p.setClipPath(shape);
        if (l.blurBehind && !m_backdrop.isNull())
            p.drawImage(QPointF(0, 0), m_backdrop);
        if (l.gradient)
            p.fillRect(pill, QBrush(toPaintGradient(*l.gradient, pill)));
        else
            p.fillRect(pill, l.fill);
        if (m_pressed) {
            if (l.pressHighlight.isValid())
                p.fillRect(pill, l.pressHighlight);
            if (l.pressOverlay.isValid())
                p.fillRect(pill, l.pressOverlay);
        }
        p.restore();
        if (l.borderWidth > 0 && l.borderColor.isValid()) {
            // A pen is centred on its path, so the path moves in by half the width to keep the
            // stroke inside the pill: width 2 moves it in by 1 and turns a radius of 12 into 11.
            const double half = l.borderWidth / 2;
            const QRectF inner = pill.adjusted(half, half, -half, -half);
            const double r = std::max(0.0, radius - half);
            p.setPen(QPen(l.borderColor, l.borderWidth));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(inner, r, r);
        }

        // The content row, left to right, centred on the pill's middle line.
        p.setClipPath(shape);
        const double cy = pill.center().y();
        double x = pill.left() + l.tokens.paddingH;
        const double right = pill.right() - l.tokens.paddingH;
        // Laid out left to right, then mirrored across the pill in right-to-left text.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        auto placed = [&](const QRectF &r) {
            // On a pill from 0 to 100, a box from 10 to 30 lands at 70 to 90.
            return rtl ? QRectF(pill.left() + pill.right() - r.right(), r.top(), r.width(), r.height()) : r;
        };
        if (l.depthBar) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(l.content, 0.3));
            p.drawRoundedRect(placed(QRectF(x, cy - l.fontPx / 2, 2, l.fontPx)), 1, 1);
            x += 2 + kGap;
        }
        const double icon = l.tokens.iconSize;
        switch (l.lead) {
        case TagChipLook::Lead::none: break;
        case TagChipLook::Lead::glyph: {
            const QRectF box = placed(QRectF(x, cy - icon / 2, icon, icon));
            p.save();
            // Directional glyphs are flipped about their own centre, so the box stays where
            // placed() put it.
            if (rtl && l.leadMirrors) {
                p.translate(box.center());
                p.scale(-1, 1);
                p.translate(-box.center());
            }
            p.setFont(MaterialIcons::font(qRound(icon)));
            p.setPen(l.leadColor);
            p.drawText(box, Qt::AlignCenter | Qt::TextDontClip, l.leadText);
            p.restore();
            x += icon + kGap;
            break;
        }
        case TagChipLook::Lead::emoji: {
            const QFont f = emojiFont(font(), l);
            const double w = QFontMetricsF(f).horizontalAdvance(l.leadText);
            p.setFont(f);
            p.setPen(l.leadColor);
            p.drawText(placed(QRectF(x, cy - icon / 2, w, icon)), Qt::AlignCenter | Qt::TextDontClip, l.leadText);
            x += w + kGap;
            break;
        }
        case TagChipLook::Lead::blank: x += kGap; break;
        case TagChipLook::Lead::count: {
            const QFont f = badgeFont(font(), l);
            const double w = QFontMetricsF(f).horizontalAdvance(l.leadText) + 8;
            const double h = std::round(l.fontPx * 0.75) + 2;
            const QRectF badge = placed(QRectF(x, cy - h / 2, w, h));
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(l.leadColor, 0.1));
            p.drawRoundedRect(badge, 4, 4);
            p.setFont(f);
            p.setPen(l.leadColor);
            p.drawText(badge, Qt::AlignCenter | Qt::TextDontClip, l.leadText);
            x += w + kGap;
            break;
        }
        }
        const QFont lf = labelFont(font(), l);
        const QFontMetricsF fm(lf);
        // The check mark's current slot is set aside first, so the label gives way step by step as
        // the slot opens.
        const double labelRoom = std::max(0.0, right - m_checkWidth - x);
        // The half pixel of tolerance keeps rounding in the widget's size from eliding a label
        // that fits.
        const QString shown = fm.horizontalAdvance(l.label) <= labelRoom + 0.5
                                  ? l.label
                                  : fm.elidedText(l.label, Qt::ElideRight, labelRoom);
        const double labelWidth = std::min(labelRoom, fm.horizontalAdvance(shown));
        p.setFont(lf);
        p.setPen(l.content);
        p.drawText(placed(QRectF(x, cy - fm.height() / 2, labelWidth + 1, fm.height())),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, shown);
        x += labelWidth;
        if (m_checkWidth > 0) {
            // Anchored at the left: a growing slot shows more of the mark.
            p.save();
            // Intersecting keeps the pill's clip in force as well.
            p.setClipRect(placed(QRectF(x, pill.top(), m_checkWidth, pill.height())), Qt::IntersectClip);
            p.setFont(MaterialIcons::font(qRound(icon)));
            p.setPen(l.content);
            p.drawText(placed(QRectF(x + kGap, cy - icon / 2, icon, icon)), Qt::AlignCenter | Qt::TextDontClip,
                       MaterialIcons::text(kCheckGlyph));
            p.restore();
        }
    };

    QPainter painter(this);
    if (!l.opacity) {
        paintChip(painter);
        return;
    }
    // Fading needs the finished chip as one image: if each part were painted translucent, the fill
    // would show through the text and border. The image is sized in device pixels and stays sharp
    // on dense displays.
    QImage layer((size() * dpr), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setFont(font());
        paintChip(lp);
    }
    painter.setOpacity(*l.opacity);
    painter.drawImage(QPointF(0, 0), layer);
}

} // namespace zd
