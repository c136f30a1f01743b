#pragma once
// Free sections too wide for the editor show as an overview, scaled to fit; one at a time is
// opened full size (its detail) to read and edit a card. The caret decides which: a caret
// moving into a narrow section opens it and every other section goes back to its overview.
// A tap on a card of an overview opens that card.
#include "views/editor/section_rows.h"

#include <QPointF>
#include <QString>

#include <functional>
#include <optional>

class QEvent;

namespace folivane {
class FolivaneView;
}

namespace zd {

class RichDocEditorState;

// What the editor lends the narrow mode.
class SectionNarrowModeView {
public:
    virtual ~SectionNarrowModeView() = default;
    // Lays the section rows out again.
    virtual void regroupRows() = 0;
    // Runs `work` after the current frame, unless the editor is gone by then.
    virtual void afterFrame(std::function<void()> work) = 0;
    virtual void takeKeyboardFocus() = 0;
    // The section-overview hint may still show; entering a detail uses it up.
    virtual bool overviewHintMayShow() const = 0;
    virtual void overviewHintUsed() = 0;
};

class SectionNarrowMode {
public:
    SectionNarrowMode(RichDocEditorState &state, SectionRowState &rows, SectionNarrowModeView &view)
        : m_state(state), m_rows(rows), m_view(view) {}

    // Brings the detail set in line with the caret.
    void syncSectionNarrowModes();
    // In detail: back to the overview; otherwise the first card is opened.
    void toggleSectionNarrowMode(const QString &sectionId);
    // True in overview, false in detail, none when the section is not narrow.
    std::optional<bool> sectionNarrowOverviewOf(const QString &sectionId) const;
    void enterSectionDetail(const QString &sectionId, const QString &cardId);
    void exitSectionDetail(const QString &sectionId);

    // Presses, releases and drags on an overview are its own: a click on a card opens it.
    bool handlePointer(QEvent *event, folivane::FolivaneView &view);

private:
    // The free section whose cards hold the node; empty for none.
    QString sectionHolding(const QString &nodeId) const;
    RichDocEditorState &m_state;
    SectionRowState &m_rows;
    SectionNarrowModeView &m_view;
    // The overview card a press went down on: section and card.
    std::optional<std::pair<QString, QString>> m_pressed;
    bool m_pressHeld = false;
};

} // namespace zd
