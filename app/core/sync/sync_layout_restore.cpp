/*
 * Rebuilds layout data missing from an incoming note by comparing three versions of its block map.
 * A first pass puts single attributes back into blocks, and a second brings back whole sections
 * and finds their place in the root list. Both take the data from the local version and require
 * the base to have held it too. They work on a separate copy of the blocks, which is written into
 * the result at the end and only if the report shows a restoration.
 */
#include "core/sync/sync_layout_restore.h"

#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <unordered_map>

namespace zd::sync {

namespace {

// The only attributes the first pass restores; others missing from an incoming block stay missing.
const char *const kRestoredAttrs[] = {"ink_overlay", "spatial"};

// Gives null both for a missing key and for a value that is not an object, so look-ups can be
// chained. The pointer leads into `object` and lasts only until that is changed.
const Json *lrMember(const Json &object, const char *key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const Json *lrMember(const Json &object, const std::string &key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Block id -> map block: the document's block map is an ordered map whose lookups are
// linear, and a long note holds thousands of blocks.
class BlockLookup {
public:
    // Keys are copied but blocks are only pointed to, so the map passed in must outlive the lookup
    // and gain or lose no entries meanwhile.
    explicit BlockLookup(const Json &blocks) {
        m_blocks.reserve(blocks.size());
        for (auto it = blocks.begin(); it != blocks.end(); ++it)
            m_blocks.emplace(it.key(), &it.value());
    }
    bool contains(const std::string &id) const { return m_blocks.count(id) > 0; }
    const Json *mapBlock(const std::string &id) const {
        const auto it = m_blocks.find(id);
        return it != m_blocks.end() && it->second->is_object() ? it->second : nullptr;
    }

private:
    std::unordered_map<std::string, const Json *> m_blocks;
};

// Accepts null, so the result of mapBlock() can be passed in directly.
bool isSection(const Json *block) {
    const Json *type = block ? lrMember(*block, "type") : nullptr;
    return type && type->is_string() && type->get_ref<const std::string &>() == "spatial_section";
}

// The attribute holds a value other than null.
bool holdsValue(const Json &block, const char *name) {
    const Json *attrs = lrMember(block, "attrs");
    const Json *v = attrs ? lrMember(*attrs, name) : nullptr;
    return v && !v->is_null();
}

// Entries become text so that they can be looked up as block ids: a child stored as the number 5
// is sought under "5".
QStringList childIds(const Json &section) {
    QStringList out;
    const Json *attrs = lrMember(section, "attrs");
    const Json *children = attrs ? lrMember(*attrs, "children") : nullptr;
    if (children && children->is_array())
        for (const Json &c : *children)
            out.append(layout::entryText(c));
    return out;
}

} // namespace

QString MleRestoreReport::toString() const {
    // QMap iterates in key order, so block ids come out sorted, while the sections keep the order
    // in which they were restored.
    QStringList attrParts;
    for (auto it = attrs.cbegin(); it != attrs.cend(); ++it)
        attrParts.append(it.key() + QStringLiteral(": {") + it.value().join(QStringLiteral(", ")) + QLatin1Char('}'));
    return QStringLiteral("MleRestoreReport(attrs={") + attrParts.join(QStringLiteral(", ")) +
           QStringLiteral("}, sections={") + sections.join(QStringLiteral(", ")) + QStringLiteral("})");
}

namespace layout {

QString entryText(const Json &value) {
    if (value.is_string())
        return fromStd(value.get_ref<const std::string &>());
    return QString::fromUtf8(dumpJson(value));
}

QStringList rootOf(const Json &document) {
    QStringList out;
    const Json *doc = lrMember(document, "doc");
    const Json *root = doc && doc->is_object() ? lrMember(*doc, "root") : nullptr;
    if (root && root->is_array())
        for (const Json &id : *root)
            out.append(entryText(id));
    return out;
}

std::optional<Json> blocksOf(const Json &document) {
    const Json *doc = lrMember(document, "doc");
    const Json *blocks = doc && doc->is_object() ? lrMember(*doc, "blocks") : nullptr;
    if (!blocks || !blocks->is_object())
        return std::nullopt;
    return *blocks;
}

Json deepCopy(const Json &value) {
    // Json values own their members, so a copy is deep at every depth.
    return value;
}

} // namespace layout

MleRestoreResult restoreMleFields(const Json *base, const Json &local, const Json &incoming) {
    MleRestoreResult result{std::make_shared<Json>(layout::deepCopy(incoming)), {}};
    if (!base)
        return result;
    // A working copy: changes to it reach the result only when it is written back at the end.
    std::optional<Json> restoredBlocks = layout::blocksOf(*result.restored);
    const std::optional<Json> baseBlocks = layout::blocksOf(*base);
    const std::optional<Json> localBlocks = layout::blocksOf(local);
    if (!restoredBlocks || !baseBlocks || !localBlocks)
        return result;

    const BlockLookup baseIndex(*baseBlocks);
    const BlockLookup localIndex(*localBlocks);
    // Attribute pass: what the incoming block lacks while base and local both hold it.
    for (auto it = restoredBlocks->begin(); it != restoredBlocks->end(); ++it) {
        Json &block = it.value();
        if (!block.is_object())
            continue;
        const Json *baseBlock = baseIndex.mapBlock(it.key());
        const Json *localBlock = localIndex.mapBlock(it.key());
        if (!baseBlock || !localBlock)
            continue;
        for (const char *name : kRestoredAttrs) {
            // Looked up anew for each name, because restoring the previous one replaced the
            // block's attrs. A key that is present, even with null, is left as it came.
            const Json *attrs = lrMember(block, "attrs");
            if (attrs && attrs->is_object() && attrs->contains(name))
                continue;
            if (!holdsValue(*baseBlock, name) || !holdsValue(*localBlock, name))
                continue;
            Json next = attrs && attrs->is_object() ? *attrs : Json::object();
            // The check above guarantees that this path exists; operator[] on a const object must
            // not be given a missing key.
            next[name] = layout::deepCopy((*localBlock)["attrs"][name]);
            block["attrs"] = std::move(next);
            result.report.attrs[fromStd(it.key())].append(QString::fromLatin1(name));
        }
    }

    // Section pass: a section the incoming version lost while its members lost their
    // placement too (the sign of a writer that flattened it).
    const std::optional<Json> receivedBlocks = layout::blocksOf(incoming);
    // Indexes a fresh copy of the incoming blocks, not the working copy. The first pass may have
    // put "spatial" back there, which would hide the flattening, and adding sections moves its
    // entries and would leave the pointers dangling. The incoming map exists, since the early
    // return has already checked its copy.
    const BlockLookup receivedIndex(*receivedBlocks);
    QStringList restoredRoot = layout::rootOf(*result.restored);
    const QStringList baseRoot = layout::rootOf(*base);
    for (auto it = localBlocks->begin(); it != localBlocks->end(); ++it) {
        const Json &section = it.value();
        if (!section.is_object() || !isSection(&section))
            continue;
        const std::string &id = it.key();
        // A section the incoming version still has is left alone, and one the base does not know
        // as a section is not restored.
        if (receivedIndex.contains(id) || !isSection(baseIndex.mapBlock(id)))
            continue;
        QStringList surviving;
        bool flattened = false;
        // Children gone from the incoming version are dropped, and one survivor without "spatial"
        // is enough to restore. With children a, b, c, where c is gone and a has no "spatial", the
        // section returns with a and b. If no child survives, it stays gone.
        for (const QString &child : childIds(section)) {
            const Json *received = receivedIndex.mapBlock(toStd(child));
            if (!received)
                continue;
            surviving.append(child);
            const Json *attrs = lrMember(*received, "attrs");
            if (!attrs || !attrs->is_object() || !attrs->contains("spatial"))
                flattened = true;
        }
        if (!flattened)
            continue;
        Json copy = layout::deepCopy(section);
        // The member is tested first because operator[] on a non-const object would add a null
        // "attrs".
        Json attrs = lrMember(copy, "attrs") && copy["attrs"].is_object() ? copy["attrs"] : Json::object();
        attrs["children"] = toJsonArray(surviving);
        copy["attrs"] = std::move(attrs);
        (*restoredBlocks)[id] = std::move(copy);

        const QString sid = fromStd(id);
        if (!restoredRoot.contains(sid)) {
            // The section goes after its nearest earlier base neighbour still in the root, else
            // before the nearest later one, else to the end. With base root a, S, b, c and current
            // root b, c, x, a is not found and b is at 0, giving S, b, c, x. Sections placed
            // earlier in this loop serve as neighbours too.
            const qsizetype at = baseRoot.indexOf(sid);
            qsizetype insertAt = restoredRoot.size();
            if (at >= 0) {
                bool placed = false;
                for (qsizetype i = at - 1; i >= 0 && !placed; --i)
                    if (const qsizetype r = restoredRoot.indexOf(baseRoot[i]); r >= 0) {
                        insertAt = r + 1;
                        placed = true;
                    }
                for (qsizetype i = at + 1; i < baseRoot.size() && !placed; ++i)
                    if (const qsizetype r = restoredRoot.indexOf(baseRoot[i]); r >= 0) {
                        insertAt = r;
                        placed = true;
                    }
            }
            restoredRoot.insert(insertAt, sid);
        }
        if (!result.report.sections.contains(sid))
            result.report.sections.append(sid);
    }

    // Without a restoration the incoming document stays exactly as copied. Otherwise blocks and
    // root are replaced together, the other members of "doc" are kept, and root entries are
    // written back as text.
    if (!result.report.isEmpty()) {
        Json doc = (*result.restored)["doc"];
        doc["blocks"] = std::move(*restoredBlocks);
        doc["root"] = toJsonArray(restoredRoot);
        (*result.restored)["doc"] = std::move(doc);
    }
    return result;
}

} // namespace zd::sync
