// The tag routes: the tag hierarchy of the open vault, ensuring tags from definitions,
// changing one tag and deleting one (its children move up to its parents).
#include "services/agent_api/agent_api_controller.h"

#include "core/tags/tag_service.h"
#include "core/tags/tag_ensure_applier.h"
#include "services/agent_api/input_sanitizer.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDebug>

#include <array>
#include <cmath>

namespace zd {

namespace {

// Error text passes through the server's sanitizer here, so the answers and log lines built from
// exceptions below carry the cleaned text and not the raw message.
QString tagErrorText(const std::exception &e) { return AgentApiServer::sanitizeErrorMessage(errorMessage(e)); }

// The status travels inside the JSON itself: the handlers return one object for both success and
// failure, and an error is told apart by its "error" and "status" members.
Json tagErrorAnswer(const QString &text) { return Json{{"error", toStd(text)}, {"status", 500}}; }

Json tagNotFound() { return Json{{"error", "Tag not found"}, {"status", 404}}; }

// Writes to a tag service that holds no vault's tags would be lost.
Json tagsNotLoaded() { return Json{{"error", "Tags are not loaded"}, {"status", 503}}; }

// An id that has no node in the graph still gives a usable reference, with the id standing in for
// the name.
Json tagRef(const TagGraph &graph, const QString &id) {
    const TagNode *n = graph.getNode(id);
    return Json{{"id", toStd(id)}, {"name", toStd(n ? n->name : id)}};
}

// A member sent as null counts as not sent. Test this before indexing a const body: operator[] on
// a const Json with a missing key is undefined behaviour.
bool tagHas(const Json &body, const char *key) { return body.contains(key) && !body[key].is_null(); }

// The member as a list of texts; a member of another shape is an error.
QStringList tagTextList(const Json &body, const char *key) {
    if (!tagHas(body, key))
        return {};
    const Json &v = body[key];
    // For the key addParents this reads: "addParents" must be an array of strings. The text is
    // built once because the list itself and each of its elements can fail with it.
    const QString message = QStringLiteral("\"") + QString::fromLatin1(key) + QStringLiteral("\" must be an array of strings");
    if (!v.is_array())
        throw FormatError(message);
    QStringList out;
    for (const Json &e : v) {
        if (!e.is_string())
            throw FormatError(message);
        out.append(fromStd(e.get<std::string>()));
    }
    return out;
}

// Absent and null both give nullopt, while an empty string is returned as a value, so callers can
// tell "leave it alone" from "set it to nothing". Any other JSON type throws FormatError.
std::optional<QString> tagText(const Json &body, const char *key) {
    if (!tagHas(body, key))
        return std::nullopt;
    if (!body[key].is_string())
        throw FormatError(QStringLiteral("\"") + QString::fromLatin1(key) + QStringLiteral("\" must be a string"));
    return fromStd(body[key].get<std::string>());
}

// The match is exact and case-sensitive: "soft" is found, "Soft" is not. An unknown name gives
// nullopt and no error, so the caller decides what that means.
std::optional<PillVariant> pillVariantNamed(const QString &name) {
    static constexpr std::array<std::pair<const char *, PillVariant>, 6> kNames{{
        {"filled", PillVariant::filled},
        {"outlined", PillVariant::outlined},
        {"soft", PillVariant::soft},
        {"ghost", PillVariant::ghost},
        {"glass", PillVariant::glass},
        {"gradient", PillVariant::gradient},
    }};
    for (const auto &[text, variant] : kNames)
        if (name == QLatin1String(text))
            return variant;
    return std::nullopt;
}

// Takes either a whole "style" object or the single members "color" and "variant". The id and body
// are passed by value so that they live in the coroutine frame across each suspension; the service
// is a reference and must outlive the task. A member of the wrong type throws, which updateTagImpl
// catches and logs without failing the request.
QCoro::Task<void> applyStyleChange(TagService &service, QString id, Json body) {
    if (tagHas(body, "style")) {
        if (!body["style"].is_object())
            throw FormatError(QStringLiteral("\"style\" must be an object"));
        TagStyle style = TagStyle::fromJson(body["style"]);
        co_await service.setStyle(id, style);
        // A "style" object wins: when it is present, "color" and "variant" in the same body are
        // not even read.
        co_return;
    }
    const std::optional<QString> color = tagText(body, "color");
    const std::optional<QString> variant = tagText(body, "variant");
    // With neither member given nothing is stored, so a request that only renames a tag does not
    // write its style.
    if (!color && !variant)
        co_return;
    TagStyle::Changes changes;
    changes.colorHex = color; // taken as given on this route
    changes.variant = variant ? pillVariantNamed(*variant) : std::nullopt;
    // The changes are laid over the style the tag has now, so the new style starts from the
    // current one and not from defaults.
    TagStyle next = service.getStyle(id).copyWith(changes);
    co_await service.setStyle(id, next);
}

} // namespace

// Text that starts with "#" is returned as it came, with no check of its digits. Otherwise the
// name is looked up without regard to case, so "Red" gives "#EF4444", while " red" with a leading
// space finds nothing. Missing, empty and unknown text all give nullopt. ensureTagsFromSpecs hands
// this function to the tag applier as its colour resolver.
std::optional<QString> resolveApiColorToHex(const std::optional<QString> &text) {
    if (!text || text->isEmpty())
        return std::nullopt;
    if (text->startsWith(QLatin1Char('#')))
        return text;
    // The array size is written out, so adding a colour means raising the count as well. Names
    // must be in lower case, because the input is lowered before the comparison.
    static constexpr std::array<std::pair<const char *, const char *>, 22> kColors{{
        {"red", "#EF4444"},     {"rose", "#F43F5E"},   {"pink", "#EC4899"},   {"orange", "#F97316"},
        {"amber", "#F59E0B"},   {"yellow", "#EAB308"}, {"lime", "#84CC16"},   {"green", "#22C55E"},
        {"emerald", "#10B981"}, {"teal", "#14B8A6"},   {"cyan", "#06B6D4"},   {"sky", "#0EA5E9"},
        {"blue", "#3B82F6"},    {"indigo", "#6366F1"}, {"violet", "#8B5CF6"}, {"purple", "#A855F7"},
        {"fuchsia", "#D946EF"}, {"slate", "#64748B"},  {"gray", "#6B7280"},   {"grey", "#6B7280"},
        {"zinc", "#71717A"},    {"stone", "#78716C"},
    }};
    const QString lower = text->toLower();
    for (const auto &[name, hex] : kColors)
        if (lower == QLatin1String(name))
            return QString::fromLatin1(hex);
    return std::nullopt;
}

// Builds the whole answer from the in-memory graph without awaiting anything between the nodes.
// For a tag A with one child B, "tags" holds both, "roots" holds only A and "count" is 2.
QCoro::Task<Json> AgentApiController::handleGetTags(AgentApiRequestPtr, AgentApiParams) {
    if (auto refused = checkReadPermission())
        co_return std::move(*refused);
    try {
        TagService &service = openTags();
        const TagGraph &graph = service.graph();
        Json tags = Json::array();
        Json roots = Json::array();
        for (const TagNode *node : graph.nodes()) {
            // Nodes marked as deleted remain in the graph, so they are left out here, both from
            // the list and from the roots.
            if (node->deletedAt)
                continue;
            Json t;
            t["id"] = toStd(node->tagId);
            t["name"] = toStd(node->name);
            Json parents = Json::array();
            for (const QString &p : node->parents)
                parents.push_back(tagRef(graph, p));
            t["parents"] = std::move(parents);
            Json children = Json::array();
            for (const QString &c : graph.getChildren(node->tagId))
                children.push_back(tagRef(graph, c));
            t["children"] = std::move(children);
            Json aliases = Json::array();
            for (const QString &a : node->aliases)
                aliases.push_back(toStd(a));
            t["aliases"] = std::move(aliases);
            // The description is always present, as null when there is none, whereas "sortOrder"
            // below is left out altogether when unset. Clients have to handle the two differently.
            t["description"] = node->description ? Json(toStd(*node->description)) : Json(nullptr);
            t["style"] = service.getStyle(node->tagId).toJson();
            if (node->sortOrder)
                t["sortOrder"] = *node->sortOrder;
            if (node->parents.isEmpty())
                roots.push_back(Json{{"id", toStd(node->tagId)}, {"name", toStd(node->name)}});
            tags.push_back(std::move(t));
        }
        // The count has to be taken before the move below, since a moved-from Json is null and its
        // size would be 0.
        const auto count = tags.size();
        Json out;
        out["tags"] = std::move(tags);
        out["roots"] = std::move(roots);
        out["count"] = count;
        co_return out;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AgentAPI] listing tags failed: " + tagErrorText(e);
        co_return tagErrorAnswer(tagErrorText(e));
    }
}

