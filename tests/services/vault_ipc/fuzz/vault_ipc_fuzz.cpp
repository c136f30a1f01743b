// Fuzz entry point: the requests a child window sends the main window about the vault, and
// the replies it reads back. The input is the bytes of the child's connection after its
// hello: call frames, each answered by the main window's request handlers over a vault and
// home page kept in memory (a document a call writes is what later calls read). Every answer
// must be a plain value the connection can carry, and the child reads it back as the bytes
// it asked for: a byte reply stays those bytes, a list of small integers becomes them.
#include "support/fuzz/fuzz_support.h"
#include "services/vault_ipc/vault_ipc.h"
#include "services/windows/window_frames.h"
#include "services/windows/window_ipc.h"
#include "services/windows/window_requests.h"

#include "utils/errors.h"

#include <QHash>
#include <QtGlobal>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace zd;

namespace {

// Aborts so that the fuzzer records the current input as a crash. Being noreturn, it also lets
// callers use an optional right after the check that found it filled.
[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "vault ipc: %s\n", what);
    std::abort();
}

// The vault and home page of the main window, answering from memory at once.
struct MemoryMain {
    // Two separate stores: JSON written through writePrimaryJson is seen by readPrimaryJson and
    // primaryJsonExists, while text written through writeNoteText is seen by readPlain alone.
    QHash<QString, Json> documents;
    QHash<QString, QString> texts;

    // Several of these lambdas capture this, so the MemoryMain has to outlive the handlers it
    // returns and must not move meanwhile. None of the coroutines awaits anything, and a QCoro
    // task starts running when it is called, so each one has finished by the time its caller gets
    // the task. answer() depends on that.
    WindowRequestHandlers handlers() {
        WindowRequestStore store;
        store.isOpen = [] { return true; };
        // The id "locked" has a cached password and is also the one noteNpLocked reports as
        // locked. Other ids have no cached password.
        store.cachedNpPassword = [](const QString &id) -> std::optional<QString> {
            return id == QLatin1String("locked") ? std::optional<QString>(QStringLiteral("pw")) : std::nullopt;
        };
        // The password is checked before the lookup, so "wrong" throws even for an id that was
        // never written. An unknown id with another password, or with none, gives nullopt. The
        // parameters are taken by value so that they live in the coroutine frame.
        store.readPrimaryJson = [this](QString id, std::optional<QString> pw) -> QCoro::Task<std::optional<SharedJson>> {
            if (pw && *pw == QLatin1String("wrong"))
                throw StateError(QStringLiteral("NP_BAD_PASSWORD"));
            if (!documents.contains(id))
                co_return std::nullopt;
            co_return SharedJson(documents.value(id));
        };
        // An unknown id throws here, where readPrimaryJson returns nullopt, so the handlers meet
        // both ways of reporting something missing.
        store.readPlain = [this](QString id, std::optional<QString>) -> QCoro::Task<QString> {
            if (!texts.contains(id))
                throw StateError(QStringLiteral("no such note"));
            co_return texts.value(id);
        };
        store.primaryJsonExists = [this](const QString &id) { return documents.contains(id); };
        store.writePrimaryJson = [this](QString id, SharedJson doc, WindowIndexStamp) -> QCoro::Task<void> {
            documents.insert(id, doc.get());
            co_return;
        };
        store.writeNoteText = [this](QString id, QString text) -> QCoro::Task<void> {
            texts.insert(id, text);
            co_return;
        };
        store.readAttachment = [](QString, QString resource, std::optional<QString>) -> QCoro::Task<QByteArray> {
            co_return resource.toUtf8();
        };
        store.saveAttachment = [](QByteArray, QString, QString name, bool) -> QCoro::Task<QString> {
            co_return QStringLiteral("attachments/") + name;
        };
        // Empty bytes match nothing; other bytes match a name made from the extension, so "png"
        // gives "same.png".
        store.findSameAttachment = [](QString, QByteArray bytes, QString ext) -> QCoro::Task<std::optional<QString>> {
            co_return bytes.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("same.") + ext);
        };
        // Echoes the requested name as bytes, which gives the handlers a byte array that depends
        // on the input.
        store.readDecorationBlob = [](QString sha) -> QCoro::Task<std::optional<QByteArray>> {
            co_return sha.isEmpty() ? std::nullopt : std::optional<QByteArray>(sha.toLatin1());
        };
        store.noteNpLocked = [](QString id) -> QCoro::Task<bool> { co_return id == QLatin1String("locked"); };

