#pragma once
// Wraps a vertical scroll view and fades out its bottom edge while more content lies below
// the visible part, as a hint that the list goes on.
#include <QWidget>

class QAbstractScrollArea;

namespace zd {

class ScrollMoreFade : public QWidget {
    Q_OBJECT
public:
    // Takes `view` as its child; the view keeps its size and behaviour.
    ScrollMoreFade(QAbstractScrollArea *view, double fadeHeight, QWidget *parent = nullptr);

    QAbstractScrollArea *view() const { return m_view; }
    double fadeHeight() const { return m_fadeHeight; }
    // Whether content lies more than half a pixel below the visible part.
    bool moreBelow() const { return m_moreBelow; }
    // Where the fade starts, as a fraction of the view height: 1 − fade ÷ height, within 0..1
    // (1 for a view without height).
    static double fadeStop(double fadeHeight, double viewHeight);

signals:
    void moreBelowChanged(bool moreBelow);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Mask;
    void onMetrics();
    void applyFlag();

    QAbstractScrollArea *m_view;
    double m_fadeHeight;
    bool m_moreBelow = false;
    bool m_scheduled = false;
    Mask *m_mask;
};

} // namespace zd