QCoro::Task<Json> AgentApiController::handleEnsureTags(AgentApiRequestPtr request, AgentApiParams) {
    if (auto refused = checkCreatePermission())
        co_return std::move(*refused);
    std::optional<Json> failure;
    try {
        Json body = readBody(*request);
        // A missing or null "tags" becomes an empty array and is processed as a request with
        // nothing to ensure. A body that is not an object ends up the same way, because contains()
        // is false for it.
        Json specs = body.contains("tags") ? body["tags"] : Json(nullptr);
        if (specs.is_null())
            specs = Json::array();
        if (!specs.is_array())
            throw FormatError(QStringLiteral("\"tags\" must be an array of objects"));
        // All elements are checked before the first tag is touched, so one bad entry refuses the
        // request with no tags changed.
        for (const Json &s : specs)
            if (!s.is_object())
                throw FormatError(QStringLiteral("\"tags\" must be an array of objects"));
        co_return co_await ensureTagsFromSpecs(std::move(specs));
    } catch (const std::exception &e) {
        failure = tagErrorAnswer(tagErrorText(e));
    }
    co_return std::move(*failure);
}

// Runs the specs inside one batch of the tag service, then ends the batch and only afterwards
// builds an answer. Errors are kept in variables rather than returned at once, because every path
// after beginBatch has to reach endBatchChecked.
QCoro::Task<Json> AgentApiController::ensureTagsFromSpecs(Json specs) {
    TagService &service = openTags();
    if (!service.isLoaded())
        co_return tagsNotLoaded();
    service.beginBatch();
    std::optional<TagSpecApplyOutcome> outcome;
    std::optional<QString> failure;
    try {
        TagSpecApplyOptions options;
        options.resolveColorHex = &resolveApiColorToHex;
        outcome = co_await applyTagSpecs(service, std::move(specs), options);
    } catch (const std::exception &e) {
        failure = tagErrorText(e);
    }
    // Batch mode ends in every case, and the answer waits for its one save: a client told
    // its tags exist must find them after a restart.
    std::optional<TagSaveFailureKind> saveFailure;
    try {
        saveFailure = co_await service.endBatchChecked();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AgentAPI] _ensureTagsFromSpecs: endBatch error: " + tagErrorText(e);
        // An exception while ending the batch is treated like a reported save failure, so the
        // client gets an error and not a success for tags that may not be stored.
        saveFailure = TagSaveFailureKind::io;
    }
    // When both applying and saving went wrong, the apply error is the one answered, as this check
    // comes first.
    if (failure) {
        qWarning().noquote() << "[AgentAPI] ensuring tags failed: " + *failure;
        co_return tagErrorAnswer(*failure);
    }
    if (saveFailure) {
        qWarning().noquote() << "[AgentAPI] _ensureTagsFromSpecs: endBatch error: " + tagSaveFailureKindName(*saveFailure);
        logAudit(QStringLiteral("POST"), QStringLiteral("/tags/ensure"), 500, std::nullopt, QStringLiteral("ensure_tags"));
        co_return tagErrorAnswer(QStringLiteral("Tags could not be saved (") + tagSaveFailureKindName(*saveFailure) +
                              QLatin1Char(')'));
    }
    logAudit(QStringLiteral("POST"), QStringLiteral("/tags/ensure"), 200, std::nullopt, QStringLiteral("ensure_tags"));
    Json results = Json::array();
    // The outcome can be dereferenced from here on: it is empty only if applyTagSpecs threw, and
    // that path has already returned.
    for (const Json &r : outcome->results)
        results.push_back(r);
    Json warnings = Json::array();
    for (const QString &w : outcome->warnings)
        warnings.push_back(toStd(w));
    Json out;
    out["results"] = std::move(results);
    out["created"] = outcome->created;
    out["existing"] = outcome->existing;
    out["warnings"] = std::move(warnings);
    co_return out;
}

