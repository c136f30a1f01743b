/*
 * Gathers the attachment names that one JSON note document mentions into an ordered set without
 * repeats. collectReferencedAttachmentIds checks the shape of the blocks, then sends one Harvest
 * through the blocks, the rest of the doc, the meta and the resources, in that order. The walk
 * takes the values of the reference keys whole and hands strings to the text scanner, which cuts
 * candidate ids out of URI-like references and passes them to addBareId for decoding. The passes
 * share one result set and one record of visited nodes, and malformed input ends the run with an
 * exception.
 */
#include "services/attachments/attachment_reference_collector.h"

#include "core/media/attachment_refs.h"
#include "models/note/legacy_resource_id.h"
#include "utils/errors.h"

#include <QSet>
#include <nlohmann/json.hpp>

#include <array>

namespace zd::attachments {

namespace {

const std::array<const char *, 5> kReferenceKeys = {"resource_id", "stroke_blob_id", "embed_thumbnail_resource_id",
                                                    "cover_image_id", "page_ink_blob_id"};
const std::array<QLatin1StringView, 3> kPrefixes = {QLatin1StringView("att://"), QLatin1StringView("attachment://"),
                                                    QLatin1StringView("qx://asset/")};

enum class Mode { strict, lenient };

bool isReferenceKey(const std::string &key) {
    for (const char *k : kReferenceKeys)
        if (key == k)
            return true;
    return false;
}

// White space as the ECMAScript "\s" class has it: QChar::isSpace without U+0085, plus U+FEFF.
bool isScriptSpace(QChar c) {
    return c.unicode() == 0xFEFF || (c.unicode() != 0x85 && c.isSpace());
}

// `attHardStop`: [\n\r\]"<>|]
bool isHardStop(QChar c) {
    switch (c.unicode()) {
    case '\n': case '\r': case ']': case '"': case '<': case '>': case '|':
        return true;
    default:
        return false;
    }
}

// `attSoftStop`: [)'\s]
bool isSoftStop(QChar c) {
    return c == QLatin1Char(')') || c == QLatin1Char('\'') || isScriptSpace(c);
}

[[noreturn]] void argumentError(const char *name, const QString &message, const Json &value) {
    throw FormatError(QStringLiteral("Invalid argument (%1): %2: %3")
                          .arg(QLatin1String(name), message, QString::fromUtf8(dumpJson(value))));
}

// The member `key` of `owner`: null when absent; a type error when present and not an object.
const Json *objectMember(const Json &owner, const char *key) {
    // An owner that is not an object counts as lacking the member, so a document that is an array
    // or a number ends as an empty set rather than an error.
    if (!owner.is_object())
        return nullptr;
    const auto it = owner.find(key);
    if (it == owner.end())
        return nullptr;
    if (!it->is_object())
        throw FormatError(QStringLiteral("type error: \"%1\" must be an object, not %2")
                              .arg(QLatin1String(key), QLatin1String(it->type_name())));
    return &*it;
}

struct Harvest {
    AttachmentNameSet &out;
    // Nodes are told apart by address, which holds as long as the document is not changed or moved
    // during the harvest. The blocks are walked first and met again inside the doc, where this set
    // makes the second visit return at once.
    QSet<const Json *> visited;

    void walk(const Json &node, Mode mode) {
        if (node.is_object()) {
            if (visited.contains(&node))
                return;
            visited.insert(&node);
            for (auto it = node.begin(); it != node.end(); ++it) {
                const Json &value = *it;
                if (isReferenceKey(it.key())) {
                    // Strict mode lets null pass as no reference and raises for numbers, booleans,
                    // arrays and objects; lenient mode goes on and still searches a container
                    // found there.
                    if (mode == Mode::strict && !value.is_null() && !value.is_string())
                        argumentError(it.key().c_str(), QStringLiteral("attachment reference must be a String"), value);
                    if (value.is_string()) {
                        const QString text = fromStd(value.get<std::string>());
                        if (!text.isEmpty()) {
                            out.add(text);
                            out.add(resourceIdFromLegacyStoragePath(text));
                        }
                    }
                }
                if (value.is_string())
                    addAttRefsFromText(fromStd(value.get<std::string>()), out);
                else
                    walk(value, mode);
            }
        } else if (node.is_array()) {
            if (visited.contains(&node))
                return;
            visited.insert(&node);
            for (const Json &element : node) {
                if (element.is_string())
                    addAttRefsFromText(fromStd(element.get<std::string>()), out);
                else
                    walk(element, mode);
            }
        }
    }

