// The "generate_canvas" tool: the configured model draws a knowledge map about a topic,
// optionally around existing notes; the graph is styled, laid out and, for a target note,
// appended to it as a canvas block.
#include "services/agent_api/agent_api_controller.h"

#include "core/ai/ai_note_visibility.h"
#include "core/ai/ai_service.h"
#include "models/canvas/canvas_injection.h"
#include "core/canvas/generated_canvas_layout.h"
#include "core/canvas/generated_canvas_prompt.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QRegularExpression>

#include <cmath>

namespace zd {

namespace {

Json genRefusal(const std::string &error, int status) { return Json{{"error", error}, {"status", status}}; }

// Treats a missing key, a null value and arguments that are no object alike, as "not given", so
// defaults apply. The pointer refers into args and is valid only as long as args is neither
// changed nor destroyed.
const Json *genArg(const Json &args, const char *key) {
    if (!args.is_object())
        return nullptr;
    const auto it = args.find(key);
    return it == args.end() || it->is_null() ? nullptr : &*it;
}

// Being noreturn, it lets the readers below use the value straight after their type check without
// an else branch.
[[noreturn]] void genWrongType(const char *key, const char *what) {
    throw FormatError(QStringLiteral("\"%1\" must be %2").arg(QLatin1String(key), QLatin1String(what)));
}

// Keeps "not given" (nullopt) apart from an empty text, so value_or fills in a default only for
// the former; a wrong type throws.
std::optional<QString> genStringArg(const Json &args, const char *key) {
    const Json *v = genArg(args, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        genWrongType(key, "a string");
    return fromStd(v->get<std::string>());
}

// One entry that is not a string rejects the whole list instead of being skipped. An absent list
// comes back empty.
QStringList genStringListArg(const Json &args, const char *key) {
    QStringList out;
    const Json *v = genArg(args, key);
    if (!v)
        return out;
    if (!v->is_array())
        genWrongType(key, "a list of strings");
    for (const Json &e : *v) {
        if (!e.is_string())
            genWrongType(key, "a list of strings");
        out.append(fromStd(e.get<std::string>()));
    }
    return out;
}

// The tool's arguments after defaults and limits have been applied. The initial values of
// nodeCount, clusterHint and emphasis are the real defaults, as the reader leaves those fields
// alone when the argument is absent.
struct CanvasGenerationArgs {
    QString topic;
    QStringList noteIds;
    QString searchQuery;
    int nodeCount = 8;
    bool chinese = false;
    CanvasEdgeLabelStyle labelStyle = CanvasEdgeLabelStyle::minimal;
    double multiplier = 1.5;
    QStringList types;
    int clusterHint = 4;
    bool emphasis = true;
};

// Raises FormatError on an argument of the wrong JSON type.
CanvasGenerationArgs readCanvasGenerationArgs(const Json &args) {
    // Kept untrimmed because the answer echoes the topic as sent; the caller trims its own copy
    // for the check and the prompt.
    CanvasGenerationArgs a;
    a.topic = genStringArg(args, "topic").value_or(QString());
    a.noteIds = genStringListArg(args, "noteIds");
    a.searchQuery = genStringArg(args, "searchQuery").value_or(QString()).trimmed();
    if (const Json *n = genArg(args, "nodeCount")) {
        // A JSON number with a fraction part, even 8.0, is not an integer here and is refused.
        // Whole numbers are pulled into range instead: 2 becomes 4 and 50 becomes 20.
        if (!n->is_number_integer())
            genWrongType("nodeCount", "an integer");
        a.nodeCount = int(std::clamp<qint64>(n->get<qint64>(), 4, 20));
    }
    // Only the exact text "zh" selects Chinese; "zh-CN" does not.
    a.chinese = genStringArg(args, "locale").value_or(QStringLiteral("en")) == QLatin1String("zh");
    a.labelStyle = parseCanvasEdgeLabelStyle(genStringArg(args, "edgeLabelStyle").value_or(QStringLiteral("minimal")));
    const QString density = genStringArg(args, "densityHint").value_or(QStringLiteral("dense")).toLower();
    // Edges wanted per node. An unknown word falls through to the dense value, so 8 nodes aim for
    // 8 edges when sparse, 10 when normal (9.6 rounded up) and 12 otherwise.
    a.multiplier = density == QLatin1String("sparse") ? 1.0 : density == QLatin1String("normal") ? 1.2 : 1.5;
    a.types = canvasV2AllowedNodeTypes(genStringListArg(args, "nodeTypes"));
    // More lenient than nodeCount: a value that is not a number keeps the default of 4, and a
    // fraction is cut off, so 3.9 gives 3 and 12 gives 10.
    if (const Json *c = genArg(args, "clusterHint"); c && c->is_number()) {
        const double whole = std::trunc(c->get<double>());
        a.clusterHint = int(std::clamp(whole, 0.0, 10.0));
    }
    if (const Json *e = genArg(args, "enableEmphasis")) {
        if (!e->is_boolean())
            genWrongType("enableEmphasis", "a boolean");
        a.emphasis = e->get<bool>();
    }
    return a;
}

// The model's answer without a surrounding code fence.
QString unfencedAnswer(const QString &answer) {
    QString text = answer.trimmed();
    if (!text.startsWith(QLatin1String("```")))
        return text;
    // The opening pattern also takes a language word and the line break after it, so a fenced
    // block marked json that holds {} is reduced to {}. Both expressions are static and built
    // once.
    static const QRegularExpression lead(QStringLiteral("^```\\w*\\n?"));
    static const QRegularExpression trail(QStringLiteral("\\n?```$"));
    text.remove(lead);
    text.remove(trail);
    return text;
}

// The decoded answer with its keys, and those of every node and edge, lower-cased.
Json decodeCanvasAnswer(const QString &content) {
    const std::optional<Json> parsed = parseJson(unfencedAnswer(content).toUtf8());
    if (!parsed)
        throw FormatError(QStringLiteral("the model's answer is not JSON"));
    if (!parsed->is_object())
        throw FormatError(QStringLiteral("the model's answer is not a JSON object"));
    // Lower-casing comes before the lookups, so an answer that says "Nodes" is still found under
    // "nodes".
    Json answer = agentApiLowerCaseMapKeys(*parsed);
    for (const char *key : {"nodes", "edges"}) {
        const auto it = answer.find(key);
        // A missing or null list becomes an empty one, so later code can count on both keys
        // holding arrays.
        if (it == answer.end() || it->is_null()) {
            answer[key] = Json::array();
            continue;
        }
        if (!it->is_array())
            throw FormatError(QStringLiteral("\"%1\" of the model's answer is not a list").arg(QLatin1String(key)));
        Json lowered = Json::array();
        for (const Json &entry : *it) {
            // A single malformed entry makes the whole answer unusable; it is not dropped
            // silently.
            if (!entry.is_object())
                throw FormatError(QStringLiteral("an entry of \"%1\" is not an object").arg(QLatin1String(key)));
            lowered.push_back(agentApiLowerCaseMapKeys(entry));
        }
        *it = std::move(lowered);
    }
    return answer;
}

} // namespace

// Runs in stages: check the arguments, gather readable reference notes, ask the model at most
// twice, lay the graph out, then write it if a target note was named. The args parameter lives in
// the coroutine frame, so noteIdArg stays valid across every co_await.
QCoro::Task<Json> AgentApiController::mcpGenerateCanvas(Json args) {
    const Json *noteIdArg = genArg(args, "noteId");
    const QString targetId =
        noteIdArg && noteIdArg->is_string() ? fromStd(noteIdArg->get<std::string>()).trimmed() : QString();
    // Write permission is asked for only when there is a note to write to; without a target the
    // tool just returns the graph. Refusing here also avoids a model call whose result could not
    // be stored.
    if (!targetId.isEmpty()) {
        if (auto refused = checkModifyPermission())
            co_return std::move(*refused);
        if (!isValidInjectCanvasNoteId(targetId))
            co_return genRefusal("Invalid noteId format", 400);
    }
    // A wrongly typed argument throws FormatError from here, and nothing in this method catches
    // it, so it reaches the caller as an exception and not as a refusal object.
    const CanvasGenerationArgs a = readCanvasGenerationArgs(args);
    AiService &ai = AiService::instance();
    if (!ai.provider())
        co_return genRefusal("AI provider is not configured", 503);
    const QString topic = a.topic.trimmed();
    if (topic.isEmpty())
        co_return genRefusal("topic is required", 400);

    // ---- the reference notes ----
    QStringList ids = a.noteIds;
    if (!a.searchQuery.isEmpty()) {
        // A list used as a set, because order counts: the caller's own ids come first, then text
        // hits, then semantic hits, and the cut below takes from the end.
        QStringList set;
        for (const QString &id : ids)
            if (!set.contains(id))
                set.append(id);
        const QList<AiSearchHit> hits =
            AiNoteVisibility::instance().searchNotes(a.searchQuery, AiReader::externalAgent, std::nullopt, 6);
        for (qsizetype k = 0; k < hits.size() && k < 6; ++k)
            if (!set.contains(hits[k].noteId))
                set.append(hits[k].noteId);
        // Semantic search only adds to the list. If it throws, the error is logged and the map is
        // drawn with the notes found so far.
        if (m_host->embeddingsAvailable()) {
            QList<std::pair<QString, double>> semantic;
            std::optional<QString> noCurrent;
            std::function<void(const QString &)> onError = [](const QString &message) {
                qWarning().noquote() << "[canvas] semantic search of the reference notes failed: " + message;
            };
            std::optional<double> threshold = 0.3;
            try {
                semantic = co_await AiNoteVisibility::instance().semanticSearch(a.searchQuery, 6, threshold,
                                                                                AiReader::externalAgent, noCurrent, onError);
            } catch (const std::exception &e) {
                qWarning().noquote() << "[canvas] semantic search of the reference notes failed: " + QString::fromUtf8(e.what());
            }
            for (qsizetype k = 0; k < semantic.size() && k < 6; ++k)
                if (semantic[k].second >= 0.3 && !set.contains(semantic[k].first))
                    set.append(semantic[k].first);
        }
        // With 3 given ids, 6 text hits and 6 semantic hits, all distinct, 10 of the 15 remain and
        // the last 5 semantic hits fall away. Filtering by readability comes later, so fewer than
        // 10 may be left.
        ids = set.mid(0, 10);
    }
    const auto idOf = [](const QString &id) { return id; };
    ids = AiNoteVisibility::instance().filterReadable(ids, idOf, AiReader::externalAgent);
    // The info pointers in the loop point into this list, so it has to stay alive and unchanged
    // until the loop ends.
    const QList<AgentNoteInfo> loaded = m_host->getNotes();
    QList<CanvasPromptNote> promptNotes;
    QHash<QString, CanvasNoteRef> refs;
    for (const QString &id : ids) {
        const AgentNoteInfo *info = nullptr;
        for (const AgentNoteInfo &n : loaded)
            if (n.id == id)
                info = &n;
        // What an outside agent may not read never reaches the model.
        if (!agentCanRead(id) || agentNpBlocked(id, info && info->hasNotePassword))
            continue;
        CanvasPromptNote p;
        // Numbered by the notes accepted so far, not by position in ids, so skipped notes leave no
        // gaps: if the first of three is skipped, the others become nr_0 and nr_1.
        p.refId = QStringLiteral("nr_") + QString::number(promptNotes.size());
        p.title = info ? info->title : id;
        p.text = m_host->searchEntryText(id).value_or(QString());
        if (p.text.size() > 500)
            p.text = p.text.left(500) + QStringLiteral("...");
        // The way back from the short reference shown to the model to the real note id and title;
        // the styling step receives this table.
        refs.insert(p.refId, CanvasNoteRef{id, p.title});
        promptNotes.append(p);
    }

    // Rounded up so that a fraction never lowers the goal. This number goes into the prompt and
    // also decides whether the first answer is dense enough.
    const int edgeTarget = int(std::ceil(double(a.nodeCount) * a.multiplier));
    const QString systemPrompt =
        buildCanvasV2SystemPrompt(a.types, a.nodeCount, a.clusterHint, a.labelStyle, a.emphasis, a.chinese, a.multiplier,
                                  edgeTarget, buildCanvasV2NotesBlock(promptNotes, a.chinese));
    // Taken once, before the loop, so both attempts style with the same seed, and the same value
    // is later passed as the stamp of the note write.
    const qint64 seed = canvasClockMicros();

    std::optional<Json> failure;
    Json answer;
    StyledCanvas styled;
    // The second round is for an answer with too few edges only. A failed call or an unusable
    // answer ends the tool at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        AiRequest request;
        request.systemPrompt = systemPrompt;
        // On the second round styled still holds the first answer, and its edge count tells the
        // model how far it fell short. Clearing styled between rounds would break this
        // dereference.
        if (attempt == 1)
            request.systemPrompt += canvasV2DensityRetryNote(int(styled.edges->size()), edgeTarget);
        request.prompt = topic;
        request.temperature = 0.7;
        request.maxTokens = 2000;
        request.jsonMode = true;
        request.disableThinking = true;
        AiResult result;
        // The provider's exception has its own handler because it can carry a status code, which
        // is passed on to the client; without one the answer is 500. Both handlers put the message
        // through sanitizeError before it is logged or returned.
        try {
            result = co_await ai.complete(std::move(request), QStringLiteral("canvas"));
        } catch (const AiProviderException &e) {
            const QString message = AiService::sanitizeError(QString::fromUtf8(e.what()));
            qWarning().noquote() << "[canvas] the model call failed: " + message;
            failure = genRefusal(toStd(message), e.statusCode.value_or(500));
        } catch (const std::exception &e) {
            const QString message = AiService::sanitizeError(QString::fromUtf8(e.what()));
            qWarning().noquote() << "[canvas] the model call failed: " + message;
            failure = genRefusal("Canvas generation failed: " + toStd(message), 500);
        }
        if (failure)
            co_return std::move(*failure);
        try {
            answer = decodeCanvasAnswer(result.content);
            styled = styleCanvasV2Answer(answer, seed, a.labelStyle, refs);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[canvas] the model's answer is unusable: " + QString::fromUtf8(e.what());
            failure = genRefusal("Canvas generation failed: " + std::string(e.what()), 500);
        }
        if (failure)
            co_return std::move(*failure);
        const int styledEdges = int(styled.edges->size());
        // The second answer is accepted whatever its density. With a goal of 12, a first answer of
        // 9 edges causes a retry, and a second one of 10 is kept.
        if (styledEdges >= edgeTarget || attempt == 1)
            break;
        qDebug().noquote() << QStringLiteral("[canvas] density too low (%1 < %2), retrying once").arg(styledEdges).arg(edgeTarget);
    }

