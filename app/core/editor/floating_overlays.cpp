// The editor's toast, its one-line prompt, the closing of its floating overlays and the
// coalesced mouse cursor. The views themselves are built by the editor view through
// overlayHooks; the part keeps the toast's lifetime and the cursor's pending request.
#include "core/editor/floating_overlays.h"

#include "core/editor/rich_doc_editor_state.h"

#include <QLocale>

namespace zd {

// Cancelling the timer first keeps an old toast's timeout from closing a newer toast early. The
// QPointer reads as null if the layer was already destroyed elsewhere, so it isn't deleted twice.
// It is cleared before the delete, so toastEntry() no longer returns the layer while its
// destructor runs.
void FloatingOverlays::removeEditorToast() {
    if (m_toastTimer) {
        m_state.m_clock.cancelTimer(*m_toastTimer);
        m_toastTimer.reset();
    }
    if (QObject *layer = m_toastEntry.data()) {
        m_toastEntry.clear();
        delete layer;
    }
}

void FloatingOverlays::showEditorToast(const QString &message, int icon) {
    removeEditorToast();
    // The previous toast is already gone by now, so a missing box or hook leaves no toast rather
    // than the old one.
    const std::optional<QRectF> box = overlayHooks.editorBox ? overlayHooks.editorBox() : std::nullopt;
    if (!box || box->isEmpty() || !overlayHooks.insertToastLayer)
        return;
    QObject *layer = overlayHooks.insertToastLayer(*box, message, icon);
    if (!layer)
        return;
    m_toastEntry = layer;
    // The callback holds a raw this, so it tests the state's m_alive token before it touches a
    // member. If the state is gone, the callback does nothing.
    std::weak_ptr<int> alive = m_state.m_alive;
    m_toastTimer = m_state.m_clock.startTimer(kEditorToastMs, [this, alive] {
        if (!alive.lock())
            return;
        // The timer has fired, so its id is dropped and removeEditorToast() won't try to cancel a
        // spent one.
        m_toastTimer.reset();
        if (QObject *shown = m_toastEntry.data()) {
            m_toastEntry.clear();
            delete shown;
        }
    });
}

void FloatingOverlays::promptInlineText(const QPointF &position, const QString &hint, const QString &initialText,
                                          std::function<void(std::optional<QString>)> done) {
    // With no view to ask, the prompt completes at once as dismissed, so a caller waiting on done
    // still gets its answer.
    if (!overlayHooks.promptInlineText) {
        if (done)
            done(std::nullopt);
        return;
    }
    overlayHooks.promptInlineText(position, hint, initialText, std::move(done));
}

void FloatingOverlays::dismissAllFloatingOverlays() {
    if (m_state.formattingHooks.hideSelectionToolbar)
        m_state.formattingHooks.hideSelectionToolbar();
    if (m_state.m_keys.keyHooks.dismissLinkPreview)
        m_state.m_keys.keyHooks.dismissLinkPreview();
    // The find panel always loses its search state and both fields, open or not.
    m_state.m_find.dismissFindPanel(true);
    if (m_state.m_caretGuards.caretHooks.dismissLatexPreview)
        m_state.m_caretGuards.caretHooks.dismissLatexPreview();
    if (overlayHooks.dismissWikiLinkOverlay)
        overlayHooks.dismissWikiLinkOverlay();
    if (overlayHooks.hideWysInsertMenu)
        overlayHooks.hideWysInsertMenu();
    if (m_state.m_ghost.ghostHooks.dismiss)
        m_state.m_ghost.ghostHooks.dismiss();
}

void FloatingOverlays::scheduleCursorUpdate(Qt::CursorShape cursor) {
    if (cursor == m_mouseCursor)
        return;
    // The latest request wins: with the I-beam shown, a hand and then an arrow asked for before
    // the timer fires give one change, to the arrow.
    m_pendingMouseCursor = cursor;
    if (m_cursorUpdateScheduled)
        return;
    m_cursorUpdateScheduled = true;
    std::weak_ptr<int> alive = m_state.m_alive;
    m_state.m_clock.startTimer(0, [this, alive] {
        if (!alive.lock())
            return;
        // Cleared before the mounted check, because a flag left set would stop later requests from
        // starting a timer.
        m_cursorUpdateScheduled = false;
        if (!m_state.m_mounted)
            return;
        // Taking the value also empties the pending slot, so one request is applied at most once.
        const std::optional<Qt::CursorShape> pending = std::exchange(m_pendingMouseCursor, std::nullopt);
        if (!pending || *pending == m_mouseCursor)
            return;
        m_mouseCursor = *pending;
        if (overlayHooks.applyMouseCursor)
            overlayHooks.applyMouseCursor(m_mouseCursor);
    });
}

// Counts characters, not encoded bytes, in units of 1024 with one decimal. QString::number ignores
// the locale, so the decimal sign is a point in German too. The leading separator is part of the
// result, so an empty one leaves the title without a stray dot.
QString FloatingOverlays::loadingSizeText(qsizetype characters) {
    if (characters <= 0)
        return {};
    return QStringLiteral(" · ") + QString::number(static_cast<double>(characters) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

// Matches the start of the default locale's name, so "de_DE" and "de_AT" both give German, and
// other languages fall back to English. For 2560 characters the German title reads "Dokument wird
// geladen · 2.5 KB …".
QString FloatingOverlays::loadingTitle(qsizetype characters) {
    const QString lang = QLocale().name();
    const QString size = loadingSizeText(characters);
    if (lang.startsWith(QStringLiteral("zh")))
        return QStringLiteral("正在加载文档") + size + QStringLiteral("…");
    if (lang.startsWith(QStringLiteral("de")))
        return QStringLiteral("Dokument wird geladen") + size + QStringLiteral(" …");
    return QStringLiteral("Loading document") + size + QStringLiteral("…");
}

QString FloatingOverlays::loadingHint() {
    const QString lang = QLocale().name();
    if (lang.startsWith(QStringLiteral("zh")))
        return QStringLiteral("首次打开大文档可能需要几秒，加载完成后会自动显示内容。");
    if (lang.startsWith(QStringLiteral("de")))
        return QStringLiteral("Große Dokumente brauchen beim ersten Öffnen ein paar Sekunden.");
    return QStringLiteral("Large documents may take a few seconds to load on first open.");
}

} // namespace zd
