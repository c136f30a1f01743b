/*
 * Keeps what is known about the items of live export trees in one process-wide table, and derives
 * item names, link keys and link targets from it. setMybaseInfo fills the slot of a tree;
 * mybaseInfoOf and mybaseTreeHolding read it, with one mutex around the table. mybaseItemName
 * takes sidecar titles from that slot, so names asked for before it is filled come from the folder
 * name. mybaseTitleIndex files these names under mybaseLinkKey, and resolveNyfLink looks them up
 * through the same function, so a change to the key rules acts on both sides at once.
 */
#include "import/other_apps/notes/sources/mybase_folder_export.h"

#include "import/import_text.h"
#include "import/other_apps/notes/sources/front_matter_scalars.h"
#include "import/other_apps/notes/sources/markdown_text_rules.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QUrl>

#include <map>
#include <mutex>

namespace zd {
namespace {

// The table is keyed by address, and a new tree may get the address of a destroyed one; the weak
// pointer tells the two apart and does not prolong the life of the tree.
struct InfoSlot {
    std::weak_ptr<ExportTree> tree;
    std::shared_ptr<const MybaseExportInfo> info;
};

std::mutex &infoMutex() {
    static std::mutex m;
    return m;
}
std::map<const ExportTree *, InfoSlot> &infoTable() {
    static std::map<const ExportTree *, InfoSlot> table;
    return table;
}

// Gives the timestamp parser one text form: the number 1700000000 becomes "1700000000", a string
// loses its quotes, null becomes empty.
QString jsonText(const nlohmann::json &v) {
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_null())
        return {};
    return QString::fromStdString(v.dump());
}

QString baseName(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

QString parentOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.left(slash) : QString();
}

} // namespace

// Tolerant below the top level: a title, label or note file of the wrong type is passed over
// without an error.
std::optional<MybaseSidecar> MybaseSidecar::parse(const QString &text) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text.toStdString());
    } catch (const nlohmann::json::exception &e) {
        throw FormatError(QStringLiteral("myBase item sidecar is not JSON: ") + QString::fromUtf8(e.what()));
    }
    if (!doc.is_object())
        return std::nullopt;
    MybaseSidecar s;
    if (auto it = doc.find("title"); it != doc.end() && it->is_string())
        s.title = QString::fromStdString(it->get<std::string>());
    if (auto it = doc.find("labels"); it != doc.end() && it->is_array())
        for (const auto &l : *it)
            if (l.is_string())
                if (const QString t = importTrim(QString::fromStdString(l.get<std::string>())); !t.isEmpty())
                    s.labels << t;
    // An attachment record whose file is absent or null counts as missing. The contains test has
    // to come first, because operator[] on a const object must not be given an unknown key.
    if (auto it = doc.find("attachments"); it != doc.end() && it->is_array())
        for (const auto &a : *it)
            if (a.is_object() && (!a.contains("file") || a["file"].is_null()))
                ++s.missingAttachments;
    if (auto it = doc.find("note_file"); it != doc.end() && it->is_string())
        if (const QString f = QString::fromStdString(it->get<std::string>()); !f.isEmpty())
            s.noteFile = f;
    if (auto it = doc.find("created"); it != doc.end())
        s.created = parseLooseTimestampMs(jsonText(*it));
    if (auto it = doc.find("modified"); it != doc.end())
        s.modified = parseLooseTimestampMs(jsonText(*it));
    return s;
}

std::shared_ptr<const MybaseExportInfo> mybaseInfoOf(const ExportTree &tree) {
    std::lock_guard lock(infoMutex());
    auto &table = infoTable();
    const auto it = table.find(&tree);
    if (it == table.end())
        return nullptr;
    const auto alive = it->second.tree.lock();
    if (!alive || alive.get() != &tree) {
        table.erase(it);
        return nullptr;
    }
    return it->second.info;
}

void setMybaseInfo(const ExportTreePtr &tree, MybaseExportInfo info) {
    std::lock_guard lock(infoMutex());
    auto &table = infoTable();
    // Slots of destroyed trees are swept at each store, which keeps the table from growing with
    // every import.
    for (auto it = table.begin(); it != table.end();)
        it = it->second.tree.expired() ? table.erase(it) : std::next(it);
    table[tree.get()] = InfoSlot{tree, std::make_shared<const MybaseExportInfo>(std::move(info))};
}

ExportTreePtr mybaseTreeHolding(const ExportEntryPtr &entry) {
    if (!entry)
        return nullptr;
    // Live trees are copied out under the lock and searched after its release; the shared pointers
    // keep trees and information valid meanwhile.
    std::vector<std::pair<ExportTreePtr, std::shared_ptr<const MybaseExportInfo>>> live;
    {
        std::lock_guard lock(infoMutex());
        for (const auto &[key, slot] : infoTable())
            if (auto tree = slot.tree.lock())
                live.emplace_back(std::move(tree), slot.info);
    }
    for (const auto &[tree, info] : live) {
        // Compared by identity, not by path alone, since two exports may hold the same relative
        // path.
        if (tree->byPath(entry->relPath()) == entry)
            return tree;
        for (const auto &item : info->emptyItems)
            if (item.second == entry)
                return tree;
    }
    return nullptr;
}

