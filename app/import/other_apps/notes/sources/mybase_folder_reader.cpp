// Reading myBase folder exports: the export information, one candidate per item, folder
// paths, and one item into an imported note.
#include "import/other_apps/notes/sources/mybase_folder_export.h"

#include "import/import_text.h"
#include "import/other_apps/notes/sources/markdown_rewrite.h"
#include "import/other_apps/notes/sources/markdown_text_rules.h"
#include "import/other_apps/notes/sources/mybase_html_markdown.h"

#include <QRegularExpression>

namespace zd {
namespace {

const QString kSidecar = QStringLiteral("_daveruz_item.json");
const QString kMarker = QStringLiteral("_daveruz_export.json");

bool named(const ExportEntry &e, const QString &name) { return e.name().compare(name, Qt::CaseInsensitive) == 0; }

QString readerParentOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.left(slash) : QString();
}

QString readerBaseOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

// Stops at the first folder already present, which is right as long as the set is filled through
// this function alone: a folder in it has brought its ancestors along. "A/B/C" adds "A/B/C", "A/B"
// and "A"; the empty root path is never added.
void addWithAncestors(QSet<QString> &set, QString folder) {
    while (!folder.isEmpty() && !set.contains(folder)) {
        set.insert(folder);
        folder = readerParentOf(folder);
    }
}

// The added slash keeps "Work" from matching "Workshop". Callers rule out the empty root path
// first.
bool hasBelow(const QSet<QString> &set, const QString &folder) {
    const QString prefix = folder + QLatin1Char('/');
    for (const QString &f : set)
        if (f.startsWith(prefix))
            return true;
    return false;
}

// Content files: everything but sidecars and a root marker outside an item folder.
bool isContent(const ExportEntry &e, const QSet<QString> &itemDirs) {
    if (named(e, kSidecar))
        return false;
    if (named(e, kMarker) && !itemDirs.contains(e.dir()))
        return false;
    return true;
}

} // namespace

// Works in stages that build on each other: item folders from sidecars, folders with content,
// empty folders, then folders with nothing but a sidecar. The result is stored at the very end, so
// until this task has finished, lookups for a fresh tree find nothing and names come from the
// folders.
QCoro::Task<void> loadMybaseInfo(ExportTreePtr tree) {
    MybaseExportInfo info;
    QMap<QString, ExportEntryPtr> sidecarEntries;
    for (const ExportEntryPtr &e : tree->entries()) {
        if (!named(*e, kSidecar))
            continue;
        const QString folder = e->dir();
        // Recorded before the sidecar is read: a folder whose sidecar cannot be read or parsed is
        // still an item, just without title, labels and dates from it.
        info.itemDirs.insert(folder);
        sidecarEntries.insert(folder, e);
        try {
            const QString text = co_await e->readText();
            if (auto sidecar = MybaseSidecar::parse(text))
                info.sidecars.insert(folder, std::move(*sidecar));
        } catch (const std::exception &err) {
            qWarning().noquote() << "[NotesImport] a myBase item sidecar was not read:" << e->relPath() << err.what();
        }
    }
    // isContent needs the full set of item folders, hence a second pass. contentDirs holds folders
    // with content directly in them, filledDirs their ancestors as well.
    QSet<QString> contentDirs;
    for (const ExportEntryPtr &e : tree->entries()) {
        if (!isContent(*e, info.itemDirs))
            continue;
        contentDirs.insert(e->dir());
        addWithAncestors(info.filledDirs, e->dir());
    }
    // Empty folders stand for items without files.
    QSet<QString> parents;
    for (const QString &d : tree->dirs())
        parents.insert(readerParentOf(d));
    for (auto it = tree->emptyDirTimes().cbegin(); it != tree->emptyDirTimes().cend(); ++it)
        if (!MarkdownFolderSource::isMybaseNote(readerBaseOf(it.key())))
            parents.insert(readerParentOf(it.key()));
    QSet<QString> emptyFolders;
    for (auto it = tree->emptyDirTimes().cbegin(); it != tree->emptyDirTimes().cend(); ++it) {
        // An empty folder "Plan/N" whose name N is a note name makes "Plan" the item; any other
        // empty folder is the item itself. The loop over the empty folders above passes such an N
        // over for the same reason.
        const QString folder = MarkdownFolderSource::isMybaseNote(readerBaseOf(it.key())) ? readerParentOf(it.key()) : it.key();
        // The root, folders with content and folders with children yield no empty item. Two empty
        // folders can lead to the same item, so the set also prevents a second entry.
        if (folder.isEmpty() || contentDirs.contains(folder) || parents.contains(folder) || emptyFolders.contains(folder))
            continue;
        emptyFolders.insert(folder);
        info.emptyItems.append(
            {folder, std::make_shared<EmptyItemEntry>(folder + QStringLiteral("/.daveruz-empty-item"), it.value())});
    }
    // Empty items count as filled, so that a parent holding nothing else is still seen as having
    // children.
    for (const QString &f : emptyFolders)
        addWithAncestors(info.filledDirs, f);
    QStringList itemDirs(info.itemDirs.cbegin(), info.itemDirs.cend());
    // QSet has no fixed order; sorting makes the order of the sidecar-only items, and so of their
    // candidates, repeatable.
    itemDirs.sort();
    QStringList sidecarOnly;
    for (const QString &folder : itemDirs) {
        // A folder with items or content below it is a mere container and gets no empty note of
        // its own.
        if (folder.isEmpty() || contentDirs.contains(folder) || emptyFolders.contains(folder) ||
            hasBelow(info.itemDirs, folder) || hasBelow(info.filledDirs, folder))
            continue;
        sidecarOnly << folder;
        info.emptyItems.append({folder, sidecarEntries.value(folder)});
    }
    for (const QString &f : sidecarOnly)
        addWithAncestors(info.filledDirs, f);
    setMybaseInfo(tree, std::move(info));
}

