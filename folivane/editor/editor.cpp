/*
 * Turns edit requests into commands, runs them inside a transaction and tells the editables what
 * changed. A request goes through the handler list to become a command, which the executor runs
 * against the shared context. The events it logs are then drained into the transaction's active
 * change list. When the transaction ends, reactions see that list and may send more requests into
 * it, and afterwards the editables receive the final list. A call made with no transaction open
 * starts and ends its own, while calls made under an EditTransaction join that one and leave the
 * ending to it.
 */
#include "folivane/editor/editor.h"

#include "folivane/editor/composer.h"
#include "folivane/model/editor_log.h"
#include "folivane/model/mutable_document.h"

#include <QRandomGenerator>
#include <QUuid>

#include <cxxabi.h>

namespace folivane {

// ---- EditContext

Editable *EditContext::lookup(const QString &key) const {
    for (const auto &[k, e] : m_entries)
        if (k == key)
            return e.get();
    return nullptr;
}

std::shared_ptr<Editable> EditContext::get(const QString &key) const {
    for (const auto &[k, e] : m_entries)
        if (k == key)
            return e;
    return nullptr;
}

// Replacing an existing key keeps its place in the list, so the order in which editables hear of
// transaction starts and ends doesn't change. A new key goes last.
void EditContext::put(const QString &key, std::shared_ptr<Editable> editable) {
    for (auto &[k, e] : m_entries) {
        if (k == key) {
            e = std::move(editable);
            return;
        }
    }
    m_entries.emplace_back(key, std::move(editable));
}

void EditContext::remove(const QString &key, const Editable *editable) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->first == key) {
            // Comparing pointers keeps an owner that is going away from removing a replacement
            // that was since put under the same key.
            if (it->second.get() == editable)
                m_entries.erase(it);
            return;
        }
    }
}

// The demangler returns a malloc'ed buffer, or null on failure, so it is released with free, which
// accepts both. On failure the mangled name is used.
static QString readableTypeName(const char *mangled) {
    int status = 0;
    char *d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = status == 0 && d ? QString::fromLatin1(d) : QString::fromLatin1(mangled);
    std::free(d);
    name.remove(QStringLiteral("folivane::"));
    return name;
}

void EditContext::missing(const QString &key) {
    const QString msg =
        QStringLiteral("Tried to find an editor resource for the ID '%1', but there's no resource with that ID.").arg(key);
    qCCritical(lcEditor).noquote() << msg;
    throw std::runtime_error(msg.toStdString());
}

void EditContext::wrongType(const QString &key, const char *requested, const Editable &actual) {
    // typeid on the reference yields the dynamic type, so the message names the concrete class
    // stored under the key rather than Editable.
    const QString msg = QStringLiteral("Tried to find an editor resource of type '%1' for ID '%2', but the resource "
                                       "with that ID is of type '%3'")
                            .arg(readableTypeName(requested), key, readableTypeName(typeid(actual).name()));
    qCCritical(lcEditor).noquote() << msg;
    throw std::runtime_error(msg.toStdString());
}

MutableDocument &EditContext::document() const { return find<MutableDocument>(QStringLiteral("document")); }
MutableDocumentComposer &EditContext::composer() const {
    return find<MutableDocumentComposer>(QStringLiteral("composer"));
}
MutableDocument *EditContext::maybeDocument() const { return findMaybe<MutableDocument>(QStringLiteral("document")); }
MutableDocumentComposer *EditContext::maybeComposer() const {
    return findMaybe<MutableDocumentComposer>(QStringLiteral("composer"));
}

// ---- DocumentEditorCommandExecutor

