#pragma once
// The One Euro filter: a low-pass filter whose cutoff rises with the signal's speed, so
// slow pen movement is smoothed hard and fast movement follows with little lag.
// `PointSmoother` runs one filter per axis.
#include <QPointF>
#include <QtGlobal>
#include <optional>

namespace zd {

class OneEuroFilter {
public:
    OneEuroFilter(double minCutoff = 2.5, double beta = 0.03, double dCutoff = 1.0)
        : m_minCutoff(minCutoff), m_beta(beta), m_dCutoff(dCutoff) {}

    // Filters `value` taken at `timeUs` (microseconds) and keeps it as the previous value.
    double filter(qint64 timeUs, double value);

private:
    double m_minCutoff;
    double m_beta;
    double m_dCutoff;
    std::optional<double> m_prevValue;
    std::optional<double> m_prevDerivative;
    std::optional<qint64> m_prevTimeUs;
};

class PointSmoother {
public:
    PointSmoother(double minCutoff = 2.5, double beta = 0.03) : m_x(minCutoff, beta, 1.0), m_y(minCutoff, beta, 1.0) {}

    QPointF apply(QPointF position, qint64 timeUs) {
        return {m_x.filter(timeUs, position.x()), m_y.filter(timeUs, position.y())};
    }

private:
    OneEuroFilter m_x;
    OneEuroFilter m_y;
};

} // namespace zd