QCoro::Task<Json> AgentApiController::handleUpdateTag(AgentApiRequestPtr request, AgentApiParams params) {
    if (auto refused = checkModifyPermission())
        co_return std::move(*refused);
    Json body = readBody(*request);
    co_return co_await updateTagImpl(params.value(QStringLiteral("id")), std::move(body));
}

// Applies the changes in a fixed order: name, added parents, removed parents, description, sort
// order, style. Members that are absent are skipped, and an unknown id is answered with 404 before
// the body is looked at.
QCoro::Task<Json> AgentApiController::updateTagImpl(QString id, Json body) {
    std::optional<Json> failure;
    try {
        TagService &service = openTags();
        if (!service.isLoaded())
            co_return tagsNotLoaded();
        if (!service.getTag(id))
            co_return tagNotFound();
        if (!body.is_object())
            throw FormatError(QStringLiteral("Tag changes must be a JSON object"));
        // The members that fail a request are read whole first: a wrong type changes nothing.
        const std::optional<QString> name = tagText(body, "name");
        const QStringList addParents = tagTextList(body, "addParents");
        const QStringList removeParents = tagTextList(body, "removeParents");
        const std::optional<QString> description = tagText(body, "description");

        if (name)
            co_await service.renameTag(id, InputSanitizer::sanitizeTagName(*name));
        for (const QString &raw : addParents) {
            const QString parentName = InputSanitizer::sanitizeTagName(raw);
            if (parentName.isEmpty())
                continue;
            // Added parents are given by name, and the service turns the name into an id, so a
            // parent can be named here without being looked up first.
            const QString parentId = service.ensureTagSync(parentName);
            std::optional<QString> refused;
            try {
                co_await service.addParent(id, parentId);
            } catch (const StateError &e) {
                // A StateError means the service refused this one link. It is logged, the
                // remaining parents are still tried and the request can still succeed; other
                // exceptions go to the outer handler and end it.
                refused = QString::fromUtf8(e.what());
            }
            if (refused)
                qInfo().noquote() << "[AgentAPI] updateTag: parent " + parentId + " not attached to " + id + ": " + *refused;
        }
        for (const QString &raw : removeParents) {
            const QString parentId = InputSanitizer::sanitizeTagName(raw);
            // Here the cleaned text is used directly as a tag id, and one that matches no tag is
            // skipped. Nothing is ensured, so removing a parent does not bring a new tag into
            // being.
            if (parentId.isEmpty() || !service.getTag(parentId))
                continue;
            co_await service.removeParent(id, parentId);
        }
        if (description)
            co_await service.updateTagDescription(id, *description);
        // This tests contains() and not tagHas() because null has a meaning of its own here: it
        // clears the sort order, while an absent member leaves it alone.
        if (body.contains("sortOrder")) {
            const Json &v = body["sortOrder"];
            TagNode *node = service.graph().getNode(id);
            if (node && v.is_null()) {
                node->sortOrder.reset();
            } else if (node && v.is_number()) {
                const double d = v.get<double>();
                // Fractions are cut toward zero: 2.9 becomes 2 and -2.9 becomes -2. The bound lies
                // just under 2^53, where a double still holds every whole number exactly, and it
                // keeps the conversion to qint64 within range. Values outside it leave the old
                // order in place.
                if (std::isfinite(d) && std::fabs(d) < 9e15)
                    node->sortOrder = qint64(std::trunc(d));
            }
            // The sort order was written straight into the graph node rather than through a
            // service method, so it needs this explicit save.
            co_await service.save();
        }
        // A style that cannot be read or stored leaves the tag's look as it was.
        try {
            co_await applyStyleChange(service, id, body);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[AgentAPI] updateTag: style of " + id + " not changed: " + tagErrorText(e);
        }
        logAudit(QStringLiteral("PATCH"), QStringLiteral("/tags/") + id, 200, std::nullopt, QStringLiteral("update_tag"));
        co_return Json{{"ok", true}};
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AgentAPI] updateTag " + id + " failed: " + tagErrorText(e);
        failure = tagErrorAnswer(tagErrorText(e));
    }
    co_return std::move(*failure);
}

