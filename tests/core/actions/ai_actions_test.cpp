/*
 * Runs the AI text actions through an ActionExecutor against an in-memory model and editor, and
 * checks where they land in the built-in registration order. A test sets the fake model's answer
 * or failure, builds a context from a selection and note text, and runs an action by name with
 * JSON parameters. The model's recorded requests then show what was sent, and the recorded editor
 * calls show what was written back. Model and editor are held by shared_ptr, so the callbacks and
 * the test work on the same state. The related-notes test instead hooks the process-wide
 * AiNoteVisibility for its own duration.
 */
#include "services/builtin_actions/ai_actions.h"

#include "core/actions/action_executor.h"
#include "core/ai/ai_note_visibility.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace ai_actions_test {

using test::wait;

// A model that answers a set text (or raises) and keeps every request it got.
struct FakeModel {
    bool configured = true;
    // The padding shows whether an action trims the answer: summarize and explain pass it on
    // unchanged, translation strips it.
    QString answer = QStringLiteral("  An answer.  ");
    std::optional<QString> failure;
    QList<AiRequest> requests;
};

// The lambdas share ownership of the model, so a test can change its fields after the executor is
// built and the next request sees the change.
AiTextBackend backendOf(const std::shared_ptr<FakeModel> &model) {
    AiTextBackend b;
    b.isConfigured = [model] { return model->configured; };
    b.complete = [model](AiRequest request) -> QCoro::Task<AiResult> {
        // Recorded before either throw, so a request that fails still counts. Tests rely on this
        // to tell a refusal made before the model was asked from an error the model raised.
        model->requests.append(request);
        if (!model->configured)
            throw AiProviderException(QStringLiteral("AI provider is not configured"));
        if (model->failure)
            throw AiProviderException(*model->failure, 500);
        AiResult r;
        r.content = model->answer;
        co_return r;
    };
    return b;
}

struct Editor {
    QStringList replaced;
    int saves = 0;
};

struct Fixture {
    // Must stay declared before executor: members are initialised in declaration order, and
    // registry(), called while executor is initialised, already reads model.
    std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>();
    std::shared_ptr<Editor> editor = std::make_shared<Editor>();
    ActionExecutor executor;

    Fixture() : executor(registry()) {}
    std::shared_ptr<ActionRegistry> registry() {
        auto r = std::make_shared<ActionRegistry>();
        r->registerAll(aiActions(backendOf(model)));
        return r;
    }

    // The note is "open" with the title "Trip plan", which the expected prompts and the related
    // search rely on. With withEditor false both callbacks stay unset, which is how an action
    // meets a context that has no editor.
    WorkspaceContext context(std::optional<QString> selection, std::optional<QString> content = std::nullopt,
                             bool withEditor = true) {
        WorkspaceCallbacks callbacks;
        if (withEditor) {
            auto ed = editor;
            callbacks.replaceSelection = [ed](const QString &text) { ed->replaced.append(text); };
            callbacks.saveCurrentNote = [ed] { ++ed->saves; };
        }
        WorkspaceContextOptions options;
        options.selectedText = std::move(selection);
        options.currentNoteContent = std::move(content);
        return buildWorkspaceContext(std::move(callbacks), QStringLiteral("open"), QStringLiteral("Trip plan"),
                                     std::nullopt, options);
    }

    // Takes the parameters as JSON text, which has to parse: a malformed literal throws here,
    // before the executor is reached.
    ActionResult run(const char *name, const char *params, WorkspaceContext c) {
        return wait(executor.execute(QString::fromLatin1(name), SharedJson(Json::parse(params)), std::move(c)));
    }
};

std::string msg(const ActionResult &r) { return r.message.value_or(QString()).toStdString(); }

