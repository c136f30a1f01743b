/*
 * Runs requests through the real agent API server and controller inside one process, with test
 * data behind them. A fuzz entry builds a Pipeline, which wires a MemoryVault into a controller
 * through FakeAgentApiHost and gets the server's handlers back without opening a port. The entry
 * passes a head and then a request to those handlers along with a RecordedResponse, calls settle()
 * to turn the event loop until the answer ends, and checks the result. The server, the tag service
 * and the note visibility are process-wide singletons, so the Pipeline sets up what it needs on
 * each run and detaches it on destruction.
 */
#pragma once
// What the agent API fuzz entries share: the server's request pipeline with nothing bound,
// a controller over a vault held in memory (no file is read or written), and an answer that
// is recorded instead of sent. Every request must be answered, once.
#include "core/ai/ai_note_visibility.h"
#include "core/settings/app_settings.h"
#include "core/tags/tag_service.h"
#include "services/agent_api/agent_api_controller.h"
#include "../fake_agent_api_host.h"
#include "services/agent_api/agent_api_server.h"
#include "services/vault/encrypted_repo.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QHash>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zd::fuzz {

// Shared by both sides: the Pipeline configures the server with it, and the fuzz entries build or
// compare the Bearer header from it.
inline const QByteArray kFuzzToken = "fuzz-token";

// Moves one way, from untouched to started to ended. Calls that come out of order are dropped
// silently, so the first answer stands: a send with 200 followed by a send with 500 leaves status
// 200 and the first body.
class RecordedResponse final : public HttpServerResponse {
public:
    void send(int status, const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body) override {
        if (m_started)
            return;
        // Sets both flags together, since a sent answer is whole; a later write() then adds
        // nothing to the body.
        m_started = m_ended = true;
        this->status = status;
        this->headers = headers;
        this->body = body;
    }
    void begin(int status, const QList<QPair<QByteArray, QByteArray>> &headers) override {
        if (m_started)
            return;
        m_started = true;
        this->status = status;
        this->headers = headers;
    }
    void write(const QByteArray &bytes) override {
        // Bytes count only between begin() and end(); anything earlier or later is ignored.
        if (m_started && !m_ended)
            body += bytes;
    }
    void end() override {
        if (m_started)
            m_ended = true;
    }
    bool started() const override { return m_started; }
    bool connected() const override { return !m_peerGone; }
    // Holds a single callback, so a second registration replaces the first. Registering after
    // hangUp() does not run it.
    void onDisconnected(std::function<void()> callback) override { m_onGone = std::move(callback); }

    // The client goes away (a stream that would not end by itself).
    void hangUp() {
        m_peerGone = true;
        // The callback is taken out before it runs, so a nested or repeated hangUp() cannot run it
        // twice. The flag is set earlier, so connected() is already false inside the callback.
        if (auto cb = std::exchange(m_onGone, {}))
            cb();
    }
    bool ended() const { return m_ended; }
    QByteArray header(const QByteArray &name) const {
        // Names match in any letter case and the first match wins. A missing header and one with
        // an empty value both come back empty.
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }

    // Stays 0 until an answer starts, which checkAnswer() rejects as outside 200 to 599.
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

private:
    bool m_started = false;
    bool m_ended = false;
    bool m_peerGone = false;
    std::function<void()> m_onGone;
};

// Aborting is how a fuzz target reports a finding: the fuzzer sees the crash and keeps the input
// that caused it.
[[noreturn]] inline void fail(const char *what, const RecordedResponse *r = nullptr) {
    std::fprintf(stderr, "agent API fuzz: %s (status %d)\n", what, r ? r->status : 0);
    std::abort();
}

// A vault of four notes, one hidden, one with a note password, kept in memory.
struct MemoryVault {
    QList<AgentNoteInfo> notes;
    QSet<QString> hidden{QStringLiteral("secret")};
    QHash<QString, Json> docs;
    QHash<QString, QHash<QString, QByteArray>> attachments;
    QHash<QString, QString> tags;
    AppSettings settings;
    // Numbers the notes that makeNote creates. It starts at 0 in each vault, so the same input
    // gets the same ids on every run.
    int made = 0;

