#pragma once
// The editor pane's compact header: once the rich body has scrolled more than 72 pixels (the
// note's header is out of sight), a title pill at the pane's top centre; a click on it
// scrolls back to the top. It shows the note's title and its lock, reminder and pin marks.
#include "ui/common/mini_header_bar.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace folivane {
class ScrollController;
}

namespace zd {

class EditorPane;

class PaneMiniHeader : public QObject {
public:
    static constexpr double kThreshold = 72;

    PaneMiniHeader(EditorPane &pane, std::shared_ptr<folivane::ScrollController> scroll);
    ~PaneMiniHeader() override;

    // Shows or hides the bar for the current scroll offset, mode and note.
    void update();
    // Another note or another mode: the bar is made again for what the pane shows now.
    void paneChanged();
    // Makes the bar again from the note (its title or marks changed).
    void refresh();
    // Keeps the bar at the pane's top centre.
    void place();
    MiniHeaderBar *bar() const { return m_bar; }

private:
    bool wanted() const;

    EditorPane &m_pane;
    std::shared_ptr<folivane::ScrollController> m_scroll;
    int m_listener = 0;
    bool m_shown = false;
    QPointer<MiniHeaderBar> m_bar;
    QMetaObject::Connection m_noteChanged;
};

} // namespace zd