TEST(AiActions, ListOrderSafetyAndSchemas) {
    const ActionList list = aiActions(backendOf(std::make_shared<FakeModel>()));
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0]->name, QStringLiteral("summarize_note"));
    EXPECT_EQ(list[1]->name, QStringLiteral("translate_selection"));
    EXPECT_EQ(list[2]->name, QStringLiteral("explain_selection"));
    EXPECT_EQ(list[3]->name, QStringLiteral("find_related_notes"));
    EXPECT_EQ(list[1]->safety, ActionSafety::confirmation);
    EXPECT_TRUE(list[1]->preview);
    // Translation is the one of the four that asks for confirmation and offers a preview.
    for (int i : {0, 2, 3}) {
        EXPECT_EQ(list[i]->safety, ActionSafety::safe);
        EXPECT_FALSE(list[i]->preview);
    }
    EXPECT_EQ(list[3]->category, ActionCategory::search);
    const Json params = list[1]->parametersJsonSchema();
    EXPECT_EQ(params["properties"]["targetLanguage"]["enum"].size(), 7u);
    EXPECT_EQ(list[3]->parametersJsonSchema()["properties"]["limit"]["default"], 5);
}

TEST(AiActions, SummarizeSendsTheSelectionUnderTheTitle) {
    Fixture f;
    // Selection and note content are both given, and the selection wins. It is trimmed on the way,
    // so "  picked part " is sent as "picked part" and "whole" is not sent at all.
    const ActionResult r = f.run("summarize_note", "{}", f.context(QStringLiteral("  picked part "), QStringLiteral("whole")));
    ASSERT_TRUE(r.success) << msg(r);
    EXPECT_EQ(msg(r), "  An answer.  ");
    EXPECT_EQ(r.data->get()["summary"], "  An answer.  ");
    ASSERT_EQ(f.model->requests.size(), 1);
    const AiRequest &q = f.model->requests.first();
    EXPECT_EQ(q.prompt, QStringLiteral("Note title: Trip plan\n\nNote content:\npicked part"));
    EXPECT_EQ(q.systemPrompt,
              QStringLiteral("Summarize the following note in 2-3 concise sentences. Output ONLY the summary, no headers or labels."));
    EXPECT_EQ(q.temperature, 0.3);
    EXPECT_EQ(q.maxTokens, 300);
    EXPECT_TRUE(q.disableThinking);
    EXPECT_FALSE(q.jsonMode);
}

TEST(AiActions, SummarizeRefusals) {
    Fixture f;
    EXPECT_EQ(msg(f.run("summarize_note", "{}", f.context(std::nullopt))), "Note content is not available to summarize.");
    // A blank selection together with blank content is refused in the same words as no text at
    // all.
    EXPECT_EQ(msg(f.run("summarize_note", "{}", f.context(QStringLiteral("   "), QStringLiteral(" \n")))),
              "Note content is not available to summarize.");
    f.model->failure = QStringLiteral("upstream broke");
    EXPECT_EQ(msg(f.run("summarize_note", "{}", f.context(std::nullopt, QStringLiteral("body")))),
              "Summarize failed: upstream broke");
    // The failure text is still set, yet the reply is the fixed refusal, because configuration is
    // checked before the model is asked. The count therefore stays at 1, from the "upstream broke"
    // run alone.
    f.model->configured = false;
    EXPECT_EQ(msg(f.run("summarize_note", "{}", f.context(std::nullopt, QStringLiteral("body")))), "AI service not available.");
    EXPECT_EQ(f.model->requests.size(), 1);
}

TEST(AiActions, TranslateTokenBudget) {
    // The expected budget is twice the length, held between 256 and 4096: 100 gives 200 and is
    // raised to 256, 128 gives exactly 256, 1000 gives 2000, and 3000 gives 6000 and is cut to
    // 4096.
    const std::pair<qsizetype, int> cases[] = {{0, 256}, {100, 256}, {128, 256}, {1000, 2000}, {3000, 4096}};
    for (const auto &[length, tokens] : cases)
        EXPECT_EQ(translateMaxTokens(length), tokens) << length;
}

