#pragma once
// A frame that runs an action when clicked anywhere on it (press and release inside it with
// the primary button): the rows and tiles that act as one big button.
#include <QFrame>

#include <functional>

namespace zd {

class TapFrame : public QFrame {
public:
    TapFrame(std::function<void()> onTap, QWidget *parent);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onTap;
};

} // namespace zd
