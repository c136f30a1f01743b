/*
 * Smooths one coordinate with two passes of exponential smoothing: the smoothed speed sets the
 * cutoff, and the cutoff sets how much of the new sample enters the result.
 */
#include "core/ink/one_euro_filter.h"

#include <cmath>
#include <numbers>

namespace zd {

namespace {

double alpha(double cutoff, double dt) {
    const double tau = 1.0 / (2 * std::numbers::pi * cutoff);
    return 1.0 / (1.0 + tau / dt);
}

} // namespace

double OneEuroFilter::filter(qint64 timeUs, double value) {
    if (!m_prevValue || !m_prevTimeUs) {
        m_prevValue = value;
        m_prevDerivative = 0.0;
        m_prevTimeUs = timeUs;
        return value;
    }
    // A repeated or backward timestamp would make dt zero or negative, so the raw value passes
    // through and becomes the new base; the smoothed derivative stays.
    if (timeUs - *m_prevTimeUs <= 0) {
        m_prevValue = value;
        m_prevTimeUs = timeUs;
        return value;
    }
    const double dt = double(timeUs - *m_prevTimeUs) / 1'000'000.0;
    const double rawDerivative = (value - *m_prevValue) / dt;
    const double ad = alpha(m_dCutoff, dt);
    const double derivative = ad * rawDerivative + (1 - ad) * m_prevDerivative.value_or(0.0);
    const double cutoff = m_minCutoff + m_beta * std::abs(derivative);
    const double a = alpha(cutoff, dt);
    const double result = a * value + (1 - a) * *m_prevValue;
    m_prevValue = result;
    m_prevDerivative = derivative;
    m_prevTimeUs = timeUs;
    return result;
}

} // namespace zd
