#pragma once
// "position / count ↑↓" with a history icon, shown above the field while the user browses
// the messages sent before.
#include <QColor>
#include <QWidget>

class QLabel;

namespace zd {

class HistoryIndicator : public QWidget {
    Q_OBJECT
public:
    HistoryIndicator(const QColor &foreground, const QColor &background, QWidget *parent = nullptr);
    void setPosition(int position, int count);
    QString text() const;

private:
    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
};

} // namespace zd
