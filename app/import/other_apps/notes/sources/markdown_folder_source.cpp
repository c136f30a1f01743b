/*
 * Works out which notes program a tree of exported files came from and reads its notes one at a
 * time. detect opens the tree, picks a flavor and collects candidates; the detection it returns
 * carries closures that either start a MarkdownFolderStream on that tree or close it. The stream
 * builds a Dialect on its first call, then hands each candidate to the reader for its kind, which
 * combines text, metadata and file times into an ImportedNote. myBase items go through
 * process-wide hooks, which have to be set before detection. A candidate that cannot be read still
 * yields a placeholder note.
 */
#include "import/other_apps/notes/sources/markdown_folder_source.h"

#include "import/document_parsers.h"
#include "import/markdown_front_matter.h"
#include "import/other_apps/notes/sources/front_matter_scalars.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QRegularExpression>

#include <cmath>
#include <exception>

namespace zd {

namespace {

// Matches 32 lower-case hex digits after a space or underscore at the very end, so a file's
// extension has to be stripped first. In "Plan 0123456789abcdef0123456789abcdef" capture 1 is the
// id and the match starts at the space, which is where notionStrip cuts.
const QRegularExpression &notionIdSuffix()
{
    static const QRegularExpression r(QStringLiteral("[ _]([0-9a-f]{32})$"));
    return r;
}

// Gives the extension with its dot, or an empty string. Comparing with the last slash keeps dots
// in folder names out: "v1.2/readme" has its dot at 2 and its slash at 4 and gives nothing, while
// "a/B.MD" gives ".md".
QString lowerExt(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype slash = name.lastIndexOf(u'/');
    return dot > slash ? name.mid(dot).toLower() : QString();
}

std::optional<qint64> fileTimeOf(const ExportEntry &entry)
{
    const QDateTime t = entry.modified();
    if (!t.isValid())
        return std::nullopt;
    return t.toMSecsSinceEpoch();
}

QString bundleTitle(const QString &bundleDir)
{
    return stripExt(baseNameOf(bundleDir));
}

// A function-local static is built on first use, so hooks can be registered during static
// initialisation. detect keeps a reference to it across awaits, so the hooks must not be replaced
// while a detection is running.
MarkdownFolderSource::MybaseHooks &hooksStore()
{
    static MarkdownFolderSource::MybaseHooks hooks;
    return hooks;
}

// The by-value parameter lives in the coroutine frame, so the tree stays alive until close has
// finished, even if the closure that called this is already gone.
QCoro::Task<void> closeTree(ExportTreePtr tree)
{
    co_await tree->close();
}

const QStringList &createdKeys()
{
    static const QStringList keys{"created", "created_at", "createdat", "date", "ctime", "creation_date", "date_created"};
    return keys;
}

const QStringList &updatedKeys()
{
    static const QStringList keys{"updated",  "updated_at",    "updatedat", "modified",          "mtime",
                                  "last_modified", "lastmod", "date_modified", "modification_date"};
    return keys;
}

// Keeps the order of the tags and compares with case, so "Work" and "work" both stay.
void appendNewTags(QStringList &tags, const QStringList &found)
{
    QSet<QString> seen(tags.begin(), tags.end());
    for (const QString &t : found)
        if (!seen.contains(t)) {
            seen.insert(t);
            tags << t;
        }
}

// The first value whose lower-cased key is `key` and which is not null.
QVariant lookupScalar(const MarkdownFolderSource::JsonScalars &scalars, const QString &key)
{
    // Only the stored keys are lowered, so callers have to pass the key in lower case. A null
    // value does not end the search; a later entry with the same name can still answer.
    for (const auto &[k, v] : scalars)
        if (k.toLower() == key && !v.isNull())
            return v;
    return {};
}

// Arrays and objects give a null QVariant, like JSON null. Whole doubles turn into integers, so
// 3e3 becomes 3000 and its text carries no fraction or exponent. The bound of 9e15 stays below
// 2^53, about 9.007e15, up to which a double holds every integer exactly; larger values and
// fractions stay doubles.
QVariant scalarOf(const nlohmann::ordered_json &v)
{
    if (v.is_null())
        return QVariant();
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number_integer())
        return qlonglong(v.get<long long>());
    if (v.is_number()) {
        const double d = v.get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15)
            return qlonglong(d);
        return d;
    }
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    return QVariant();
}

// The text JavaScript would make of a scalar.
QString scalarText(const QVariant &v)
{
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return v.toString();
}

class MarkdownFolderStream : public ImportedNoteStream {
public:
    MarkdownFolderStream(ExportTreePtr tree, NotesExportFlavor flavor, MarkdownFolderSource::Candidates candidates)
        : m_tree(std::move(tree)), m_flavor(flavor), m_candidates(std::move(candidates))
    {
    }