    MemoryVault() {
        settings.aiAgentApiConsentGiven = true;
        settings.aiAgentApiAllowDelete = true;
        auto note = [](const char *id, const char *title, const char *body, bool password) {
            AgentNoteInfo n;
            n.id = QString::fromLatin1(id);
            n.title = QString::fromLatin1(title);
            n.body = QString::fromLatin1(body);
            n.hasNotePassword = password;
            n.createdMs = 1000;
            n.updatedMs = 2000;
            return n;
        };
        // The texts overlap on purpose of search: looking for "cats" matches cats, secret and,
        // ignoring case, dogs, but not locked. Only cats and dogs get a document below, so reading
        // secret or locked finds none.
        notes = {note("cats", "Cats", "All about cats", false), note("secret", "Secret plans", "cats", false),
                 note("locked", "Locked diary", "diary", true), note("dogs", "Dogs", "See [[Cats]]", false)};
        // In nlohmann's brace syntax a list of pairs that start with a string becomes an object,
        // so the places that must be arrays say Json::array.
        const Json span{{"kind", "wiki"}, {"start", 0}, {"end", 3}, {"data", Json{{"target", "Cats"}}}};
        docs[QStringLiteral("dogs")] =
            Json{{"format", "qxnote.primary"},
                 {"doc", Json{{"root", Json::array({"w1"})},
                              {"blocks", Json{{"w1", Json{{"id", "w1"}, {"type", "paragraph"},
                                                          {"content", Json{{"text", "See Cats"}, {"spans", Json::array({span})}}}}}}}}},
                 {"meta", Json{{"title", "Dogs"}}}};
        docs[QStringLiteral("cats")] = Json{{"format", "qxnote.primary"},
                                            {"doc", Json{{"root", Json::array()}, {"blocks", Json::object()}}},
                                            {"meta", Json{{"title", "Cats"}}}};
    }

    // The hooks capture this vault by address, so it must neither move nor die while the host is
    // in use. Entries not set here, such as createNote, renderMarkdown and graphSlice, keep the
    // fallbacks of FakeAgentApiHost, so their failures and empty answers are exercised too.
    test::FakeAgentApiHost host() {
        test::FakeAgentApiHost h;
        h.hook.getNotes = [this] { return notes; };
        h.hook.getSettings = [this] { return settings; };
        h.hook.vaultRoot = [] { return QStringLiteral("/vaults/main"); };
        h.hook.hiddenNoteIds = [this] { return hidden; };
        h.hook.isNoteEditing = [](const QString &) { return false; };
        h.hook.isNoteOpenInChildWindow = [](QString) -> QCoro::Task<bool> { co_return false; };
        h.hook.readPrimaryJson = [this](QString id) -> QCoro::Task<std::optional<Json>> {
            if (!docs.contains(id))
                co_return std::nullopt;
            co_return docs.value(id);
        };
        h.hook.writePrimaryJson = [this](QString id, Json d) -> QCoro::Task<void> {
            docs[id] = std::move(d);
            co_return;
        };
        // Stores the document just as writePrimaryJson does; the change to the note's entry is
        // dropped, so the list that getNotes returns stays as it was.
        h.hook.writeNoteIndexed = [this](QString id, Json d, AgentNoteChange) -> QCoro::Task<void> {
            docs[id] = std::move(d);
            co_return;
        };
        h.hook.flushNoteEditors = [](QString) -> QCoro::Task<void> { co_return; };
        h.hook.reloadNoteEditors = [](QString) -> QCoro::Task<void> { co_return; };
        h.hook.onNotesChanged = []() -> QCoro::Task<void> { co_return; };
        h.hook.rebuildDerived = []() -> QCoro::Task<void> { co_return; };
        h.hook.updateDerivedNote = [](QString) -> QCoro::Task<void> { co_return; };
        h.hook.makeNote = [this](AgentNewNote) -> QCoro::Task<AgentCreatedNote> {
            AgentCreatedNote made;
            // The local variable hides the counter, hence this->made. The first note is "new-1".
            // It gets a document but no entry in notes, and the root id "p0" has to match the key
            // in blocks.
            made.id = QStringLiteral("new-%1").arg(++this->made);
            made.createdMs = 123456;
            docs[made.id] = Json{{"format", "qxnote.primary"},
                                 {"schema_version", 2},
                                 {"doc", Json{{"payload_kind", "blocks_v2_primary"},
                                              {"root", Json::array({"p0"})},
                                              {"blocks", Json{{"p0", Json{{"id", "p0"}, {"type", "paragraph"}}}}}}},
                                 {"meta", Json{{"status", "active"}, {"pinned", false}}}};
            co_return made;
        };
        // Takes no lock. Being a coroutine, it keeps the body function in its frame until the
        // awaited work is done, so what that function captured stays alive across suspensions.
        h.hook.withNoteWriteLock = [](QString, std::function<QCoro::Task<void>()> body) -> QCoro::Task<void> {
            co_await body();
        };
        // Reports success and removes nothing, so the note can still be listed and read
        // afterwards.
        h.hook.trashNote = [](QString) -> QCoro::Task<void> { co_return; };
        h.hook.attachmentNames = [this](QString id) -> QCoro::Task<QStringList> { co_return attachments.value(id).keys(); };
        // Saving under a name already used replaces the bytes. For the note cats and the name
        // a.png the result is "att/cats/a.png.enc", while the key in memory stays "a.png".
        h.hook.saveAttachment = [this](QByteArray bytes, QString id, QString name) -> QCoro::Task<QString> {
            attachments[id].insert(name, bytes);
            co_return QStringLiteral("att/") + id + QLatin1Char('/') + name + QStringLiteral(".enc");
        };
        // A tag's id is its name, compared with letter case; a repeated call returns the same id
        // and adds nothing.
        h.hook.ensureTag = [this](QString name) {
            if (!tags.contains(name))
                tags.insert(name, name);
            return tags.value(name);
        };
        h.hook.findTagId = [this](QString name) -> std::optional<QString> {
            if (tags.contains(name))
                return tags.value(name);
            return std::nullopt;
        };
        h.hook.tagName = [this](QString id) -> std::optional<QString> {
            for (auto it = tags.begin(); it != tags.end(); ++it)
                if (it.value() == id)
                    return it.key();
            return std::nullopt;
        };
        h.hook.mirrorNoteEntry = [](QString, AgentNoteChange) {};
        h.hook.removeNoteEntry = [](QString) {};
        h.hook.searchReady = [] { return true; };
        h.hook.embeddingsAvailable = [] { return false; };
        return h;
    }
};

