/*
 * Replaces old attachment names by new ones in a copy of a note's JSON document and records the
 * pairs in it. One context holds the map and counts the replacements while it goes through the
 * doc, meta and resources sections; the key decides whether a string is taken as one whole
 * reference or searched for links. Recording comes last and merges with the pairs of earlier
 * rewrites, which can be read back to find other names for a missing file.
 */
#include "services/vault/attachment_renames.h"

#include "services/vault/attachment_ids.h"

#include <QHash>
#include <QStringDecoder>

#include <cctype>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// A string under one of these keys is one whole reference and may be a bare name; under other keys
// just the prefixed links within the text are replaced.
const char *const kRefKeys[] = {"resource_id", "stroke_blob_id", "embed_thumbnail_resource_id", "cover_image_id",
                                "page_ink_blob_id"};
// None of these occurs inside another, so the separate passes of rewriteEmbedded do not meet the
// same link twice.
const QString kPrefixes[] = {QStringLiteral("att://"), QStringLiteral("attachment://"), QStringLiteral("qx://asset/")};

bool isRefKey(const std::string &key) {
    for (const char *k : kRefKeys)
        if (key == k)
            return true;
    return false;
}

// Percent-decoding as UTF-8 ("+" stays); none when an escape is malformed or the bytes are
// not UTF-8.
std::optional<QString> percentDecoded(const QString &text) {
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.append(in[i]);
            continue;
        }
        // Both hex digits must be there: "%4" at the end or "%zz" makes the whole text
        // undecodable.
        if (i + 2 >= in.size() || !std::isxdigit(uchar(in[i + 1])) || !std::isxdigit(uchar(in[i + 2])))
            return std::nullopt;
        out.append(char(in.mid(i + 1, 2).toInt(nullptr, 16)));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(out);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

class RewriteContext {
public:
    explicit RewriteContext(const AttachmentRenameMap &renames) {
        for (const auto &[from, to] : renames)
            m_map.insert(from, to);
    }
    int count = 0;

    // Tries the name as written first, so a recorded name that itself holds a "%" is found, then
    // its decoded form, then the form from the legacy storage path. With "a b.png" in the map,
    // "a%20b.png" is found at the second step. The new name is not looked up again, so a chain of
    // renames is followed by one step.
    std::optional<QString> lookupBare(const QString &name) const {
        if (name.isEmpty())
            return std::nullopt;
        if (const auto it = m_map.constFind(name); it != m_map.constEnd())
            return *it;
        const QString decoded = percentDecoded(name).value_or(name);
        if (decoded != name)
            if (const auto it = m_map.constFind(decoded); it != m_map.constEnd())
                return *it;
        const QString legacy = resourceIdFromLegacyStoragePath(name);
        if (legacy != name)
            if (const auto it = m_map.constFind(legacy); it != m_map.constEnd())
                return *it;
        return std::nullopt;
    }

    QString rewriteRefValue(const QString &value) {
        if (value.isEmpty())
            return value;
        for (const QString &prefix : kPrefixes) {
            if (!value.startsWith(prefix))
                continue;
            const QString rest = value.mid(prefix.size());
            const qsizetype q = rest.indexOf(QLatin1Char('?'));
            const QString name = q < 0 ? rest : rest.left(q);
            const QString suffix = q < 0 ? QString() : rest.mid(q);
            if (const auto to = lookupBare(name)) {
                ++count;
                return prefix + *to + suffix;
            }
            return value;
        }
        if (const auto to = lookupBare(value)) {
            ++count;
            return *to;
        }
        return value;
    }

    // Finds the longest renamed name at the start of `tail`, the text after a prefix, and answers
    // its length and the new name. Names may hold spaces or brackets, so the first stop character
    // need not be the end. In "my pic.png) and more" the whole text is tried, then "my pic.png)
    // and", "my pic.png)" and at last "my pic.png", with length 10.
    std::optional<QPair<int, QString>> matchEmbedded(const QString &tail) const {
        if (tail.isEmpty())
            return std::nullopt;
        qsizetype end = tail.indexOf(QLatin1Char('\n'));
        if (end < 0)
            end = tail.size();
        // Limits the candidates tried for each link; a name longer than 1024 characters is not
        // found.
        end = std::min<qsizetype>(end, 1024);
        static const QString stops = QStringLiteral("\t\n\r \"#')',<>?]|");
        for (qsizetype i = end; i >= 1; --i) {
            if (i != tail.size() && !stops.contains(tail.at(i)))
                continue;
            const QString candidate = tail.left(i);
            if (candidate.endsWith(QLatin1Char('?')))
                continue;
            if (const auto to = lookupBare(candidate))
                return QPair<int, QString>(int(i), *to);
        }
        return std::nullopt;
    }

    QString rewriteEmbedded(QString text) {
        if (!text.contains(QStringLiteral("://")))
            return text;
        for (const QString &prefix : kPrefixes) {
            qsizetype from = 0;
            while (true) {
                const qsizetype at = text.indexOf(prefix, from);
                if (at < 0)
                    break;
                const qsizetype after = at + prefix.size();
                const auto match = matchEmbedded(text.mid(after));
                if (!match) {
                    // Moves past a link with no match; searching from `at` again would loop
                    // forever.
                    from = after;
                    continue;
                }
                text.replace(after, match->first, match->second);
                ++count;
                // This pass goes on behind the new name, so that the replacement is not itself
                // scanned.
                from = after + match->second.size();
            }
        }
        return text;
    }