    const std::optional<QString> kind =
        answer.contains("kind") && !answer["kind"].is_null() ? std::optional<QString>(canvasModelText(answer["kind"])) : std::nullopt;
    GeneratedCanvasLayout layout = layoutGeneratedCanvas(styled, kind);
    if (layout.reason)
        qDebug().noquote() << "[canvas] " + *layout.reason;
    if (layout.reversedEdges > 0)
        qDebug().noquote() << QStringLiteral("[canvas] normalized %1 edge(s) direction").arg(layout.reversedEdges);
    // Not fatal: the layout still holds a usable grid arrangement, so the tool logs the problem
    // and goes on.
    if (layout.failure)
        qWarning().noquote() << "[canvas] layout pipeline failed, falling back to grid: " + *layout.failure;

    Json out = Json::object();
    out["nodes"] = answer["nodes"];
    out["edges"] = answer["edges"];
    out["topic"] = toStd(a.topic);
    out["nodeCount"] = answer["nodes"].size();
    out["edgeCount"] = answer["edges"].size();
    out["layoutIntent"] = toStd(layout.intentName);
    // Both layout keys are present only when an algorithm was applied; clients cannot count on
    // finding them.
    if (layout.algorithmName) {
        out["layoutApplied"] = toStd(*layout.algorithmName);
        out["layoutReason"] = toStd(layout.reason.value_or(QString()));
    }
    // Without a noteId the answer has neither "noteId" nor "written", which sets it apart from a
    // request whose write did not happen.
    if (!noteIdArg)
        co_return out;