// Moves the children to the tag's own parents first and deletes the tag last. With A over B over
// C, deleting B takes C out from under B, puts it under A and then removes B. Children of a tag
// without parents just lose that link. If the delete reports failure or something throws, the loop
// at the end puts the old parent lists back.
QCoro::Task<Json> AgentApiController::handleDeleteTag(AgentApiRequestPtr, AgentApiParams params) {
    if (auto refused = checkDeletePermission())
        co_return std::move(*refused);
    const QString id = params.value(QStringLiteral("id"));
    TagService &service = openTags();
    std::optional<Json> failure;
    // Each child's parent list as it was, to put back when the delete does not happen.
    QList<std::pair<QString, QStringList>> before;
    try {
        if (!service.isLoaded())
            co_return tagsNotLoaded();
        const std::optional<TagNode> tag = service.getTag(id);
        if (!tag)
            co_return tagNotFound();
        // Both lists are copies taken before any change, because the loops below alter the very
        // links they were read from.
        const QStringList parents = tag->parents;
        const QStringList children = service.getChildren(id);
        // The snapshot is completed for all children before the first link changes, so a failure
        // halfway through can still be undone for each child recorded here.
        for (const QString &child : children)
            if (const std::optional<TagNode> c = service.getTag(child))
                before.append({child, c->parents});
        for (const QString &child : children) {
            co_await service.removeParent(child, id);
            for (const QString &p : parents) {
                std::optional<QString> refused;
                try {
                    co_await service.addParent(child, p);
                } catch (const StateError &e) {
                    // A refused link does not stop the delete; the child simply goes without that
                    // parent. An error from removeParent is not caught here and leads to the
                    // restore instead.
                    refused = QString::fromUtf8(e.what());
                }
                if (refused)
                    qInfo().noquote() << "[AgentAPI] deleteTag: " + child + " not moved under " + p + ": " + *refused;
            }
        }
        const bool deleted = co_await service.deleteTag(id);
        if (!deleted) {
            // Setting the failure without returning lets control fall through to the restore loop,
            // the same path an exception takes.
            failure = Json{{"error", "Delete failed — some notes could not be updated"}, {"status", 500}};
        } else {
            logAudit(QStringLiteral("DELETE"), QStringLiteral("/tags/") + id, 200, std::nullopt,
                     QStringLiteral("delete_tag"));
            Json out;
            out["ok"] = true;
            // Counts the children the tag had, including those for which a new parent was refused.
            out["childrenReparented"] = children.size();
            co_return out;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AgentAPI] deleteTag " + id + " failed: " + tagErrorText(e);
        failure = tagErrorAnswer(tagErrorText(e));
    }
    // The tag stays: its children go back under it, with their parents as they were.
    for (const auto &[child, parents] : before) {
        try {
            co_await service.restoreParents(child, parents);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[AgentAPI] deleteTag: parents of " + child + " not restored: " + tagErrorText(e);
        }
    }
    co_return std::move(*failure);
}

} // namespace zd