    // Gives one note per candidate, in order: a read that throws is logged and answered with a
    // placeholder, so the number of results still agrees with the detected noteCount. A null
    // result means the end or a cancellation, which is tested again after the read because it can
    // arrive during the await.
    QCoro::Task<std::optional<ImportedNote>> next() override
    {
        if (isCancelled() || m_index >= m_candidates.size())
            co_return std::nullopt;
        // Done once, before the first read, because both the title index and the Dialect are built
        // from the whole candidate list and are then reused for the later notes.
        if (!m_started) {
            m_started = true;
            const auto &hooks = MarkdownFolderSource::mybaseHooks();
            if (m_flavor == NotesExportFlavor::mybase && hooks.titleIndex)
                m_mybaseTitles = hooks.titleIndex(*m_tree, m_candidates);
            m_dialect = MarkdownFolderSource::dialectFor(m_flavor, m_candidates);
        }
        MarkdownFolderSource::Candidate candidate = m_candidates[m_index++];
        std::optional<ImportedNote> note;
        try {
            QCoro::Task<ImportedNote> task = readOne(candidate);
            ImportedNote read = co_await std::move(task);
            note.emplace(std::move(read));
        } catch (const std::exception &e) {
            qWarning().noquote() << "[NotesImport] cannot read" << candidate.entry->relPath() << ":" << e.what();
        }
        if (isCancelled())
            co_return std::nullopt;
        if (!note)
            note.emplace(placeholderFor(candidate));
        co_return note;
    }

private:
    // Not a coroutine itself: it passes on the task of the chosen reader, so the StateError for a
    // missing hook is thrown straight into the try block of next. The readers shown here take the
    // candidate by value, so their frames do not depend on this reference.
    QCoro::Task<ImportedNote> readOne(const MarkdownFolderSource::Candidate &candidate)
    {
        using Kind = MarkdownFolderSource::Candidate::Kind;
        switch (candidate.kind) {
        case Kind::markdown:
            return MarkdownFolderSource::readMarkdown(m_tree, m_flavor, candidate, m_dialect);
        case Kind::textbundle:
            return MarkdownFolderSource::readTextbundle(m_tree, m_flavor, candidate, m_dialect);
        case Kind::csvTable:
            return MarkdownFolderSource::readCsv(m_tree, m_flavor, candidate);
        case Kind::mybaseItem:
            break;
        }
        const auto &hooks = MarkdownFolderSource::mybaseHooks();
        if (!hooks.readItem)
            throw StateError(QStringLiteral("myBase items cannot be read"));
        return hooks.readItem(m_tree, m_flavor, candidate, m_mybaseTitles);
    }

    // The Bear id is known only after a bundle's info.json has been read, so a placeholder for a
    // bundle gets the key "md:" plus its folder, even where a successful read would have given a
    // "bear:" key.
    ImportedNote placeholderFor(const MarkdownFolderSource::Candidate &candidate) const
    {
        const auto &hooks = MarkdownFolderSource::mybaseHooks();
        QString title;
        if (candidate.kind == MarkdownFolderSource::Candidate::Kind::mybaseItem && hooks.itemName)
            title = hooks.itemName(candidate);
        else
            title = MarkdownFolderSource::titleForEntry(*candidate.entry, m_flavor);
        return ImportedNote::placeholder(MarkdownFolderSource::importKeyFor(candidate, m_flavor), title);
    }

    ExportTreePtr m_tree;
    NotesExportFlavor m_flavor;
    MarkdownFolderSource::Candidates m_candidates;
    size_t m_index = 0;
    bool m_started = false;
    MarkdownFolderSource::Dialect m_dialect;
    std::shared_ptr<const void> m_mybaseTitles;
};

} // namespace

QString notesExportFlavorSourceId(NotesExportFlavor flavor)
{
    // There is no default case, so a compiler can warn when a new flavor is not handled; the
    // return after the switch serves only values outside the enum.
    switch (flavor) {
    case NotesExportFlavor::markdown: return QStringLiteral("markdown");
    case NotesExportFlavor::obsidian: return QStringLiteral("obsidian");
    case NotesExportFlavor::notion: return QStringLiteral("notion");
    case NotesExportFlavor::appleNotes: return QStringLiteral("apple_notes");
    case NotesExportFlavor::bear: return QStringLiteral("bear");
    case NotesExportFlavor::mybase: return QStringLiteral("mybase");
    }
    return QStringLiteral("markdown");
}

QString notesExportFlavorLabel(NotesExportFlavor flavor)
{
    switch (flavor) {
    case NotesExportFlavor::markdown: return QStringLiteral("Markdown");
    case NotesExportFlavor::obsidian: return QStringLiteral("Obsidian");
    case NotesExportFlavor::notion: return QStringLiteral("Notion");
    case NotesExportFlavor::appleNotes: return QStringLiteral("Apple Notes");
    case NotesExportFlavor::bear: return QStringLiteral("Bear");
    case NotesExportFlavor::mybase: return QStringLiteral("Mybase");
    }
    return QStringLiteral("Markdown");
}

void MarkdownFolderSource::setMybaseHooks(MybaseHooks hooks)
{
    hooksStore() = std::move(hooks);
}

const MarkdownFolderSource::MybaseHooks &MarkdownFolderSource::mybaseHooks()
{
    return hooksStore();
}

