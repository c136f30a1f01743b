#pragma once
// A row of a toolbox tab that reacts to a tap when it has something to do.
#include <QMouseEvent>
#include <QWidget>

#include <functional>

namespace zd {

class TapRow : public QWidget {
public:
    // `styled`: the row draws the background its style sheet gives it.
    TapRow(std::function<void()> onTap, QWidget *parent, bool styled = false) : QWidget(parent), m_onTap(std::move(onTap)) {
        if (styled)
            setAttribute(Qt::WA_StyledBackground);
        if (m_onTap)
            setCursor(Qt::PointingHandCursor);
    }
    bool tappable() const { return bool(m_onTap); }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap) {
            const auto tap = m_onTap; // the tap may rebuild the tab and with it this row
            tap();
        }
    }

private:
    std::function<void()> m_onTap;
};

} // namespace zd
