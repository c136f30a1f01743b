#pragma once

class QAbstractScrollArea;
class QWidget;

namespace folivane {

// Finding the scroll views around a widget.
class ScrollableFinder {
public:
    // The nearest enclosing scroll area's viewport; raises std::logic_error "No
    // RenderAbstractViewport ancestor found" when there is none.
    static QWidget *findViewportBox(QWidget *widget);
    // The nearest enclosing scroll area when it scrolls vertically; null when there is none
    // or when the nearest one scrolls only horizontally (the search stops there).
    static QAbstractScrollArea *findAncestorScrollableWithVerticalScroll(QWidget *widget);
};

} // namespace folivane
