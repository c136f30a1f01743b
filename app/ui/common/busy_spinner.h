#pragma once
// A small turning arc shown while work runs: in a button, a tile or a loading row.
#include <QColor>
#include <QWidget>

namespace zd {

class BusySpinner : public QWidget {
    Q_OBJECT
public:
    BusySpinner(int size, QColor color, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_size;
    QColor m_color;
    int m_angle = 0;
    int m_timer = 0;
};

} // namespace zd