bool MarkdownFolderSource::mightHandle(const QString &path) const
{
    return ExportTree::looksLikeTree(path);
}

QCoro::Task<NoteImportDetectionPtr> MarkdownFolderSource::detect(const QString &pathRef) const
{
    // The coroutine frame stores only the reference, and the caller's string may be gone once the
    // body resumes from an await, so the path is copied before the first one.
    const QString path = pathRef;
    if (!ExportTree::looksLikeTree(path))
        co_return NoteImportDetectionPtr();
    ExportTreePtr tree;
    try {
        tree = co_await ExportTree::open(path);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NotesImport] cannot open" << path << ":" << e.what();
        co_return NoteImportDetectionPtr();
    }
    // From here on the tree is open and has to be closed wherever no detection is returned. The
    // empty case closes it on the spot; an exception falls through to the close below the handler,
    // because co_await is not allowed inside a catch block. With a detection, the read and release
    // closures hold the tree instead.
    try {
        NotesExportFlavor flavor = detectFlavor(*tree);
        // detectFlavor concludes Apple Notes from little more than a top-level "Attachments"
        // folder, which an Obsidian vault can have as well, so the text of the notes is sampled to
        // decide.
        if (flavor == NotesExportFlavor::appleNotes) {
            const bool obsidian = co_await looksLikeObsidian(tree);
            if (obsidian)
                flavor = NotesExportFlavor::obsidian;
        }
        const MybaseHooks &hooks = mybaseHooks();
        if (flavor == NotesExportFlavor::mybase && hooks.loadInfo) {
            QCoro::Task<void> load = hooks.loadInfo(tree);
            co_await std::move(load);
        }
        Candidates candidates = collectCandidates(*tree, flavor);
        if (candidates.empty()) {
            if (flavor == NotesExportFlavor::mybase && !hooks.collectCandidates)
                qWarning().noquote() << "[NotesImport] myBase folder exports cannot be read:" << path;
            co_await tree->close();
            co_return NoteImportDetectionPtr();
        }
        auto detection = std::make_shared<NoteImportDetection>();
        detection->sourceId = notesExportFlavorSourceId(flavor);
        detection->label = notesExportFlavorLabel(flavor);
        detection->noteCount = int(candidates.size());
        // Lists each folder once, in the order first met; notes at the top level add none.
        // Comparison comes after Notion ids are stripped, so two folders named "Work" with
        // different ids appear as a single "Work".
        QSet<QString> seen;
        for (const Candidate &c : candidates) {
            const QStringList folders = folderPathFor(*tree, c, flavor);
            if (folders.isEmpty())
                continue;
            const QString key = folders.join(u'/');
            if (seen.contains(key))
                continue;
            seen.insert(key);
            detection->folderPaths << folders;
        }
        // Without an isPluginExport hook the answer is unknown, and the plugin is then offered for
        // each myBase tree.
        detection->offerMybasePlugin = flavor == NotesExportFlavor::mybase
            && !(hooks.isPluginExport && hooks.isPluginExport(*tree));
        detection->read = [tree, flavor, candidates]() { return read(tree, flavor, candidates); };
        detection->release = [tree]() { return closeTree(tree); };
        co_return detection;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NotesImport] cannot detect" << path << ":" << e.what();
    }
    co_await tree->close();
    co_return NoteImportDetectionPtr();
}

// Gathers signals in one pass over the files and then tests them in a fixed order, where the first
// match wins. The continue statements put a file into at most one group, so a myBase note or a
// bundle's text is not counted as an ordinary Markdown file as well. Changing the order of the
// tests changes the result for trees that show several signals.
NotesExportFlavor MarkdownFolderSource::detectFlavor(const ExportTree &tree)
{
    bool obsidianDir = false;
    bool topAttachments = false;
    for (const QString &dir : tree.dirs()) {
        if (baseNameOf(dir) == u".obsidian")
            obsidianDir = true;
        if (dir == u"Attachments")
            topAttachments = true;
    }
    bool marker = false;
    int mybaseNotes = 0;
    QSet<QString> mybaseDirs;
    int bundleTexts = 0;
    int markdownFiles = 0;
    int notionNamed = 0;
    QSet<QString> markdownDirs;
    for (const ExportEntryPtr &e : tree.entries()) {
        const QString name = e->name();
        const QString lower = name.toLower();
        const QString dir = e->dir();
        // The first marker name counts in any folder, the second only at the top level, where dir
        // is empty.
        if (lower == u"_daveruz_item.json" || (lower == u"_daveruz_export.json" && dir.isEmpty())) {
            marker = true;
            continue;
        }
        if (isMybaseNote(name)) {
            ++mybaseNotes;
            mybaseDirs.insert(dir);
            continue;
        }
        if (textbundleDirOf(e->relPath()) && lower.startsWith(QLatin1String("text."))) {
            ++bundleTexts;
            continue;
        }
        if (isNoteFile(lower) && !inSkippedDir(e->relPath())) {
            ++markdownFiles;
            markdownDirs.insert(dir);
            if (notionIdSuffix().match(stripExt(name)).hasMatch())
                ++notionNamed;
        }
    }
    if (marker && bundleTexts == 0)
        return NotesExportFlavor::mybase;
    // Without a marker, myBase needs a myBase note in each folder that holds ordinary note files.
    // With myBase notes in "a" and "b", an extra "b/x.md" is accepted, but "c/x.md" rules the
    // flavor out. If there are no ordinary note files, the loop does nothing and the answer is
    // myBase.
    if (mybaseNotes > 0 && bundleTexts == 0) {
        bool all = true;
        for (const QString &d : markdownDirs)
            all = all && mybaseDirs.contains(d);
        if (all)
            return NotesExportFlavor::mybase;
    }
    // Bundles mean Bear only when no loose note files lie beside them; a mixed tree goes on to the
    // tests below.
    if (bundleTexts > 0 && markdownFiles == 0)
        return NotesExportFlavor::bear;
    if (obsidianDir)
        return NotesExportFlavor::obsidian;
    // True when at least half of the note files end in an id: 2 of 4 is enough (4 >= 4), 2 of 5 is
    // not (4 < 5). The test for a non-zero count is needed because 0 >= 0 would turn an empty tree
    // into Notion.
    if (markdownFiles > 0 && 2 * notionNamed >= markdownFiles)
        return NotesExportFlavor::notion;
    if (markdownFiles > 0 && topAttachments)
        return NotesExportFlavor::appleNotes;
    return NotesExportFlavor::markdown;
}

