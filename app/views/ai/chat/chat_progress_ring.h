#pragma once
// A small turning progress ring of the chat views.
#include <QColor>
#include <QWidget>

class QTimer;

namespace zd {

class ChatProgressRing : public QWidget {
public:
    ChatProgressRing(int size, double stroke, QColor colour, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    double m_stroke;
    QColor m_colour;
    int m_angle = 0;
    QTimer *m_timer;
};

} // namespace zd
