#pragma once
// Presenting a slide deck in a window of its own: on an external display, with a presenter
// console in the main window whose slide index and the window's follow each other without
// echo; else as an ordinary window beside the main window.
#include "main/child_windows/child_windows.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class NoteEntry;

// A deck's console slide index (0-based); listeners hear every change.
class ConsoleIndex : public QObject {
    Q_OBJECT
public:
    int value() const { return m_value; }
    void setValue(int value) {
        if (value == m_value)
            return;
        m_value = value;
        emit changed(value);
    }
signals:
    void changed(int value);

private:
    int m_value = 0;
};

struct DeckWindowsHooks {
    std::function<bool()> mounted;
    std::function<void(const QString &)> toast;
    std::function<void()> redraw;
    // Waits until the note service wrote the deck's pending document.
    std::function<QCoro::Task<void>(QString noteId)> waitForPendingWrite;
};

class DeckWindows : public QObject {
    Q_OBJECT
public:
    DeckWindows(ChildWindowPlatform &platform, DeckWindowsHooks hooks, QObject *parent = nullptr);
    ~DeckWindows() override;

    QCoro::Task<void> openDeckInNewWindow(std::shared_ptr<NoteEntry> deck);
    QCoro::Task<std::optional<ChildWindowPlatform::Display>> findExternalDisplay();
    ConsoleIndex &consoleIndexFor(const QString &deckId);
    // "slide_index_changed" from a deck's window.
    void applyConsoleIndexFromWindow(const QString &deckId, int index);
    void endDeckPresentation(const QString &deckId);
    // Also "presentation_window_closed" from a deck's window, and the deck's tab closing.
    void clearDeckConsole(const QString &deckId);

    std::optional<qint64> deckWindowId(const QString &deckId) const;
    bool hasConsole(const QString &deckId) const { return m_consoleNoteIds.contains(deckId); }
    bool hasConsoleIndex(const QString &deckId) const { return m_consoleIndexes.contains(deckId); }

private:
    void sendIgnoringFailure(qint64 windowId, QString method, SharedJson args);

    ChildWindowPlatform &m_platform;
    DeckWindowsHooks m_hooks;
    QHash<QString, qint64> m_windowIds;
    QSet<QString> m_consoleNoteIds;
    QHash<QString, ConsoleIndex *> m_consoleIndexes;
    QSet<QString> m_indexFromWindow;
};

} // namespace zd