// Reads at most 40 note files and stops at the first that contains "[[". A file counts towards the
// 40 before it is read, so unreadable files use up the sample too and the work stays bounded.
QCoro::Task<bool> MarkdownFolderSource::looksLikeObsidian(ExportTreePtr tree)
{
    int sampled = 0;
    for (const ExportEntryPtr &e : tree->entries()) {
        if (sampled >= 40)
            break;
        if (!isNoteFile(e->name()) || inSkippedDir(e->relPath()))
            continue;
        ++sampled;
        ExportEntryPtr entry = e;
        try {
            QCoro::Task<EntryText> task = entry->readTextPrefix(kMaxImportTextBytes);
            const EntryText text = co_await std::move(task);
            if (text.text.contains(QLatin1String("[[")))
                co_return true;
        } catch (const std::exception &ex) {
            qWarning().noquote() << "[NotesImport] cannot sample" << entry->relPath() << ":" << ex.what();
        }
    }
    co_return false;
}

// Finds the outermost bundle folder on the path and keeps its original case:
// "Notes/Trip.textbundle/assets/a.png" gives "Notes/Trip.textbundle". The loop stops before the
// last segment, so a path whose only match is the file name itself gives nothing.
std::optional<QString> MarkdownFolderSource::textbundleDirOf(const QString &relPath)
{
    const QStringList parts = relPath.split(u'/');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString lower = parts[i].toLower();
        if (lower.endsWith(QLatin1String(".textbundle")) || lower.endsWith(QLatin1String(".textpack")))
            return parts.mid(0, i + 1).join(u'/');
    }
    return std::nullopt;
}

// Looks at the folders only, so a top-level ".draft.md" is not skipped, while "docs/.cache/a.md"
// is. Segments that are empty or "." are passed over first, as "." would otherwise count as a
// hidden folder.
bool MarkdownFolderSource::inSkippedDir(const QString &relPath)
{
    const qsizetype slash = relPath.lastIndexOf(u'/');
    if (slash < 0)
        return false;
    for (const QString &seg : relPath.left(slash).split(u'/')) {
        if (seg.isEmpty() || seg == u".")
            continue;
        if (seg.startsWith(u'.') || seg == u"node_modules")
            return true;
    }
    return false;
}

QString MarkdownFolderSource::notionStrip(const QString &name)
{
    const auto m = notionIdSuffix().match(name);
    return m.hasMatch() ? importTrim(name.left(m.capturedStart())) : name;
}

// Drops the two leading underscores only in front of "defnote.", so "__DefNote.html" becomes
// "defnote.html" while "__other.md" keeps them. The result is in lower case in both cases, as the
// name set in isMybaseNote requires.
QString MarkdownFolderSource::mybaseNoteName(const QString &fileName)
{
    const QString lower = fileName.toLower();
    return lower.startsWith(QLatin1String("__defnote.")) ? lower.mid(2) : lower;
}

bool MarkdownFolderSource::isMybaseNote(const QString &fileName)
{
    static const QSet<QString> names{"defnote.html", "defnote.qrich.html", "defnote.qrich",
                                     "defnote.md",   "defnote.txt",        "defnote.rtf"};
    return names.contains(mybaseNoteName(fileName));
}

