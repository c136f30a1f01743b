#include "services/templates/template_scan.h"

#include "core/templates/template_front_matter.h"
#include "utils/errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace zd::templates {

namespace {

const QString kSnippetsFolder = QStringLiteral("snippets");

// A folder that is there but cannot be listed fails the scan; a missing one is simply empty.
void requireListable(const QString &folder) {
    const QFileInfo info(folder);
    if (info.isDir() && !(info.isReadable() && info.isExecutable()))
        throw IoError(QStringLiteral("Cannot list the templates folder ") + folder);
}

// Every Markdown file at any depth below `folder`, links neither followed nor listed, with
// the folders walked. `skipSnippets` leaves out files below a folder named "snippets".
void walk(const QString &folder, bool skipSnippets, QStringList &files, QStringList &folders) {
    requireListable(folder);
    folders << folder;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue;
        if (info.isDir()) {
            folders << info.filePath();
            continue;
        }
        if (!info.isFile() || !isMarkdownName(info.fileName()))
            continue;
        if (skipSnippets && info.filePath().contains(QStringLiteral("/snippets/"))) {
            const QStringList parts = base.relativeFilePath(info.filePath()).split(QLatin1Char('/'));
            if (std::find(parts.begin(), parts.end() - 1, kSnippetsFolder) != parts.end() - 1)
                continue;
        }
        files << info.filePath();
    }
}

// The Markdown files directly inside root/name (links to files count); none when it is missing.
QStringList listOneLevel(const QString &root, const QString &name, QStringList &folders) {
    const QString folder = QDir(root).filePath(name);
    if (!QFileInfo(folder).isDir())
        return {};
    requireListable(folder);
    folders << folder;
    QStringList out;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &info : entries)
        if (isMarkdownName(info.fileName()))
            out << info.filePath();
    return out;
}

// A folder of many files is read by several threads at once; the items keep the files' order.
constexpr qsizetype kParallelFrom = 64;

void addItems(const QStringList &paths, TemplateType type, QList<TemplateItem> &into, QStringList &notes) {
    if (paths.size() < kParallelFrom) {
        for (const QString &path : paths)
            if (std::optional<TemplateItem> item = readTemplateItem(path, type, &notes))
                into << std::move(*item);
        return;
    }
    struct Read {
        std::optional<TemplateItem> item;
        QStringList notes;
    };
    const QList<Read> reads = QtConcurrent::blockingMapped<QList<Read>>(paths, [type](const QString &path) {
        Read read;
        read.item = readTemplateItem(path, type, &read.notes);
        return read;
    });
    for (const Read &read : reads) {
        notes += read.notes;
        if (read.item)
            into << *read.item;
    }
}

} // namespace

bool isMarkdownName(const QString &fileName) {
    return fileName.endsWith(QStringLiteral(".md"), Qt::CaseInsensitive) ||
           fileName.endsWith(QStringLiteral(".markdown"), Qt::CaseInsensitive);
}

std::optional<TemplateItem> readTemplateItem(const QString &path, TemplateType type, QStringList *notes) {
    const auto leaveOut = [&](const QString &why) -> std::optional<TemplateItem> {
        if (notes)
            notes->append(QStringLiteral("[TemplateManager] left out ") + path + QStringLiteral(": ") + why);
        return std::nullopt;
    };
    QFile file(path);
    // Read straight into the text's bytes: a template is read once, whole.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return leaveOut(file.errorString());
    const qint64 size = file.size();
    if (size > kMaxTemplateBytes)
        return leaveOut(QStringLiteral("larger than %1 bytes").arg(kMaxTemplateBytes));
    // A file that tells no size is read up to one byte past the cap, so a larger one shows.
    QByteArray bytes = file.read(size > 0 ? size + 1 : kMaxTemplateBytes + 1);
    if (size > 0 && bytes.size() > size) // it grew since it was listed
        bytes += file.read(kMaxTemplateBytes + 1 - bytes.size());
    if (bytes.size() > kMaxTemplateBytes)
        return leaveOut(QStringLiteral("larger than %1 bytes").arg(kMaxTemplateBytes));
    if (bytes.contains('\0'))
        return leaveOut(QStringLiteral("not a text file"));
    TemplateItem item;
    item.content = QString::fromUtf8(bytes);
    const Fm fm = parseFrontMatter(item.content);
    item.id = fm.id;
    item.title = fm.title ? *fm.title : QFileInfo(path).completeBaseName();
    item.tags = fm.tags;
    item.path = path;
    item.type = type;
    item.emoji = fm.emoji;
    item.subtitle = fm.subtitle;
    item.summary = fm.summary ? fm.summary : fm.description;
    item.category = fm.category;
    item.keywords = fm.keywords;
    item.kind = fm.kind;
    return item;
}

void sortByTitle(QList<TemplateItem> &items) {
    QList<std::pair<QString, qsizetype>> keys;
    keys.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        keys.append({items[i].title.toLower(), i});
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) {
        return QString::compare(a.first, b.first, Qt::CaseSensitive) < 0;
    });
    QList<TemplateItem> sorted;
    sorted.reserve(items.size());
    for (const auto &key : std::as_const(keys))
        sorted.append(std::move(items[key.second]));
    items = std::move(sorted);
}

TemplateScan scanTemplateFolder(const QString &root, const QString &lang) {
    TemplateScan scan;
    const QString langDir = QDir(root).filePath(lang);
    if (QFileInfo(langDir).isDir()) {
        QStringList files;
        walk(langDir, true, files, scan.folders);
        addItems(files, TemplateType::full, scan.full, scan.notes);
        const QString snippetsDir = QDir(langDir).filePath(kSnippetsFolder);
        if (QFileInfo(snippetsDir).isDir()) {
            QStringList snippetFiles;
            QStringList walked; // already among the folders of the walk above
            walk(snippetsDir, false, snippetFiles, walked);
            addItems(snippetFiles, TemplateType::snippet, scan.snippets, scan.notes);
        }
    } else {
        scan.folders << root;
        addItems(listOneLevel(root, QStringLiteral("full"), scan.folders), TemplateType::full, scan.full, scan.notes);
        // "snppit" is an old misspelling still found in folders made by earlier versions: its
        // files join those of "snippet", one entry per path.
        QList<TemplateItem> snippets;
        addItems(listOneLevel(root, QStringLiteral("snippet"), scan.folders), TemplateType::snippet, snippets, scan.notes);
        addItems(listOneLevel(root, QStringLiteral("snppit"), scan.folders), TemplateType::snippet, snippets, scan.notes);
        QHash<QString, qsizetype> at;
        for (TemplateItem &item : snippets) {
            if (const auto it = at.constFind(item.path); it != at.constEnd()) {
                scan.snippets[*it] = std::move(item);
            } else {
                at.insert(item.path, scan.snippets.size());
                scan.snippets.append(std::move(item));
            }
        }
    }
    sortByTitle(scan.full);
    sortByTitle(scan.snippets);
    return scan;
}

} // namespace zd::templates
