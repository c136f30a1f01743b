/*
 * Defines four actions on the open note or the selected text: three send text to a language model
 * and one searches for similar notes. aiActions ties each handler to its name, safety level and
 * parameters, and the model handlers get their AiTextBackend from the caller, so another one can
 * stand in for AiService. A handler checks its context first, then awaits the model or the search,
 * and turns an exception from that step into a failed ActionResult with text for the user. Only
 * the translation changes the note, through the context's callbacks.
 */
#include "services/builtin_actions/ai_actions.h"

#include "core/actions/workspace_context.h"
#include "core/ai/ai_note_visibility.h"
#include "core/ai/ai_service.h"
#include "utils/errors.h"

#include <QtDebug>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace zd {

namespace {

constexpr int kMaxRelatedLimit = 50;

// An absent (or null) text parameter is its default; any other kind raises.
QString aiTextParam(const Json &params, const char *key, const QString &fallback) {
    // Parameters that are no JSON object, such as null, count as having no entries, so the
    // fallback applies instead of an error.
    if (!params.is_object())
        return fallback;
    const auto it = params.find(key);
    if (it == params.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        throw FormatError(QStringLiteral("Parameter \"") + QString::fromLatin1(key) + QStringLiteral("\" must be a string."));
    return fromStd(it->get<std::string>());
}

// Follows the same rules as aiTextParam: absent or null gives the fallback, another kind raises. A
// value written as 5.0 raises too, since nlohmann holds it as a floating-point number.
int aiIntParam(const Json &params, const char *key, int fallback) {
    if (!params.is_object())
        return fallback;
    const auto it = params.find(key);
    if (it == params.end() || it->is_null())
        return fallback;
    if (!it->is_number_integer())
        throw FormatError(QStringLiteral("Parameter \"") + QString::fromLatin1(key) + QStringLiteral("\" must be an integer."));
    const qint64 v = it->get<qint64>();
    // Clamping has to come before the cast, which would otherwise keep only the low 32 bits:
    // 4294967301 would turn into 5, whereas here it becomes the largest int.
    return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Folds "no selection" and "empty selection" into one empty string, so the handlers need a single
// isEmpty test.
QString selectionOf(const WorkspaceContext &context) { return context.selectedText.value_or(QString()); }

ActionResult simpleSuccess(const QString &message, std::optional<Json> data = std::nullopt,
                           ActionResultType type = ActionResultType::simple) {
    ActionResult r;
    r.success = true;
    r.resultType = type;
    if (data)
        r.data = SharedJson(std::move(*data));
    r.message = message;
    return r;
}

// Sets what the model requests have in common: a plain-text answer without JSON mode and with
// thinking disabled. The callers choose only the prompts, the temperature and the token limit.
AiRequest request(QString system, QString prompt, double temperature, int maxTokens) {
    AiRequest r;
    r.systemPrompt = std::move(system);
    r.prompt = std::move(prompt);
    r.temperature = temperature;
    r.maxTokens = maxTokens;
    r.jsonMode = false;
    r.disableThinking = true;
    return r;
}

QString failureText(const std::exception_ptr &error) { return AiService::userFacingError(error); }

// The arguments are taken by value because a coroutine keeps its parameters in its own frame. A
// reference could point at an object that is gone by the time the co_await resumes.
QCoro::Task<ActionResult> summarize(AiTextBackend backend, SharedJson, WorkspaceContext context) {
    // A backend without an isConfigured function counts as not configured, and calling an empty
    // std::function would throw.
    if (!backend.isConfigured || !backend.isConfigured())
        co_return ActionResult::failure(QStringLiteral("AI service not available."));
    if (!context.currentNoteId || context.currentNoteId->isEmpty())
        co_return ActionResult::failure(QStringLiteral("No note is currently open."));
    // A selection takes precedence over the whole note. Trimming comes first, so a selection of
    // blanks alone falls back to the note's content.
    QString text = selectionOf(context).trimmed();
    if (text.isEmpty())
        text = context.currentNoteContent.value_or(QString()).trimmed();
    if (text.isEmpty())
        co_return ActionResult::failure(QStringLiteral("Note content is not available to summarize."));
    const QString title = context.currentNoteTitle.value_or(QStringLiteral("Untitled"));
    AiRequest req = request(QStringLiteral("Summarize the following note in 2-3 concise sentences. Output ONLY the "
                                           "summary, no headers or labels."),
                            QStringLiteral("Note title: ") + title + QStringLiteral("\n\nNote content:\n") + text, 0.3, 300);
    // The exception is kept here and dealt with after the try, where failureText can word it
    // whatever its type.
    std::exception_ptr error;
    AiResult answer;
    try {
        answer = co_await backend.complete(std::move(req));
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        const QString message = failureText(error);
        qWarning().noquote() << "[AiActions] summarize_note failed:" << message;
        co_return ActionResult::failure(QStringLiteral("Summarize failed: ") + message);
    }
    Json data{{"summary", toStd(answer.content)}};
    co_return simpleSuccess(answer.content, std::move(data));
}

// Describes the pending translation in English and Chinese from the parameters and the selection
// alone; no model is called and the note stays as it is.
QCoro::Task<ActionPreview> translatePreview(SharedJson params, WorkspaceContext context) {
    // QString counts UTF-16 units, so an emoji outside the basic plane adds two to the number
    // shown.
    const qsizetype n = selectionOf(context).size();
    const QString lang = aiTextParam(params.get(), "targetLanguage", QString());
    ActionPreview p;
    p.description = QStringLiteral("Translate ") + QString::number(n) + QStringLiteral(" characters to ") + lang +
                    QLatin1Char('.');
    p.descriptionZh = QStringLiteral("将 ") + QString::number(n) + QStringLiteral(" 个字符翻译为") + lang +
                      QStringLiteral("。");
    co_return p;
}

QCoro::Task<ActionResult> translate(AiTextBackend backend, SharedJson params, WorkspaceContext context) {
    const QString lang = aiTextParam(params.get(), "targetLanguage", QStringLiteral("English"));
    const QString selection = selectionOf(context);
    if (selection.isEmpty())
        co_return ActionResult::failure(QStringLiteral("No text is selected."));
    const WorkspaceCallbacks &callbacks = context.callbacks();
    // Tested before the request is built, so no model call is spent on a translation that could
    // not be put into the editor.
    if (!callbacks.replaceSelection)
        co_return ActionResult::failure(QStringLiteral("Editor not available."));
    AiRequest req = request(QStringLiteral("Translate the following text to ") + lang +
                                QStringLiteral(". Output ONLY the translation, no explanations."),
                            selection, 0.2, translateMaxTokens(selection.size()));
    std::exception_ptr error;
    QString answer;
    try {
        // Thrown inside the try on purpose of sharing its handler: a missing backend then ends in
        // the same "Translation failed: " result as a failed call.
        if (!backend.complete)
            throw AiProviderException(QStringLiteral("AI provider is not configured"));
        const AiResult result = co_await backend.complete(std::move(req));
        answer = result.content.trimmed();
        // An empty answer must not reach replaceSelection, as it would delete the user's selected
        // text. It is reported as a failure further down.
        if (!answer.isEmpty()) {
            // The replacement has to precede the save, or the note would be saved with the old
            // text. Both calls sit inside the try, so an exception from either also becomes a
            // failed result.
            callbacks.replaceSelection(answer);
            if (callbacks.saveCurrentNote)
                callbacks.saveCurrentNote();
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        const QString message = failureText(error);
        qWarning().noquote() << "[AiActions] translate_selection failed:" << message;
        co_return ActionResult::failure(QStringLiteral("Translation failed: ") + message);
    }
    if (answer.isEmpty())
        co_return ActionResult::failure(QStringLiteral("Translation returned empty result."));
    Json data{{"action", "translate"}, {"targetLanguage", toStd(lang)}};
    co_return simpleSuccess(QStringLiteral("Translated to ") + lang + QLatin1Char('.'), std::move(data),
                            ActionResultType::editorAction);
}

// Sends the selection alone, without the note's title or content, and returns the answer as both
// message and data; the editor is not touched.
QCoro::Task<ActionResult> explain(AiTextBackend backend, SharedJson, WorkspaceContext context) {
    const QString selection = selectionOf(context);
    if (selection.isEmpty())
        co_return ActionResult::failure(QStringLiteral("No text is selected."));
    AiRequest req = request(
        QStringLiteral("Explain the following text in simple, clear language. Be concise (2-4 sentences)."), selection,
        0.3, 500);
    std::exception_ptr error;
    AiResult answer;
    try {
        if (!backend.complete)
            throw AiProviderException(QStringLiteral("AI provider is not configured"));
        answer = co_await backend.complete(std::move(req));
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        const QString message = failureText(error);
        qWarning().noquote() << "[AiActions] explain_selection failed:" << message;
        co_return ActionResult::failure(QStringLiteral("Explain failed: ") + message);
    }
    Json data{{"explanation", toStd(answer.content)}};
    co_return simpleSuccess(answer.content, std::move(data));
}

// Needs no AiTextBackend: the hits come from AiNoteVisibility, which is given the context's reader
// and the open note's id along with the limit.
QCoro::Task<ActionResult> findRelated(SharedJson params, WorkspaceContext context) {
    if (!context.currentNoteId || context.currentNoteId->isEmpty())
        co_return ActionResult::failure(QStringLiteral("No note is currently open."));
    const QString noteId = *context.currentNoteId;
    // A caller's limit outside 1..50 is brought into it: the list goes back to a model.
    const int limit = std::clamp(aiIntParam(params.get(), "limit", 5), 1, kMaxRelatedLimit);
    std::exception_ptr error;
    QList<std::pair<QString, double>> hits;
    try {
        const std::optional<QString> current = context.currentNoteId;
        hits = co_await AiNoteVisibility::instance().findRelated(noteId, context.aiReader, current, limit);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        const QString message = failureText(error);
        qWarning().noquote() << "[AiActions] find_related_notes failed:" << message;
        co_return ActionResult::failure(QStringLiteral("Search failed: ") + message);
    }
    Json notes = Json::array();
    for (const auto &[id, similarity] : hits) {
        // The search already leaves these out; the list must hold to it whatever the search does.
        if (id == noteId || !context.canReadNoteContent(id))
            continue;
        // Counts the notes accepted so far, not the hits looked at, so entries skipped above do
        // not use up the limit.
        if (qsizetype(notes.size()) >= limit)
            break;
        // Similarity goes out as text holding a whole percentage without a sign: 0.876 becomes
        // "88".
        notes.push_back(Json{{"noteId", toStd(id)}, {"similarity", toStd(QString::number(similarity * 100.0, 'f', 0))}});
    }
    // Finding nothing is a success, but one of the simple type without data, so a consumer must
    // not expect a "notes" array in every successful result.
    if (notes.empty())
        co_return simpleSuccess(QStringLiteral("No related notes found. Try building the embedding index first."));
    // The count is taken before notes is moved into data, because the message below still needs
    // it: 1 gives "Found 1 related note." and 3 gives "Found 3 related notes."
    const qsizetype n = qsizetype(notes.size());
    Json data{{"count", n}, {"notes", std::move(notes)}};
    co_return simpleSuccess(QStringLiteral("Found ") + QString::number(n) + QStringLiteral(" related note") +
                                (n == 1 ? QString() : QStringLiteral("s")) + QLatin1Char('.'),
                            std::move(data), ActionResultType::noteList);
}

ActionDefPtr makeAction(QString name, QString description, ActionCategory category, ActionSafety safety,
                        QStringList requiredContext, ActionHandler handler) {
    auto a = std::make_shared<ActionDef>();
    a->name = std::move(name);
    a->description = std::move(description);
    a->category = category;
    a->safety = safety;
    a->requiredContext = std::move(requiredContext);
    a->handler = std::move(handler);
    return a;
}

} // namespace

// Both functions ask AiService at the time of each call, so a provider that is set after the
// actions were built is still picked up.
AiTextBackend AiTextBackend::service() {
    AiTextBackend b;
    b.isConfigured = [] { return AiService::instance().provider() != nullptr; };
    b.complete = [](AiRequest request) { return AiService::instance().complete(std::move(request)); };
    return b;
}

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid for callers that keep it.
const QStringList &translateTargetLanguages() {
    static const QStringList languages{QStringLiteral("English"), QStringLiteral("Chinese"), QStringLiteral("Japanese"),
                                       QStringLiteral("Korean"),  QStringLiteral("French"),  QStringLiteral("Spanish"),
                                       QStringLiteral("German")};
    return languages;
}

// Allows two tokens per UTF-16 unit within fixed bounds: 100 units give 200, raised to 256; 1000
// give 2000; 3000 give 6000, cut to 4096. The result therefore fits an int for the cast.
int translateMaxTokens(qsizetype selectionLength) {
    return int(std::clamp<qsizetype>(selectionLength * 2, 256, 4096));
}

ActionList aiActions(AiTextBackend backend) {
    // These strings match the names of the WorkspaceContext fields. The handlers test the same
    // fields again, so a call made without them still gets a clear failure.
    const QString noteId = QStringLiteral("currentNoteId");
    const QString selection = QStringLiteral("selectedText");

    // The lambda is no coroutine itself. It hands summarize a copy of backend, which that
    // coroutine's frame then owns, so a running task does not depend on the lambda's captures.
    ActionDefPtr summarizeAction = makeAction(
        QStringLiteral("summarize_note"), QStringLiteral("Generate a concise summary of the current note."),
        ActionCategory::editor, ActionSafety::safe, {noteId},
        [backend](SharedJson p, WorkspaceContext c) { return summarize(backend, std::move(p), std::move(c)); });

    // The definition is copied into a new ActionDef so that params and preview can be added before
    // it joins the list. Among these actions only this one overwrites text, and only this one asks
    // for confirmation.
    auto translateAction = std::make_shared<ActionDef>(*makeAction(
        QStringLiteral("translate_selection"), QStringLiteral("Translate the selected text to a target language."),
        ActionCategory::editor, ActionSafety::confirmation, {selection},
        [backend](SharedJson p, WorkspaceContext c) { return translate(backend, std::move(p), std::move(c)); }));
    ActionParam target;
    target.name = QStringLiteral("targetLanguage");
    target.type = ActionParamType::enum_;
    target.description = QStringLiteral("Target language");
    target.required = true;
    // Uses the same list that translateTargetLanguages gives other callers, so a language added
    // there becomes a choice here as well.
    target.enumValues = translateTargetLanguages();
    translateAction->params = {target};
    translateAction->preview = [](SharedJson p, WorkspaceContext c) { return translatePreview(std::move(p), std::move(c)); };

    ActionDefPtr explainAction = makeAction(
        QStringLiteral("explain_selection"), QStringLiteral("Explain the selected text in simpler terms."),
        ActionCategory::editor, ActionSafety::safe, {selection},
        [backend](SharedJson p, WorkspaceContext c) { return explain(backend, std::move(p), std::move(c)); });

    auto relatedAction = std::make_shared<ActionDef>(*makeAction(
        QStringLiteral("find_related_notes"),
        QStringLiteral("Find notes semantically related to the current note using embeddings."), ActionCategory::search,
        ActionSafety::safe, {noteId}, [](SharedJson p, WorkspaceContext c) { return findRelated(std::move(p), std::move(c)); }));
    ActionParam limit;
    limit.name = QStringLiteral("limit");
    limit.type = ActionParamType::int_;
    limit.description = QStringLiteral("Maximum number of related notes (default 5)");
    // This default, the one named in the description and the fallback in findRelated are separate
    // values and must be changed together.
    limit.defaultValue = SharedJson(Json(5));
    relatedAction->params = {limit};

    return {summarizeAction, translateAction, explainAction, relatedAction};
}

} // namespace zd