TEST(AiActions, TranslateReplacesTheSelectionAndSaves) {
    Fixture f;
    f.model->answer = QStringLiteral("  Bonjour  ");
    // The 1000 characters lead to the 2000 token budget checked below.
    const ActionResult r =
        f.run("translate_selection", R"({"targetLanguage":"Klingon"})", f.context(QString(1000, QLatin1Char('x'))));
    ASSERT_TRUE(r.success) << msg(r);
    EXPECT_EQ(r.resultType, ActionResultType::editorAction);
    EXPECT_EQ(msg(r), "Translated to Klingon.");
    EXPECT_EQ(r.data->get()["targetLanguage"], "Klingon");
    // The answer is trimmed before it goes into the note, so "  Bonjour  " replaces the selection
    // as "Bonjour".
    EXPECT_EQ(f.editor->replaced, QStringList{QStringLiteral("Bonjour")});
    EXPECT_EQ(f.editor->saves, 1);
    const AiRequest &q = f.model->requests.first();
    EXPECT_EQ(q.systemPrompt, QStringLiteral("Translate the following text to Klingon. Output ONLY the translation, no explanations."));
    EXPECT_EQ(q.maxTokens, 2000);
    EXPECT_EQ(q.temperature, 0.2);
}

TEST(AiActions, TranslateRefusals) {
    Fixture f;
    EXPECT_EQ(msg(f.run("translate_selection", R"({"targetLanguage":"German"})", f.context(QStringLiteral("hi"), std::nullopt, false))),
              "Editor not available.");
    // An answer that is blank after trimming counts as empty. Without this refusal the selected
    // text would be replaced by nothing.
    f.model->answer = QStringLiteral("   ");
    EXPECT_EQ(msg(f.run("translate_selection", R"({"targetLanguage":"German"})", f.context(QStringLiteral("hi")))),
              "Translation returned empty result.");
    // The expected text is the fake's own exception message behind a prefix, whereas summarize
    // answers the same state with a fixed refusal.
    f.model->configured = false;
    EXPECT_EQ(msg(f.run("translate_selection", R"({"targetLanguage":"German"})", f.context(QStringLiteral("hi")))),
              "Translation failed: AI provider is not configured");
    EXPECT_TRUE(f.editor->replaced.isEmpty());
    // A language that is no text is the handler's error, reported by the executor.
    const ActionResult wrong = f.run("translate_selection", R"({"targetLanguage":7})", f.context(QStringLiteral("hi")));
    EXPECT_FALSE(wrong.success);
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(msg(wrong).rfind("Action failed: ", 0), 0u) << msg(wrong);
}

TEST(AiActions, TranslatePreview) {
    Fixture f;
    const auto p = wait(f.executor.dryRun(QStringLiteral("translate_selection"),
                                          SharedJson(Json::parse(R"({"targetLanguage":"French"})")),
                                          f.context(QStringLiteral("hello"))));
    ASSERT_TRUE(p.has_value());
    // 5 is the length of "hello"; the language name is put into both descriptions as given.
    EXPECT_EQ(p->description, QStringLiteral("Translate 5 characters to French."));
    EXPECT_EQ(p->descriptionZh, QStringLiteral("将 5 个字符翻译为French。"));
}

TEST(AiActions, Explain) {
    Fixture f;
    const ActionResult r = f.run("explain_selection", "{}", f.context(QStringLiteral("entropy")));
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.data->get()["explanation"], "  An answer.  ");
    // The selection is the whole prompt here, with no title in front as in summarize.
    EXPECT_EQ(f.model->requests.first().prompt, QStringLiteral("entropy"));
    EXPECT_EQ(f.model->requests.first().maxTokens, 500);
    f.model->failure = QStringLiteral("boom");
    EXPECT_EQ(msg(f.run("explain_selection", "{}", f.context(QStringLiteral("entropy")))), "Explain failed: boom");
    // The model is still set to fail, but the missing selection is reported instead.
    EXPECT_EQ(msg(f.run("explain_selection", "{}", f.context(std::nullopt))), "Missing required context: selectedText");
}

// Installs a related search over a fixed list and a set of password-protected notes.
struct RelatedWorld {
    QList<std::pair<QString, double>> stored;
    QSet<QString> excluded;
    int limitAsked = 0;

