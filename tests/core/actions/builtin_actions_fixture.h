/*
 * Base class for tests that run the built-in actions end to end: a test stores notes with newNote,
 * builds a context with inApp or outsideAgent, runs an action by name and reads the stored JSON
 * back. The hidden and protected id sets are read by callback, so a test may fill them after
 * SetUp. The scripted provider answers only once useScriptedAi has been called. A derived class
 * that overrides SetUp calls the base version first, and in TearDown last, because its own hooks
 * build on this state.
 */
#pragma once
// A real vault opened with its note store, the tag service loaded in memory, the derived
// index reading the vault, the AI's keyword search on that index and a scripted AI
// provider; the built-in actions run through one executor. Every process-wide service the
// fixture sets up is put back in TearDown.
#include "core/actions/action_executor.h"
#include "services/builtin_actions/builtin_actions.h"
#include "services/builtin_actions/editor_actions.h"
#include "services/builtin_actions/navigate_actions.h"
#include "core/ai/ai_service.h"
#include "core/ai/ai_text_stream.h"
#include "core/derived/derived_service.h"
#include "core/derived/index_document.h"
#include "core/tags/tag_service.h"
#include "services/builtin_actions/note_actions.h"
#include "services/builtin_actions/search_actions.h"
#include "services/builtin_actions/tag_actions.h"
#include "services/notes/unlocked_vault_fixture.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

// QString in failure messages as text. Found through the argument's namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace zd::test {

// Answers every request with the next scripted text and keeps the requests.
class ScriptedAiProvider : public AiProvider {
public:
    // A queue shared by complete and completeStream, one entry per request. When it runs out the
    // answer is empty, not an error.
    QStringList answers;
    QList<AiRequest> requests;

    QString id() const override { return QStringLiteral("scripted"); }
    QCoro::Task<AiResult> complete(AiRequest request) override {
        requests.append(request);
        AiResult r;
        r.content = answers.isEmpty() ? QString() : answers.takeFirst();
        co_return r;
    }
    std::shared_ptr<AiTextStream> completeStream(AiRequest request, AiUsageCallback) override {
        requests.append(request);
        // The scripted text is cut at each '|' to form the pieces: "ab|cd" is pushed as "ab" and
        // then "cd". With no script left the stream ends without a piece.
        const QStringList pieces = answers.isEmpty() ? QStringList() : answers.takeFirst().split(u'|');
        return AiTextStream::create([pieces](const std::shared_ptr<AiTextStream> &out) {
            for (const QString &p : pieces)
                out->push(p);
            out->end();
        });
    }
    // The calls from here on use up no scripted answer and record no request.
    QCoro::Task<Json> completeWithTools(Json, QString, Json) override { co_return Json::object(); }
    QCoro::Task<std::optional<AiEmbedResult>> embed(AiEmbedRequest) override { co_return std::nullopt; }
    QCoro::Task<QList<AiModelInfo>> listModels() override { co_return QList<AiModelInfo>{}; }
    QCoro::Task<AiProbeOutcome> probeConnection() override { co_return AiProbeOutcome{}; }
    void dispose() override {}
    bool supportsEmbedding() const override { return false; }
};

class BuiltinActionsTest : public UnlockedVaultTest {
protected:
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        // Code that goes through the process-wide EncryptedRepo has to reach the same store as
        // repo, or actions and test would look at different vaults.
        ASSERT_EQ(&EncryptedRepo::to(), repo.get());
        TagService::instance().load({}, {});
        // This cache outlives a single test, so suggestions from an earlier one could otherwise
        // answer here.
        tag_actions::clearSuggestTagsCache();

        DerivedServiceCallbacks callbacks;
        EncryptedRepo *store = repo.get();
        // Reads the stored document on each call, so the index sees the latest written state
        // whenever a note is updated. A note without a document yields nullopt.
        callbacks.noteLoader = [store](QString id) -> QCoro::Task<std::optional<Json>> {
            std::optional<Json> stored = co_await store->notes().readPrimaryJson(id);
            if (!stored)
                co_return std::nullopt;
            co_return primaryJsonToIndexJson(id, std::move(*stored), {}, QDateTime::currentMSecsSinceEpoch());
        };
        // With no ids and no saved blobs, init has nothing to load; notes enter the index one by
        // one through updateNote.
        callbacks.noteIdsProvider = []() -> QCoro::Task<QStringList> { co_return QStringList{}; };
        callbacks.loadBlob = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
        callbacks.saveBlob = [](QString, QByteArray) -> QCoro::Task<void> { co_return; };
        wait(DerivedService::instance().init(callbacks));
        connectAiKeywordSearchToDerivedIndex();
        AiNoteVisibility &visibility = AiNoteVisibility::instance();
        visibility.hiddenRevealed = false;
        // Both sources return the member's current value and capture this, which is why TearDown
        // has to clear them.
        visibility.setHiddenIdsSource([this] { return hiddenIds; });
        visibility.setNpIdsSource([this] { return npIds; });

