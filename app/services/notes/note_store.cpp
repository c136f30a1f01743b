/*
 * Finds the note store in use and supplies simple bodies for several store operations. current()
 * prefers the pointer from setCurrent and otherwise asks the provider, while to() raises an error
 * when neither yields a store. The byte helpers pass their content through the QString-based
 * calls, so it must be valid UTF-8.
 */
#include "services/notes/note_store.h"

#include "services/vault/store_slot.h"
#include "utils/errors.h"

#include <QDebug>

namespace zd {

namespace {
NoteStore *g_current = nullptr;
// Built on first use, so it does not depend on static initialisation order.
std::function<NoteStore *()> &provider() {
    static std::function<NoteStore *()> p;
    return p;
}
std::function<void(const QString &)> &outsideWriteHook() {
    static std::function<void(const QString &)> hook;
    return hook;
}
} // namespace

QCoro::Task<void> NoteStore::flushDeferredIndexSave() {
    co_return;
}

QCoro::Task<QByteArray> NoteStore::sealBytesWithDek(QByteArray noteKey, QByteArray utf8) {
    const QString box = co_await encryptTextWithDek(std::move(noteKey), QString::fromUtf8(utf8));
    co_return box.toUtf8();
}

QCoro::Task<void> NoteStore::atomicSaveBytes(QString path, QByteArray content) {
    co_await atomicSavePublic(std::move(path), QString::fromUtf8(content));
}

// Sealing finishes first; if it throws, no save is started.
QCoro::Task<void> NoteStore::sealAndSaveBytes(QByteArray noteKey, QString path, QByteArray utf8) {
    const QByteArray box = co_await sealBytesWithDek(std::move(noteKey), std::move(utf8));
    co_await atomicSaveBytes(std::move(path), box);
}

void NoteStore::recordWrittenDocument(const QString &, const Json &) {}

bool NoteStore::isUnlocked() const {
    return true;
}

// Answering true makes NoteService skip merging and go for a conflict copy.
QCoro::Task<bool> NoteStore::hasNotePassword(QString) {
    co_return true;
}

// An empty result means unreadable, which callers treat as having no merge base.
QCoro::Task<std::optional<SharedJson>> NoteStore::decryptPrimaryJsonContent(QString, QByteArray) {
    co_return std::nullopt;
}

NoteStore *NoteStore::current() {
    if (g_current)
        return g_current;
    return provider() ? provider()() : nullptr;
}

NoteStore &NoteStore::to() {
    NoteStore *store = current();
    if (!store)
        throwNoOpenStore();
    return *store;
}

void NoteStore::setProvider(std::function<NoteStore *()> p) {
    provider() = std::move(p);
}

void NoteStore::setCurrent(NoteStore *store) {
    g_current = store;
}

void NoteStore::setOutsideWriteHook(std::function<void(const QString &)> hook) {
    outsideWriteHook() = std::move(hook);
}

// Does nothing without a hook; a standard exception from it is logged and goes no further.
void NoteStore::notifyOutsideWrite(const QString &noteId) {
    if (!outsideWriteHook())
        return;
    try {
        outsideWriteHook()(noteId);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteStore] outside-write hook failed: ") + QString::fromUtf8(e.what());
    }
}

} // namespace zd