// Expects loadMybaseInfo to have run; without its result folders are grouped all the same, but
// notes are found by file name and empty items are absent.
MarkdownFolderSource::Candidates mybaseCandidates(const ExportTree &tree) {
    const auto info = mybaseInfoOf(tree);
    const MybaseExportInfo empty;
    const MybaseExportInfo &in = info ? *info : empty;
    QStringList order;
    QHash<QString, std::vector<ExportEntryPtr>> groups;
    for (const ExportEntryPtr &e : tree.entries()) {
        if (!isContent(*e, in.itemDirs))
            continue;
        if (!groups.contains(e->dir()))
            order << e->dir();
        groups[e->dir()].push_back(e);
    }
    MarkdownFolderSource::Candidates out;
    for (const QString &folder : order) {
        const std::vector<ExportEntryPtr> &files = groups[folder];
        ExportEntryPtr note;
        // A sidecar decides alone: when it names no note file, or one that is not in the folder,
        // the item has no note even if a file with a note name lies there, and that file is later
        // listed as an attachment.
        if (const auto sc = in.sidecars.constFind(folder); sc != in.sidecars.constEnd()) {
            if (sc->noteFile)
                for (const ExportEntryPtr &e : files)
                    if (e->name() == *sc->noteFile) {
                        note = e;
                        break;
                    }
        } else {
            for (const ExportEntryPtr &e : files)
                if (MarkdownFolderSource::isMybaseNote(e->name())) {
                    note = e;
                    break;
                }
        }
        MarkdownFolderSource::Candidate c;
        c.kind = MarkdownFolderSource::Candidate::Kind::mybaseItem;
        // A group exists only with a file in it, so front() is valid. Without a note this entry
        // still supplies path and date, and hasNoteFile tells the reader not to take it as the
        // body.
        c.entry = note ? note : files.front();
        c.itemPath = folder;
        c.itemEntries = files;
        c.hasNoteFile = bool(note);
        out.push_back(std::move(c));
    }
    // itemEntries stays empty here, so the reader does not attach the sidecar or the placeholder.
    for (const auto &[folder, entry] : in.emptyItems) {
        MarkdownFolderSource::Candidate c;
        c.kind = MarkdownFolderSource::Candidate::Kind::mybaseItem;
        c.entry = entry;
        c.itemPath = folder;
        c.hasNoteFile = false;
        out.push_back(std::move(c));
    }
    return out;
}

// An item with filled folders below it becomes a folder and lies inside it; a leaf lies in the
// folder of its parent. "Work/Plan" gives "Work", "Plan" when "Work/Plan/Old" has content,
// otherwise just "Work".
QStringList mybaseFolderPath(const ExportTree &tree, const MarkdownFolderSource::Candidate &candidate) {
    const QString item = candidate.itemPath.value_or(QString());
    if (item.isEmpty())
        return {};
    const auto info = mybaseInfoOf(tree);
    const bool hasChildren = info && hasBelow(info->filledDirs, item);
    const QString folder = hasChildren ? item : readerParentOf(item);
    if (folder.isEmpty())
        return {};
    static const QRegularExpression runs(QString::fromLatin1(kImportSpaceClass) + QStringLiteral("{2,}"));
    QStringList out;
    const QStringList segments = folder.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        // Levels are named by their own path, first "Work", then "Work/Plan", so that the sidecar
        // title of that level applies.
        QString name = mybaseItemName(tree, segments.mid(0, i + 1).join(QLatin1Char('/')));
        name.replace(QLatin1Char('/'), QLatin1Char(' '));
        name.replace(runs, QStringLiteral(" "));
        name = importTrim(name);
        out << (name.isEmpty() ? segments[i] : name);
    }
    return out;
}