QString mybaseItemName(const ExportTree &tree, const QString &folder) {
    if (const auto info = mybaseInfoOf(tree))
        if (const auto it = info->sidecars.constFind(folder); it != info->sidecars.constEnd())
            if (const QString t = importTrim(it->title); !t.isEmpty())
                return t;
    QString name = folder.isEmpty() ? tree.rootName() : baseName(folder);
    // A numeric suffix goes only when the folder without it exists alongside: "Work/Plan_2" is
    // named "Plan" if "Work/Plan" is there, otherwise "Plan 2". The root name keeps its suffix.
    static const QRegularExpression numbered(QStringLiteral("^(.+)_(\\d+)$"));
    if (const auto m = numbered.match(name); m.hasMatch()) {
        const QString parent = parentOf(folder);
        const QString sibling = (parent.isEmpty() ? QString() : parent + QLatin1Char('/')) + m.captured(1);
        if (!folder.isEmpty() && (tree.dirs().contains(sibling) || tree.emptyDirTimes().contains(sibling)))
            name = m.captured(1);
    }
    QString spaced = name;
    spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
    spaced = importTrim(spaced);
    return spaced.isEmpty() ? name : spaced;
}

QString mybaseLinkKey(const QString &text) {
    static const QString special = QStringLiteral("*?.()[]{}<>\\/!$^&+|,;:\"'`~@");
    QString s = text;
    // Special characters become blanks, and the runs that result are collapsed: "Plan: A/B" gives
    // "Plan A B". Case is kept, so titles that differ in case have different keys.
    for (QChar &c : s)
        if (special.contains(c))
            c = QLatin1Char(' ');
    static const QRegularExpression runs(QString::fromLatin1(kImportSpaceClass) + QStringLiteral("{2,}"));
    s.replace(runs, QStringLiteral(" "));
    s = importTrim(s);
    if (s.size() > 64)
        s = importTrim(s.left(64));
    // Underscores turn to blanks after the collapse, so "a__b" keeps two blanks and does not equal
    // the key of "a b".
    for (QChar &c : s)
        if (isImportSpace(c) || c == u'_')
            c = QLatin1Char(' ');
    return importTrim(s);
}

MybaseTitleIndex mybaseTitleIndex(const ExportTree &tree, const QStringList &itemFolders) {
    MybaseTitleIndex index;
    QList<QPair<QString, QString>> aliases;
    QSet<QString> aliasKeys;
    static const QRegularExpression dated(QStringLiteral("^\\d{4}-\\d{1,2}-\\d{1,2} (.+)$"));
    for (const QString &folder : itemFolders) {
        const QString name = mybaseItemName(tree, folder);
        const QString key = mybaseLinkKey(name);
        // The first folder in the given order wins when two items share a key.
        if (!index.contains(key))
            index.insert(key, name);
        // "2024-1-5 Meeting" can also be linked as "Meeting"; the alias leads to the full dated
        // name.
        if (const auto m = dated.match(name); m.hasMatch()) {
            const QString aliasKey = mybaseLinkKey(m.captured(1));
            if (!aliasKeys.contains(aliasKey)) {
                aliasKeys.insert(aliasKey);
                aliases.append({aliasKey, name});
            }
        }
    }
    // Aliases go in after the full names, so an item really called "Meeting" takes that key even
    // when it comes later in the list.
    for (const auto &[key, name] : aliases)
        if (!index.contains(key))
            index.insert(key, name);
    return index;
}

std::optional<QMap<QString, QString>> nyfEntryQuery(const QString &target) {
    static const QRegularExpression re(QStringLiteral("^nyf://entry[/\\\\]*\\?(.+)$"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(importTrim(target));
    if (!m.hasMatch())
        return std::nullopt;
    QString query = m.captured(1);
    // Has to precede the split: otherwise "a=1&amp;b=2" would give a parameter named "amp;b".
    query.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    QMap<QString, QString> out;
    for (const QString &part : query.split(QLatin1Char('&'))) {
        // Splits at the first "=", so "a=b=c" has the value "b=c"; parts without a name or without
        // "=" are dropped.
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString name = importTrim(part.left(eq)).toLower();
        const QString raw = importTrim(part.mid(eq + 1));
        const QString value = decodeUriComponentLenient(raw);
        if (name.isEmpty() || value.isEmpty())
            continue;
        out.insert(name, value);
    }
    return out;
}

std::optional<NyfLinkTarget> resolveNyfLink(const ExportTree &tree, const QString &target, const QString &linkText,
                                            const MybaseTitleIndex &titleIndex) {
    const auto query = nyfEntryQuery(target);
    if (!query)
        return std::nullopt;
    const QString file = query->contains(QStringLiteral("file")) ? query->value(QStringLiteral("file"))
                                                                  : query->value(QStringLiteral("ssgname"));
    // Names are compared without their folder, so a file has to be unique in the whole tree. With
    // no match or several, the link stays unresolved and the item text is not tried.
    if (!file.isEmpty()) {
        ExportEntryPtr found;
        int matches = 0;
        for (const ExportEntryPtr &e : tree.entries())
            if (e->name() == file) {
                found = e;
                ++matches;
            }
        if (matches == 1)
            return NyfLinkTarget{std::nullopt, found};
        return std::nullopt;
    }
    QString text = query->value(QStringLiteral("itemtext"));
    if (text.isEmpty())
        text = importTrim(linkText);
    if (text.isEmpty())
        return std::nullopt;
    if (const auto it = titleIndex.constFind(mybaseLinkKey(text)); it != titleIndex.constEnd())
        return NyfLinkTarget{*it, nullptr};
    return std::nullopt;
}

} // namespace zd
