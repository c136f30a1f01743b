#pragma once
// Stand-ins for the platform's windows, the window registry and the home page that record
// what the child-window code asked of them.
#include "main/child_windows/child_windows.h"
#include "models/note/note_entry.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>

#include <stdexcept>

namespace zd::test {

struct SentRequest {
    qint64 windowId;
    QString method;
    Json args;
};

// A window is in `created` from createWindow() on, but in `live` only after showWindow(). Closing
// takes it out of `live` and leaves its record in `created`, so a test can still inspect its frame
// and title.
class FakePlatform : public ChildWindowPlatform {
public:
    // Ids count up from 1, and a createWindow() that throws uses none. A test may set another
    // start value.
    qint64 nextId = 1;
    // What childWindowIds() reports and requestChild() can reach. Removing an id here by hand
    // plays a window that vanished without a request.
    QList<qint64> live;
    QSet<qint64> refusing; // requests to these windows fail
    bool listingFails = false;
    bool createFails = false;
    std::optional<QPoint> mainPos = QPoint(0, 0);
    QList<Display> displayList;
    QString primary;
    struct Created {
        qint64 id;
        QString args;
        QRect frame;
        QString title;
        bool shown = false;
    };
    QList<Created> created;
    QList<SentRequest> sent;
    int mainFocused = 0;

    qint64 createWindow(const QString &argsJson) override {
        if (createFails)
            throw std::runtime_error("no windows today");
        created.append(Created{nextId, argsJson, {}, {}, false});
        return nextId++;
    }
    // The pointer leads into `created`, so do not keep it across a createWindow() call, which may
    // move the elements. An unknown id gives null.
    Created *find(qint64 id) {
        for (auto &c : created)
            if (c.id == id)
                return &c;
        return nullptr;
    }
    // The id must come from createWindow(), as must those given to setWindowTitle() and
    // showWindow(): the result of find() is used directly.
    void setWindowFrame(qint64 id, QRect frame) override { find(id)->frame = frame; }
    void setWindowTitle(qint64 id, const QString &title) override { find(id)->title = title; }
    QCoro::Task<qint64> showWindow(qint64 id) override {
        find(id)->shown = true;
        live.append(id);
        co_return id;
    }
    QCoro::Task<QList<qint64>> childWindowIds() override {
        if (listingFails)
            throw std::runtime_error("cannot list");
        // A copy: g++ 12 moves a member named in co_return.
        QList<qint64> copy = live;
        co_return copy;
    }
    // The request is recorded before it can fail, so `sent` shows attempts as well as successes.
    // After a successful "close" of window 2, a further request to 2 throws "window gone". A
    // refusing window throws before the close takes effect and therefore stays in `live`.
    QCoro::Task<void> requestChild(qint64 id, QString method, SharedJson args) override {
        sent.append(SentRequest{id, method, args.get()});
        if (refusing.contains(id) || !live.contains(id))
            throw std::runtime_error("window gone");
        if (method == QLatin1String("close"))
            live.removeAll(id);
        co_return;
    }
    std::optional<QPoint> mainWindowPosition() override { return mainPos; }
    void showAndFocusMainWindow() override { ++mainFocused; }
    QCoro::Task<QList<Display>> displays() override {
        QList<Display> copy = displayList;
        co_return copy;
    }
    QCoro::Task<QString> primaryDisplayId() override {
        QString copy = primary;
        co_return copy;
    }
    // Keeps the order of sending and includes requests that failed.
    QStringList methodsTo(qint64 id) const {
        QStringList out;
        for (const auto &s : sent)
            if (s.windowId == id)
                out.append(s.method);
        return out;
    }
};

// A plain list instead of a hash, so that order is predictable in tests. registerNote() keeps one
// entry per note, while one window may hold several notes.
class FakeRegistry : public NoteWindowRegistry {
public:
    QList<QPair<QString, qint64>> entries; // in order
    std::optional<qint64> lookup(const QString &key) const {
        for (const auto &e : entries)
            if (e.first == key)
                return e.second;
        return std::nullopt;
    }
    QCoro::Task<std::optional<qint64>> windowOf(QString noteId) override { co_return lookup(noteId); }
    // A known note keeps its place and only changes its window: with (a,1), (b,1), registering a
    // for 2 gives (a,2), (b,1).
    QCoro::Task<void> registerNote(QString noteId, qint64 windowId) override {
        for (auto &e : entries)
            if (e.first == noteId) {
                e.second = windowId;
                co_return;
            }
        entries.append({noteId, windowId});
    }
    // Without a window id, every entry of the note goes; with one, both must match. For the entry
    // (a,5), removeWhere(a, 4) keeps it and removeWhere(a, 5) drops it.
    void removeWhere(const QString &noteId, std::optional<qint64> windowId) {
        QList<QPair<QString, qint64>> kept;
        for (const auto &e : entries)
            if (e.first != noteId || (windowId && e.second != *windowId))
                kept.append(e);
        entries = kept;
    }
    QCoro::Task<void> unregisterNote(QString noteId) override {
        removeWhere(noteId, std::nullopt);
        co_return;
    }
    // A note registered for another window in the meantime keeps its entry, so a late goodbye from
    // the old window does no harm.
    QCoro::Task<void> unregisterNoteIfWindow(QString noteId, qint64 windowId) override {
        removeWhere(noteId, windowId);
        co_return;
    }
    QCoro::Task<QStringList> notesInWindow(qint64 windowId) override {
        QStringList out;
        for (const auto &e : entries)
            if (e.second == windowId)
                out.append(e.first);
        co_return out;
    }
    // Entries with window id 0 survive although 0 need not be in `live`: from (a,0), (b,3), (c,4)
    // with live windows {4}, a and c remain.
    QCoro::Task<void> cleanupStaleEntries(QList<qint64> live) override {
        QList<QPair<QString, qint64>> kept;
        for (const auto &e : entries)
            if (e.second == 0 || live.contains(e.second))
                kept.append(e);
        entries = kept;
        co_return;
    }
};

// The id becomes the file name: makeNote("n1", "T") has the file "/v/n1.md.enc".
inline std::shared_ptr<NoteEntry> makeNote(const QString &id, const QString &title, const QString &folder = QStringLiteral("/v"),
                                           bool hidden = false, bool hasNp = false) {
    auto meta = std::make_shared<NoteMeta>();
    meta->title = title;
    meta->hidden = hidden;
    meta->hasNp = hasNp;
    return std::make_shared<NoteEntry>(folder + QLatin1Char('/') + id + QStringLiteral(".md.enc"), meta, QString());
}

// Tabs are plain list positions, and the test fills `library`, `tabs` and `decrypted` itself.
// Toasts and signals are only recorded, for checking afterwards.
class FakePage : public ChildWindowsPage {
public:
    bool isMounted = true;
    QList<std::shared_ptr<NoteEntry>> library;
    QList<std::shared_ptr<NoteEntry>> tabs;
    int active = 0;
    bool tabsOn = true;
    QStringList editorFiles;
    // While set, flushTab() throws this text for whatever tab index it is given, which plays a
    // failed save.
    std::optional<QString> flushError;
    QHash<QString, QString> decrypted; // note id -> text
    struct Toast {
        QString text;
        ToastOptions options;
    };
    QList<Toast> toasts;
    QStringList opened;  // files opened in tabs
    // One list for all signals, so a test can check their order, for example "saving" before
    // "saved" or "error:" with its message.
    QStringList events;  // signals, activity