void DocumentEditorCommandExecutor::executeCommand(EditCommandPtr command) {
    // A running command was already taken off the queue, so when it calls back in here, the inner
    // loop finds the inner command and finishes it before the outer command continues. Inner
    // changes are therefore visible to the outer command as soon as the call returns.
    m_queue.push_back(std::move(command));
    while (!m_queue.empty()) {
        // This copy keeps the command alive while it runs, since the queue entry is erased first.
        EditCommandPtr next = m_queue.front();
        m_queue.erase(m_queue.begin());
        EditCommandPtr outer = m_running;
        m_running = next;
        try {
            next->execute(m_context, *this);
        } catch (...) {
            m_running = outer;
            // Commands still waiting must not run at the start of the next, unrelated call.
            m_queue.clear();
            throw;
        }
        m_running = outer;
    }
}

void DocumentEditorCommandExecutor::logChanges(const EditEvents &events) {
    m_changeList.insert(m_changeList.end(), events.begin(), events.end());
}

// ---- Editor

Editor::Editor(EditContext::Entries editables, std::vector<EditRequestHandler> requestHandlers,
               std::vector<EditReactionPtr> reactions)
    : m_handlers(std::move(requestHandlers)), m_context(std::move(editables)), m_executor(m_context),
      m_reactions(std::move(reactions)) {}

QString Editor::createNodeId() {
    // A random (version 4) UUID drawn from the process's seeded generator: asking the system
    // source for every id costs a hardware random draw per word, felt when a paste of
    // thousands of lines names one node per line.
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words);
    // Picks byte i of the last two words, lowest byte first: i = 5 reads words[3] shifted right by
    // 8.
    const auto byte = [&](int i) { return uchar(words[2 + i / 4] >> (8 * (i % 4))); };
    // The masks set the version and variant bits and leave the others random. With words[1] =
    // 0xABCD1234, the second field is 0x1234 and the third is 0xBCD | 0x4000 = 0x4BCD.
    const QUuid uuid(words[0], ushort(words[1]), ushort((words[1] >> 16 & 0x0FFF) | 0x4000), uchar((byte(0) & 0x3F) | 0x80),
                     byte(1), byte(2), byte(3), byte(4), byte(5), byte(6), byte(7));
    return uuid.toString(QUuid::WithoutBraces);
}

// The first handler to return a command wins, so a handler placed earlier in the list overrides
// later ones for the same request. Null means that none recognized it.
EditCommandPtr Editor::findCommandForRequest(const EditRequest &request) {
    for (const auto &handler : m_handlers)
        if (EditCommandPtr command = handler(*this, request))
            return command;
    return nullptr;
}

void Editor::execute(const EditRequests &requests) {
    if (requests.empty()) {
        qCWarning(lcEditorEdits) << "Tried to execute requests without providing any requests";
        return;
    }
    if (lcEditorEdits().isDebugEnabled()) {
        qCDebug(lcEditorEdits) << "Executing requests:";
        for (const auto &r : requests)
            qCDebug(lcEditorEdits).noquote() << " - " + r->typeName();
    }
    if (m_activeCommandCount == 0 && !m_inTransaction) {
        m_implicit = true;
        startTransaction();
    }
    ++m_activeCommandCount;

    // The outermost call of an implicit transaction ends it, and endTransaction sets the count
    // back to zero itself. Nested calls, calls inside an explicit transaction and calls from
    // reactions only step the count down.
    auto finish = [this] {
        if (m_activeCommandCount == 1 && m_implicit && !m_reacting)
            endTransaction();
        else
            --m_activeCommandCount;
    };

    std::vector<EditCommandPtr> undoable;
    try {
        for (const auto &request : requests) {
            EditCommandPtr command = findCommandForRequest(*request);
            if (!command)
                throw std::runtime_error(("Could not handle EditorRequest. DocumentEditor doesn't have a handler that "
                                          "recognizes the request: " +
                                          request->toString())
                                             .toStdString());
            m_executor.executeCommand(command);
            // Draining after each command ties these events to this command, so its history
            // behavior decides whether they enter the transaction record.
            EditEvents events = m_executor.takeChangeList();
            if (command->historyBehavior() == HistoryBehavior::undoable) {
                undoable.push_back(command);
                // Copied before the move below empties the local list. Non-historical commands
                // skip this record, but their events still reach reactions and editables.
                m_transaction->events.insert(m_transaction->events.end(), events.begin(), events.end());
            }
            m_activeChangeList->insert(m_activeChangeList->end(), std::make_move_iterator(events.begin()),
                                       std::make_move_iterator(events.end()));
        }
    } catch (...) {
        // Keep what commands already logged, and close a transaction this call opened, so the
        // editor stays usable and listeners learn of the changes that did happen.
        EditEvents events = m_executor.copyChangeList();
        m_executor.reset();
        if (m_activeChangeList)
            m_activeChangeList->insert(m_activeChangeList->end(), events.begin(), events.end());
        finish();
        throw;
    }
    // The record must be filled in before finish, which may end the transaction and discard it.
    m_transaction->lastChangeTime = QDateTime::currentDateTimeUtc();
    m_transaction->commands.insert(m_transaction->commands.end(), undoable.begin(), undoable.end());
    finish();
}