MarkdownFolderSource::Candidates MarkdownFolderSource::collectCandidates(const ExportTree &tree, NotesExportFlavor flavor)
{
    if (flavor == NotesExportFlavor::mybase) {
        const MybaseHooks &hooks = mybaseHooks();
        return hooks.collectCandidates ? hooks.collectCandidates(tree) : Candidates{};
    }
    const bool notion = flavor == NotesExportFlavor::notion;
    // Collected in a pass of its own because the loop below needs to know about a table's twin
    // even when that twin comes later in the list.
    QSet<QString> csvPaths;
    if (notion)
        for (const ExportEntryPtr &e : tree.entries())
            if (lowerExt(e->name()) == u".csv")
                csvPaths.insert(e->relPath().toLower());
    Candidates out;
    QSet<QString> bundlesTaken;
    for (const ExportEntryPtr &e : tree.entries()) {
        const QString rel = e->relPath();
        // Everything inside a bundle stops here, so its assets and further Markdown files do not
        // become notes of their own. Only the first text file found stands for the bundle. The
        // check comes ahead of inSkippedDir, so that rule does not apply to bundles.
        if (const auto bundle = textbundleDirOf(rel)) {
            const QString lower = e->name().toLower();
            if ((lower == u"text.md" || lower == u"text.markdown" || lower == u"text.txt") && !bundlesTaken.contains(*bundle)) {
                bundlesTaken.insert(*bundle);
                Candidate c;
                c.entry = e;
                c.bundleDir = *bundle;
                c.kind = Candidate::Kind::textbundle;
                out.push_back(std::move(c));
            }
            continue;
        }
        if (inSkippedDir(rel))
            continue;
        const QString ext = lowerExt(e->name());
        Candidate c;
        c.entry = e;
        if (ext == u".md" || ext == u".markdown") {
            c.kind = Candidate::Kind::markdown;
        } else if (notion && ext == u".csv") {
            const QString lower = rel.toLower();
            // "_all.csv" is 8 characters long, so "db/tasks_all.csv" is looked up as
            // "db/tasks.csv" and dropped if that exists, which avoids two notes for one table.
            // Without such a twin it is kept.
            if (lower.endsWith(QLatin1String("_all.csv"))
                && csvPaths.contains(lower.left(lower.size() - 8) + QStringLiteral(".csv")))
                continue;
            c.kind = Candidate::Kind::csvTable;
        } else {
            continue;
        }
        out.push_back(std::move(c));
    }
    return out;
}

QStringList MarkdownFolderSource::folderPathFor(const ExportTree &tree, const Candidate &candidate, NotesExportFlavor flavor)
{
    QString folder;
    switch (candidate.kind) {
    case Candidate::Kind::textbundle: {
        const QString bundle = candidate.bundleDir.value_or(QString());
        // The bundle stands for the note, not for a folder: "Work/Trip.textbundle" gives "Work",
        // and a bundle at the top level gives no folder.
        const qsizetype slash = bundle.lastIndexOf(u'/');
        folder = slash < 0 ? QString() : bundle.left(slash);
        break;
    }
    case Candidate::Kind::markdown:
    case Candidate::Kind::csvTable:
        folder = candidate.entry->dir();
        break;
    case Candidate::Kind::mybaseItem: {
        const MybaseHooks &hooks = mybaseHooks();
        return hooks.folderPathFor ? hooks.folderPathFor(tree, candidate) : QStringList{};
    }
    }
    if (folder.isEmpty() || folder == u".")
        return {};
    QStringList out;
    for (const QString &seg : folder.split(u'/')) {
        if (seg.isEmpty())
            continue;
        out << (flavor == NotesExportFlavor::notion ? notionStrip(seg) : seg);
    }
    return out;
}

std::unique_ptr<ImportedNoteStream> MarkdownFolderSource::read(ExportTreePtr tree, NotesExportFlavor flavor, Candidates candidates)
{
    return std::make_unique<MarkdownFolderStream>(std::move(tree), flavor, std::move(candidates));
}

// Sets up what differs between flavors for all notes of one import. Plain Markdown, Apple Notes
// and myBase keep the defaults.
MarkdownFolderSource::Dialect MarkdownFolderSource::dialectFor(NotesExportFlavor flavor, const Candidates &candidates)
{
    Dialect d;
    switch (flavor) {
    case NotesExportFlavor::obsidian:
        d.obsidianSyntax = true;
        break;
    case NotesExportFlavor::bear: {
        d.bearSyntax = true;
        // Covers the whole candidate list, so titles of notes that have not been read yet are
        // known too. They are stored in lower case.
        QSet<QString> titles;
        for (const Candidate &c : candidates)
            titles.insert(titleForEntry(*c.entry, flavor).toLower());
        d.knownTitles = std::move(titles);
        break;
    }
    case NotesExportFlavor::notion: {
        // Agrees with collectCandidates, which turns tables into notes for this flavor.
        d.isNoteEntry = [](const ExportEntry &e) { return lowerExt(e.name()) == u".csv"; };
        // Maps a page id to its entry; the first candidate with an id keeps it. The readers take
        // the Dialect by value, and the shared pointer lets those copies use one index rather than
        // duplicate the hash.
        auto index = std::make_shared<QHash<QString, ExportEntryPtr>>();
        for (const Candidate &c : candidates) {
            const auto m = notionIdSuffix().match(stripExt(c.entry->name()));
            if (m.hasMatch() && !index->contains(m.captured(1)))
                index->insert(m.captured(1), c.entry);
        }
        // Compares only the id at the end of the link, so a differently written title or folder
        // does not matter. The optional "_all" lets a link to a table's dropped twin reach the
        // table that was kept. An unknown id gives a null entry.
        d.resolveFallback = [index](const QString &link) -> ExportEntryPtr {
            static const QRegularExpression page(QStringLiteral("([0-9a-f]{32})(?:_all)?\\.(?:md|csv)$"));
            const auto m = page.match(link);
            return m.hasMatch() ? index->value(m.captured(1)) : nullptr;
        };
        break;
    }
    case NotesExportFlavor::markdown:
    case NotesExportFlavor::appleNotes:
    case NotesExportFlavor::mybase:
        break;
    }
    return d;
}

