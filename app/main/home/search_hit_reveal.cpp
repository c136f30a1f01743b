/*
 * Waits for a note's editor to load, then tries a text search in it and, if that keeps finding
 * nothing, scrolls to a block instead. The starter at the end binds page, note and query into
 * three callbacks and runs the reveal as a detached task, which knows the page only through them.
 * The block lookup runs beside the text search and leaves its answer in a shared record. Each
 * pause lets the event loop run, so afterwards the pane is fetched again and the still-current
 * check repeated.
 */
#include "main/home/search_hit_reveal.h"

#include "core/editor/wys_controller.h"
#include "core/ink_text/ink_text_service.h"
#include "main/home/home_page.h"
#include "models/note/note_entry.h"
#include "services/notes/note_service.h"
#include "utils/detached_task.h"
#include "utils/json_util.h"
#include <nlohmann/json.hpp>
#include "core/editor/wys_find.h"
#include "core/editor/wys_geometry.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_header.h"

#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QTimer>

#include <memory>

namespace zd {

namespace {

QCoro::Task<void> pause(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await qCoro(&timer, &QTimer::timeout);
}

bool mounted(const EditorPane *pane) { return pane && pane->body() && pane->header(); }

// The locator runs beside the text search; its answer is kept until asked for.
struct Located {
    bool done = false;
    std::optional<QString> blockId;
};

// A std::exception from the locator is logged and leaves `blockId` empty, so awaiting this ends
// like a lookup that found no block. The callback is taken by value: its captures must stay alive
// in this frame while its own coroutine is suspended.
QCoro::Task<void> locate(SearchHitReveal::LocateBlock locateBlock, QString query, std::shared_ptr<Located> out) {
    if (!locateBlock) {
        out->done = true;
        co_return;
    }
    try {
        out->blockId = co_await locateBlock(std::move(query));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[SearchHitReveal] finding the block failed: %1").arg(errorMessage(e));
    }
    out->done = true;
}

} // namespace

QCoro::Task<QString> SearchHitReveal::run(LocateBlock locateBlock, CurrentPane currentPane, QString query,
                                          StillCurrent stillCurrent) {
    query = query.trimmed();
    if (query.isEmpty())
        co_return QStringLiteral("none");

    // Waiting for the editor to have its document.
    QDeadlineTimer editorDeadline(kEditorWaitMs);
    for (;;) {
        // Checked before the pane and the deadline, so a user who moved on gets "abandoned" even
        // when the time is up too. With 5000 ms and a poll every 100 ms this makes about 50 rounds
        // at most.
        if (!stillCurrent())
            co_return QStringLiteral("abandoned");
        EditorPane *pane = currentPane();
        if (mounted(pane) && pane->loaded())
            break;
        if (editorDeadline.hasExpired())
            co_return QStringLiteral("none");
        co_await pause(kPollMs);
    }

    auto located = std::make_shared<Located>();
    // A QCoro task starts at the call, so the lookup is already under way while the text search
    // polls. An early return drops only the task handle; the coroutine may go on, and its share of
    // `located` keeps the record valid.
    QCoro::Task<void> locating = locate(std::move(locateBlock), query, located);

    QDeadlineTimer textDeadline(kTextSearchMs);
    while (stillCurrent()) {
        EditorPane *pane = currentPane();
        if (!mounted(pane))
            co_return QStringLiteral("abandoned");
        // Searching before testing the deadline gives the text at least one try; at 100 ms steps
        // within 1200 ms it gets about a dozen.
        if (pane->header()->controller().find().revealSearch(query) > 0)
            co_return QStringLiteral("find");
        if (textDeadline.hasExpired()) {
            // The lookup may outlast the text search. Note and pane can change during this wait,
            // so both are checked again before scrolling.
            co_await locating;
            if (!located->blockId || !stillCurrent())
                co_return QStringLiteral("none");
            pane = currentPane();
            if (!mounted(pane))
                co_return QStringLiteral("abandoned");
            pane->header()->controller().geometry().scrollToBlockById(*located->blockId);
            co_return QStringLiteral("block");
        }
        co_await pause(kPollMs);
    }
    co_return QStringLiteral("abandoned");
}

void startSearchHitReveal(HomePage &page, const QString &noteId, const QString &query) {
    if (query.trimmed().isEmpty())
        return;
    QPointer<HomePage> guard(&page);
    auto locateBlock = [noteId](QString q) -> QCoro::Task<std::optional<QString>> {
        const std::optional<SharedJson> doc = co_await NoteService::instance().tryReadPrimaryJson(noteId);
        if (!doc)
            co_return std::nullopt;
        co_return co_await InkTextService::instance().blockForQuery(noteId, std::make_shared<const Json>(doc->get()),
                                                                    std::move(q));
    };
    // The active editor while it still shows the note.
    auto currentPane = [guard, noteId]() -> EditorPane * {
        if (!guard)
            return nullptr;
        EditorPane *pane = guard->editorPane();
        return pane && pane->entry() && pane->entry()->id() == noteId ? pane : nullptr;
    };
    // Compares the untrimmed query with the search field; only the copy inside `run` is trimmed,
    // so " ink " still matches its own field.
    auto stillCurrent = [guard, noteId, query] {
        if (!guard || guard->state().searchText() != query)
            return false;
        const std::shared_ptr<NoteEntry> current = guard->state().currentNote();
        return current && current->id() == noteId;
    };
    // The lambda captures nothing and takes parameters instead: they are moved into the
    // coroutine's frame, whereas captures would vanish with the temporary lambda at the first
    // suspension.
    runDetachedTask(
        [](SearchHitReveal::LocateBlock l, SearchHitReveal::CurrentPane p, QString q,
           SearchHitReveal::StillCurrent c) -> QCoro::Task<void> {
            const QString result = co_await SearchHitReveal::run(std::move(l), std::move(p), std::move(q), std::move(c));
            qDebug().noquote() << QStringLiteral("[SearchHitReveal] %1").arg(result);
        }(std::move(locateBlock), std::move(currentPane), query, std::move(stillCurrent)),
        QStringLiteral("[SearchHitReveal] revealing the search hit"));
}

} // namespace zd
