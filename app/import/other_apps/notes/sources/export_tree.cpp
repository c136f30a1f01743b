/*
 * Presents an export, given as a folder or as zip archives, as one tree of entries that can be
 * looked up by relative path and read on demand. open() picks the route: a folder is listed on a
 * worker thread and its files become entries, unless they are all zips, in which case the archives
 * are read instead. The constructor sorts the entries and builds the path and name indexes that
 * resolve() later searches. Entry reads are built on readPrefix(), which caps the bytes. A tree
 * with a close callback needs close() awaited, since destruction does not run it.
 */
#include "import/other_apps/notes/sources/export_tree.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace zd {

// ---- entries ---------------------------------------------------------------------------

QString ExportEntry::name() const {
    const QString path = relPath();
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString ExportEntry::dir() const {
    const QString path = relPath();
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

// Treats the cap as a hard limit: a file of exactly maxBytes passes, a longer one throws, and no
// partial content is returned.
QCoro::Task<QByteArray> ExportEntry::readBytes(qint64 maxBytes) const {
    EntryRead read = co_await readPrefix(maxBytes);
    if (read.truncated)
        throw EntryTooLargeError(relPath() + QStringLiteral(": too large (over %1 bytes)").arg(maxBytes));
    co_return std::move(read.bytes);
}

QCoro::Task<QString> ExportEntry::readText(qint64 maxBytes) const {
    const QByteArray bytes = co_await readBytes(maxBytes);
    co_return decodeExportText(bytes);
}

QCoro::Task<EntryText> ExportEntry::readTextPrefix(qint64 maxBytes) const {
    const EntryRead read = co_await readPrefix(maxBytes);
    co_return EntryText{decodeExportText(read.bytes, read.truncated), read.truncated};
}

// Takes the pointer by value so the coroutine frame owns the entry until the read ends.
// readBytes() still uses the entry after suspending, for relPath() in its error.
QCoro::Task<QByteArray> readEntryBytes(ExportEntryPtr entry, qint64 maxBytes) {
    co_return co_await entry->readBytes(maxBytes);
}

QCoro::Task<QString> readEntryText(ExportEntryPtr entry, qint64 maxBytes) {
    co_return co_await entry->readText(maxBytes);
}

QString decodeExportText(const QByteArray &bytes, bool cutAtBoundary) {
    qsizetype end = bytes.size();
    if (cutAtBoundary && end > 0) {
        // Drop a multi-byte sequence the cut left incomplete.
        qsizetype lead = end - 1;
        int back = 0;
        // Steps back over continuation bytes, at most three, to the byte that starts the last
        // character. For E2 82, cut from the three-byte E2 82 AC, lead stops at E2, need is 3 but
        // only 2 bytes are there, so both are dropped. A complete character stays.
        while (lead > 0 && back < 3 && (static_cast<unsigned char>(bytes[lead]) & 0xC0) == 0x80) {
            --lead;
            ++back;
        }
        const auto c = static_cast<unsigned char>(bytes[lead]);
        const int need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (need > 1 && end - lead < need)
            end = lead;
    }
    QString text = QString::fromUtf8(bytes.constData(), end);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

DirEntry::DirEntry(QString relPath, QString filePath, QDateTime modified)
    : m_relPath(std::move(relPath)), m_filePath(std::move(filePath)), m_modified(std::move(modified)) {}

namespace {

// Asks for one byte beyond maxBytes, because receiving it proves that more follows. With a cap of
// 10, a 10-byte file yields 10 bytes and is complete; a 12-byte file yields 11, is cut back to 10
// and marked truncated.
EntryRead readFilePrefix(const QString &path, qint64 maxBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    EntryRead out;
    const qint64 size = file.size();
    if (size >= 0 && size <= maxBytes) {
        // Read one byte more than the listing says: a file that grew is still cut at the cap.
        out.bytes = file.read(std::min(size + 1, maxBytes + 1));
    } else {
        out.bytes = file.read(maxBytes + 1);
    }
    // read() returns an empty array both for an empty file and for a failure; error() tells them
    // apart.
    if (file.error() != QFileDevice::NoError)
        throw IoError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    if (out.bytes.size() > maxBytes) {
        out.bytes.truncate(maxBytes);
        out.truncated = true;
    }
    return out;
}

} // namespace

QCoro::Task<EntryRead> DirEntry::readPrefix(qint64 maxBytes) const {
    // The local copy lets the lambda capture the path instead of this, so the worker does not
    // depend on the entry staying alive.
    const QString path = m_filePath;
    // The size on disk decides, not maxBytes: below 1 MiB the read runs on the calling thread. A
    // missing file reports size 0 and so fails here with the IoError from opening it.
    if (QFileInfo(path).size() < 1024 * 1024)
        co_return readFilePrefix(path, maxBytes);
    // Errors cross the thread as text: QFuture rethrows only its own exception type.
    QFuture<std::pair<EntryRead, QString>> reading = QtConcurrent::run([path, maxBytes] {
        try {
            return std::pair<EntryRead, QString>(readFilePrefix(path, maxBytes), QString());
        } catch (const std::exception &e) {
            return std::pair<EntryRead, QString>(EntryRead{}, errorMessage(e));
        }
    });
    std::pair<EntryRead, QString> read = co_await reading;
    // Success is marked by a null string, so an empty but non-null message still counts as a
    // failure.
    if (!read.second.isNull())
        throw IoError(read.second);
    co_return std::move(read.first);
}

EmptyItemEntry::EmptyItemEntry(QString relPath, QDateTime modified)
    : m_relPath(std::move(relPath)), m_modified(std::move(modified)) {}

QCoro::Task<EntryRead> EmptyItemEntry::readPrefix(qint64) const { co_return EntryRead{}; }

RenamedEntry::RenamedEntry(ExportEntryPtr inner, QString name) : m_inner(std::move(inner)), m_name(std::move(name)) {}

QCoro::Task<EntryRead> RenamedEntry::readPrefix(qint64 maxBytes) const {
    // The copy in the coroutine frame keeps the wrapped entry alive during the await, even if this
    // wrapper is destroyed.
    const ExportEntryPtr inner = m_inner;
    co_return co_await inner->readPrefix(maxBytes);
}

// ---- path helpers ----------------------------------------------------------------------

QString ExportTree::normalizePath(const QString &path) {
    // The result has no leading, trailing or doubled slash, which is the form the tree's index
    // keys need.
    QString p = path;
    p.replace(u'\\', u'/');
    QStringList kept;
    for (const QString &segment : p.split(u'/')) {
        if (segment.isEmpty() || segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(segment);
    }
    return kept.join(u'/');
}

// Compares whole segments at any depth, so everything inside __MACOSX is ignored too.
bool ExportTree::ignored(const QString &path) {
    for (const QString &segment : path.split(u'/'))
        if (segment == QLatin1String("__MACOSX") || segment == QLatin1String(".DS_Store") ||
            segment == QLatin1String("Thumbs.db"))
            return true;
    return false;
}

// Expects a single segment; a whole path would be judged by its first character alone.
bool ExportTree::hiddenDir(const QString &segment) { return segment.startsWith(u'.'); }

namespace {
QString lowerExtension(const QString &name) {
    // Only the last segment counts, so notes.d/readme has no extension, while a.tar.GZ gives .gz.
    const QString base = name.mid(name.lastIndexOf(u'/') + 1);
    const qsizetype dot = base.lastIndexOf(u'.');
    return dot < 0 ? QString() : base.mid(dot).toLower();
}

bool anyHiddenSegment(const QString &relPath) {
    for (const QString &segment : relPath.split(u'/'))
        if (ExportTree::hiddenDir(segment))
            return true;
    return false;
}
} // namespace

bool ExportTree::onlyZips(const QStringList &names) {
    // all_of is true for an empty list, which would send an empty folder down the zip route in
    // fromDirectory().
    if (names.isEmpty())
        return false;
    return std::all_of(names.begin(), names.end(),
                       [](const QString &n) { return lowerExtension(n) == QLatin1String(".zip"); });
}

// Removes the first segment only when all paths share it: Export/a.md and Export/b/c.md become
// a.md and b/c.md. A single path without a folder, or with another first segment, leaves the list
// unchanged. Order and count are kept, so results match the input by index.
QStringList ExportTree::stripCommonTopDir(const QStringList &paths) {
    if (paths.isEmpty())
        return paths;
    QString top;
    for (const QString &p : paths) {
        const qsizetype slash = p.indexOf(u'/');
        if (slash <= 0)
            return paths;
        const QString head = p.left(slash);
        if (top.isNull())
            top = head;
        else if (head != top)
            return paths;
    }
    QStringList out;
    out.reserve(paths.size());
    for (const QString &p : paths)
        out.append(p.mid(top.size() + 1));
    return out;
}

bool ExportTree::looksLikeTree(const QString &path) {
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    if (!info.isFile())
        return false;
    const QString ext = lowerExtension(path);
    return ext == QLatin1String(".zip") || ext == QLatin1String(".bear2bk");
}

// Works on UTF-8 bytes because one character may take several escapes: %C3%A9 becomes bytes 195
// and 169, which together are é. A malformed escape or invalid UTF-8 returns the whole text
// undecoded, so a link to 100%.md keeps its literal percent sign.
QString decodeUriComponentLenient(const QString &text) {
    if (!text.contains(u'%'))
        return text;
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    bytes.reserve(utf8.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        if (i + 2 >= utf8.size())
            return text;
        const int hi = hex(utf8[i + 1]);
        const int lo = hex(utf8[i + 2]);
        if (hi < 0 || lo < 0)
            return text;
        bytes.append(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Assigning to a QString runs the conversion, which decode() itself defers, so hasError() has
    // to be asked afterwards. Stateless makes a sequence cut off at the end count as an error.
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return text;
    return decoded;
}

// ---- the tree --------------------------------------------------------------------------

ExportTree::ExportTree(QString rootName, std::vector<ExportEntryPtr> entries, CloseFn onClose,
                       QMap<QString, QDateTime> dirTimes)
    : m_rootName(std::move(rootName)), m_entries(std::move(entries)), m_onClose(std::move(onClose)) {
    // This order also decides which of several files with the same name byBasename() returns: the
    // one whose path sorts first.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const ExportEntryPtr &a, const ExportEntryPtr &b) { return a->relPath() < b->relPath(); });
    m_byPath.reserve(static_cast<qsizetype>(m_entries.size()));
    m_byLowerPath.reserve(static_cast<qsizetype>(m_entries.size()));
    for (const ExportEntryPtr &entry : m_entries) {
        const QString path = entry->relPath();
        // Keys are stored as given while byPath() normalizes its argument, so entries must arrive
        // with normalized paths to be found.
        m_byPath.insert(path, entry);
        m_byLowerPath.insert(path.toLower(), entry);
        m_byLowerName[entry->name().toLower()].push_back(entry);
        QString dir = entry->dir();
        // Stops at the first known folder because its ancestors were inserted along with it.
        // a/b/c.md adds a/b and then a.
        while (!dir.isEmpty() && !m_dirs.contains(dir)) {
            m_dirs.insert(dir);
            const qsizetype slash = dir.lastIndexOf(u'/');
            dir = slash < 0 ? QString() : dir.left(slash);
        }
    }
    QSet<QString> parents;
    for (auto it = dirTimes.cbegin(); it != dirTimes.cend(); ++it) {
        const qsizetype slash = it.key().lastIndexOf(u'/');
        if (slash > 0)
            parents.insert(it.key().left(slash));
    }
    // Keeps only the innermost folders without entries: if a holds nothing but an empty a/b, then
    // a is a parent and only a/b is recorded.
    for (auto it = dirTimes.cbegin(); it != dirTimes.cend(); ++it)
        if (!it.key().isEmpty() && !m_dirs.contains(it.key()) && !parents.contains(it.key()))
            m_emptyDirTimes.insert(it.key(), it.value());
}

ExportTree::~ExportTree() = default;

ExportTreePtr ExportTree::empty(const QString &name) {
    return std::make_shared<ExportTree>(name, std::vector<ExportEntryPtr>{});
}

ExportEntryPtr ExportTree::byPath(const QString &path) const {
    const QString normal = normalizePath(path);
    // The exact spelling wins; the lower-case index is just a fallback for links whose case
    // differs from the file's.
    if (auto it = m_byPath.constFind(normal); it != m_byPath.cend())
        return it.value();
    if (auto it = m_byLowerPath.constFind(normal.toLower()); it != m_byLowerPath.cend())
        return it.value();
    return nullptr;
}

ExportEntryPtr ExportTree::byBasename(const QString &fileName) const {
    if (auto it = m_byLowerName.constFind(fileName.toLower()); it != m_byLowerName.cend() && !it->empty())
        return it->front();
    return nullptr;
}

bool ExportTree::hasDir(const QString &path) const { return m_dirs.contains(normalizePath(path)); }

// Tries the link relative to the linking file, then from the tree root, then by bare file name
// anywhere in the tree. From notes/a.md, ../img/x.png is looked up as img/x.png; if that fails, an
// x.png in another folder matches.
ExportEntryPtr ExportTree::resolve(const QString &fromRelPath, const QString &link) const {
    QString target = link.trimmed();
    if (target.isEmpty())
        return nullptr;
    // Fragment and query are cut before decoding, so an escaped %23 or %3F stays part of the file
    // name. A mark in first position is not cut, so the target cannot become empty here.
    for (const QChar cut : {QChar(u'#'), QChar(u'?')}) {
        const qsizetype at = target.indexOf(cut);
        if (at > 0)
            target.truncate(at);
    }
    const QString decoded = decodeUriComponentLenient(target);
    if (decoded.isEmpty())
        return nullptr;
    const qsizetype slash = fromRelPath.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : fromRelPath.left(slash);
    QString candidate;
    if (decoded.startsWith(u'/') || folder.isEmpty())
        candidate = decoded;
    else
        candidate = folder + u'/' + decoded;
    if (ExportEntryPtr hit = byPath(candidate))
        return hit;
    if (ExportEntryPtr hit = byPath(decoded))
        return hit;
    const QString normal = normalizePath(decoded);
    return byBasename(normal.mid(normal.lastIndexOf(u'/') + 1));
}

QCoro::Task<void> ExportTree::close() {
    if (!m_onClose)
        co_return;
    // The callback is taken out before the await, so a second close(), even one made while the
    // first is suspended, finds nothing to run. The explicit reset is needed because a moved-from
    // callable is not guaranteed to be empty.
    CloseFn closeNow = std::move(m_onClose);
    m_onClose = nullptr;
    co_await closeNow();
}

// ---- folders ---------------------------------------------------------------------------

namespace {

// Carries the result from the worker thread to fromDirectory(). In File, rel is the normalized
// path used for lookup, while absolute keeps the real name on disk for reading.
struct FolderListing {
    struct File {
        QString rel;
        QString absolute;
        QDateTime modified;
    };
    std::vector<File> files;
    QMap<QString, QDateTime> dirTimes;
    QString error; // null when the listing succeeded
};

QDateTime modifiedOf(const QString &path) {
    const QDateTime time = QFileInfo(path).lastModified();
    return time.isValid() ? time.toUTC() : QDateTime();
}

FolderListing listFolder(const QString &folder) {
    namespace fs = std::filesystem;
    FolderListing out;
    const fs::path root(QFile::encodeName(folder).toStdString());
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    if (ec)
        throw IoError(QStringLiteral("cannot list %1: %2").arg(folder, QString::fromStdString(ec.message())));
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            throw IoError(QStringLiteral("cannot list %1: %2").arg(folder, QString::fromStdString(ec.message())));
        const fs::directory_entry &item = *it;
        // Errors on a single item are not reported: an item whose type cannot be determined is
        // skipped, whereas a failure of the walk itself throws.
        std::error_code statError;
        // Must come before the type tests below, because is_directory() and is_regular_file() look
        // through a link to its target.
        if (item.is_symlink(statError))
            continue; // neither folder nor file; never followed
        const QString absolute = QFile::decodeName(QByteArray::fromStdString(item.path().native()));
        const QString rel = ExportTree::normalizePath(
            QFile::decodeName(QByteArray::fromStdString(item.path().lexically_relative(root).native())));
        if (rel.isEmpty() || ExportTree::ignored(rel))
            continue;
        if (item.is_directory(statError)) {
            // Only the folder's time is left out when a segment is hidden; files inside such a
            // folder are still listed.
            if (!anyHiddenSegment(rel))
                out.dirTimes.insert(rel, modifiedOf(absolute));
            continue;
        }
        if (item.is_regular_file(statError))
            out.files.push_back({rel, absolute, modifiedOf(absolute)});
    }
    // A failing increment() turns the iterator into the end iterator, so the loop stops as if it
    // were finished. Without this check a partial listing would pass as complete.
    if (ec)
        throw IoError(QStringLiteral("cannot list %1: %2").arg(folder, QString::fromStdString(ec.message())));
    // Directory iteration order is unspecified; sorting gives fromZipFiles() the archives in a
    // repeatable order.
    std::sort(out.files.begin(), out.files.end(), [](const auto &a, const auto &b) { return a.rel < b.rel; });
    return out;
}

} // namespace

QCoro::Task<ExportTreePtr> ExportTree::fromDirectory(QString folder) {
    if (!QFileInfo(folder).isDir())
        throw IoError(QStringLiteral("not a folder: %1").arg(folder));
    QFuture<FolderListing> listingDone = QtConcurrent::run([folder] {
        try {
            return listFolder(folder);
        } catch (const std::exception &e) {
            FolderListing failed;
            failed.error = errorMessage(e);
            return failed;
        }
    });
    FolderListing listing = co_await listingDone;
    if (!listing.error.isNull())
        throw IoError(listing.error);
    // cleanPath() drops a trailing slash, with which fileName() would be empty.
    const QString name = QFileInfo(QDir::cleanPath(folder)).fileName();
    QStringList names;
    for (const auto &file : listing.files)
        names.append(file.rel);
    // Ignored files are already gone from the listing, so a .DS_Store beside the archives does not
    // prevent this route. Folder times are not passed on here.
    if (onlyZips(names)) {
        QStringList archives;
        for (const auto &file : listing.files)
            archives.append(file.absolute);
        co_return co_await fromZipFiles(archives, name);
    }
    std::vector<ExportEntryPtr> entries;
    entries.reserve(listing.files.size());
    for (const auto &file : listing.files)
        entries.push_back(std::make_shared<DirEntry>(file.rel, file.absolute, file.modified));
    // Entries read straight from disk, so the callback is empty and close() returns at once.
    co_return std::make_shared<ExportTree>(name, std::move(entries), CloseFn{}, std::move(listing.dirTimes));
}

QCoro::Task<ExportTreePtr> ExportTree::open(QString path) {
    // Anything that is not a folder, a missing path included, takes the zip route; the extension
    // is not checked here.
    if (QFileInfo(path).isDir())
        co_return co_await fromDirectory(path);
    co_return co_await fromZip(path);
}

QCoro::Task<ExportTreePtr> ExportTree::fromZip(QString archivePath, ZipReadLimits limits) {
    QString label = QFileInfo(archivePath).fileName();
    const qsizetype dot = label.lastIndexOf(u'.');
    // Drops only the last extension, so my.notes.zip becomes my.notes. A name whose only dot comes
    // first is kept, as the label would otherwise be empty.
    if (dot > 0)
        label.truncate(dot);
    const QStringList archives(archivePath);
    co_return co_await fromZipFiles(archives, label, limits);
}

} // namespace zd