void Editor::startTransaction() {
    if (m_inTransaction)
        return;
    qCInfo(lcEditorEdits) << "Starting transaction";
    m_inTransaction = true;
    m_activeChangeList = EditEvents{};
    m_transaction = CommandTransaction{};
    // Iterates over a copy, so an editable may add or remove context entries from its callback
    // without invalidating the loop.
    const auto entries = m_context.entries();
    for (const auto &[key, editable] : entries)
        if (editable)
            editable->onTransactionStart();
}

void Editor::endTransaction() {
    if (!m_inTransaction)
        return;
    // A failing reaction still closes the transaction, so editables hear what did change.
    std::exception_ptr failure;
    try {
        reactToChanges();
    } catch (...) {
        failure = std::current_exception();
    }
    // The state is cleared before editables are notified, so a request executed from
    // onTransactionEnd opens a new transaction instead of joining this finished one.
    m_inTransaction = false;
    m_implicit = false;
    m_transaction.reset();
    m_activeCommandCount = 0;
    EditEvents events = std::move(*m_activeChangeList);
    m_activeChangeList.reset();
    const auto entries = m_context.entries();
    for (const auto &[key, editable] : entries)
        if (editable)
            editable->onTransactionEnd(events);
    qCInfo(lcEditorEdits) << "Finished transaction";
    // Rethrown last, once every editable has been notified and the editor can accept new requests.
    if (failure)
        std::rethrow_exception(failure);
}

// ---- EditTransaction

EditTransaction::EditTransaction(Editor &editor) : m_editor(editor) { m_editor.startTransaction(); }

EditTransaction::~EditTransaction() {
    if (m_ended)
        return;
    // An exception leaving a destructor would terminate the program, so failures are only logged
    // here. Call end() to receive them.
    try {
        m_editor.endTransaction();
    } catch (const std::exception &e) {
        qCWarning(lcEditorEdits) << "Ending a transaction failed:" << e.what();
    } catch (...) {
        qCWarning(lcEditorEdits) << "Ending a transaction failed";
    }
}

void EditTransaction::end() {
    if (m_ended)
        return;
    // Set before ending, so that if a reaction throws, the destructor doesn't try to end the
    // transaction again.
    m_ended = true;
    m_editor.endTransaction();
}

// Reactions run in two passes: every modifyContent finishes before the first react, so react also
// sees the events of content changes made by reactions later in the list. With no events logged,
// neither pass runs.
void Editor::reactToChanges() {
    if (!m_activeChangeList || m_activeChangeList->empty())
        return;
    m_reacting = true;
    try {
        for (const auto &reaction : m_reactions)
            reaction->modifyContent(m_context, *this, *m_activeChangeList);
        // Commands sent by react are gathered in a fresh record, while the change list carries on
        // across both passes.
        m_transaction = CommandTransaction{};
        for (const auto &reaction : m_reactions)
            reaction->react(m_context, *this, *m_activeChangeList);
    } catch (...) {
        m_reacting = false;
        throw;
    }
    m_reacting = false;
}

} // namespace folivane
