#pragma once
// The rich editor's format painter: a tap copies the inline styles and the block format at
// the caret and arms the painter; the next range selected with the pointer gets them, as one
// undoable step. A second tap within 400 ms locks it (it stays armed for any number of
// ranges); a later tap or Escape turns it off. The state owns one.
#include "core/editor/format_painter_manager.h"

#include "folivane/model/document_position.h"

#include <functional>
#include <optional>

namespace zd {

class RichDocEditorState;

class RichFormatPainter {
public:
    // Two taps closer than this lock the painter.
    static constexpr qint64 kDoubleTapMs = 400;

    explicit RichFormatPainter(RichDocEditorState &state);
    RichFormatPainter(const RichFormatPainter &) = delete;
    RichFormatPainter &operator=(const RichFormatPainter &) = delete;

    // Told after every arm and disarm (the editor's cursor follows it), and after a disarm
    // (the editor's host clears its own toolbar flags).
    std::function<void()> onChanged;
    std::function<void()> onDisarmed;

    // Armed: a locking toggle of a one-use painter locks it with what it copied; any other
    // toggle disarms. Disarmed: copies the format at the caret and arms (locked when asked).
    // True when the painter is armed afterwards.
    bool toggle(bool lock);
    // A tap on a painter button that does its own double-tap test (the selection toolbar's):
    // locking when the previous tap was less than 400 ms ago.
    bool tapButton();
    // Escape: true when the painter was armed and is now off.
    bool disarmByKey();
    // The pointer went up with `selection`: paints it when the painter is armed and the range
    // is a new, non-empty one.
    void applyOnPointerUp(const std::optional<folivane::DocumentSelection> &selection);

    bool armed() const { return m_manager.armed(); }
    bool locked() const { return m_manager.locked(); }
    const FormatPainterManager &manager() const { return m_manager; }

private:
    void paintAcross(const std::vector<folivane::DocumentNodePtr> &nodes, const folivane::DocumentPosition &start,
                     const folivane::DocumentPosition &end);
    void paintOne(const folivane::DocumentNodePtr &node, const folivane::DocumentSelection &selection);

    RichDocEditorState &m_state;
    FormatPainterManager m_manager;
    std::optional<qint64> m_lastTap;
    std::optional<folivane::DocumentSelection> m_source;
};

} // namespace zd