MarkdownRewriteContext MarkdownFolderSource::rewriteContext(ExportTreePtr tree, NotesExportFlavor flavor,
                                                            const Candidate &candidate, const Dialect &dialect)
{
    MarkdownRewriteOptions options;
    options.bearSyntax = dialect.bearSyntax;
    options.obsidianSyntax = dialect.obsidianSyntax;
    options.knownTitles = dialect.knownTitles;
    options.isNoteEntry = dialect.isNoteEntry;
    options.resolveFallback = dialect.resolveFallback;
    // Captures the flavor by value because the context keeps this function after the call has
    // returned. Titles of linked entries thus come from the same rule as those of file-named
    // notes.
    auto titleFor = [flavor](const ExportEntry &e) { return titleForEntry(e, flavor); };
    return MarkdownRewriteContext(candidate.entry->relPath(), titleFor, std::move(tree), std::move(options));
}

QString MarkdownFolderSource::titleForEntry(const ExportEntry &entry, NotesExportFlavor flavor)
{
    const QString rel = entry.relPath();
    QString title = stripExt(baseNameOf(rel));
    if (const auto bundle = textbundleDirOf(rel))
        title = bundleTitle(*bundle);
    // Has to run before notionStrip, whose pattern expects the id at the very end. "Tasks
    // 0123456789abcdef0123456789abcdef_all.csv" first loses its extension, then "_all", and only
    // then the id, leaving "Tasks". If nothing is left after trimming, the file name serves as the
    // title.
    if (lowerExt(rel) == u".csv" && title.endsWith(QLatin1String("_all")))
        title.chop(4);
    if (flavor == NotesExportFlavor::notion)
        title = notionStrip(title);
    title = importTrim(title);
    return title.isEmpty() ? entry.name() : title;
}

// Prefers an id carried by the export, which stays the same when a note is renamed or moved;
// otherwise the key is the path within the tree and changes with it. The prefix keeps the kinds
// apart. A myBase item with an empty path gets "mybase:.", so the part after the prefix is not
// left blank.
QString MarkdownFolderSource::importKeyFor(const Candidate &candidate, NotesExportFlavor flavor, const QString &bearNoteId)
{
    switch (candidate.kind) {
    case Candidate::Kind::textbundle:
        if (!bearNoteId.isEmpty())
            return QStringLiteral("bear:") + bearNoteId;
        return QStringLiteral("md:") + candidate.bundleDir.value_or(candidate.entry->relPath());
    case Candidate::Kind::mybaseItem: {
        const QString item = candidate.itemPath.value_or(QString());
        return QStringLiteral("mybase:") + (item.isEmpty() ? QStringLiteral(".") : item);
    }
    case Candidate::Kind::markdown:
    case Candidate::Kind::csvTable:
        break;
    }
    if (flavor == NotesExportFlavor::notion) {
        const auto m = notionIdSuffix().match(stripExt(candidate.entry->name()));
        if (m.hasMatch())
            return QStringLiteral("notion:") + m.captured(1);
    }
    return QStringLiteral("md:") + candidate.entry->relPath();
}