        auto registry = std::make_shared<ActionRegistry>();
        // The flag registers the actions that need a vault; without it the decoration actions are
        // absent.
        registerBuiltinActions(*registry, BuiltinActionOptions{true});
        executor = std::make_unique<ActionExecutor>(registry);
    }

    void TearDown() override {
        // The executor goes first, before the services its actions use are reset.
        executor.reset();
        AiNoteVisibility &visibility = AiNoteVisibility::instance();
        visibility.setHiddenIdsSource({});
        visibility.setNpIdsSource({});
        visibility.setKeywordSearch({});
        visibility.hiddenRevealed = false;
        DerivedService::instance().reset();
        TagService::instance().unload();
        tag_actions::clearSuggestTagsCache();
        AiService &ai = AiService::instance();
        wait(ai.init(AiConfig::defaults()));
        ai.setProviderFactoryForTesting({});
        UnlockedVaultTest::TearDown();
    }

    // Puts the scripted provider behind the AI service.
    void useScriptedAi() {
        AiService &ai = AiService::instance();
        auto provider = ai_;
        // Set before init so that init picks up the scripted provider. The factory ignores its
        // config, so the endpoint and key below only fill in the settings.
        ai.setProviderFactoryForTesting([provider](const AiConfig &) { return provider; });
        AiConfig c;
        c.providerType = AiProviderType::openaiCompatible;
        c.apiKey = QStringLiteral("test-key");
        c.baseUrl = QStringLiteral("http://127.0.0.1:9");
        c.model = QStringLiteral("m");
        c.enabled = true;
        wait(ai.init(c));
        ASSERT_TRUE(ai.provider());
    }

    // A stored, indexed note.
    QString newNote(const QString &title, const QString &markdown, QStringList tags = {}) {
        const QString id = wait(createNoteFromMarkdown(*repo, TagService::instance(), std::move(tags), title, markdown)).id;
        // The index does not find the note by itself here, since the id provider lists none.
        wait(DerivedService::instance().updateNote(id));
        return id;
    }

    // A note that is not stored gives a null Json, not an exception.
    Json stored(const QString &id) {
        std::optional<Json> doc = wait(repo->notes().readPrimaryJson(id));
        return doc ? *doc : Json();
    }

    QStringList storedTagIds(const QString &id) { return wait(tag_actions::readNoteTagIds(repo.get(), id)); }

    ActionResult run(const QString &name, const Json &params, const WorkspaceContext &context) {
        return wait(executor->execute(name, SharedJson(params), context));
    }

    // "$name" in a text replaced by the id the test gave that name.
    QString expand(QString text) const {
        for (auto it = ids.constBegin(); it != ids.constEnd(); ++it)
            text.replace(u'$' + it.key(), it.value());
        return text;
    }
    Json expandJson(const char *json) const { return Json::parse(expand(QString::fromUtf8(json)).toStdString()); }

    // The context with the test's vault store and the tag service.
    WorkspaceContext inVault(WorkspaceContext context) const {
        context.vaultStore = repo.get();
        context.tags = &TagService::instance();
        return context;
    }

    WorkspaceContext inApp(std::optional<QString> currentNoteId = std::nullopt, WorkspaceCallbacks callbacks = {},
                           WorkspaceContextOptions options = {}) const {
        return inVault(buildWorkspaceContext(std::move(callbacks), std::move(currentNoteId), std::nullopt, std::nullopt,
                                     std::move(options)));
    }
    // Has no current note and no callbacks, so an action needs an explicit noteId and has no
    // editor to refresh.
    WorkspaceContext outsideAgent() const {
        WorkspaceContextOptions options;
        options.aiReader = AiReader::externalAgent;
        return inVault(buildWorkspaceContext({}, std::nullopt, std::nullopt, std::nullopt, options));
    }

    static QString messageOf(const ActionResult &r) { return r.message.value_or(QString()); }

    std::unique_ptr<ActionExecutor> executor;
    std::shared_ptr<ScriptedAiProvider> ai_ = std::make_shared<ScriptedAiProvider>();
    QSet<QString> hiddenIds;
    QSet<QString> npIds;
    QHash<QString, QString> ids;
};

} // namespace zd::test
