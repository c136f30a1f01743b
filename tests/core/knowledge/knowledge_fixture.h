/*
 * Lets engine tests run without a network: SetUp gives the AI service a factory that returns one
 * shared scripted provider, and points the tag service and the hidden-note filter at test data. A
 * test queues replies, calls enableAi() when it needs the AI, adds notes, then builds an engine()
 * that reads their documents through reader(). Tag service and hidden-note filter are shared
 * instances that outlive a test, so TearDown has to reset them.
 */
#pragma once
// A knowledge engine over scripted AI replies: a provider that answers from a queue (or
// raises the queued error) and records every request, notes held in memory, and the tag
// service loaded with a small graph.
#include "core/ai/ai_note_visibility.h"
#include "core/ai/ai_service.h"
#include "core/tags/tag_service.h"
#include "models/note/note_entry.h"
#include "services/knowledge/knowledge_suggestion_engine.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <variant>

// PrintTo is looked up in the namespace of QString, which these macros open if Qt was built with
// one.
QT_BEGIN_NAMESPACE
// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace zd::test {

using knowledge::KnowledgeSuggestionEngine;
using Reply = std::variant<QString, std::exception_ptr>;

// The last argument marks the reply as truncated; there is no HTTP status.
inline Reply truncated() {
    return std::make_exception_ptr(AiProviderException(QStringLiteral("cut off"), std::nullopt, false, true));
}
inline Reply httpFailure() { return std::make_exception_ptr(AiProviderException(QStringLiteral("503"), 503)); }

class ScriptedProvider : public AiProvider {
public:
    std::deque<Reply> replies;
    QList<AiRequest> requests;

    QString id() const override { return QStringLiteral("scripted"); }
    QCoro::Task<AiResult> complete(AiRequest request) override {
        // Recorded before the queue is checked, so a call that ends in an error still shows up in
        // requests.
        requests << request;
        if (replies.empty())
            throw AiProviderException(QStringLiteral("no scripted reply left"));
        Reply next = replies.front();
        // Popped before a rethrow, so a queued error is used up and the next call gets the next
        // reply.
        replies.pop_front();
        if (auto *error = std::get_if<std::exception_ptr>(&next))
            std::rethrow_exception(*error);
        AiResult result;
        result.content = std::get<QString>(next);
        co_return result;
    }
    std::shared_ptr<AiTextStream> completeStream(AiRequest, AiUsageCallback) override { return {}; }
    QCoro::Task<Json> completeWithTools(Json, QString, Json) override { co_return Json(); }
    QCoro::Task<std::optional<AiEmbedResult>> embed(AiEmbedRequest) override { co_return std::nullopt; }
    QCoro::Task<QList<AiModelInfo>> listModels() override { co_return {}; }
    QCoro::Task<AiProbeOutcome> probeConnection() override { co_return AiProbeOutcome{}; }
    void dispose() override {}
    bool supportsEmbedding() const override { return false; }
};

// A paragraph block document holding `text`.
inline Json documentOf(const QString &text) {
    Json doc = Json::object();
    doc["doc"]["blocks"] = Json::array({Json{{"content", {{"text", text.toStdString()}}}}});
    return doc;
}

class KnowledgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        provider = std::make_shared<ScriptedProvider>();
        service.setProviderFactoryForTesting([this](const AiConfig &) { return provider; });
        TagService::instance().load({}, {});
        // The callback reads `hidden` at each call, so a test can fill it after SetUp.
        AiNoteVisibility::instance().setHiddenIdsSource([this] { return hidden; });
    }
    void TearDown() override {
        // The callback holds this fixture's address and must not outlive it.
        AiNoteVisibility::instance().setHiddenIdsSource({});
        TagService::instance().unload();
    }

    void enableAi() {
        AiConfig config;
        config.providerType = AiProviderType::openaiCompatible;
        config.baseUrl = QStringLiteral("http://127.0.0.1:9");
        config.apiKey = QStringLiteral("k");
        config.model = QStringLiteral("scripted-model");
        config.enabled = true;
        wait(service.init(config));
        // A failed ASSERT here leaves only this helper; the test body goes on.
        ASSERT_TRUE(service.availability());
    }

    // A note with a stored document holding `text` (none: no document; "!": a read error).
    const NoteEntry *addNote(const QString &id, const QString &title, const std::optional<QString> &text,
                             QStringList tags = {}, bool hasNp = false) {
        auto meta = std::make_shared<NoteMeta>(title);
        meta->tags = tags;
        meta->hasNp = hasNp;
        meta->updatedMs = 1000;
        // The file name carries .md while documents and reads use the bare id. The unique_ptr
        // keeps the entry's address fixed, which the raw pointers in `notes` depend on.
        entries.push_back(std::make_unique<NoteEntry>(id + QStringLiteral(".md"), meta, QString()));
        if (text)
            documents.insert(id, *text);
        notes << entries.back().get();
        return entries.back().get();
    }

    KnowledgeSuggestionEngine::DocumentReader reader() {
        return [this](QString id) -> QCoro::Task<std::optional<SharedJson>> {
            // Logged before the lookup, so ids with a missing or broken document are listed too.
            reads << id;
            if (!documents.contains(id))
                co_return std::nullopt;
            if (documents.value(id) == QLatin1String("!"))
                throw FormatError(QStringLiteral("bad box"));
            co_return SharedJson(documentOf(documents.value(id)));
        };
    }

    // The engine points at `service` and its reader at this fixture, so it must be gone before the
    // fixture is.
    std::unique_ptr<KnowledgeSuggestionEngine> engine() {
        return std::make_unique<KnowledgeSuggestionEngine>(&service, TagService::instance(), reader());
    }

    AiService service;
    std::shared_ptr<ScriptedProvider> provider;
    std::deque<std::unique_ptr<NoteEntry>> entries;
    QList<const NoteEntry *> notes;
    QHash<QString, QString> documents;
    QSet<QString> hidden;
    QStringList reads;
};

} // namespace zd::test
