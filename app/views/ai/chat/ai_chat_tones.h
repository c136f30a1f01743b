#pragma once
// The chat views' secondary colours, taken from the paper and ink the user chose for the
// editor so the assistant blends with the note instead of using fixed theme colours.
// Built on the fly wherever a view paints; every role is computed when asked for.
#include <QColor>

namespace zd {

class AiChatTones {
public:
    AiChatTones(const QColor &paper, const QColor &ink) : m_paper(paper), m_ink(ink) {}

    QColor paper() const { return m_paper; }
    QColor ink() const { return m_ink; }

    // The paper moved the fraction t of the way towards the ink (alpha included).
    QColor tone(double t) const;

    QColor paperCardFill() const { return tone(0.025); }
    QColor surfaceSunken() const { return tone(0.045); }
    QColor hairline() const { return tone(0.12); }
    QColor toolCardEdge() const { return tone(0.16); }
    QColor paperCardEdge() const { return tone(0.18); }
    QColor iconSecondary() const { return tone(0.5); }
    QColor textSecondary() const { return tone(0.66); }
    QColor accent() const { return tone(0.74); }

    // Black at 87 % on light paper, white at 95 % on dark; fill and edge at alpha 0.12 / 0.28.
    QColor activeInk() const;
    QColor activeFill() const;
    QColor activeEdge() const;
    QColor selectionHighlight() const;
    // Amber that stays readable (contrast 3.0, hue kept) on the paper.
    QColor aiStatusOn() const;
    QColor paperCardShadow() const;

    QColor successFg() const;
    QColor dangerFg() const;
    QColor successEdge() const;
    QColor dangerEdge() const;
    QColor successBg() const;
    QColor dangerBg() const;

    // Fixed colours the roles start from.
    static constexpr QRgb kSageGreen = 0xFF5B7553;
    static constexpr QRgb kBrickRed = 0xFFB3463C;
    static constexpr QRgb kAmberLight = 0xFFFFA726;
    static constexpr QRgb kAmberDark = 0xFFFFD54F;

    // Channel-wise a × (1 − t) + b × t on 0..1 values, alpha clamped; 8-bit channels
    // rounded half away from zero.
    static QColor lerp(const QColor &a, const QColor &b, double t);

private:
    QColor statusFg(const QColor &c) const { return lerp(c, m_ink, 0.12); }
    QColor statusEdge(const QColor &c) const { return lerp(m_paper, c, 0.28); }
    QColor statusBg(const QColor &c) const { return lerp(m_paper, c, 0.1); }

    QColor m_paper;
    QColor m_ink;
};

} // namespace zd