QCoro::Task<ImportedNote> MarkdownFolderSource::readMarkdown(ExportTreePtr tree, NotesExportFlavor flavor,
                                                             Candidate candidate, Dialect dialect)
{
    QCoro::Task<EntryText> readTask = candidate.entry->readTextPrefix(kMaxImportTextBytes);
    const EntryText text = co_await std::move(readTask);
    QString body = text.text;
    QStringList tags;
    if (const auto fm = parseImportFrontMatter(text.text)) {
        body = fm->body;
        tags = fm->tags;
    }
    // Read from the full text, since body has lost its front matter by now. A "title" found here
    // takes precedence over the file name.
    const QMap<QString, QString> scalars = frontMatterScalars(text.text);
    QString title = scalars.contains(QStringLiteral("title")) ? scalars.value(QStringLiteral("title"))
                                                              : titleForEntry(*candidate.entry, flavor);
    // Must come before the title heading is stripped, so that tags written in that heading are
    // still seen. Front matter tags stay first in the list.
    if (flavor == NotesExportFlavor::bear || flavor == NotesExportFlavor::obsidian)
        appendNewTags(tags, inlineHashTags(body, dialect.bearSyntax));
    body = stripLeadingTitleHeading(body, title);
    MarkdownRewriteContext ctx = rewriteContext(tree, flavor, candidate, dialect);
    const QString markdown = rewriteMarkdownBody(body, ctx);
    if (text.truncated)
        ctx.warn(ImportWarning::truncated);

    const std::optional<qint64> fileMs = fileTimeOf(*candidate.entry);
    ImportedNoteFields fields;
    fields.folderPath = folderPathFor(*tree, candidate, flavor);
    fields.tags = tags;
    // Front matter dates win over the file's time. With only "created" given, the update time is
    // the file's; if the file has none either, it equals the creation time. Both stay unset when
    // no source has a date.
    fields.createdMs = firstTimestamp(scalars, createdKeys());
    if (!fields.createdMs)
        fields.createdMs = fileMs;
    fields.updatedMs = firstTimestamp(scalars, updatedKeys());
    if (!fields.updatedMs)
        fields.updatedMs = fileMs ? fileMs : fields.createdMs;
    // The context collects its results while the body is rewritten, so it is read only after
    // rewriteMarkdownBody and after the truncation warning has been added.
    fields.imageWidths = ctx.imageWidths();
    fields.warnings = ctx.warnings();
    fields.attachments = ctx.takeAttachments();
    ImportedNote note(importKeyFor(candidate, flavor), markdown, title, std::move(fields));
    co_return note;
}

QCoro::Task<ImportedNote> MarkdownFolderSource::readTextbundle(ExportTreePtr tree, NotesExportFlavor flavor,
                                                               Candidate candidate, Dialect dialect)
{
    QCoro::Task<EntryText> readTask = candidate.entry->readTextPrefix(kMaxImportTextBytes);
    const EntryText text = co_await std::move(readTask);
    QString body = text.text;
    QStringList tags;
    if (const auto fm = parseImportFrontMatter(text.text)) {
        body = fm->body;
        tags = fm->tags;
    }
    const QString bundleDir = candidate.bundleDir.value_or(candidate.entry->dir());

    QString bearId;
    std::optional<qint64> infoCreated;
    std::optional<qint64> infoModified;
    bool encrypted = false;
    bool trashed = false;
    const ExportEntryPtr info = tree->byPath(bundleDir + QStringLiteral("/info.json"));
    QString infoText;
    bool infoRead = false;
    // Metadata is optional: if info.json is missing, unreadable or malformed, the id and times
    // stay empty and both flags false, and the note is built from its text alone.
    if (info) {
        try {
            QCoro::Task<QString> infoTask = info->readText(kMaxImportTextBytes);
            infoText = co_await std::move(infoTask);
            infoRead = true;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[NotesImport] cannot read bundle metadata" << info->relPath() << ":" << e.what();
        }
    }
    if (infoRead) {
        {
            // The last argument turns parse exceptions off, so malformed JSON comes back as a
            // discarded value instead of ending the read.
            const auto doc = nlohmann::ordered_json::parse(infoText.toStdString(), nullptr, false);
            if (doc.is_discarded()) {
                qWarning().noquote() << "[NotesImport] unreadable bundle metadata" << info->relPath();
            } else {
                JsonScalars scalars;
                if (doc.is_object()) {
                    // The nested Bear object goes in first because lookupScalar returns the first
                    // match and flattenJson leaves names already present alone. Its values
                    // therefore win over equally named ones elsewhere in the document.
                    if (auto bear = doc.find("net.shinyfrog.bear"); bear != doc.end() && bear->is_object())
                        for (auto it = bear->begin(); it != bear->end(); ++it)
                            if (!it->is_object() && !it->is_array())
                                scalars.append({QString::fromStdString(it.key()), scalarOf(*it)});
                }
                flattenJson(doc, scalars);
                QVariant id = lookupScalar(scalars, QStringLiteral("uniqueidentifier"));
                if (id.isNull())
                    id = lookupScalar(scalars, QStringLiteral("bear-note-unique-identifier"));
                bearId = scalarText(id);
                // The second key is tried only if the first is absent or null, not if its value
                // cannot be parsed as a time.
                auto timeOf = [&](const char *a, const char *b) {
                    QVariant v = lookupScalar(scalars, QString::fromLatin1(a));
                    if (v.isNull())
                        v = lookupScalar(scalars, QString::fromLatin1(b));
                    return parseLooseTimestampMs(scalarText(v));
                };
                infoCreated = timeOf("creationdate", "created");
                infoModified = timeOf("modificationdate", "modified");
                encrypted = bearFlag(lookupScalar(scalars, QStringLiteral("encrypted")));
                trashed = bearFlag(lookupScalar(scalars, QStringLiteral("trashed")));
            }
        }
    }

    const QString key = importKeyFor(candidate, flavor, bearId);
    // A trashed note is left out whatever its text, an encrypted one only when its body is blank,
    // since readable text can still be imported. The result keeps its key and folder and carries
    // one warning; trashed is reported if both apply.
    if (trashed || (encrypted && isImportBlank(body))) {
        ImportedNoteFields fields;
        fields.folderPath = folderPathFor(*tree, candidate, flavor);
        fields.skip = true;
        addImportWarning(fields.warnings, trashed ? ImportWarning::trashedNotesSkipped : ImportWarning::encryptedNotesSkipped);
        ImportedNote skipped(key, QString(), bundleTitle(bundleDir), std::move(fields));
        co_return skipped;
    }
    // The folder name is only the fallback here: a leading heading becomes the title and leaves
    // the body, so it is not shown twice. Hashtags are gathered afterwards and thus come from the
    // remaining text.
    QString title = bundleTitle(bundleDir);
    if (auto heading = takeLeadingHeading(body)) {
        title = heading->title;
        body = heading->rest;
    }
    appendNewTags(tags, inlineHashTags(body, dialect.bearSyntax));
    MarkdownRewriteContext ctx = rewriteContext(tree, flavor, candidate, dialect);
    const QString markdown = rewriteMarkdownBody(body, ctx);
    if (text.truncated)
        ctx.warn(ImportWarning::truncated);

    const std::optional<qint64> fileMs = fileTimeOf(*candidate.entry);
    ImportedNoteFields fields;
    fields.folderPath = folderPathFor(*tree, candidate, flavor);
    fields.tags = tags;
    // Times come from info.json, then from the text file; dates in front matter are not consulted
    // for bundles.
    fields.createdMs = infoCreated ? infoCreated : fileMs;
    fields.updatedMs = infoModified ? infoModified : (fileMs ? fileMs : fields.createdMs);
    fields.imageWidths = ctx.imageWidths();
    fields.warnings = ctx.warnings();
    fields.attachments = ctx.takeAttachments();
    ImportedNote note(key, markdown, title, std::move(fields));
    co_return note;
}

