/*
 * Converts tag assignments between their struct form and stored JSON, and builds new ones for user
 * and AI tags. The enum names that toJson writes are the ones fromJson compares against, so both
 * sides have to change together. Reading throws on a wrong JSON type, but missing, null or
 * unrecognised values fall back to defaults. Rebuilding a note's static assignments works on the
 * raw JSON instead and does not go through the struct.
 */
#include "models/note/tag_assignment.h"

#include "utils/errors.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

namespace zd {

QString tagKindName(TagKind k) {
    return k == TagKind::Dynamic ? QStringLiteral("dynamic") : QStringLiteral("static");
}

QString tagSourceName(TagSource s) {
    switch (s) {
    case TagSource::Ai: return QStringLiteral("ai");
    case TagSource::Rule: return QStringLiteral("rule");
    case TagSource::Import: return QStringLiteral("import");
    // Leaves the switch so that the final return serves both User and a value outside the enum.
    case TagSource::User: break;
    }
    return QStringLiteral("user");
}

QString tagVisibilityName(TagVisibility v) {
    return v == TagVisibility::Private ? QStringLiteral("private") : QStringLiteral("public");
}

QString enumText(TagKind k) {
    return QStringLiteral("TagKind.") + tagKindName(k);
}

QString enumText(TagSource s) {
    return QStringLiteral("TagSource.") + tagSourceName(s);
}

QString enumText(TagVisibility v) {
    return QStringLiteral("TagVisibility.") + tagVisibilityName(v);
}

TagAssignment TagAssignment::userStatic(const QString &tagId) {
    TagAssignment a;
    a.tagId = tagId;
    a.createdAt = QDateTime::currentMSecsSinceEpoch();
    return a;
}

TagAssignment TagAssignment::aiDynamic(const QString &tagId) {
    TagAssignment a;
    a.tagId = tagId;
    a.kind = TagKind::Dynamic;
    a.source = TagSource::Ai;
    a.visibility = TagVisibility::Private;
    a.confidence = 0.9;
    a.confirmed = false;
    a.createdAt = QDateTime::currentMSecsSinceEpoch();
    return a;
}

Json TagAssignment::toJson() const {
    Json j = Json::object();
    j["tag_id"] = toStd(tagId);
    j["kind"] = toStd(tagKindName(kind));
    j["source"] = toStd(tagSourceName(source));
    j["visibility"] = toStd(tagVisibilityName(visibility));
    // An empty optional leaves its key out instead of writing null; fromJson reads both the same
    // way.
    if (confidence)
        j["confidence"] = *confidence;
    j["confirmed"] = confirmed;
    j["created_at"] = createdAt;
    if (evidence)
        j["evidence"] = toStd(*evidence);
    return j;
}

namespace {
[[noreturn]] void assignmentTypeError(const char *key) {
    throw FormatError(QStringLiteral("Tag assignment field \"%1\" has the wrong type").arg(QLatin1String(key)));
}

// Missing and null both give nullopt, so a caller's value_or default covers just those two cases;
// a number or an object under the key throws.
std::optional<QString> optString(const Json &m, const char *key) {
    const auto it = m.find(key);
    if (it == m.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        assignmentTypeError(key);
    return fromStd(it->get<std::string>());
}
} // namespace

TagAssignment TagAssignment::fromJson(const Json &m) {
    if (!m.is_object())
        throw FormatError(QStringLiteral("Tag assignment is not an object"));
    TagAssignment a;
    a.tagId = optString(m, "tag_id").value_or(QString());
    const QString kind = optString(m, "kind").value_or(QStringLiteral("static"));
    a.kind = kind == QLatin1String("dynamic") ? TagKind::Dynamic : TagKind::Static;
    const QString source = optString(m, "source").value_or(QStringLiteral("user"));
    // An unrecognised name does not throw: a source of "bot" reads as User, and toJson would then
    // write "user". Kind and visibility fall back in the same way.
    a.source = source == QLatin1String("ai")       ? TagSource::Ai
               : source == QLatin1String("rule")   ? TagSource::Rule
               : source == QLatin1String("import") ? TagSource::Import
                                                   : TagSource::User;
    const QString vis = optString(m, "visibility").value_or(QStringLiteral("public"));
    a.visibility = vis == QLatin1String("private") ? TagVisibility::Private : TagVisibility::Public;
    // From here on, a missing or null field keeps the struct's own default: no confidence,
    // confirmed true, creation time 0.
    if (auto it = m.find("confidence"); it != m.end() && !it->is_null()) {
        if (!it->is_number())
            assignmentTypeError("confidence");
        a.confidence = it->get<double>();
    }
    if (auto it = m.find("confirmed"); it != m.end() && !it->is_null()) {
        if (!it->is_boolean())
            assignmentTypeError("confirmed");
        a.confirmed = it->get<bool>();
    }
    if (auto it = m.find("created_at"); it != m.end() && !it->is_null()) {
        // Stricter than the rebuild below: 1700000000000.0 is a floating-point number and throws
        // here, while the rebuild truncates it to an integer.
        if (!it->is_number_integer())
            assignmentTypeError("created_at");
        a.createdAt = it->get<qint64>();
    }
    a.evidence = optString(m, "evidence");
    return a;
}

Json rebuildStaticAssignmentsPreservingCreatedAt(const Json &current, const QStringList &tagIds, qint64 nowMs) {
    // Creation time by tag id. Insert replaces, so the last usable entry for a tag wins, and kind
    // is not checked, so the time of a dynamic assignment carries over as well. Unreadable entries
    // are skipped without an error.
    QHash<QString, qint64> createdAt;
    if (current.is_array())
        for (const Json &e : current) {
            if (!e.is_object())
                continue;
            const auto id = e.find("tag_id");
            const auto at = e.find("created_at");
            if (id == e.end() || !id->is_string() || at == e.end() || !at->is_number())
                continue;
            createdAt.insert(fromStd(id->get<std::string>()),
                             at->is_number_integer() ? at->get<qint64>() : qint64(at->get<double>()));
        }
    Json out = Json::array();
    // The output follows the order of the requested ids, repeats included. With a stored time of
    // 100 for tag A and nowMs 500, asking for A and B gives A 100 and B 500. No visibility is
    // written, which fromJson reads as public.
    for (const QString &id : tagIds) {
        Json a = Json::object();
        a["tag_id"] = toStd(id);
        a["kind"] = "static";
        a["source"] = "user";
        a["confirmed"] = true;
        a["created_at"] = createdAt.value(id, nowMs);
        out.push_back(std::move(a));
    }
    return out;
}

} // namespace zd
