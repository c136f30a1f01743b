/*
 * Decides whether a stored note document holds content this writer does not know, and whether a
 * replacement would lose it. The inspection looks at the version stamp, block types and block
 * attributes and gathers its findings in a verdict; the write check then looks for each finding in
 * the incoming document. Versions are compared by up to three numeric parts, and an unreadable one
 * ranks above a readable one, so an unreadable stored stamp counts as too new. Separately, a
 * minimum writer version is worked out for documents that use the newer content.
 */
#include "models/note/writer_version_gate.h"

#include <nlohmann/json.hpp>

#include <array>

namespace zd {

namespace {

// The size has to match the list: a larger one would leave null pointers at the end for
// isKnownBlockType to compare with. A type left out here makes a document that uses it need a
// newer app.
const std::array<const char *, 21> kKnownBlockTypes = {
    "paragraph", "heading", "blockquote", "code_block", "math_block", "list_item", "todo_item",
    "asset",     "hr",      "image",      "table",      "collapsible", "raw",     "diagram",
    "ref_block", "image_caption", "embed", "canvas",    "ink_canvas", "deck",    "spatial_section",
};

// The same names are repeated in defaultAttrCapabilities, so a name added here is flagged for
// callers using that set until it is added there too.
const std::array<const char *, 2> kNewerAttributes = {"ink_overlay", "spatial"};

QString floorVersion() {
    return QString::fromLatin1(kWriterVersionFloor);
}

// A stored value as text: strings as they are, numbers in decimal, anything else as JSON.
QString valueText(const Json &value) {
    if (value.is_string())
        return fromStd(value.get<std::string>());
    return fromStd(value.dump());
}

// Stands in for a type name when a block's type is missing or not a string: a type of 3 is
// reported as "<Number>", a missing one as "<Null>".
QString kindName(const Json &value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return QStringLiteral("<Null>");
    case Json::value_t::boolean:
        return QStringLiteral("<Bool>");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return QStringLiteral("<Number>");
    case Json::value_t::object:
        return QStringLiteral("<Map>");
    case Json::value_t::array:
        return QStringLiteral("<List>");
    case Json::value_t::binary:
        return QStringLiteral("<Binary>");
    case Json::value_t::string:
        break;
    }
    return QStringLiteral("<String>");
}

bool isKnownBlockType(const std::string &type) {
    for (const char *known : kKnownBlockTypes)
        if (type == known)
            return true;
    return false;
}

// Takes the whole document and steps down through "doc" to "blocks"; docHasMleContent takes the
// inner object, where "blocks" is a direct member.
const Json *blocksOf(const Json &document) {
    if (!document.is_object())
        return nullptr;
    const auto doc = document.find("doc");
    if (doc == document.end() || !doc->is_object())
        return nullptr;
    const auto blocks = doc->find("blocks");
    if (blocks == doc->end() || !blocks->is_object())
        return nullptr;
    return &*blocks;
}

const Json *member(const Json &object, const char *key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const Json *member(const Json &object, const std::string &key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

QString effectiveSelfVersion(const QString &version) {
    // The parse check is needed because compareAppVersions ranks an unreadable version above a
    // readable one: without it, an unreadable own version would pass the floor test and then
    // outrank each readable stamp.
    if (parseAppVersionTriple(version) && compareAppVersions(version, floorVersion()) >= 0)
        return version;
    return floorVersion();
}

void addOnce(QStringList &set, const QString &value) {
    if (!set.contains(value))
        set.append(value);
}

std::optional<qint64> parseNumberPart(const QString &part) {
    // Eighteen digits stay below the qint64 limit of about 9.22e18, so the conversion cannot
    // overflow.
    if (part.isEmpty() || part.size() > 18)
        return std::nullopt;
    // Checked by hand because toLongLong would also take a sign, as in "+4".
    for (const QChar c : part)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return part.toLongLong();
}

} // namespace

WriterGateVerdict::WriterGateVerdict(bool needsNewerApp, bool minWriterVersionTooNew,
                                     std::optional<QString> minWriterVersion, QStringList unknownBlockIds,
                                     QStringList unknownTypes, QStringList newerAttrBlockIds)
    : m_needsNewerApp(needsNewerApp), m_minWriterVersionTooNew(minWriterVersionTooNew),
      m_minWriterVersion(std::move(minWriterVersion)), m_unknownBlockIds(std::move(unknownBlockIds)),
      m_unknownTypes(std::move(unknownTypes)), m_newerAttrBlockIds(std::move(newerAttrBlockIds)) {}

const WriterGateVerdict &WriterGateVerdict::empty() {
    static const WriterGateVerdict verdict;
    return verdict;
}

QString WriterGateVerdict::toString() const {
    return QStringLiteral("WriterGateVerdict(needsNewerApp=") +
           (m_needsNewerApp ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(", min_writer_version=") + m_minWriterVersion.value_or(QStringLiteral("null")) +
           QStringLiteral(", unknownTypes={") + m_unknownTypes.join(QStringLiteral(", ")) +
           QStringLiteral("}, unknownBlocks=") + QString::number(m_unknownBlockIds.size()) +
           QStringLiteral(", newerAttrBlocks=") + QString::number(m_newerAttrBlockIds.size()) + QLatin1Char(')');
}

// Drops anything from the first dash or plus, then reads one to three parts and fills the rest
// with 0: "1.4.2-beta" gives 1, 4, 2 and "2" gives 2, 0, 0. An empty part, as in "1..2", or a
// fourth part makes the version unreadable.
std::optional<AppVersionTriple> parseAppVersionTriple(const QString &version) {
    QString text = version.trimmed();
    if (const qsizetype dash = text.indexOf(QLatin1Char('-')); dash >= 0)
        text = text.left(dash);
    if (const qsizetype plus = text.indexOf(QLatin1Char('+')); plus >= 0)
        text = text.left(plus);
    if (text.isEmpty())
        return std::nullopt;
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() > 3)
        return std::nullopt;
    qint64 numbers[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const auto n = parseNumberPart(parts[i]);
        if (!n)
            return std::nullopt;
        numbers[i] = *n;
    }
    return AppVersionTriple{numbers[0], numbers[1], numbers[2]};
}

// Compares numerically, so "1.10.0" is above "1.9.3", and a suffix makes no difference. Two
// unreadable versions are equal.
int compareAppVersions(const QString &a, const QString &b) {
    const auto pa = parseAppVersionTriple(a);
    const auto pb = parseAppVersionTriple(b);
    if (!pa && !pb)
        return 0;
    if (!pa)
        return 1;
    if (!pb)
        return -1;
    const qint64 left[3] = {pa->major, pa->minor, pa->patch};
    const qint64 right[3] = {pb->major, pb->minor, pb->patch};
    for (int i = 0; i < 3; ++i)
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    return 0;
}

const std::array<const char *, 21> &knownBlockTypes() {
    return kKnownBlockTypes;
}

const std::array<const char *, 2> &newerAttributeNames() {
    return kNewerAttributes;
}

const QSet<QString> &defaultAttrCapabilities() {
    static const QSet<QString> caps{QStringLiteral("ink_overlay"), QStringLiteral("spatial")};
    return caps;
}

bool docHasMleContent(const Json &doc) {
    const Json *blocks = member(doc, "blocks");
    if (!blocks || !blocks->is_object())
        return false;
    for (const auto &[id, block] : blocks->items()) {
        Q_UNUSED(id)
        if (!block.is_object())
            continue;
        const Json *type = member(block, "type");
        // A known block type that still counts as newer content here, so a document holding it
        // gets a stamp even though the inspection does not report the block as unknown.
        if (type && *type == "spatial_section")
            return true;
        const Json *attrs = member(block, "attrs");
        if (attrs && attrs->is_object())
            for (const char *name : kNewerAttributes)
                if (attrs->contains(name))
                    return true;
    }
    return false;
}

std::optional<QString> effectiveMinWriterVersion(const std::optional<QString> &stored, const Json &doc) {
    if (!docHasMleContent(doc))
        return stored;
    // A stamp is raised but not lowered: one at or above the floor is kept, and so is an
    // unreadable one, since it compares as higher. A missing or lower stamp becomes the floor.
    if (stored && compareAppVersions(*stored, floorVersion()) >= 0)
        return stored;
    return floorVersion();
}

WriterGateVerdict inspectPrimaryJson(const Json &document, const QString &selfVersion,
                                     const QSet<QString> &attrCapabilities) {
    // The newer attributes this writer cannot keep; most documents are looked at with none known.
    std::array<const char *, std::tuple_size_v<decltype(kNewerAttributes)>> flagged{};
    std::size_t flaggedCount = 0;
    // An empty capability set flags both names; a set holding just "spatial" leaves "ink_overlay"
    // flagged.
    for (const char *name : kNewerAttributes)
        if (attrCapabilities.isEmpty() || !attrCapabilities.contains(QString::fromLatin1(name)))
            flagged[flaggedCount++] = name;

    std::optional<QString> minWriterVersion;
    bool tooNew = false;
    if (const Json *stamp = member(document, "min_writer_version"); stamp && !stamp->is_null()) {
        const QString self = effectiveSelfVersion(selfVersion);
        // A stamp that is not a string goes through its JSON text: the number 3 parses as 3.0.0,
        // while true becomes "true", which does not parse and so counts as too new.
        minWriterVersion = valueText(*stamp);
        tooNew = !parseAppVersionTriple(*minWriterVersion) || compareAppVersions(*minWriterVersion, self) > 0;
    }

    QStringList unknownIds, unknownTypes, newerAttrIds;
    if (const Json *blocks = blocksOf(document)) {
        for (const auto &[key, block] : blocks->items()) {
            if (!block.is_object())
                continue;
            const Json *type = member(block, "type");
            if (!type || !type->is_string() || !isKnownBlockType(type->get_ref<const std::string &>())) {
                addOnce(unknownIds, fromStd(key));
                // Not parallel to the id list: three blocks of type "poll" add three ids but one
                // type.
                addOnce(unknownTypes, type && type->is_string() ? fromStd(type->get<std::string>())
                                                                : kindName(type ? *type : Json()));
            }
            const Json *attrs = member(block, "attrs");
            if (attrs && attrs->is_object())
                for (std::size_t f = 0; f < flaggedCount; ++f)
                    if (attrs->contains(flagged[f])) {
                        addOnce(newerAttrIds, fromStd(key));
                        // One flagged attribute is enough to list the block.
                        break;
                    }
        }
    }

    const bool needsNewer = tooNew || !unknownIds.isEmpty() || !newerAttrIds.isEmpty();
    // A stamp that is not too new still gets a verdict of its own, so that callers can read it.
    if (!needsNewer && !minWriterVersion)
        return WriterGateVerdict::empty();
    return WriterGateVerdict(needsNewer, tooNew, minWriterVersion, unknownIds, unknownTypes, newerAttrIds);
}

bool writeWouldDropNewerContent(const Json &existing, const Json &incoming, const QString &selfVersion) {
    // The empty capability set flags each newer attribute, including those this writer can keep,
    // because the question here is whether the incoming document still has them.
    const WriterGateVerdict v = inspectPrimaryJson(existing, selfVersion, {});
    if (!v.needsNewerApp())
        return false;
    // Applies even when the stamp itself is not too new and the verdict came from a block. Going
    // from 2.1.0 to 2.0.5 counts as a loss, and so does replacing an unreadable stamp with a
    // readable one.
    if (v.minWriterVersion()) {
        const Json *stamp = member(incoming, "min_writer_version");
        if (!stamp || stamp->is_null())
            return true;
        if (compareAppVersions(valueText(*stamp), *v.minWriterVersion()) < 0)
            return true;
    }
    const Json *newBlocks = blocksOf(incoming);
    // An unknown block has to be present under the same id; its content is not compared.
    for (const QString &id : v.unknownBlockIds())
        if (!newBlocks || !member(*newBlocks, toStd(id)))
            return true;
    const Json *oldBlocks = blocksOf(existing);
    for (const QString &id : v.newerAttrBlockIds()) {
        const std::string key = toStd(id);
        const Json *newBlock = newBlocks ? member(*newBlocks, key) : nullptr;
        // A removed block is no loss at this point, unlike an unknown block, whose absence has
        // already returned true above.
        if (!newBlock || !newBlock->is_object())
            continue;
        const Json *oldBlock = oldBlocks ? member(*oldBlocks, key) : nullptr;
        const Json *oldAttrs = oldBlock ? member(*oldBlock, "attrs") : nullptr;
        if (!oldAttrs || !oldAttrs->is_object())
            continue;
        const Json *newAttrs = member(*newBlock, "attrs");
        // Each name is checked by itself: if the old block had both attributes and the new one
        // keeps only "ink_overlay", the write would drop content. A changed value under a kept
        // name does not count.
        for (const char *name : kNewerAttributes)
            if (oldAttrs->contains(name) && (!newAttrs || !newAttrs->is_object() || !newAttrs->contains(name)))
                return true;
    }
    return false;
}

} // namespace zd
