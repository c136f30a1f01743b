#pragma once

#include "folivane/view/scroll_position.h"

#include <QEasingCurve>

#include <functional>
#include <vector>

namespace folivane {

// A handle on the document's scroll position for code that does not know which scroll view
// holds the document.
class DocumentScroller {
public:
    ~DocumentScroller();
    void attach(ScrollPosition *position);
    void detach();
    bool isAttached() const { return m_position != nullptr; }
    ScrollPosition *position() const { return m_position; }

    double scrollOffset() const;
    double minScrollExtent() const;
    double maxScrollExtent() const;
    double viewportDimension() const;
    void animateTo(double offset);
    void jumpBy(double delta);

    // Adding the same listener id again changes nothing; returns an id for removal.
    int addScrollChangeListener(std::function<void()> listener);
    void removeScrollChangeListener(int id);
    void dispose();

private:
    ScrollPosition *m_position = nullptr;
    int m_positionListener = 0;
    std::vector<std::pair<int, std::function<void()>>> m_listeners;
    int m_next = 1;
};

} // namespace folivane
