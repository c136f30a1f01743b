#pragma once
// Inline formulas inside the editor's text: each placeholder formula shows as its typeset
// image, in text style, in the run's colour and size. A formula the typesetter has not finished
// shows its source in a faint frame meanwhile; `onReady` asks the editor for a new layout once
// results arrive (arrivals within 50 ms ask once; while results keep coming the wait doubles up
// to a second).
#include "folivane/layout/layout_view_model.h"

#include <functional>

namespace zd {

struct InlineMathWidgetStyle {
    double devicePixelRatio = 1;
};

struct InlineMathPending;

// The inline formulas of one editor: the typesettings in flight (shared by every builder the
// editor makes, so a new stylesheet asks for nothing twice) and the call for a new layout.
class InlineMathTypesetting {
public:
    explicit InlineMathTypesetting(std::function<void()> onReady);
    ~InlineMathTypesetting();
    folivane::InlineWidgetBuilder builder(InlineMathWidgetStyle style) const;
    // Formulas asked of the typesetter whose result has not come yet.
    int inFlight() const;

private:
    std::shared_ptr<InlineMathPending> m_pending;
};

} // namespace zd
