#pragma once
// Inline formulas inside the editor's text: each placeholder formula shows as its typeset
// image, in text style, in the run's colour and size. A formula the typesetter has not finished
// shows its source in a faint frame meanwhile; `onReady` asks the editor for a new layout once
// results arrive (arrivals within 50 ms ask once).
#include "folivane/layout/layout_view_model.h"

#include <functional>

namespace zd {

struct QXInlineMathWidgetStyle {
    double devicePixelRatio = 1;
};

folivane::InlineWidgetBuilder qxInlineMathWidgetBuilder(QXInlineMathWidgetStyle style, std::function<void()> onReady);

} // namespace zd