// The marker counts in the root alone; one sidecar anywhere is enough, readable or not.
bool isDaveruzPluginExport(const ExportTree &tree) {
    const auto info = mybaseInfoOf(tree);
    if (info && !info->itemDirs.isEmpty())
        return true;
    for (const ExportEntryPtr &e : tree.entries())
        if (e->dir().isEmpty() && named(*e, kMarker))
            return true;
    return false;
}

// Builds the body first, then adds the remaining files of the item, then fills dates, tags and
// warnings. The parameters are taken by value because the coroutine goes on using them after it
// suspends.
QCoro::Task<ImportedNote> readMybase(ExportTreePtr tree, NotesExportFlavor flavor, MarkdownFolderSource::Candidate candidate,
                                     std::shared_ptr<const MybaseTitleIndex> titleIndex) {
    const QString item = candidate.itemPath.value_or(QString());
    const QString title = mybaseItemName(*tree, item);
    MarkdownRewriteOptions options;
    options.inlineImagePrefix = QStringLiteral("mybase_inline");
    ExportTree *raw = tree.get();
    MarkdownRewriteContext::TitleFor titleFor = [raw, flavor](const ExportEntry &e) {
        return MarkdownFolderSource::isMybaseNote(e.name()) ? mybaseItemName(*raw, e.dir())
                                                            : MarkdownFolderSource::titleForEntry(e, flavor);
    };
    MarkdownRewriteContext ctx(candidate.entry->relPath(), titleFor, tree, options);
    const MybaseTitleIndex index = titleIndex ? *titleIndex : MybaseTitleIndex{};
    // Empty when the candidate has no note file; then no branch below runs, and the entry is
    // listed like the other files of the item.
    const QString kind = candidate.hasNoteFile ? MarkdownFolderSource::mybaseNoteName(candidate.entry->name()) : QString();
    QString body;
    QString plainText;
    bool consumed = false;
    if (kind == u"defnote.html" || kind == u"defnote.qrich.html" || kind == u"defnote.qrich") {
        body = co_await mybaseHtmlToMarkdown(tree, candidate.entry, ctx, title, index);
        consumed = true;
    } else if (kind == u"defnote.md") {
        const EntryText read = co_await candidate.entry->readTextPrefix(kMaxImportTextBytes);
        if (read.truncated)
            ctx.warn(QString(ImportWarning::truncated));
        ResolvedWikiLinks links;
        // Leaves images out, and takes a target with or without angle brackets around it; the
        // captured target does not include them.
        static const QRegularExpression nyf(QStringLiteral("(?<!!)\\[([^\\]]*)\\]\\(\\s*<?(nyf:[^)\\s>]+)>?\\s*\\)"),
                                            QRegularExpression::CaseInsensitiveOption);
        // Links are resolved before the rewrite, and item titles pass through it as tokens.
        // restore has to come last, or the rewrite would meet the wiki brackets and escape them.
        QString md = replaceEachMatch(read.text, nyf, [&](const QRegularExpressionMatch &m) -> QString {
            const auto target = resolveNyfLink(*tree, m.captured(2), m.captured(1), index);
            if (!target) {
                ctx.warn(QString(ImportWarning::linksUnresolved));
                return m.captured(1);
            }
            if (target->title)
                return links.token(*target->title);
            return QLatin1Char('[') + m.captured(1) + QStringLiteral("](") + ctx.attachmentUrlFor(target->entry) +
                   QLatin1Char(')');
        });
        md = stripLeadingTitleHeading(md, title);
        md = rewriteMarkdownBody(md, ctx);
        body = links.restore(md);
        consumed = true;
    } else if (kind == u"defnote.txt") {
        const EntryText read = co_await candidate.entry->readTextPrefix(kMaxImportTextBytes);
        if (read.truncated)
            ctx.warn(QString(ImportWarning::truncated));
        plainText = read.text;
        consumed = true;
    }
    QStringList lines;
    static const QSet<QString> imageExts{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                         QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp")};
    // Has to follow the body conversion: files the body uses are in ctx by then and get no second
    // line. A note file that no branch consumed is kept here as a link.
    for (const ExportEntryPtr &e : candidate.itemEntries) {
        if (consumed && e == candidate.entry)
            continue;
        const size_t before = ctx.attachments().size();
        const QString url = ctx.attachmentUrlFor(e);
        if (ctx.attachments().size() == before)
            continue; // already referenced by the body
        const QString ext = url.mid(url.lastIndexOf(QLatin1Char('.')) + 1).toLower();
        if (imageExts.contains(ext)) {
            lines << QStringLiteral("![](") + url + QLatin1Char(')');
        } else {
            QString name = e->name();
            // Unescaped brackets could end the link text early: "a[1].pdf" is written as
            // "a\[1\].pdf".
            name.replace(QLatin1Char('['), QStringLiteral("\\[")).replace(QLatin1Char(']'), QStringLiteral("\\]"));
            lines << QLatin1Char('[') + name + QStringLiteral("](") + url + QLatin1Char(')');
        }
    }
    if (!lines.isEmpty())
        body = (isImportBlank(body) ? QString() : importTrimEnd(body) + QStringLiteral("\n\n")) +
               lines.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
    ImportedNoteFields fields;
    fields.plainText = plainText;
    fields.warnings = ctx.warnings();
    const auto info = mybaseInfoOf(*tree);
    std::optional<MybaseSidecar> sidecar;
    if (info)
        if (const auto it = info->sidecars.constFind(item); it != info->sidecars.constEnd())
            sidecar = *it;
    if (sidecar && sidecar->missingAttachments > 0)
        addImportWarning(fields.warnings, ImportWarning::attachmentsMissing, sidecar->missingAttachments);
    const QDateTime modified = candidate.entry->modified();
    const std::optional<qint64> fileTime =
        modified.isValid() ? std::optional<qint64>(modified.toMSecsSinceEpoch()) : std::nullopt;
    const std::optional<qint64> c = sidecar ? sidecar->created : std::nullopt;
    const std::optional<qint64> m = sidecar ? sidecar->modified : std::nullopt;
    // With both sidecar times, creation never lies after modification: 200 and 100 make both
    // fields 100. A single sidecar time serves for both, and the file time is used when the
    // sidecar gives neither.
    fields.createdMs = c && m ? std::min(*c, *m) : c ? c : m ? m : fileTime;
    fields.updatedMs = m ? m : c ? c : fileTime;
    fields.folderPath = mybaseFolderPath(*tree, candidate);
    if (sidecar)
        fields.tags = sidecar->labels;
    fields.imageWidths = ctx.imageWidths();
    fields.attachments = ctx.takeAttachments();
    co_return ImportedNote(MarkdownFolderSource::importKeyFor(candidate, flavor), body, title, std::move(fields));
}

void installMybaseFolderReader() {
    MarkdownFolderSource::MybaseHooks hooks;
    hooks.loadInfo = [](ExportTreePtr tree) { return loadMybaseInfo(std::move(tree)); };
    hooks.collectCandidates = [](const ExportTree &tree) { return mybaseCandidates(tree); };
    hooks.folderPathFor = [](const ExportTree &tree, const MarkdownFolderSource::Candidate &c) {
        return mybaseFolderPath(tree, c);
    };
    hooks.isPluginExport = [](const ExportTree &tree) { return isDaveruzPluginExport(tree); };
    // The hook gets no tree, so the tree is looked up through the entry. When none is found the
    // folder name serves, without sidecar title or suffix check, and "Mybase" replaces an empty
    // one.
    hooks.itemName = [](const MarkdownFolderSource::Candidate &c) {
        if (const ExportTreePtr tree = mybaseTreeHolding(c.entry))
            return mybaseItemName(*tree, c.itemPath.value_or(QString()));
        QString name = readerBaseOf(c.itemPath.value_or(QString()));
        name.replace(QLatin1Char('_'), QLatin1Char(' '));
        name = importTrim(name);
        return name.isEmpty() ? QStringLiteral("Mybase") : name;
    };
    // Folders are passed in candidate order, which decides which item keeps a shared link key.
    hooks.titleIndex = [](const ExportTree &tree, const MarkdownFolderSource::Candidates &candidates) {
        QStringList folders;
        for (const auto &c : candidates)
            if (c.kind == MarkdownFolderSource::Candidate::Kind::mybaseItem)
                folders << c.itemPath.value_or(QString());
        // The type is erased to const void here and restored by the cast in readItem; the two must
        // name the same type.
        return std::shared_ptr<const void>(std::make_shared<const MybaseTitleIndex>(mybaseTitleIndex(tree, folders)));
    };
    hooks.readItem = [](ExportTreePtr tree, NotesExportFlavor flavor, MarkdownFolderSource::Candidate c,
                        std::shared_ptr<const void> index) {
        return readMybase(std::move(tree), flavor, std::move(c), std::static_pointer_cast<const MybaseTitleIndex>(index));
    };
    MarkdownFolderSource::setMybaseHooks(std::move(hooks));
}

} // namespace zd