// One run of the pipeline per input: a fresh vault and controller, the limits reset.
class Pipeline {
public:
    Pipeline() {
        // A static local is initialised once per process, so the environment and the message
        // handler are set by the first Pipeline only, before it touches the server.
        static const bool once = [] {
            // No network: the network library is never found.
            qputenv("ZD_NET_LIBRARY", "/nonexistent/libzodozad_net.so");
            // Refusals are logged line by line; the tests read them, a fuzz run would drown.
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
            return true;
        }();
        (void)once;
        // The search belongs to a singleton that outlives this object and captures this, so the
        // destructor has to replace it. Hidden notes are not left out of the hits, and the result
        // limit is ignored.
        AiNoteVisibility::instance().setKeywordSearch([this](const QString &q, int) {
            QList<AiSearchHit> hits;
            for (const AgentNoteInfo &n : vault.notes)
                if (!q.isEmpty() && n.body.contains(q, Qt::CaseInsensitive))
                    hits.append({n.id, n.title, n.body, 1});
            return hits;
        });
        controller = std::make_unique<AgentApiController>(std::make_unique<test::FakeAgentApiHost>(vault.host()), [] { return &TagService::instance(); },
                                                          [] { return EncryptedRepo::currentOrNull(); });
        controller->registerHandlers();
        AgentApiServer &server = AgentApiServer::instance();
        // The event stream runs until its client leaves; it is left out.
        server.setStreamHandler(AgentApiSlot::events, {});
        // The server is shared by all inputs, so requests counted for earlier ones could otherwise
        // change how this one is answered.
        server.resetLimitersForTesting();
        server.setHandlerTimeoutForTesting(60'000);
        AgentApiConfig config;
        config.port = 0;
        config.token = QString::fromLatin1(kFuzzToken);
        handlers = server.startUnboundForTesting(config);
    }
    ~Pipeline() {
        // The server is stopped and its handlers are cleared first, so that it no longer leads to
        // the controller, which is disposed of last, while the vault it reads through the host
        // still exists.
        AgentApiServer::instance().stop();
        AgentApiServer::instance().clearHandlers();
        AiNoteVisibility::instance().setKeywordSearch({});
        controller->dispose();
    }

    // Runs the event loop until the answer is whole; a request never answered is a fault.
    void settle(const std::shared_ptr<RecordedResponse> &response) {
        // Counts passes, not time: processEvents returns when nothing is pending. An answer that
        // has already ended takes no pass at all.
        for (int i = 0; i < 2000 && !response->ended(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!response->ended()) {
            response->hangUp();
            for (int i = 0; i < 200; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            fail("a request was never answered", response.get());
        }
    }

    // What every answer holds: a status, JSON when it says so, and no cross-origin header
    // (none is configured).
    static void checkAnswer(const RecordedResponse &r) {
        // Both ends are allowed, 200 and 599.
        if (r.status < 200 || r.status > 599)
            fail("answer without a valid status", &r);
        if (!r.header("Access-Control-Allow-Origin").isEmpty())
            fail("cross-origin header with no origin allowed", &r);
        // Matching the start of the value also covers a type with a charset after it. An empty
        // body passes, and accept() checks the syntax without throwing or building a value.
        if (r.header("Content-Type").startsWith("application/json") && !r.body.isEmpty() &&
            !Json::accept(r.body.constData(), r.body.constData() + r.body.size()))
            fail("a JSON answer that is not JSON", &r);
    }

    // Declared before the controller so that it is destroyed after it; the controller's host holds
    // pointers into this vault.
    MemoryVault vault;
    std::unique_ptr<AgentApiController> controller;
    HttpListenerHandlers handlers;
};

} // namespace zd::fuzz