    bool mounted() const override { return isMounted; }
    QList<std::shared_ptr<NoteEntry>> libraryNotes() const override { return library; }
    QList<std::shared_ptr<NoteEntry>> openTabs() const override { return tabs; }
    void activateTab(int index) override { active = index; }
    int activeTab() const override { return active; }
    // Appends without looking for an open tab of the same note, so a second call shows up as a
    // second tab. With two tabs open, the new one gets index 2 and becomes active.
    QCoro::Task<void> openInTab(std::shared_ptr<NoteEntry> entry) override {
        opened.append(entry->file());
        tabs.append(entry);
        active = int(tabs.size()) - 1;
        co_return;
    }
    QCoro::Task<void> flushTab(int) override {
        if (flushError)
            throw std::runtime_error(flushError->toStdString());
        co_return;
    }
    // The index must be valid, and `active` is not adjusted: closing tab 1 of two while it is
    // active leaves `active` at 1 with one tab left, and currentNoteId() is then empty.
    void closeTabWithoutSaving(int index) override { tabs.removeAt(index); }
    void replaceTabEntry(int index, std::shared_ptr<NoteEntry> entry) override { tabs[index] = std::move(entry); }
    void toast(const QString &text, ToastOptions options) override { toasts.append(Toast{text, std::move(options)}); }
    // A note id missing from `decrypted` fails like an unreadable note, so a test needs no
    // separate switch for that case.
    QCoro::Task<QString> decryptNote(QString noteId) override {
        const auto it = decrypted.constFind(noteId);
        if (it == decrypted.constEnd())
            throw std::runtime_error("cannot decrypt");
        QString copy = *it;
        co_return copy;
    }
    // The first line becomes the title and the full text is passed on: "Plan\nbuy milk" gives the
    // title "Plan". The other metadata keeps its defaults.
    std::shared_ptr<NoteEntry> parseNote(const QString &file, const QString &text) override {
        auto meta = std::make_shared<NoteMeta>();
        meta->title = text.section(QLatin1Char('\n'), 0, 0);
        return std::make_shared<NoteEntry>(file, meta, text);
    }
    void recordUserActivity() override { events.append(QStringLiteral("activity")); }
    void emitSaving() override { events.append(QStringLiteral("saving")); }
    void emitSaved() override { events.append(QStringLiteral("saved")); }
    void emitSaveError(const QString &message) override { events.append(QStringLiteral("error:") + message); }
    QString currentNoteId() const override {
        return active >= 0 && active < tabs.size() ? tabs[active]->id() : QString();
    }
    bool multiTab() const override { return tabsOn; }
    // With tabs switched off the list is empty whatever `editorFiles` holds.
    QStringList tabEditorFiles() const override { return tabsOn ? editorFiles : QStringList(); }
    QStringList toastTexts() const {
        QStringList out;
        for (const auto &t : toasts)
            out.append(t.text);
        return out;
    }
};

} // namespace zd::test