    out["noteId"] = *noteIdArg;
    out["written"] = false;
    if (!noteIdArg->is_string())
        co_return genRefusal("Canvas generation failed: \"noteId\" must be a string", 500);
    // A noteId of blanks only counts as no target: the graph is returned with "written" still
    // false.
    if (targetId.isEmpty())
        co_return out;
    // Works on the canvas in place and so must come before the canvas is moved into the write. If
    // it throws, the tool refuses and the note stays untouched.
    try {
        // Model-made web embeds and texts pass the checks an injected canvas does.
        const int turned = makeGeneratedCanvasSafe(*layout.canvasData);
        if (turned > 0)
            qWarning().noquote() << QStringLiteral("[canvas] %1 generated web embed(s) with a refused address kept as text").arg(turned);
    } catch (const std::exception &e) {
        failure = genRefusal("Canvas generation failed: " + std::string(e.what()), 500);
    }
    if (failure)
        co_return std::move(*failure);
    // Stays null when the agent may not read the target, the same value that an unreadable note
    // yields, so both cases end in the same message below.
    Json written;
    if (agentCanRead(targetId)) {
        std::optional<qint64> stamp = seed;
        Json canvas = std::move(*layout.canvasData);
        written = co_await putCanvasIntoNote(targetId, QStringLiteral("append"), std::move(canvas), stamp);
    }
    // Not a refusal: the client still gets the generated graph, with "written" false and the
    // reason in "writeError". A write that was tried and failed is answered with a 500 instead,
    // and the graph is not returned.
    if (written.is_null()) {
        out["writeError"] = toStd(QStringLiteral("Could not read Primary JSON for note ") + targetId);
        co_return out;
    }
    if (written.contains("writeError"))
        co_return genRefusal("Canvas generation failed: " + written["writeError"].get<std::string>(), 500);
    out["written"] = true;
    co_return out;
}

} // namespace zd
