/*
 * Recognises myBase HTML exports and streams their notes. detect first tries a single generated
 * page, which is cut into sections, and then an export tree whose item list comes from nav.html
 * or, if that yields nothing, from an .hhc file. For a tree, assignFolders must run on the full
 * list before items are filtered or keyed, because it sets the folder paths, the empty-leaf flag
 * and the keys of empty items. The detection carries a read closure that builds the matching
 * stream: one passes its items to readItem, the other its sections to sectionToMarkdown.
 */
#include "import/other_apps/notes/sources/mybase_html_source.h"

#include "import/import_text.h"
#include "import/other_apps/notes/sources/html_dom.h"
#include "import/other_apps/notes/sources/markdown_rewrite.h"
#include "import/other_apps/notes/sources/markdown_text_rules.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <deque>

namespace zd {
namespace {

const QSet<QString> &imageExtensions() {
    static const QSet<QString> exts{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                    QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp")};
    return exts;
}

// The last dot must follow the last slash: "x/Pic.PNG" gives "png", while "a.b/c" and a name
// without a dot give an empty string.
QString extensionOf(const QString &s) {
    const qsizetype dot = s.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = s.lastIndexOf(QLatin1Char('/'));
    return dot > slash ? s.mid(dot + 1).toLower() : QString();
}

// An exact match is sought through the whole tree first, so two entries that differ only in case
// stay distinct. The second pass ignores case and takes the first hit; null means neither pass
// found one.
ExportEntryPtr findEntry(const ExportTree &tree, const QString &href) {
    const QString path = ExportTree::normalizePath(href);
    for (const ExportEntryPtr &e : tree.entries())
        if (e->relPath() == path)
            return e;
    const QString lower = path.toLower();
    for (const ExportEntryPtr &e : tree.entries())
        if (e->relPath().toLower() == lower)
            return e;
    return nullptr;
}

// Adds the UTF-16 code units to a start value of 1 and keeps the low 16 bits: "ab" gives 1 + 97 +
// 98 = 196. originalNames compares this with the number in exported file names, so a change here
// breaks that match.
quint16 checksumOf(const QString &name) {
    quint32 sum = 1;
    for (QChar c : name)
        sum += c.unicode();
    return quint16(sum & 0xFFFF);
}

// A blank body is discarded, so the result does not open with empty lines; otherwise one blank
// line separates it from the added lines. Without lines the body comes back unchanged.
QString appendLines(const QString &body, const QStringList &lines) {
    if (lines.isEmpty())
        return body;
    return (isImportBlank(body) ? QString() : importTrimEnd(body) + QStringLiteral("\n\n")) +
           lines.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
}

QString lineFor(const QString &url, const QString &name) {
    // The URL's extension decides between an embedded image and a link, not the extension of the
    // displayed name.
    if (imageExtensions().contains(extensionOf(url)))
        return QStringLiteral("![](") + url + QLatin1Char(')');
    return QLatin1Char('[') + MybaseHtmlSource::escapeLinkText(name) + QStringLiteral("](") + url + QLatin1Char(')');
}

// An invalid time becomes an absent value, so that it is not stored as a real date.
std::optional<qint64> msOf(const QDateTime &t) {
    return t.isValid() ? std::optional<qint64>(t.toMSecsSinceEpoch()) : std::nullopt;
}

// Hands out one note per call and removes its item from the queue. An item whose page fails to
// load still yields a note, so the stream keeps to the number of items it was given.
class MybaseTreeStream final : public ImportedNoteStream {
public:
    MybaseTreeStream(ExportTreePtr tree, MybaseHtmlSource::Layout layout, std::vector<MybaseHtmlSource::Item> items,
                     std::optional<qint64> navTime)
        : m_tree(std::move(tree)), m_layout(layout), m_items(items.begin(), items.end()), m_navTime(navTime) {
        // Titles are gathered for the whole list up front because items leave the queue as they
        // are read, yet a page may link to one that came earlier or comes later.
        for (const auto &item : m_items)
            if (item.href)
                m_titles.insert(item.href->toLower(), item.title);
    }

    QCoro::Task<std::optional<ImportedNote>> next() override {
        if (isCancelled() || m_items.empty())
            co_return std::nullopt;
        MybaseHtmlSource::Item item = std::move(m_items.front());
        m_items.pop_front();
        const QString key = MybaseHtmlSource::importKey(m_layout, item);
        // There is no page to read for such an item, so the note has a title and no body, and
        // takes its times from the navigation file.
        if (item.isEmptyLeaf) {
            ImportedNoteFields fields;
            fields.folderPath = item.folderPath;
            fields.createdMs = m_navTime;
            fields.updatedMs = m_navTime;
            co_return ImportedNote(key, QString(), item.title, std::move(fields));
        }
        // Stays empty when readItem throws. The code after the handler then builds a note with the
        // same key, title and folder and an unreadable warning, so one bad page does not end the
        // import.
        std::optional<ImportedNote> note;
        try {
            note = co_await MybaseHtmlSource::readItem(m_tree, m_layout, item, m_titles);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[NotesImport] a myBase page could not be read:" << item.href.value_or(QString()) << e.what();
        }
        if (note)
            co_return std::move(*note);
        ImportedNoteFields fields;
        fields.folderPath = item.folderPath;
        addImportWarning(fields.warnings, ImportWarning::unreadable);
        co_return ImportedNote(key, QString(), item.title, std::move(fields));
    }

private:
    ExportTreePtr m_tree;
    MybaseHtmlSource::Layout m_layout;
    std::deque<MybaseHtmlSource::Item> m_items;
    std::optional<qint64> m_navTime;
    MybaseHtmlSource::TitleMap m_titles;
};

// One note of a single-page export; html begins after the h1 that supplied the title.
struct Section {
    QString title;
    QString html;
};

class SinglePageStream final : public ImportedNoteStream {
public:
    SinglePageStream(std::vector<Section> sections, std::optional<qint64> time, QString baseName)
        : m_sections(std::move(sections)), m_time(time), m_baseName(std::move(baseName)) {}

    QCoro::Task<std::optional<ImportedNote>> next() override {
        if (isCancelled() || m_index >= m_sections.size())
            co_return std::nullopt;
        const Section &s = m_sections[m_index];
        MarkdownRewriteOptions options;
        options.inlineImagePrefix = QStringLiteral("mybase_inline");
        // A fresh context per section keeps warnings, widths and attachments from leaking into the
        // next note. Its tree is empty, as a single page brings no other files along.
        MarkdownRewriteContext ctx(m_baseName, [](const ExportEntry &e) { return e.name(); },
                                   ExportTree::empty(m_baseName), options);
        const QString body = MybaseHtmlSource::sectionToMarkdown(s.html, s.title, ctx);
        ImportedNoteFields fields;
        fields.createdMs = m_time;
        fields.updatedMs = m_time;
        fields.imageWidths = ctx.imageWidths();
        fields.warnings = ctx.warnings();
        fields.attachments = ctx.takeAttachments();
        // The position makes the key unique even when titles repeat: the first section of
        // Notes.htm gets "mybase-page:Notes.htm#0".
        const QString key = QStringLiteral("mybase-page:") + m_baseName + QLatin1Char('#') + QString::number(m_index);
        // s refers to the element and not to the index, so its title can still be read below.
        ++m_index;
        co_return ImportedNote(key, body, s.title, std::move(fields));
    }

private:
    std::vector<Section> m_sections;
    size_t m_index = 0;
    std::optional<qint64> m_time;
    QString m_baseName;
};

} // namespace

bool MybaseHtmlSource::isPage(const QString &path) {
    const QString ext = extensionOf(path);
    return ext == u"html" || ext == u"htm";
}

bool MybaseHtmlSource::isSinglePageFile(const QString &path) {
    if (!isPage(path))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The marker is looked for in the first 4096 bytes only, which keeps the check cheap for large
    // files. A multi-byte character cut at the end does no harm, since the marker is plain ASCII.
    const QByteArray head = f.read(4096);
    return QString::fromUtf8(head).contains(QLatin1String("Generated with Mybase"));
}

bool MybaseHtmlSource::mightHandle(const QString &path) const {
    return ExportTree::looksLikeTree(path) || isSinglePageFile(path);
}

// Returns nullopt when the list element is absent and an empty vector when it holds no usable
// entries. detect goes on to look for an .hhc file in both cases.
std::optional<std::vector<MybaseHtmlSource::Item>> MybaseHtmlSource::parseNav(const QString &html) {
    HtmlDocument doc(html);
    HtmlNode *list = nullptr;
    for (HtmlNode *e : doc.documentNode()->descendants())
        if (e->attribute(u"id") == u"ID_DataInfoItems") {
            list = e;
            break;
        }
    if (!list)
        return std::nullopt;
    std::vector<Item> items;
    // Direct children are enough, because the depth of an item comes from its level attribute and
    // not from nested lists. An entry whose level is not a number is skipped.
    for (HtmlNode *li = list->firstChild(); li; li = li->nextSibling()) {
        if (!li->is(u"li"))
            continue;
        bool ok = false;
        const int level = li->attribute(u"level").trimmed().toInt(&ok);
        if (!ok)
            continue;
        Item item;
        item.level = level;
        if (const QString href = importTrim(li->attribute(u"href")); !href.isEmpty())
            item.href = href;
        // "a.doc; b.png;" gives two names; blank pieces are dropped.
        for (const QString &piece : li->attribute(u"attach").split(QLatin1Char(';')))
            if (const QString t = importTrim(piece); !t.isEmpty())
                item.attachNames << t;
        item.title = importTrim(li->textContent());
        items.push_back(std::move(item));
    }
    return items;
}

// Scans the text for ul tags and object blocks instead of building a DOM. Opening and closing ul
// tags move the depth, and an object block becomes an item at the current depth: directly inside
// the first ul the depth is 1 and the level 0, one ul further in the level is 1.
std::vector<MybaseHtmlSource::Item> MybaseHtmlSource::parseHhc(const QString &text) {
    static const QRegularExpression token(
        withImportSpaces("<\\s*(/?)\\s*ul\\b[^>]*>|<\\s*object\\b[^>]*>([\\s\\S]*?)<\\s*/\\s*object\\s*>"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression param(
        withImportSpaces("<\\s*param\\s+name\\s*=\\s*[\"']?([^\"'\\s>]+)[\"']?\\s+value\\s*=\\s*(\"([^\"]*)\"|'([^']*)'|([^\\s>]*))"),
        QRegularExpression::CaseInsensitiveOption);
    std::vector<Item> items;
    int depth = 0;
    for (auto it = token.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // Group 2 takes part only in the object alternative, so without it the token is a ul tag.
        // An empty object block still has a start position and is treated as an object.
        if (!m.hasCaptured(2) || m.capturedStart(2) < 0) {
            depth += m.captured(1) == u"/" ? -1 : 1;
            continue;
        }
        std::optional<QString> name;
        std::optional<QString> local;
        for (auto p = param.globalMatch(m.captured(2)); p.hasNext();) {
            const auto pm = p.next();
            const QString key = pm.captured(1).toLower();
            // The start positions tell an empty quoted value from a group that took no part:
            // value="" sets group 3 at a valid position and gives an empty string.
            const QString raw = pm.capturedStart(3) >= 0 ? pm.captured(3)
                                : pm.capturedStart(4) >= 0 ? pm.captured(4)
                                                           : pm.captured(5);
            // Parsing the value as HTML decodes its entities, so "A &amp; B" becomes "A & B".
            HtmlDocument fragment(raw);
            const QString value = fragment.body() ? fragment.body()->textContent() : raw;
            // The first name and the first local in a block win; later ones are ignored.
            if (key == u"name" && !name)
                name = value;
            else if (key == u"local" && !local)
                local = value;
        }
        if (!name)
            continue;
        Item item;
        // An object outside any ul would get level -1 and is raised to 0. The upper bound limits
        // how many blank levels assignFolders may have to fill in.
        item.level = std::clamp(depth - 1, 0, 1048576);
        item.title = importTrim(*name);
        if (local) {
            QString target = importTrim(*local);
            // The href has to name a file, so "page.htm#part" becomes "page.htm". A bare "#part"
            // leaves nothing, and the item then has no page.
            if (const qsizetype hash = target.indexOf(QLatin1Char('#')); hash >= 0)
                target.truncate(hash);
            if (!target.isEmpty())
                item.href = target;
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Derives folders from levels in two passes. The first keeps a stack of ancestor names and records
// it for each item; the second looks one item ahead to see whether an item has children. For A
// (level 0) and B (level 1), both get the folder path [A]: a parent is placed inside its own
// folder, next to its children.
void MybaseHtmlSource::assignFolders(std::vector<Item> &items) {
    static const QRegularExpression slash(withImportSpaces("\\s*/\\s*"));
    const auto folderName = [](const Item &item) {
        QString n = item.title;
        // Folder names are joined with "/" in the keys below, so "a / b" becomes "a - b" and
        // cannot be taken for two levels.
        n.replace(slash, QStringLiteral(" - "));
        return importTrim(n);
    };
    QStringList stack;
    std::vector<QStringList> provisional;
    for (const Item &item : items) {
        while (stack.size() > item.level)
            stack.removeLast();
        provisional.push_back(stack);
        // A level may jump by more than one. After A (0) and B (1), an item at level 3 finds two
        // names on the stack, so a blank one is added; blanks are left out again when the path is
        // built.
        while (stack.size() < item.level)
            stack << QString();
        stack << folderName(item);
    }
    QHash<QString, int> keys;
    for (size_t i = 0; i < items.size(); ++i) {
        Item &item = items[i];
        // Items are in document order, so an item has children exactly when the next one is
        // deeper.
        const bool children = i + 1 < items.size() && items[i + 1].level > item.level;
        item.isEmptyLeaf = !item.href && !children;
        QStringList path;
        for (const QString &n : provisional[i])
            if (!n.isEmpty())
                path << n;
        if (children)
            path << folderName(item);
        item.folderPath = path;
        if (item.isEmptyLeaf) {
            const QString key = (QStringList(path) << folderName(item)).join(QLatin1Char('/'));
            // Empty items have no href to identify them, so equal paths are numbered: three items
            // "A/B" get the keys "A/B", "A/B#1" and "A/B#2".
            const int seen = keys.value(key, 0);
            keys.insert(key, seen + 1);
            item.emptyKey = seen == 0 ? key : key + QLatin1Char('#') + QString::number(seen);
        }
    }
}

QString MybaseHtmlSource::importKey(Layout layout, const Item &item) {
    const QString prefix = layout == Layout::htmlTree ? QStringLiteral("mybase-tree:") : QStringLiteral("mybase-chm:");
    if (item.isEmptyLeaf)
        return prefix + QLatin1Char('|') + item.emptyKey.value_or(QString());
    return prefix + item.href.value_or(QString());
}

// Reads the first hex group of names built as two hex groups and a decimal number: "1F_252_1.txt"
// gives "1f". Other names give nullopt.
std::optional<QString> MybaseHtmlSource::itemCode(const QString &fileName) {
    static const QRegularExpression re(QStringLiteral("^([0-9a-f]+)_[0-9a-f]+_\\d+\\."), QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toLower();
}

QString MybaseHtmlSource::escapeLinkText(const QString &text) {
    QString out = text;
    // A bare bracket in a file name could end the link text early and break the Markdown link.
    out.replace(QLatin1Char('['), QStringLiteral("\\[")).replace(QLatin1Char(']'), QStringLiteral("\\]"));
    return out;
}

// Maps exported paths to the file names listed in the navigation. A file belongs to the page when
// it lies in the same folder and shares its item code, and its second hex group must equal the
// checksum of a listed name: "ab.txt" sums to 594 = 0x252, so beside page "1f_0a_0.html" the file
// "1f_252_1.txt" maps to "ab.txt".
QMap<QString, QString> MybaseHtmlSource::originalNames(const ExportTree &tree, const ExportEntry &page,
                                                       const QStringList &attachNames) {
    QMap<QString, QString> out;
    const auto code = itemCode(page.name());
    if (attachNames.isEmpty() || !code)
        return out;
    QHash<quint16, QStringList> groups;
    for (const QString &name : attachNames)
        groups[checksumOf(name)] << name;
    static const QRegularExpression sum(QStringLiteral("^[0-9a-f]+_([0-9a-f]+)_\\d+\\."));
    const QString folder = page.dir();
    for (const ExportEntryPtr &e : tree.entries()) {
        if (e->dir() != folder || itemCode(e->name()) != code)
            continue;
        const auto m = sum.match(e->name().toLower());
        if (!m.hasMatch())
            continue;
        bool ok = false;
        // The last 8 hex digits are as many as 32 bits hold, so a longer group still parses; the
        // low 16 bits are then compared, as in checksumOf.
        const quint16 checksum = quint16(m.captured(1).right(8).toUInt(&ok, 16) & 0xFFFF);
        if (!ok || !groups.contains(checksum))
            continue;
        const QString ext = extensionOf(e->name());
        // A plain sum is the same for "ab.txt" and "ba.txt", so the checksum alone is not proof.
        // The extension must agree as well, and the first such name in navigation order is taken.
        for (const QString &name : groups.value(checksum))
            if (extensionOf(name) == ext) {
                out.insert(e->relPath(), name);
                break;
            }
    }
    return out;
}

// Throws when the item's page is not in the tree; MybaseTreeStream turns that into a note marked
// unreadable. The entry then decides the content: a page is converted, a .txt file goes into
// plainText, and another file becomes a single link or image line.
QCoro::Task<ImportedNote> MybaseHtmlSource::readItem(ExportTreePtr tree, Layout layout, Item item, TitleMap titleMap) {
    const ExportEntryPtr entry = tree->byPath(item.href.value_or(QString()));
    if (!entry)
        throw StateError(QStringLiteral("myBase page not in the export: ") + item.href.value_or(QString()));
    const QMap<QString, QString> names =
        layout == Layout::htmlTree ? originalNames(*tree, *entry, item.attachNames) : QMap<QString, QString>{};
    MarkdownRewriteOptions options;
    options.inlineImagePrefix = QStringLiteral("mybase_inline");
    MarkdownRewriteContext ctx(entry->relPath(), [titleMap](const ExportEntry &e) {
        return titleMap.value(e.relPath().toLower(), e.name());
    }, tree, options);
    // Holds ctx by reference, so it must not outlive this call. An entry with a listed name is
    // wrapped first, which makes the context see that name instead of the exported one.
    AttachmentFn attachment = [&ctx, names](const ExportEntryPtr &e) {
        const auto listed = names.constFind(e->relPath());
        if (listed == names.constEnd())
            return ctx.attachmentUrlFor(e);
        ExportEntryPtr renamed = std::make_shared<RenamedEntry>(e, *listed);
        return ctx.attachmentUrlFor(renamed);
    };
    const QString lower = entry->relPath().toLower();
    QString body;
    QString plainText;
    if (isPage(lower)) {
        body = co_await pageToMarkdown(tree, entry, ctx, item.title, titleMap, attachment);
    } else if (lower.endsWith(QLatin1String(".txt"))) {
        const EntryText read = co_await entry->readTextPrefix(kMaxImportTextBytes);
        if (read.truncated)
            ctx.warn(QString(ImportWarning::truncated));
        plainText = read.text;
    } else {
        body = lineFor(attachment(entry), names.value(entry->relPath(), entry->name())) + QLatin1Char('\n');
    }
    QStringList lines;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        // The page shares its own item code, so it can be in the map too, and it must not be
        // attached to itself.
        if (it.key() == entry->relPath())
            continue;
        const ExportEntryPtr e = findEntry(*tree, it.key());
        if (!e)
            continue;
        // An unchanged count means the page already refers to this file. Just the files that the
        // body does not mention yet get a line at the end.
        const size_t before = ctx.attachments().size();
        const QString url = attachment(e);
        if (ctx.attachments().size() == before)
            continue;
        lines << lineFor(url, it.value());
    }
    body = appendLines(body, lines);
    ImportedNoteFields fields;
    fields.plainText = plainText;
    fields.folderPath = item.folderPath;
    fields.createdMs = msOf(entry->modified());
    fields.updatedMs = fields.createdMs;
    fields.imageWidths = ctx.imageWidths();
    fields.warnings = ctx.warnings();
    // Attachments are taken last, after the page and the loop above have registered theirs and the
    // counts have been compared.
    fields.attachments = ctx.takeAttachments();
    co_return ImportedNote(importKey(layout, item), body, item.title, std::move(fields));
}

std::unique_ptr<ImportedNoteStream> MybaseHtmlSource::read(ExportTreePtr tree, Layout layout, std::vector<Item> items,
                                                          std::optional<qint64> navTimeMs) {
    return std::make_unique<MybaseTreeStream>(std::move(tree), layout, std::move(items), navTimeMs);
}

const QRegularExpression &MybaseHtmlSource::singlePageSplit() {
    // A rule splits only when an h1 follows it. The lookahead leaves the h1 in the next piece,
    // where detectSinglePage needs it for the title; a rule inside a note's text stays.
    static const QRegularExpression re(withImportSpaces("<hr\\s+noshade\\s+size\\s*=\\s*\"?1\"?\\s*/?>\\s*(?=<h1[\\s>])"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

QCoro::Task<NoteImportDetectionPtr> MybaseHtmlSource::detectSinglePage(QString file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[NotesImport] cannot read" << file << f.errorString();
        co_return NoteImportDetectionPtr{};
    }
    const QString text = QString::fromUtf8(f.read(kMaxImportTextBytes));
    static const QRegularExpression bodyTag(QStringLiteral("<body[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const auto body = bodyTag.match(text);
    // A page without a body tag or without one such separator is not taken for a myBase page, even
    // if the marker was found.
    if (!body.hasMatch() || !singlePageSplit().match(text).hasMatch())
        co_return NoteImportDetectionPtr{};
    static const QRegularExpression heading(withImportSpaces("^\\s*<h1[^>]*>([\\s\\S]*?)</h1>"),
                                            QRegularExpression::CaseInsensitiveOption);
    std::vector<Section> sections;
    for (const QString &piece : text.mid(body.capturedEnd()).split(singlePageSplit())) {
        const auto h = heading.match(piece);
        // Pieces that do not begin with an h1, such as an introduction before the first separator,
        // make no note.
        if (!h.hasMatch())
            continue;
        HtmlDocument titleDoc(h.captured(1));
        QString title = titleDoc.body() ? importTrim(titleDoc.body()->textContent()) : QString();
        if (title.isEmpty())
            title = QStringLiteral("—");
        sections.push_back({title, piece.mid(h.capturedEnd())});
    }
    if (sections.empty())
        co_return NoteImportDetectionPtr{};
    const QFileInfo info(file);
    const QDateTime modified = info.lastModified();
    const std::optional<qint64> time = msOf(modified);
    auto detection = std::make_shared<NoteImportDetection>();
    detection->sourceId = QStringLiteral("mybase");
    detection->label = QStringLiteral("Mybase");
    detection->noteCount = int(sections.size());
    detection->offerMybasePlugin = true;
    const QString baseName = info.fileName();
    // The closure owns copies of the sections, so the file is not opened again when the notes are
    // read.
    detection->read = [sections, time, baseName]() {
        return std::unique_ptr<ImportedNoteStream>(std::make_unique<SinglePageStream>(sections, time, baseName));
    };
    co_return detection;
}

QCoro::Task<NoteImportDetectionPtr> MybaseHtmlSource::detect(const QString &path) const {
    if (isSinglePageFile(path))
        co_return co_await detectSinglePage(path);
    if (!ExportTree::looksLikeTree(path))
        co_return NoteImportDetectionPtr{};
    ExportTreePtr tree;
    try {
        tree = co_await ExportTree::open(path);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NotesImport] not a myBase HTML export:" << path << e.what();
        co_return NoteImportDetectionPtr{};
    }
    std::vector<Item> items;
    Layout layout = Layout::htmlTree;
    ExportEntryPtr navFile;
    try {
        if (ExportEntryPtr nav = tree->byPath(QStringLiteral("nav.html"))) {
            const QString text = co_await nav->readText(kMaxImportTextBytes);
            if (auto parsed = parseNav(text)) {
                items = std::move(*parsed);
                navFile = nav;
            }
        }
        if (items.empty()) {
            for (const ExportEntryPtr &e : tree->entries()) {
                // Accepts an .hhc file at the top or one folder down: "help/toc.hhc" passes,
                // "a/b/toc.hhc" does not. The first match ends the search, even if it yields no
                // items.
                if (extensionOf(e->name()) != u"hhc" || e->relPath().count(QLatin1Char('/')) > 1)
                    continue;
                const QString text = co_await e->readText(kMaxImportTextBytes);
                items = parseHhc(text);
                layout = Layout::chm;
                navFile = e;
                break;
            }
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NotesImport] the myBase navigation could not be read:" << e.what();
        // A half-read list is not used; the code goes on to the check for a single root page.
        items.clear();
    }
    if (!items.empty()) {
        // Runs before the filter, because levels make sense only beside their neighbours. An item
        // without a page but with children is then dropped as a note, while its name lives on in
        // the folder paths of its children.
        assignFolders(items);
        std::vector<Item> kept;
        for (Item &item : items)
            if (item.isEmptyLeaf || (item.href && findEntry(*tree, *item.href)))
                kept.push_back(std::move(item));
        if (!kept.empty()) {
            auto detection = std::make_shared<NoteImportDetection>();
            detection->sourceId = QStringLiteral("mybase");
            detection->label = QStringLiteral("Mybase");
            detection->noteCount = int(kept.size());
            for (const Item &item : kept)
                if (!item.folderPath.isEmpty() && !detection->folderPaths.contains(item.folderPath))
                    detection->folderPaths << item.folderPath;
            detection->offerMybasePlugin = true;
            const std::optional<qint64> navTime = msOf(navFile->modified());
            // Both closures share ownership of the tree, which stays open until release is called.
            // The other ways out after a successful open close it here.
            detection->read = [tree, layout, kept, navTime]() { return read(tree, layout, kept, navTime); };
            detection->release = [tree]() { return tree->close(); };
            co_return detection;
        }
        co_await tree->close();
        co_return NoteImportDetectionPtr{};
    }
    QStringList rootPages;
    for (const ExportEntryPtr &e : tree->entries())
        if (e->dir().isEmpty() && isPage(e->name()))
            rootPages << e->relPath();
    co_await tree->close();
    // Last resort for a folder without usable navigation: exactly one page at its root, which must
    // carry the marker. The tree has to be a real directory, as detectSinglePage opens the page by
    // its path on disk.
    if (rootPages.size() == 1 && QFileInfo(path).isDir()) {
        const QString file = QDir(path).filePath(rootPages.front());
        if (isSinglePageFile(file))
            co_return co_await detectSinglePage(file);
    }
    co_return NoteImportDetectionPtr{};
}

} // namespace zd