    RelatedWorld() {
        // The search captures this, so the object has to stay in place until the last run that
        // uses it is done.
        AiNoteVisibility::instance().setRelatedSearch(
            [this](QString noteId, int limit, QSet<QString> exclude) -> QCoro::Task<QList<std::pair<QString, double>>> {
                limitAsked = limit;
                excluded = exclude;
                QList<std::pair<QString, double>> out;
                // Honours its arguments: the asking note and the excluded ids are skipped, and the
                // list stops at the limit.
                for (const auto &hit : stored)
                    if (hit.first != noteId && !exclude.contains(hit.first) && out.size() < limit)
                        out.append(hit);
                co_return out;
            });
        AiNoteVisibility::instance().setNpIdsSource([] { return QSet<QString>{QStringLiteral("locked")}; });
    }
    // The hooks sit on a singleton and point into this object, so they are emptied before it goes
    // away; a later test would otherwise call into a destroyed one.
    ~RelatedWorld() {
        AiNoteVisibility::instance().setRelatedSearch({});
        AiNoteVisibility::instance().setNpIdsSource({});
    }
};

TEST(AiActions, FindRelatedNotes) {
    RelatedWorld world;
    // With a limit of 3 and "locked" excluded, the search yields a, b and c, and d falls to the
    // limit. The score 0.8649 is reported as the text "86".
    world.stored = {{QStringLiteral("a"), 0.8649}, {QStringLiteral("locked"), 0.8}, {QStringLiteral("b"), 0.7},
                    {QStringLiteral("c"), 0.6}, {QStringLiteral("d"), 0.56}};
    Fixture f;
    WorkspaceContext outside = f.context(std::nullopt);
    outside.aiReader = AiReader::externalAgent;
    const ActionResult r = f.run("find_related_notes", R"({"limit":3})", outside);
    ASSERT_TRUE(r.success) << msg(r);
    EXPECT_EQ(r.resultType, ActionResultType::noteList);
    EXPECT_EQ(msg(r), "Found 3 related notes.");
    EXPECT_EQ(r.data->get()["count"], 3);
    EXPECT_EQ(r.data->get()["notes"][0]["noteId"], "a");
    EXPECT_EQ(r.data->get()["notes"][0]["similarity"], "86");
    for (const Json &n : r.data->get()["notes"])
        EXPECT_NE(n["noteId"], "locked");
    EXPECT_EQ(world.limitAsked, 3);
    EXPECT_TRUE(world.excluded.contains(QStringLiteral("locked")));

    world.stored = {{QStringLiteral("a"), 0.9}};
    EXPECT_EQ(msg(f.run("find_related_notes", "{}", f.context(std::nullopt))), "Found 1 related note.");
    // The only stored hit is the current note itself, which the search skips. The empty result is
    // still a success, but carries no data.
    world.stored = {{QStringLiteral("open"), 0.99}};
    const ActionResult none = f.run("find_related_notes", "{}", f.context(std::nullopt));
    EXPECT_TRUE(none.success);
    EXPECT_FALSE(none.data.has_value());
    EXPECT_EQ(msg(none), "No related notes found. Try building the embedding index first.");
    // A limit given as text makes the run fail; it is not read as a number.
    EXPECT_FALSE(f.run("find_related_notes", R"({"limit":"3"})", f.context(std::nullopt)).success);
}

} // namespace
} // namespace zd

#include "services/builtin_actions/builtin_actions.h"

namespace zd {
namespace ai_actions_registration_test {

TEST(BuiltinRegistration, TextAndExportListsFollowNavigation) {
    ActionRegistry registry;
    registerBuiltinActions(registry, BuiltinActionOptions{});
    QStringList names;
    for (const ActionDefPtr &a : registry.allActions())
        names.append(a->name);
    const qsizetype navigate = names.indexOf(QStringLiteral("navigate_to_note"));
    const qsizetype first = names.indexOf(QStringLiteral("summarize_note"));
    // indexOf gives -1 for a missing name, so these two checks also prove that both names exist
    // before the list is cut at first.
    ASSERT_GE(navigate, 0);
    ASSERT_GT(first, navigate);
    const QStringList expected{QStringLiteral("summarize_note"), QStringLiteral("translate_selection"),
                               QStringLiteral("explain_selection"), QStringLiteral("find_related_notes"),
                               QStringLiteral("export_note"), QStringLiteral("import_notes"),
                               QStringLiteral("export_note_package")};
    // Compares an unbroken run of names, so an action registered in between fails the test as much
    // as a changed order.
    EXPECT_EQ(names.mid(first, expected.size()), expected);
}

} // namespace ai_actions_registration_test
} // namespace zd