        WindowRequestHome home;
        // Only "n1" has an entry, so both the found and the missing outcome can be reached by
        // choosing the id.
        home.noteEntry = [](const QString &id) -> std::optional<WindowNoteLookup> {
            if (id != QLatin1String("n1"))
                return std::nullopt;
            WindowNoteLookup entry;
            entry.title = QStringLiteral("Entry");
            entry.flatTags = {QStringLiteral("a/b")};
            return entry;
        };
        home.resolveTagId = [](const QString &tag) { return tag; };
        home.emitSaving = [] {};
        home.emitSaved = [] {};
        home.emitError = [](const QString &) {};
        home.saveFailedText = [] { return QStringLiteral("Save failed"); };
        home.noteIndexStamped = [](const QString &, qint64) {};
        home.updateNoteTitle = [](QString, QString, QString) -> QCoro::Task<void> { co_return; };
        home.updateNoteTags = [](QString, QVariantList) -> QCoro::Task<void> { co_return; };
        home.resolveNoteId = [](QString title) -> QCoro::Task<std::optional<QString>> {
            co_return title.isEmpty() ? std::nullopt : std::optional<QString>(title);
        };
        home.resolveNoteTitle = [](const QString &id) -> std::optional<QString> { return id; };
        home.openLink = [](const QString &, const QString &) {};
        home.navigateToNote = [](const QString &) {};
        home.focusMainWindow = [] {};
        home.slideIndexChanged = [](const QString &, int) {};
        home.presentationWindowClosed = [](const QString &) {};
        return WindowRequestHandlers(std::move(store), std::move(home));
    }
};

// The reply as the main window's connection builds it for one handled call.
channel::Reply answer(WindowRequestHandlers &handlers, const channel::MethodCall &call) {
    // Stays empty until run() has stored an outcome, which is how a call that did not finish is
    // told from one that failed.
    std::optional<channel::Reply> reply;
    // Captures nothing and takes all it needs as parameters: a coroutine lambda's captures live in
    // the lambda object, its parameters in the coroutine frame. The call is copied; the handlers
    // and the output are references that must stay alive while the coroutine runs.
    auto run = [](WindowRequestHandlers &h, channel::MethodCall c, std::optional<channel::Reply> &out) -> QCoro::Task<void> {
        try {
            const QVariant value = co_await h.handle(c.method, c.arguments, 1);
            // A value the connection cannot carry is turned into an error reply, so a success
            // reply always holds a plain value when readBack() encodes it.
            out = channel::isPlainValue(value) ? channel::Reply::success(value)
                                               : channel::Reply::error(QStringLiteral("error"), QStringLiteral("not plain"));
        } catch (const WindowCallError &e) {
            // Keeps the code the handler chose. Other standard exceptions share the code "error"
            // and differ in their message.
            out = channel::Reply::error(e.code(), e.message());
        } catch (const std::exception &e) {
            out = channel::Reply::error(QStringLiteral("error"), errorMessage(e));
        }
    };
    // Keeps the coroutine alive to the end of this function. If it were still suspended, fail()
    // would end the process before it could write to a reply that is gone.
    auto task = run(handlers, call, reply);
    if (!reply)
        fail("a request was not answered at once by a store that answers at once");
    return *reply;
}

// The 7 is just a call number for the round trip; the checks look at the decoded reply alone.
void readBack(const channel::Reply &reply) {
    const std::optional<std::pair<quint64, channel::Reply>> back =
        window_frames::decodeReply(window_frames::encodeReply(7, reply));
    if (!back)
        fail("an answer does not cross the connection");
    const QVariant &value = back->second.value;
    // A byte array has to convert, and to equal bytes. A list may be refused, since not every list
    // stands for bytes, but one that converts must give one byte per element: three elements,
    // three bytes.
    const std::optional<QByteArray> bytes = VaultIpc::asBytes(value);
    if (value.typeId() == QMetaType::QByteArray && (!bytes || *bytes != value.toByteArray()))
        fail("a byte reply is not read as its bytes");
    if (bytes && value.typeId() == QMetaType::QVariantList && bytes->size() != value.toList().size())
        fail("a list reply is read as bytes of another length");
}

} // namespace

// State is built anew for each input, so a failure can be repeated from its bytes alone. main is
// declared before handlers and therefore destroyed after them, as the captured pointers require.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zd::fuzz::silenceLogs();
    MemoryMain main;
    WindowRequestHandlers handlers = main.handlers();
    // A copy of the input, because takeFrame() works on a buffer it may change and the fuzzer's
    // data is const.
    QByteArray stream(reinterpret_cast<const char *>(data), qsizetype(size));
    // At most 32 calls are answered, which bounds the work one input can cause. The loop relies on
    // takeFrame() to move the stream past the frame it returns, and ends as soon as there is no
    // payload, whatever the cause.
    for (int calls = 0; calls < 32; ++calls) {
        bool tooLarge = false;
        const std::optional<QByteArray> payload = window_frames::takeFrame(stream, &tooLarge);
        if (!payload)
            break;
        const auto call = window_frames::decodeCall(*payload);
        if (!call)
            break; // the connection is refused
        readBack(answer(handlers, call->second));
        // Arguments may have any shape, so the result is dropped; the conversion just has to get
        // through them. as_const keeps the loop from detaching the shared list.
        for (const QVariant &argument : std::as_const(call->second.arguments))
            (void)VaultIpc::asBytes(argument);
    }
    return 0;
}
