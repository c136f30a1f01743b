/*
 * Computes the chat's colours by mixing the paper with the ink or with a fixed status colour,
 * channel by channel. The neutral tones and the success and danger roles go through lerp, while
 * the active, selection and shadow roles take a full colour and set its alpha. Nothing is cached,
 * so each call works from the paper and ink given at construction.
 */
#include "views/ai/chat/ai_chat_tones.h"

#include "theme/colors.h"

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// Going from 1.0 to 0.0 at t = 0.12 gives 0.88, and 0.88 × 255 = 224.4 becomes 224.
int channel(double a, double b, double t) {
    const double v = std::clamp(a * (1.0 - t) + b * t, 0.0, 1.0);
    return static_cast<int>(std::lround(v * 255.0));
}

// Replaces the alpha of the colour instead of multiplying it, so activeFill has 0.12 (31 of 255)
// whatever alpha activeInk carries.
QColor withAlpha(const QColor &c, double alpha) {
    QColor out = c;
    out.setAlpha(static_cast<int>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0)));
    return out;
}

} // namespace

QColor AiChatTones::lerp(const QColor &a, const QColor &b, double t) {
    return QColor(channel(a.redF(), b.redF(), t), channel(a.greenF(), b.greenF(), t),
                  channel(a.blueF(), b.blueF(), t), channel(a.alphaF(), b.alphaF(), t));
}

QColor AiChatTones::tone(double t) const { return lerp(m_paper, m_ink, t); }

QColor AiChatTones::activeInk() const { return getHighContrastInkColor(m_paper); }
QColor AiChatTones::activeFill() const { return withAlpha(activeInk(), 0.12); }
QColor AiChatTones::activeEdge() const { return withAlpha(activeInk(), 0.28); }
QColor AiChatTones::selectionHighlight() const { return withAlpha(QColor::fromRgba(kSageGreen), 0.34); }
QColor AiChatTones::paperCardShadow() const { return withAlpha(QColor(Qt::black), 0.14); }

QColor AiChatTones::aiStatusOn() const {
    const QColor amber = QColor::fromRgba(isLightColor(m_paper) ? kAmberLight : kAmberDark);
    return readableTint(amber, m_paper, 3.0, true);
}

QColor AiChatTones::successFg() const { return statusFg(QColor::fromRgba(kSageGreen)); }
QColor AiChatTones::dangerFg() const { return statusFg(QColor::fromRgba(kBrickRed)); }
QColor AiChatTones::successEdge() const { return statusEdge(QColor::fromRgba(kSageGreen)); }
QColor AiChatTones::dangerEdge() const { return statusEdge(QColor::fromRgba(kBrickRed)); }
QColor AiChatTones::successBg() const { return statusBg(QColor::fromRgba(kSageGreen)); }
QColor AiChatTones::dangerBg() const { return statusBg(QColor::fromRgba(kBrickRed)); }

} // namespace zd