    void resourcesSection(const Json &section) {
        if (!section.is_object())
            return;
        for (const char *list : {"attachments", "inline_refs"}) {
            const auto it = section.find(list);
            if (it == section.end() || !it->is_array())
                continue;
            for (const Json &v : *it)
                if (v.is_string() && !v.get_ref<const std::string &>().empty())
                    out.add(fromStd(v.get<std::string>()));
        }
        for (const char *map : {"items", "images", "files"}) {
            const auto it = section.find(map);
            if (it == section.end() || !it->is_object())
                continue;
            for (auto m = it->begin(); m != it->end(); ++m)
                if (!m.key().empty())
                    out.add(fromStd(m.key()));
        }
        // The lists and map keys above are names by position, which the general walk would not
        // recognise; it follows to find reference keys and text references deeper in the section.
        walk(section, Mode::lenient);
    }
};

} // namespace

void addBareId(const QString &candidate, AttachmentNameSet &out) {
    if (candidate.isEmpty())
        return;
    QString id = candidate;
    // "a%20b?w=1" is cut to "a%20b" and decoded to "a b", while "?w=1" leaves nothing and adds
    // nothing. Cutting comes before decoding, so an escaped question mark stays part of the name.
    if (const qsizetype q = id.indexOf(QLatin1Char('?')); q >= 0)
        id.truncate(q);
    if (id.isEmpty())
        return;
    // A plus sign is no space here: only percent escapes are decoded.
    out.add(strictPercentDecode(id).value_or(id));
}

void addEmbeddedCandidates(const QString &tail, AttachmentNameSet &out) {
    qsizetype end = 0;
    while (end < tail.size() && !isHardStop(tail.at(end)))
        ++end;
    QString cut = tail.left(end);
    if (cut.isEmpty() || isScriptSpace(cut.at(0)))
        return;
    if (cut.size() > kEmbeddedTailChars)
        cut.truncate(kEmbeddedTailChars);
    int counted = 0;
    // For "a.png) b]" the hard stop gives "a.png) b"; the soft stops at 5 and 6 add "a.png" and
    // "a.png)", and the whole cut is added last. Starting at 1 avoids an empty reading when the
    // first character is itself a soft stop.
    for (qsizetype i = 1; i < cut.size(); ++i) {
        if (!isSoftStop(cut.at(i)))
            continue;
        if (++counted > kEmbeddedSoftCandidates)
            break;
        addBareId(cut.left(i), out);
    }
    addBareId(cut, out);
}

void addAttRefsFromText(const QString &text, AttachmentNameSet &out) {
    if (!text.contains(QLatin1StringView("://")))
        return;
    for (const QLatin1StringView prefix : kPrefixes) {
        // A text that starts with a prefix is also read as one reference up to its end, so
        // characters that would stop an embedded one stay in the name.
        if (text.startsWith(prefix)) {
            addBareId(text.mid(prefix.size()), out);
            break;
        }
    }
    for (const QLatin1StringView prefix : kPrefixes) {
        qsizetype from = 0;
        while (true) {
            const qsizetype at = text.indexOf(prefix, from);
            if (at < 0)
                break;
            from = at + prefix.size();
            addEmbeddedCandidates(text.mid(from), out);
        }
    }
}

void assertBlockShapes(const Json &blocks) {
    if (!blocks.is_object())
        return;
    for (const Json &block : blocks) {
        if (!block.is_object())
            continue;
        if (const auto attrs = block.find("attrs"); attrs != block.end() && !attrs->is_object())
            argumentError("attrs", QStringLiteral("block attrs must be a Map"), *attrs);
        const auto content = block.find("content");
        if (content == block.end())
            continue;
        if (!content->is_object())
            argumentError("content", QStringLiteral("block content must be a Map"), *content);
        const auto spans = content->find("spans");
        if (spans == content->end())
            continue;
        if (!spans->is_array())
            argumentError("spans", QStringLiteral("block spans must be a List"), *spans);
        for (const Json &span : *spans) {
            if (!span.is_object())
                continue;
            if (const auto data = span.find("data"); data != span.end() && !data->is_object())
                argumentError("data", QStringLiteral("span data must be a Map"), *data);
        }
    }
}

AttachmentNameSet collectReferencedAttachmentIds(const Json &document) {
    AttachmentNameSet out;
    Harvest harvest{out, {}};
    const Json *doc = objectMember(document, "doc");
    const Json *blocks = doc ? objectMember(*doc, "blocks") : nullptr;
    const Json *meta = objectMember(document, "meta");
    if (blocks) {
        // Run first, so a misshapen block is reported before a bad reference value inside the
        // blocks.
        assertBlockShapes(*blocks);
        harvest.walk(*blocks, Mode::strict);
    }
    if (doc)
        harvest.walk(*doc, Mode::strict);
    if (meta) {
        for (const char *key : {"cover_image_id", "page_ink_blob_id"}) {
            const auto it = meta->find(key);
            if (it == meta->end())
                continue;
            // Stricter than the walk: here null raises too, and the check comes before the lenient
            // pass over the same meta object.
            if (!it->is_string())
                argumentError(key, QStringLiteral("must be a String"), *it);
            out.add(fromStd(it->get<std::string>()));
        }
        harvest.walk(*meta, Mode::lenient);
    }
    if (document.is_object())
        if (const auto resources = document.find("resources"); resources != document.end())
            harvest.resourcesSection(*resources);
    return out;
}

} // namespace zd::attachments
