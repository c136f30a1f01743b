#pragma once
// The one control that draws a tag: a small pill with the tag's label, coloured and shaped
// by the tag's style (six variants, icon or count badge, depth bar, selection mark, glow,
// opacity), with the style's dynamic rules applied (deadline colours and pulse, completed
// dimming and strike-through, darker colours deeper in the hierarchy). The chip keeps no
// state of its own: callers rebuild it, or hand it new options, when anything changes.
#include "core/tags/tag_style.h"
#include "theme/color_scheme.h"

#include <QDateTime>
#include <QImage>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractAnimation;
class QVariantAnimation;

namespace zd {

class Clock;

// The sizes a chip draws with.
struct TagThemeTokens {
    int fontSize = 12;
    int iconSize = 14;
    int paddingH = 8;
    int paddingV = 4;
    int fontWeight = 500;
    // Radius, gap and border width of the set; the chip itself does not read them.
    int radius = 6;
    int gap = 4;
    int borderWidth = 1;

    static TagThemeTokens dense() { return {11, 12, 6, 2, 500, 4, 4, 1}; }
    static TagThemeTokens normal() { return {}; }
    // The larger set of the sidebar's tag tree and the tag usage views.
    static TagThemeTokens large() { return {13, 15, 10, 5, 500, 6, 4, 1}; }
    bool operator==(const TagThemeTokens &) const = default;
};

// Everything a chip is built from. `fromStyle` leaves colour hex, filled flag and count unset.
struct TagChipOptions {
    QString label;
    // Used only when no style is given: the pill colour, filled or soft.
    std::optional<QString> colorHex;
    bool filled = false;
    std::optional<TagStyle> style;
    bool selected = false;
    bool selectable = false;
    bool dense = false;
    // A tap runs onTap when set; else, on a selectable chip, onSelected(!selected).
    std::function<void(bool)> onSelected;
    std::function<void()> onTap;
    // Shown as a badge when the style has no icon.
    std::optional<int> count;
    bool isCompleted = false;
    std::optional<QDateTime> deadline;
    int depth = 0;
    std::optional<TagThemeTokens> tokens;
    // The time deadlines are measured against; the system clock when none.
    const Clock *clock = nullptr;
};

// A style with its dynamic rules worked out for one chip.
struct ResolvedTagStyle {
    TagStyle style;
    std::optional<double> opacity;
    bool pulse = false;
};

// What a chip draws, worked out from its options and the theme; style numbers are clamped
// to drawable ranges here, never in the stored style.
struct TagChipLook {
    PillVariant variant = PillVariant::soft;
    QColor primary;
    QColor fill;
    // The gradient variant paints this over the pill box instead of the fill.
    std::optional<GradientSpec> gradient;
    QColor borderColor;
    double borderWidth = 0; // 0: no border
    QColor content;
    double radius = 6;
    // Shadow under the pill: none when the colour is invalid.
    QColor shadowColor;
    QPointF shadowOffset;
    double shadowBlur = 0;
    // Glass: blur what lies behind the pill.
    bool blurBehind = false;
    // Glow around the pill: none when the colour is invalid.
    QColor glowColor;
    double glowBlur = 0;
    double glowSpread = 0;
    std::optional<double> opacity; // drawn through an opacity layer when set
    bool pulse = false;
    // Over the pill while pressed: the splash, and the highlight under it (none when invalid).
    QColor pressOverlay;
    QColor pressHighlight;

    TagThemeTokens tokens;
    QString label;
    double fontPx = 12;
    int fontWeight = 500;
    double letterSpacing = 0;
    bool strikeOut = false;
    bool depthBar = false;
    enum class Lead { none, glyph, emoji, blank, count };
    Lead lead = Lead::none;
    QString leadText; // glyph, emoji or count text
    bool leadMirrors = false; // the glyph mirrors in right-to-left text
    QColor leadColor;
    bool showCheck = false; // selectable and selected
    bool selectable = false;
};

// A blurred shadow image and what it was made from.
struct TagChipShadowCache {
    QPainterPath shape;
    QColor color;
    double blur = 0;
    qreal dpr = 1;
    QImage image;
};

class TagChip : public QWidget {
    Q_OBJECT
public:
    // The drawable ranges of style numbers that have no bound when stored.
    static constexpr double kMaxFontScale = 4.0;
    static constexpr double kMinFontScale = 0.25;
    static constexpr double kMaxGlow = 2.0;
    static constexpr double kMaxElevation = 24.0;
    static constexpr double kMaxBorderWidth = 8.0;
    static constexpr double kMaxLetterSpacing = 16.0;

    explicit TagChip(TagChipOptions options, QWidget *parent = nullptr);
    ~TagChip() override;

    // A chip of a tag's label and style; `args` supplies the named options (selected,
    // selectable, dense, callbacks, completion, deadline, depth, tokens, clock); its label,
    // style, colour hex, filled flag and count are replaced.
    static TagChip *fromStyle(const QString &label, const std::optional<TagStyle> &style,
                                TagChipOptions args = {}, QWidget *parent = nullptr);

    // Rebuilds the chip with new options; while it is shown, the selection mark, colours and
    // shape animate their change.
    void setOptions(TagChipOptions options);
    const TagChipOptions &options() const { return m_options; }
    // The theme's colours; without one the chip follows its palette's brightness.
    void setColorScheme(const ColorScheme &scheme);
    ColorScheme colorScheme() const;

    // The style the chip draws from (its own or the default one), before the dynamic rules.
    TagStyle baseStyle() const;
    const TagChipLook &look() const { return m_look; }
    // The look being drawn now: while a rebuild changes colours or shape, the pill's fill,
    // border, ink and radius move from the old look to the new one over 200 ms.
    TagChipLook drawnLook() const;
    const QAbstractAnimation *morphAnimation() const;
    // The pulse animation, while the chip pulses and is shown.
    const QAbstractAnimation *pulseAnimation() const;
    double pulseScale() const { return m_pulseScale; }
    // Grabs and blurs what lies behind a glass chip now (also done after moves and shows).
    void refreshBackdrop();
    const QImage &backdrop() const { return m_backdrop; }

    static ResolvedTagStyle resolveDynamicStyle(const TagStyle &style, const std::optional<QDateTime> &deadline,
                                                  const QDateTime &now, bool isCompleted, int depth, bool dark);
    static TagChipLook computeLook(const TagChipOptions &options, const ColorScheme &scheme, const QDateTime &now);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild(bool animateCheck);
    bool tappable() const;
    void tap();
    void updatePulse();
    void scheduleBackdrop();
    // Room kept around the pill for shadow, glow and pulse.
    int outerMargin() const;
    QSizeF contentSize(double checkWidth) const;
    double checkSlotWidth() const;

    TagChipOptions m_options;
    std::optional<ColorScheme> m_scheme;
    TagChipLook m_look;
    bool m_pressed = false;
    double m_checkWidth = 0;
    QVariantAnimation *m_checkAnimation = nullptr;
    TagChipLook m_fromLook;
    double m_morph = 1.0;
    QVariantAnimation *m_morphAnimation = nullptr;
    QAbstractAnimation *m_pulse = nullptr;
    double m_pulseScale = 1.0;
    QImage m_backdrop;
    TagChipShadowCache m_glowCache;
    TagChipShadowCache m_shadowCache;
    bool m_backdropPending = false;
};

} // namespace zd
