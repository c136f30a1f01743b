#pragma once
// The editor's toast, its one-line prompt, the coalesced mouse cursor and the loading
// overlay's texts. The views themselves are built by the editor view through overlayHooks;
// the part keeps the toast's lifetime and the cursor's pending request. The state owns it and
// lends it the clock and the mounted flag.
#include "utils/clock.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace zd {

class RichDocEditorState;

class FloatingOverlays {
public:
    explicit FloatingOverlays(RichDocEditorState &state) : m_state(state) {}
    FloatingOverlays(const FloatingOverlays &) = delete;
    FloatingOverlays &operator=(const FloatingOverlays &) = delete;

    // What the editor view lends these operations; each is optional.
    struct OverlayHooks {
        // The editor's box in window coordinates; none before it is laid out.
        std::function<std::optional<QRectF>()> editorBox;
        // Builds the toast layer over the box and returns it; the part removes it by deleting it.
        std::function<QObject *(const QRectF &box, const QString &message, int icon)> insertToastLayer;
        // Opens the one-line prompt; done runs once, with the text or none.
        std::function<void(const QPointF &position, const QString &hint, const QString &initialText,
                           std::function<void(std::optional<QString>)> done)>
            promptInlineText;
        // Shows the cursor on the editor body.
        std::function<void(Qt::CursorShape)> applyMouseCursor;
        std::function<void()> dismissWikiLinkOverlay;
        // Closes the slash menu and clears its state.
        std::function<void()> hideWysInsertMenu;
    };
    OverlayHooks overlayHooks;
    static constexpr int kEditorToastMs = 1500;
    // Shows the message with the icon (a glyph code point) over the editor for 1500 ms,
    // replacing any toast shown; nothing while the editor has no laid-out size.
    void showEditorToast(const QString &message, int icon);
    void removeEditorToast();
    QObject *toastEntry() const { return m_toastEntry.data(); }
    // Completes with the confirmed text, or none when dismissed.
    void promptInlineText(const QPointF &position, const QString &hint, const QString &initialText,
                          std::function<void(std::optional<QString>)> done);
    // Closes the selection toolbar, link preview, find panel (clearing its fields), LaTeX
    // preview, wiki-link list, slash menu and ghost text, in that order; the toast stays.
    void dismissAllFloatingOverlays();
    // Requests within one frame coalesce into one change of the body's cursor.
    void scheduleCursorUpdate(Qt::CursorShape cursor);
    Qt::CursorShape mouseCursor() const { return m_mouseCursor; }
    bool cursorUpdateScheduled() const { return m_cursorUpdateScheduled; }
    // The loading overlay's size text: " · 1.5 KB" for 1536 characters, empty for none.
    static QString loadingSizeText(qsizetype characters);
    static QString loadingTitle(qsizetype characters);
    static QString loadingHint();

private:
    RichDocEditorState &m_state;
    QPointer<QObject> m_toastEntry;
    std::optional<Clock::TimerId> m_toastTimer;
    Qt::CursorShape m_mouseCursor = Qt::IBeamCursor;
    std::optional<Qt::CursorShape> m_pendingMouseCursor;
    bool m_cursorUpdateScheduled = false;
};

} // namespace zd