    void walk(Json &value) {
        if (value.is_object()) {
            for (auto it = value.begin(); it != value.end(); ++it) {
                Json &v = it.value();
                if (!v.is_string()) {
                    walk(v);
                    continue;
                }
                const QString old = fromStd(v.get<std::string>());
                const QString now = isRefKey(it.key()) ? rewriteRefValue(old) : rewriteEmbedded(old);
                if (now != old)
                    v = toStd(now);
            }
        } else if (value.is_array()) {
            for (Json &e : value) {
                if (!e.is_string()) {
                    walk(e);
                    continue;
                }
                const QString old = fromStd(e.get<std::string>());
                // An element has no key of its own to mark it as a reference, so a string that as
                // a whole is a renamed name counts as one.
                if (const auto to = lookupBare(old)) {
                    e = toStd(*to);
                    ++count;
                    continue;
                }
                const QString now = rewriteEmbedded(old);
                if (now != old)
                    e = toStd(now);
            }
        }
    }

    void rewriteResourcesSection(Json &resources) {
        for (const char *member : {"items", "images", "files"}) {
            const auto m = resources.find(member);
            if (m == resources.end() || !m->is_object())
                continue;
            // The keys are copied first because erasing and inserting would disturb a running
            // iteration.
            std::vector<std::string> keys;
            for (auto it = m->begin(); it != m->end(); ++it)
                keys.push_back(it.key());
            for (const std::string &key : keys) {
                const auto to = lookupBare(fromStd(key));
                if (!to || toStd(*to) == key)
                    continue;
                Json value = std::move((*m)[key]);
                m->erase(key);
                (*m)[toStd(*to)] = std::move(value);
                ++count;
            }
        }
    }

private:
    QHash<QString, QString> m_map;
};

bool mergeRenamesIntoMeta(Json &document, const AttachmentRenameMap &renames) {
    if (!document.contains("meta") || !document["meta"].is_object())
        document["meta"] = Json::object();
    Json &meta = document["meta"];
    const bool existed = meta.contains("attachment_renames") && meta["attachment_renames"].is_object();
    Json merged = Json::object();
    // Starts from the pairs already recorded, so older names stay known; values that are not
    // strings are left out of the merged map.
    if (existed)
        for (auto it = meta["attachment_renames"].begin(); it != meta["attachment_renames"].end(); ++it)
            if (it.value().is_string())
                merged[it.key()] = it.value();
    bool changed = false;
    for (const auto &[from, to] : renames) {
        const std::string key = toStd(from);
        const std::string value = toStd(to);
        const auto it = merged.find(key);
        if (it != merged.end() && it->is_string() && it->get<std::string>() == value)
            continue;
        merged[key] = value;
        changed = true;
    }
    // With nothing new the recorded map is not written back, so repeating a rewrite with the same
    // pairs reports no change here.
    if (!changed && existed)
        return false;
    meta["attachment_renames"] = std::move(merged);
    return changed;
}

} // namespace

AttachmentRenameMap attachmentRenamesOf(const Json &document) {
    AttachmentRenameMap out;
    // A stored document may have any shape, so each level is checked and a wrong type gives an
    // empty map.
    if (!document.is_object())
        return out;
    const auto meta = document.find("meta");
    if (meta == document.end() || !meta->is_object())
        return out;
    const auto map = meta->find("attachment_renames");
    if (map == meta->end() || !map->is_object())
        return out;
    for (auto it = map->begin(); it != map->end(); ++it)
        if (!it.key().empty() && it.value().is_string() && !it.value().get_ref<const std::string &>().empty())
            out.append({fromStd(it.key()), fromStd(it.value().get<std::string>())});
    return out;
}

AttachmentReferenceRewrite rewriteAttachmentReferences(const Json &document, const AttachmentRenameMap &renames) {
    AttachmentReferenceRewrite result;
    // Writing out and parsing gives a deep copy; dump raises when a string is not valid UTF-8.
    result.json = std::make_shared<Json>(Json::parse(document.dump()));
    if (renames.isEmpty())
        return result;
    Json &copy = *result.json;
    RewriteContext context(renames);
    if (copy.is_object()) {
        if (auto doc = copy.find("doc"); doc != copy.end() && doc->is_object())
            context.walk(*doc);
        if (auto meta = copy.find("meta"); meta != copy.end() && meta->is_object())
            context.walk(*meta);
        if (auto res = copy.find("resources"); res != copy.end() && res->is_object()) {
            // The keyed objects need a step of their own because walk changes values and leaves
            // keys alone.
            context.rewriteResourcesSection(*res);
            context.walk(*res);
        }
    }
    result.count = context.count;
    result.metaChanged = mergeRenamesIntoMeta(copy, renames);
    return result;
}

// With "a" and "c" both renamed to "b", a request for "b" gives "a" and "c" in recorded order, and
// one for "a" gives just "b".
QStringList attachmentRenameFallbacks(const AttachmentRenameMap &recorded, const QString &requested) {
    QStringList out;
    for (const auto &[from, to] : recorded)
        if (from == requested && to != requested && !out.contains(to))
            out.append(to);
    for (const auto &[from, to] : recorded)
        if (to == requested && from != requested && !out.contains(from))
            out.append(from);
    return out;
}

} // namespace zd
