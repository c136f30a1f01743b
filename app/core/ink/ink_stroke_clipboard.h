#pragma once
// The in-application clipboard of copied ink, shared by every ink canvas of the process so
// that ink copied in one canvas pastes in another. It is never written to disk and is apart
// from the system clipboard; it holds the last copy until the next one. Main thread only.
#include "core/ink/ink_entity.h"
#include "core/ink/ink_stroke.h"

#include <QList>

namespace zd {

class InkStrokeClipboard {
public:
    // Replaces both stored lists at once; an empty list stores none.
    static void setMixed(const QList<InkStroke> &strokes, const QList<InkEntityPtr> &entities);
    // The stored lists, empty when none.
    static QList<InkStroke> strokes();
    static QList<InkEntityPtr> entities(); // shape fills and text boxes
    static bool hasContent();

private:
    InkStrokeClipboard() = delete;
};

} // namespace zd
