/*
 * Keeps at most one tracked window per deck and, when a second display is found, a slide index in
 * the main window that stays in step with it. Opening a deck first tries to focus the tracked
 * window, then waits for pending writes, picks a display, and creates and shows a window. Index
 * changes made here go out as requests, while those reported by the window are applied without
 * being sent back. Clearing a deck drops all its state at once, so a later opening starts afresh.
 */
#include "main/child_windows/deck_windows.h"

#include "main/child_windows/child_window_args.h"
#include "models/note/note_entry.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QPointer>

namespace zd {

namespace {

void logDeckFailure(const QString &what, const std::exception &e) {
    qWarning().noquote() << QStringLiteral("[DeckWindows] %1: %2").arg(what, errorMessage(e));
}

SharedJson indexArgs(int index) {
    Json json = Json::object();
    json["index"] = index;
    return SharedJson(std::move(json));
}

} // namespace

DeckWindows::DeckWindows(ChildWindowPlatform &platform, DeckWindowsHooks hooks, QObject *parent)
    : QObject(parent), m_platform(platform), m_hooks(std::move(hooks)) {}

// The indexes are created without a parent, so the map owns them and those not cleared earlier are
// deleted here.
DeckWindows::~DeckWindows() { qDeleteAll(m_consoleIndexes); }

std::optional<qint64> DeckWindows::deckWindowId(const QString &deckId) const {
    const auto it = m_windowIds.constFind(deckId);
    if (it == m_windowIds.constEnd())
        return std::nullopt;
    return *it;
}

// The coroutine is started and not awaited, so callers go on before the child answers. The lambda
// captures nothing: its closure is gone when this statement ends, whereas parameters live in the
// coroutine frame across the suspension.
void DeckWindows::sendIgnoringFailure(qint64 windowId, QString method, SharedJson args) {
    [](ChildWindowPlatform &platform, qint64 id, QString m, SharedJson a) -> QCoro::Task<void> {
        try {
            co_await platform.requestChild(id, m, std::move(a));
        } catch (const std::exception &e) {
            logDeckFailure(QStringLiteral("window %1 did not take \"%2\"").arg(id).arg(m), e);
        }
    }(m_platform, windowId, std::move(method), std::move(args));
}

// A failure to list the displays counts as having no second one, so the deck still opens as an
// ordinary window.
QCoro::Task<std::optional<ChildWindowPlatform::Display>> DeckWindows::findExternalDisplay() {
    try {
        const QList<ChildWindowPlatform::Display> all = co_await m_platform.displays();
        if (all.size() < 2)
            co_return std::nullopt;
        const QString primary = co_await m_platform.primaryDisplayId();
        for (const auto &display : all)
            if (display.id != primary)
                co_return display;
    } catch (const std::exception &e) {
        logDeckFailure(QStringLiteral("the displays could not be listed"), e);
    }
    co_return std::nullopt;
}

QCoro::Task<void> DeckWindows::openDeckInNewWindow(std::shared_ptr<NoteEntry> deck) {
    if (!deck)
        co_return;
    // This object can be destroyed during any wait below, so the guard is checked before members
    // are touched again.
    QPointer<DeckWindows> self(this);
    const QString deckId = deck->id();
    if (const auto existing = deckWindowId(deckId)) {
        bool focused = true;
        try {
            co_await m_platform.requestChild(*existing, QStringLiteral("focus"), SharedJson());
        } catch (const std::exception &e) {
            focused = false;
            logDeckFailure(QStringLiteral("deck window %1 did not take the focus; a new one opens").arg(*existing), e);
        }
        if (!self || focused)
            co_return;
        // Only the window id is forgotten; an existing console index survives, so a deck left at
        // slide 4 resumes there in the replacement window.
        m_windowIds.remove(deckId);
    }
    try {
        if (m_hooks.waitForPendingWrite)
            co_await m_hooks.waitForPendingWrite(deckId);
        if (!self)
            co_return;
        const std::optional<ChildWindowPlatform::Display> external = co_await findExternalDisplay();
        if (!self)
            co_return;
        const qint64 made = m_platform.createWindow(slidesWindowArgs(deckId, deck->file(), external.has_value()));
        if (external)
            m_platform.setWindowFrame(made, externalSlidesWindowFrame(external->visibleOrigin));
        else
            m_platform.setWindowFrame(made, slidesWindowFrame(made, m_platform.mainWindowPosition()));
        m_platform.setWindowTitle(made, deck->title());
        const qint64 id = co_await m_platform.showWindow(made);
        if (!self)
            co_return;
        // The id returned by showing is stored, not the one from creation, since requests must use
        // the former.
        m_windowIds.insert(deckId, id);
        if (external) {
            m_consoleNoteIds.insert(deckId);
            const int index = consoleIndexFor(deckId).value();
            sendIgnoringFailure(id, QStringLiteral("set_slide_index"), indexArgs(index));
            if (m_hooks.redraw)
                m_hooks.redraw();
        }
    } catch (const std::exception &e) {
        logDeckFailure(QStringLiteral("presenting a deck in a window failed"), e);
        // A missing mounted hook counts as mounted.
        if (self && m_hooks.toast && (!m_hooks.mounted || m_hooks.mounted()))
            m_hooks.toast(ChildWindows::createFailedText() + errorMessage(e));
    }
}

ConsoleIndex &DeckWindows::consoleIndexFor(const QString &deckId) {
    if (auto it = m_consoleIndexes.find(deckId); it != m_consoleIndexes.end())
        return **it;
    auto *index = new ConsoleIndex;
    m_consoleIndexes.insert(deckId, index);
    // While the deck is marked as being updated from its window, the change is not sent on, which
    // would echo it.
    connect(index, &ConsoleIndex::changed, this, [this, deckId](int value) {
        if (m_indexFromWindow.contains(deckId))
            return;
        if (const auto window = deckWindowId(deckId))
            sendIgnoringFailure(*window, QStringLiteral("set_slide_index"), indexArgs(value));
    });
    return *index;
}

// Without a console the report is dropped, so a late message cannot recreate an index that was
// cleared. If the console is at 2 and the window reports 3, the value becomes 3 and the signal
// runs inside setValue, between insert and remove, so nothing is sent.
void DeckWindows::applyConsoleIndexFromWindow(const QString &deckId, int index) {
    if (!m_consoleNoteIds.contains(deckId))
        return;
    m_indexFromWindow.insert(deckId);
    consoleIndexFor(deckId).setValue(index);
    m_indexFromWindow.remove(deckId);
}

void DeckWindows::endDeckPresentation(const QString &deckId) {
    // The request must precede the clearing, which removes the window id it needs.
    if (const auto window = deckWindowId(deckId))
        sendIgnoringFailure(*window, QStringLiteral("close"), SharedJson());
    clearDeckConsole(deckId);
}

void DeckWindows::clearDeckConsole(const QString &deckId) {
    m_windowIds.remove(deckId);
    m_consoleNoteIds.remove(deckId);
    m_indexFromWindow.remove(deckId);
    if (ConsoleIndex *index = m_consoleIndexes.take(deckId))
        index->deleteLater();
    if (m_hooks.redraw && (!m_hooks.mounted || m_hooks.mounted()))
        m_hooks.redraw();
}

} // namespace zd
