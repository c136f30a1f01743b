/*
 * Keeps a JSON object of note ids and window ids that several processes read and change. No
 * entries are cached: lookups go through readEntries and changes hand a lambda to mutate, so both
 * work on the file as it stands at that moment. The changing coroutines never suspend, so with
 * QCoro's eagerly started tasks the rewrite is done, or its failure logged, before the call
 * returns.
 */
#include "services/windows/window_registry.h"

#include "services/windows/window_files.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDebug>

#include <algorithm>

namespace zd {

namespace {

// Note ids to window ids; empty for anything but an object of integers (blank text included).
WindowRegistry::Entries decodeEntries(const QByteArray &bytes) {
    const std::optional<Json> json = parseJson(QString::fromUtf8(bytes));
    if (!json || !json->is_object())
        return {};
    WindowRegistry::Entries out;
    out.reserve(static_cast<qsizetype>(json->size()));
    for (auto it = json->begin(); it != json->end(); ++it) {
        // One value that is not an integer voids the whole object, not just its own entry:
        // {"a":1,"b":"x"} decodes to nothing, and a following mutate starts from an empty list.
        if (!it.value().is_number_integer())
            return {};
        out.append({fromStd(it.key()), static_cast<qint64>(it.value().get<std::int64_t>())});
    }
    return out;
}

QByteArray encodeEntries(const WindowRegistry::Entries &entries) {
    Json object = Json::object();
    for (const auto &[note, window] : entries)
        object[toStd(note)] = static_cast<std::int64_t>(window);
    return dumpJson(object);
}

void removeWhere(WindowRegistry::Entries &entries, const std::function<bool(const QPair<QString, qint64> &)> &drop) {
    entries.erase(std::remove_if(entries.begin(), entries.end(), drop), entries.end());
}

} // namespace

WindowRegistry &WindowRegistry::instance() {
    static auto *registry = new WindowRegistry();
    return *registry;
}

WindowRegistry::WindowRegistry(QString folder) : m_folder(std::move(folder)) {}

QString WindowRegistry::ensureFile() {
    // Resolved once, then reused. If ensureWindowFile throws, m_path stays empty and the next call
    // tries again.
    if (m_path.isEmpty()) {
        const QString folder = m_folder.isEmpty() ? defaultWindowFilesFolder() : m_folder;
        m_path = ensureWindowFile(folder, kFileName, QByteArrayLiteral("{}"));
    }
    return m_path;
}

WindowRegistry::Entries WindowRegistry::readEntries() {
    try {
        LockedWindowFile file(ensureFile(), LockedWindowFile::Lock::Shared);
        return decodeEntries(file.readAll());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ [WindowRegistry] Failed to read registry: ") + errorMessage(e);
        return {};
    }
}

void WindowRegistry::mutate(const std::function<void(Entries &)> &change) {
    try {
        // The lock has to span both the read and the rewrite: if two windows each read {} and then
        // wrote their own note, the second write would erase the first. An exception from the
        // change skips the rewrite.
        LockedWindowFile file(ensureFile(), LockedWindowFile::Lock::Exclusive);
        Entries entries = decodeEntries(file.readAll());
        change(entries);
        file.rewrite(encodeEntries(entries));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ [WindowRegistry] Failed to write registry: ") + errorMessage(e);
    }
}

QCoro::Task<void> WindowRegistry::registerNote(QString noteId, qint64 windowId) {
    // The file is in clear: it holds note ids, never a path (or anything else) naming a note.
    if (noteId.isEmpty() || noteId.contains(QLatin1Char('/')) || noteId.contains(QLatin1Char('\\'))) {
        // Logs only the length, so a refused path does not end up in the log.
        qWarning().noquote() << QStringLiteral("⚠️ [WindowRegistry] Failed to write registry: not a note id: ") +
                                    QString::number(noteId.size()) + QStringLiteral(" characters");
        co_return;
    }
    mutate([&](Entries &entries) {
        for (auto &entry : entries)
            if (entry.first == noteId) {
                // Changing the entry in place keeps one window per note: with A at 0, registering
                // A for 3 leaves only A at 3.
                entry.second = windowId;
                return;
            }
        entries.append({noteId, windowId});
    });
    co_return;
}

QCoro::Task<void> WindowRegistry::unregisterNote(QString noteId) {
    mutate([&](Entries &entries) { removeWhere(entries, [&](const auto &e) { return e.first == noteId; }); });
    co_return;
}

// Drops the note only while it still belongs to windowId: once A has moved from window 2 to 3, a
// late call for window 2 leaves it alone.
QCoro::Task<void> WindowRegistry::unregisterNoteIfWindow(QString noteId, qint64 windowId) {
    mutate([&](Entries &entries) {
        removeWhere(entries, [&](const auto &e) { return e.first == noteId && e.second == windowId; });
    });
    co_return;
}

QCoro::Task<void> WindowRegistry::cleanupWindow(qint64 windowId) {
    mutate([&](Entries &entries) { removeWhere(entries, [&](const auto &e) { return e.second == windowId; }); });
    co_return;
}

QCoro::Task<void> WindowRegistry::cleanupStaleEntries(QList<qint64> liveChildWindowIds) {
    mutate([&](Entries &entries) {
        // Window 0 is exempt because it is not a child and so is not expected in the live list.
        // With A at 0, B at 2, C at 5 and only 2 live, just C goes.
        removeWhere(entries, [&](const auto &e) { return e.second != 0 && !liveChildWindowIds.contains(e.second); });
    });
    co_return;
}

QCoro::Task<std::optional<qint64>> WindowRegistry::findNoteWindow(QString noteId) {
    for (const auto &[note, window] : readEntries())
        if (note == noteId)
            co_return window;
    co_return std::nullopt;
}

QCoro::Task<bool> WindowRegistry::isNoteOpenedAnywhere(QString noteId) {
    const std::optional<qint64> window = co_await findNoteWindow(noteId);
    // Window 0 is a real answer, so the test is for a value, not for a nonzero one.
    co_return window.has_value();
}

QCoro::Task<QStringList> WindowRegistry::getWindowNotes(qint64 windowId) {
    QStringList notes;
    for (const auto &[note, window] : readEntries())
        if (window == windowId)
            notes.append(note);
    co_return notes;
}

} // namespace zd