// The whole table becomes the body of one note, without front matter, tags or link rewriting. Both
// times are the file's own. A file over the size limit is converted as far as it was read and
// marked as truncated.
QCoro::Task<ImportedNote> MarkdownFolderSource::readCsv(ExportTreePtr tree, NotesExportFlavor flavor, Candidate candidate)
{
    QCoro::Task<EntryText> readTask = candidate.entry->readTextPrefix(kMaxImportTextBytes);
    const EntryText text = co_await std::move(readTask);
    ImportedNoteFields fields;
    fields.folderPath = folderPathFor(*tree, candidate, flavor);
    fields.createdMs = fileTimeOf(*candidate.entry);
    fields.updatedMs = fields.createdMs;
    if (text.truncated)
        addImportWarning(fields.warnings, ImportWarning::truncated);
    const QString table = convertCsvToMarkdown(text.text, false).markdown;
    ImportedNote note(importKeyFor(candidate, flavor), table, titleForEntry(*candidate.entry, flavor), std::move(fields));
    co_return note;
}

// Accepts true, the number 1 and the exact strings "1" and "true". Anything else is false,
// including 2, "TRUE" and a missing value, so an unclear flag does not cause a note to be left
// out.
bool MarkdownFolderSource::bearFlag(const QVariant &value)
{
    if (value.isNull())
        return false;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::LongLong:
    case QMetaType::Int:
        return value.toLongLong() == 1;
    case QMetaType::Double:
        return value.toDouble() == 1.0;
    case QMetaType::QString:
        return value.toString() == u"1" || value.toString() == u"true";
    default:
        return false;
    }
}

// Collects the scalar members of all nested objects under their bare names, without a path; the
// first in walk order wins, and names already in the list count as taken. For {"a":{"x":1},"x":2}
// the walk enters "a" first, so x is 1 and the later 2 is ignored. Plain values in arrays have no
// name and are dropped, but objects inside arrays are searched.
void MarkdownFolderSource::flattenJson(const nlohmann::ordered_json &value, JsonScalars &into)
{
    // Iterative walk in document order: deep documents cannot exhaust the stack.
    struct Frame {
        const nlohmann::ordered_json *node;
        nlohmann::ordered_json::const_iterator it;
    };
    if (!value.is_object() && !value.is_array())
        return;
    QSet<QString> present;
    for (const auto &[k, v] : into)
        present.insert(k);
    std::vector<Frame> stack;
    stack.push_back({&value, value.cbegin()});
    while (!stack.empty()) {
        Frame &top = stack.back();
        if (top.it == top.node->cend()) {
            stack.pop_back();
            continue;
        }
        // Advancing before the push matters: push_back may move the frames and leave top dangling,
        // which is why the loop restarts right after it. On return to this frame the walk goes on
        // with the next child.
        const auto it = top.it++;
        const nlohmann::ordered_json &child = *it;
        if (child.is_object() || child.is_array()) {
            stack.push_back({&child, child.cbegin()});
            continue;
        }
        if (!top.node->is_object())
            continue;
        const QString key = QString::fromStdString(it.key());
        if (present.contains(key))
            continue;
        present.insert(key);
        into.append({key, scalarOf(child)});
    }
}

} // namespace zd
