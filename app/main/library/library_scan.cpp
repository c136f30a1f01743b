#include "main/library/library_scan.h"
#include "main/home/home_page_legacy_migration.h"
#include "l10n/localization_scope.h"

#include "core/tags/tag_service.h"
#include "main/home/home_page_state.h"
#include "main/home/note_tabs.h"
#include "models/note/note_entry.h"
#include "services/notes/note_meta_from_index.h"
#include "services/notes/note_resolver.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QSet>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>
#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace zd {

namespace {

// Date-filter labels that older versions stored as tags.
bool isDateFilterLabel(const QString &trimmed) {
    static const std::array<QString, 10> labels = {
        QStringLiteral("全部日期"), QStringLiteral("某日"),       QStringLiteral("选择区间"),
        QStringLiteral("今天"),     QStringLiteral("本月"),       QStringLiteral("All Dates"),
        QStringLiteral("Select Day"), QStringLiteral("Select Range"), QStringLiteral("Today"),
        QStringLiteral("This Month")};
    return std::any_of(labels.begin(), labels.end(),
                       [&](const QString &label) { return label.size() == trimmed.size() && label == trimmed; });
}

// The note id a file name in the notes folder stores ("<id>.json.enc", "<id>.md.enc" or
// "<id>.md"), or an empty view for any other name. No suffix ends another, so a name
// stores at most one note.
QStringView noteIdOfFileName(QStringView name) {
    for (const QLatin1String suffix : {QLatin1String(".json.enc"), QLatin1String(".md.enc"), QLatin1String(".md")})
        if (name.size() > suffix.size() && name.endsWith(suffix))
            return name.chopped(suffix.size());
    return {};
}

// The ids of the notes stored in `notesDir`, from one listing of its files (hidden ones too).
QSet<QString> storedNoteIds(const QString &notesDir, qsizetype expected) {
    QSet<QString> ids;
    ids.reserve(expected + 16);
#ifdef Q_OS_UNIX
    // The plain directory read: no file information object per name, which a folder of ten
    // thousand notes would pay for at every open.
    const QByteArray dirName = QFile::encodeName(notesDir);
    if (DIR *dir = ::opendir(dirName.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            const QString fileName = QFile::decodeName(name);
            const QStringView id = noteIdOfFileName(fileName);
            if (id.isEmpty())
                continue;
            bool isFile = entry->d_type == DT_REG;
            if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
                struct stat st;
                isFile = ::stat((dirName + '/' + name).constData(), &st) == 0 && S_ISREG(st.st_mode);
            }
            if (isFile)
                ids.insert(id.toString());
        }
        ::closedir(dir);
        return ids;
    }
    // An unreadable folder: the listing below meets the same refusal and finds nothing.
#endif
    QDirIterator it(notesDir, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString fileName = it.nextFileInfo().fileName();
        if (const QStringView id = noteIdOfFileName(fileName); !id.isEmpty())
            ids.insert(id.toString());
    }
    return ids;
}

QList<IndexRecord> untrashedRecords(const QList<IndexRecord> &all) {
    if (std::none_of(all.begin(), all.end(), [](const IndexRecord &r) { return r.trashed; }))
        return all;
    QList<IndexRecord> out;
    out.reserve(all.size());
    for (const IndexRecord &r : all)
        if (!r.trashed)
            out.append(r);
    return out;
}

QString sameFolderForm(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

} // namespace

#ifdef Q_OS_UNIX
namespace {

// The ids of the notes stored in `notesDir` as the bytes of their file names, all in one
// buffer (no string nor set node per name), or none when the folder cannot be read.
struct StoredIdBytes {
    std::string names;
    std::vector<std::pair<size_t, size_t>> ids; // offset and length in `names`
};

std::optional<StoredIdBytes> storedNoteIdBytes(const QString &notesDir, qsizetype expected) {
    const QByteArray dirName = QFile::encodeName(notesDir);
    DIR *dir = ::opendir(dirName.constData());
    if (!dir)
        return std::nullopt;
    StoredIdBytes out;
    out.names.reserve(size_t(expected) * 24 + 64);
    out.ids.reserve(size_t(expected) + 16);
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        std::string_view id;
        for (const std::string_view suffix : {std::string_view(".json.enc"), std::string_view(".md.enc"), std::string_view(".md")})
            if (name.size() > suffix.size() && name.ends_with(suffix)) {
                id = name.substr(0, name.size() - suffix.size());
                break;
            }
        if (id.empty())
            continue;
        bool isFile = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st;
            isFile = ::stat((dirName + '/' + entry->d_name).constData(), &st) == 0 && S_ISREG(st.st_mode);
        }
        if (!isFile)
            continue;
        out.ids.emplace_back(out.names.size(), id.size());
        out.names.append(id);
    }
    ::closedir(dir);
    return out;
}

// The UTF-8 form of `text` in `into`, reusing its storage (ids are ASCII as a rule).
void utf8Into(const QString &text, std::string &into) {
    into.clear();
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            const QByteArray bytes = text.toUtf8();
            into.assign(bytes.constData(), size_t(bytes.size()));
            return;
        }
        into.push_back(char(c.unicode()));
    }
}

} // namespace
#endif

bool anyLibraryRecordWithoutFile(const QList<IndexRecord> &records, const QString &notesDir) {
#ifdef Q_OS_UNIX
    // File names compared as the bytes the folder holds: the open of a large vault pays for
    // no decoding and no allocation per name.
    if (const std::optional<StoredIdBytes> listed = storedNoteIdBytes(notesDir, records.size())) {
        std::unordered_set<std::string_view> stored;
        stored.reserve(listed->ids.size());
        const std::string_view names(listed->names);
        for (const auto &[offset, length] : listed->ids)
            stored.insert(names.substr(offset, length));
        std::string id;
        return std::any_of(records.begin(), records.end(), [&](const IndexRecord &r) {
            utf8Into(r.id, id);
            return !stored.contains(id);
        });
    }
#endif
    const QSet<QString> stored = storedNoteIds(notesDir, records.size());
    return std::any_of(records.begin(), records.end(), [&](const IndexRecord &r) { return !stored.contains(r.id); });
}

QString libraryNotePath(const QString &vaultDir, const QString &noteId) {
    return QDir::cleanPath(vaultDir) + QStringLiteral("/notes/") + noteId + QStringLiteral(".md.enc");
}

void cleanLibraryTags(QStringList &tags, const std::function<bool(const QString &)> &isPurgedTagId) {
    tags.removeIf([&](const QString &tag) {
        const QString t = tag.trimmed();
        return t.isEmpty() || isDateFilterLabel(t) || (isPurgedTagId && isPurgedTagId(t));
    });
}

bool usableLibraryNoteId(const QString &id) {
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    // Ids are printable ASCII as a rule: one plain walk over the code units settles them, and
    // only an id with another character is looked at character by character.
    const char16_t *units = reinterpret_cast<const char16_t *>(id.constData());
    bool plain = true;
    for (qsizetype i = 0, n = id.size(); i < n; ++i) {
        const char16_t u = units[i];
        plain &= u >= 0x20 && u < 0x7F && u != '/' && u != '\\';
    }
    if (plain)
        return true;
    return std::none_of(id.begin(), id.end(), [](QChar c) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7F) // printable ASCII: only the two folder separators are refused
            return u == '/' || u == '\\';
        return c.category() == QChar::Other_Control;
    });
}

namespace {

// A sort key with its entry's place: keys compare as unsigned numbers.
struct PlacedKey {
    quint64 key;
    qsizetype at;
};

// The unsigned form of `v` that orders as `v` does.
quint64 orderedBits(qint64 v) {
    return quint64(v) ^ (quint64(1) << 63);
}

// Sorts `keys` by key, ties in their order: one counting pass per byte, skipping the bytes
// every key shares (the high bytes of times close together). No comparison per pair, so a
// large vault's keys in any order cost a few walks of the list.
void radixSortKeys(std::vector<PlacedKey> &keys) {
    if (keys.size() < 2)
        return;
    quint64 differing = 0;
    for (const PlacedKey &k : keys)
        differing |= k.key ^ keys.front().key;
    std::vector<PlacedKey> spare(keys.size());
    for (int shift = 0; shift < 64; shift += 8) {
        if (((differing >> shift) & 0xFF) == 0)
            continue;
        std::array<size_t, 257> start{};
        for (const PlacedKey &k : keys)
            ++start[((k.key >> shift) & 0xFF) + 1];
        for (size_t b = 1; b < start.size(); ++b)
            start[b] += start[b - 1];
        for (const PlacedKey &k : keys)
            spare[start[(k.key >> shift) & 0xFF]++] = k;
        keys.swap(spare);
    }
}

// The keys of entries in library order: pinned notes by their pin position (unordered ones
// after all ordered ones), the others newest first (the largest time gets the smallest key).
quint64 pinnedSortKey(const QString &file, const QMap<QString, qint64> &pinOrder) {
    return orderedBits(pinOrder.value(file, HomePageLibrary::kUnorderedPinPosition));
}
quint64 unpinnedSortKey(const NoteMeta &meta) {
    return ~orderedBits(meta.updatedMs.value_or(0));
}

// The entries of a run of records with their metadata, made in blocks: plain data, so that
// helpers of the pool can make them while the main thread goes on. In library order the
// order is made as the blocks are: each block's maker sorts the block's unpinned records,
// and the sorted runs are merged two by two up a tree by whoever makes the second half of a
// pair; the maker of the last half lays the entries out in order.
struct EntryParts {
    static constexpr qsizetype kBlock = 256; // records per metadata block
    const QList<IndexRecord> records;
    const QString notesPrefix;
    // Empty when the purged tags are left to the one who takes the entries.
    const std::function<bool(const QString &)> isPurgedTagId;
    // Whether the entries are taken in library order (and the order is made).
    const bool ordered;
    std::vector<std::shared_ptr<NoteEntry>> entries; // none for a record whose id is unusable
    std::atomic<qsizetype> nextBlock{0};
    std::unique_ptr<std::atomic<bool>[]> done; // per block: made
    std::atomic<bool> dropped{false}; // no longer wanted: helpers take no more blocks
    // With a pin order: the pinned records' sort keys.
    const QMap<QString, qint64> *pinOrder;
    std::vector<quint64> keys;
    // What is known of each record without reaching into its entry, which may have been made
    // on another processor: reading them all would cost about as much as making them.
    enum Flag : quint8 { kUsable = 1, kTagged = 2, kTrashed = 4 };
    std::vector<quint8> flags;

    // The merge tree: leaf `leaves + b` holds block b's unpinned records sorted by key (ties
    // in record order), node n the merge of nodes 2n and 2n + 1. A node is merged by the
    // maker of the last of its halves that hold blocks to arrive.
    struct BlockFacts {
        std::vector<qsizetype> pinned; // places of the block's pinned records
        qsizetype hidden = 0;
        bool unusable = false;
    };
    size_t leaves = 1;
    std::vector<std::vector<PlacedKey>> runs;
    std::unique_ptr<std::atomic<int>[]> arrived;
    std::vector<int> halves; // per node: how many of its halves hold blocks
    std::vector<BlockFacts> blockFacts;

    // Made with the order, once every block is: the entries in library order with one empty
    // place ahead for each pinned record (the pinned order needs the pin order, which the
    // taker has), the unpinned records' places in that order, the pinned ones' places in
    // record order, the hidden count, and whether some record was unusable (trashed ones are
    // left out without a word).
    QList<std::shared_ptr<NoteEntry>> orderedNotes;
    std::vector<PlacedKey> unpinnedOrder;
    std::vector<qsizetype> pinnedPlaces;
    qsizetype hidden = 0;
    bool anyUnusable = false;
    std::atomic<bool> orderDone{false};

    EntryParts(QList<IndexRecord> r, const QString &vaultDir, std::function<bool(const QString &)> purged,
               const QMap<QString, qint64> *order, bool inLibraryOrder)
        : records(std::move(r)), notesPrefix(QDir::cleanPath(vaultDir) + QStringLiteral("/notes/")),
          isPurgedTagId(std::move(purged)), ordered(inLibraryOrder), entries(size_t(records.size())),
          done(std::make_unique<std::atomic<bool>[]>(size_t(blockCount()))), pinOrder(order),
          keys(order ? size_t(records.size()) : 0), flags(size_t(records.size())) {
        if (!ordered)
            return;
        while (leaves < size_t(blockCount()))
            leaves *= 2;
        runs.resize(2 * leaves);
        arrived = std::make_unique<std::atomic<int>[]>(2 * leaves);
        halves.assign(2 * leaves, 0);
        for (size_t n = leaves; n < leaves + size_t(blockCount()); ++n)
            halves[n] = 1;
        for (size_t n = leaves - 1; n >= 1; --n)
            halves[n] = (halves[2 * n] > 0) + (halves[2 * n + 1] > 0);
        blockFacts.resize(size_t(blockCount()));
    }

    qsizetype blockCount() const { return std::max<qsizetype>(1, (records.size() + kBlock - 1) / kBlock); }

    // Blocks stay small enough to come from the heap (not mapped anew at every open of a
    // large vault) and to keep little else alive: a block goes when the last of its
    // metadata does.
    void makeBlock(qsizetype b) {
        const qsizetype from = b * kBlock;
        const qsizetype to = std::min(records.size(), from + kBlock);
        const QLatin1String suffix(".md.enc");
        auto metas = std::make_shared<NoteMeta[]>(size_t(std::max<qsizetype>(1, to - from)));
        std::vector<PlacedKey> unpinned;
        BlockFacts facts;
        if (ordered)
            unpinned.reserve(size_t(to - from));
        for (qsizetype i = from; i < to; ++i) {
            const IndexRecord &record = records[i];
            if (record.trashed) {
                flags[size_t(i)] = kTrashed;
                continue;
            }
            if (!usableLibraryNoteId(record.id)) {
                facts.unusable = true;
                continue;
            }
            NoteMeta &meta = metas[size_t(i - from)];
            fillNoteMetaFromIndexRecord(record, meta);
            cleanLibraryTags(meta.tags, isPurgedTagId);
            QString file;
            file.reserve(notesPrefix.size() + record.id.size() + suffix.size());
            file.append(notesPrefix).append(record.id).append(suffix);
            flags[size_t(i)] = quint8(kUsable | (meta.tags.isEmpty() ? 0 : kTagged));
            facts.hidden += meta.hidden ? 1 : 0;
            // The entry's key in library order (a pinned one's needs the pin order).
            if (!meta.pinned)
                unpinned.push_back({unpinnedSortKey(meta), i});
            else {
                facts.pinned.push_back(i);
                if (pinOrder)
                    keys[size_t(i)] = pinnedSortKey(file, *pinOrder);
            }
            // The entry's updated time is the record's, already in the metadata. The body is
            // static text: no count kept in one place that every thread would write.
            entries[size_t(i)] = std::make_shared<NoteEntry>(std::move(file), std::shared_ptr<NoteMeta>(metas, &meta),
                                                            QStringLiteral("(Encrypted)"), std::nullopt, true);
        }
        if (!ordered)
            return;
        // Places rise within the block: a stable sort keeps ties in record order.
        std::stable_sort(unpinned.begin(), unpinned.end(),
                         [](const PlacedKey &x, const PlacedKey &y) { return x.key < y.key; });
        runs[leaves + size_t(b)] = std::move(unpinned);
        blockFacts[size_t(b)] = std::move(facts);
    }

    // Makes the next block not yet taken; false when every block is taken.
    bool makeNext() {
        const qsizetype b = nextBlock.fetch_add(1);
        if (b >= blockCount())
            return false;
        makeBlock(b);
        done[size_t(b)].store(true, std::memory_order_release);
        if (ordered)
            climbFrom(leaves + size_t(b));
        return true;
    }

    // Node `n`'s run is made: merges each node above it whose other half is made too, and
    // lays the entries out when the root's is.
    void climbFrom(size_t n) {
        for (; n > 1; n /= 2) {
            const size_t parent = n / 2;
            // The last half to arrive merges: the release and acquire of the count hand it
            // the other half's run.
            if (arrived[parent].fetch_add(1, std::memory_order_acq_rel) + 1 < halves[parent])
                return;
            std::vector<PlacedKey> &left = runs[2 * parent];
            std::vector<PlacedKey> &right = runs[2 * parent + 1];
            std::vector<PlacedKey> &merged = runs[parent];
            if (right.empty()) {
                merged = std::move(left);
            } else if (left.empty()) {
                merged = std::move(right);
            } else {
                // Ties go to the left half, whose places come first.
                merged.resize(left.size() + right.size());
                std::merge(left.begin(), left.end(), right.begin(), right.end(), merged.begin(),
                           [](const PlacedKey &x, const PlacedKey &y) { return x.key < y.key; });
                std::vector<PlacedKey>().swap(left);
                std::vector<PlacedKey>().swap(right);
            }
        }
        layOutOrder();
    }

    // The root's run is made: the facts of the blocks summed, the entries laid out in order.
    void layOutOrder() {
        for (BlockFacts &facts : blockFacts) {
            pinnedPlaces.insert(pinnedPlaces.end(), facts.pinned.begin(), facts.pinned.end());
            hidden += facts.hidden;
            anyUnusable |= facts.unusable;
        }
        unpinnedOrder = std::move(runs[1]);
        orderedNotes.reserve(qsizetype(pinnedPlaces.size() + unpinnedOrder.size()));
        orderedNotes.resize(qsizetype(pinnedPlaces.size()));
        for (size_t k = 0; k < unpinnedOrder.size(); ++k) {
            const size_t at = size_t(unpinnedOrder[k].at);
#if defined(__GNUC__)
            // The entries were made on other processors, in record order: asked for ahead.
            if (k + 16 < unpinnedOrder.size())
                __builtin_prefetch(&entries[size_t(unpinnedOrder[k + 16].at)]);
#endif
            orderedNotes.append(std::move(entries[at]));
        }
        orderDone.store(true, std::memory_order_release);
    }

    // Makes blocks until none is left to take or the entries are no longer wanted.
    void work() {
        while (!dropped.load(std::memory_order_relaxed) && makeNext()) {
        }
    }

    // Waits until block `b` is made, making blocks not yet taken meanwhile.
    void waitFor(qsizetype b) {
        while (!done[size_t(b)].load(std::memory_order_acquire))
            if (!makeNext())
                QThread::yieldCurrentThread();
    }

    // Waits until every block and the order are made, making what is not taken yet.
    void waitForOrder() {
        while (makeNext()) {
        }
        while (!orderDone.load(std::memory_order_acquire))
            QThread::yieldCurrentThread();
    }

    // Starts up to `most` helpers of the pool on the blocks. The first one starts the others:
    // waking a thread of the pool takes a while, which the caller does once only.
    static void startHelpers(const std::shared_ptr<EntryParts> &parts, int most) {
        const int helpers = std::min(most, QThread::idealThreadCount() - 1);
        if (helpers < 1)
            return;
        QThreadPool::globalInstance()->start([parts, helpers] {
            for (int h = 1; h < helpers && !parts->dropped.load(std::memory_order_relaxed); ++h)
                QThreadPool::globalInstance()->start([parts] { parts->work(); });
            parts->work();
        });
    }
};

// Below this many records one thread makes every entry: helpers would cost more than they save.
constexpr qsizetype kParallelEntryRecords = 4096;

void logUnusableRecord(const QList<IndexRecord> &records, qsizetype i) {
    QString shown = records[i].id.left(40);
    for (QChar &c : shown)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    qWarning().noquote() << QStringLiteral("[Scan] skipping damaged index record %1 of %2 (id \"%3\")")
                                .arg(i + 1)
                                .arg(records.size())
                                .arg(shown);
}

// The entries of `parts` in record order, each block's taken as soon as it is made, and
// made here when the one needed next is not made yet.
QList<std::shared_ptr<NoteEntry>> takeEntriesInRecordOrder(EntryParts &parts) {
    const QList<IndexRecord> &records = parts.records;
    QList<std::shared_ptr<NoteEntry>> taken;
    taken.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i % EntryParts::kBlock == 0)
            parts.waitFor(i / EntryParts::kBlock);
        std::shared_ptr<NoteEntry> &entry = parts.entries[size_t(i)];
        if (!entry) {
            if (!(parts.flags[size_t(i)] & EntryParts::kTrashed))
                logUnusableRecord(records, i);
            continue;
        }
        taken.append(std::move(entry));
    }
    return taken;
}

// The entries of `parts` in library order, once they and their order are made. Only the
// entries of pinned records, and of tagged ones when purged tags are cleaned here, are read.
ScannedLibraryEntries takeEntriesInLibraryOrder(EntryParts &parts, const std::function<bool(const QString &)> &isPurgedTagId,
                                                const QMap<QString, qint64> &pinOrder) {
    parts.waitForOrder();
    const QList<IndexRecord> &records = parts.records;
    if (parts.anyUnusable)
        for (qsizetype i = 0; i < records.size(); ++i)
            if (!(parts.flags[size_t(i)] & (EntryParts::kUsable | EntryParts::kTrashed)))
                logUnusableRecord(records, i);
    std::vector<PlacedKey> pinned;
    pinned.reserve(parts.pinnedPlaces.size());
    for (const qsizetype i : parts.pinnedPlaces)
        pinned.push_back({parts.pinOrder ? parts.keys[size_t(i)] : pinnedSortKey(parts.entries[size_t(i)]->file(), pinOrder), i});
    radixSortKeys(pinned);
    ScannedLibraryEntries taken;
    taken.notes = std::move(parts.orderedNotes);
    for (size_t k = 0; k < pinned.size(); ++k)
        taken.notes[qsizetype(k)] = std::move(parts.entries[size_t(pinned[k].at)]);
    // Purged tags the makers did not clean.
    if (isPurgedTagId && !parts.isPurgedTagId) {
        const auto clean = [&](qsizetype place, qsizetype at) {
            if (parts.flags[size_t(at)] & EntryParts::kTagged)
                cleanLibraryTags(taken.notes[place]->meta().tags, isPurgedTagId);
        };
        for (size_t k = 0; k < pinned.size(); ++k)
            clean(qsizetype(k), pinned[k].at);
        for (size_t k = 0; k < parts.unpinnedOrder.size(); ++k)
            clean(qsizetype(pinned.size() + k), parts.unpinnedOrder[k].at);
    }
    taken.pinned = qsizetype(pinned.size());
    taken.hidden = parts.hidden;
    return taken;
}

} // namespace

// Entries made ahead, on helpers of the pool, for the records of an open store.
struct PreparedLibraryEntries::Parts {
    std::shared_ptr<EntryParts> parts; // made from the store's list, trashed records included
    QString vaultDir;
};

PreparedLibraryEntries::PreparedLibraryEntries(std::unique_ptr<Parts> parts) : m_parts(std::move(parts)) {}

PreparedLibraryEntries::~PreparedLibraryEntries() {
    // Helpers still at work finish the block in hand and take no other.
    m_parts->parts->dropped.store(true, std::memory_order_relaxed);
}

std::shared_ptr<PreparedLibraryEntries> PreparedLibraryEntries::start(const QList<IndexRecord> &storeRecords,
                                                                       const QString &vaultDir) {
    if (storeRecords.size() < kParallelEntryRecords)
        return nullptr;
    auto parts = std::make_unique<Parts>();
    // The store's list itself is kept (shared): any change the store makes to it from now on
    // is made to a copy of its own, which these entries are then not for. Purged tags are
    // cleaned by the taker: the vault's tags may not be loaded yet.
    parts->parts = std::make_shared<EntryParts>(storeRecords, vaultDir, nullptr, nullptr, true);
    parts->vaultDir = vaultDir;
    EntryParts::startHelpers(parts->parts, 10);
    return std::shared_ptr<PreparedLibraryEntries>(new PreparedLibraryEntries(std::move(parts)));
}

std::shared_ptr<PreparedLibraryEntries> PreparedLibraryEntries::startForStore(const EncryptedRepo &store,
                                                                               const QString &vaultDir) {
    if (!store.isUnlocked() || sameFolderForm(store.rootPath()) != sameFolderForm(vaultDir))
        return nullptr;
    return start(store.index().items(), vaultDir);
}

bool PreparedLibraryEntries::isFor(const QList<IndexRecord> &storeRecords, const QString &vaultDir) const {
    const QList<IndexRecord> &source = m_parts->parts->records;
    return source.constData() == storeRecords.constData() && source.size() == storeRecords.size()
        && m_parts->vaultDir == vaultDir;
}

namespace {

// The parts of `records`' entries, for a large vault with up to three helpers of the pool at
// work on them; a helper that starts late finds no block left and ends. The taker makes
// blocks too: in record order each block's as soon as it needs it, in library order until
// none is left.
std::shared_ptr<EntryParts> startedParts(const QList<IndexRecord> &records, const QString &vaultDir,
                                         const std::function<bool(const QString &)> &isPurgedTagId,
                                         const QMap<QString, qint64> *pinOrder) {
    // With a pin order the entries are taken in library order.
    auto parts = std::make_shared<EntryParts>(records, vaultDir, isPurgedTagId, pinOrder, pinOrder != nullptr);
    if (records.size() >= kParallelEntryRecords)
        EntryParts::startHelpers(parts, 3);
    return parts;
}

} // namespace

QList<std::shared_ptr<NoteEntry>> libraryEntriesFromRecords(const QList<IndexRecord> &records, const QString &vaultDir,
                                                            const std::function<bool(const QString &)> &isPurgedTagId) {
    return takeEntriesInRecordOrder(*startedParts(records, vaultDir, isPurgedTagId, nullptr));
}

ScannedLibraryEntries scannedLibraryEntries(const QList<IndexRecord> &records, const QString &vaultDir,
                                            const std::function<bool(const QString &)> &isPurgedTagId,
                                            const QMap<QString, qint64> &pinOrder) {
    return takeEntriesInLibraryOrder(*startedParts(records, vaultDir, isPurgedTagId, &pinOrder), isPurgedTagId, pinOrder);
}

ScannedLibraryEntries scannedLibraryEntries(PreparedLibraryEntries &prepared,
                                            const std::function<bool(const QString &)> &isPurgedTagId,
                                            const QMap<QString, qint64> &pinOrder) {
    return takeEntriesInLibraryOrder(*prepared.m_parts->parts, isPurgedTagId, pinOrder);
}

QCoro::Task<bool> HomePageState::ensureNoteContentLoaded(std::shared_ptr<NoteEntry> note) {
    if (!note)
        co_return false;
    if (!note->masked())
        co_return true;
    // Notes with a password of their own are opened by the note-lock flow.
    if (note->meta().hasNp)
        co_return false;
    const QString id = note->id();
    try {
        const std::optional<SharedJson> document = co_await NoteService::instance().tryReadPrimaryJson(id);
        if (!document) {
            warn(QStringLiteral("[Scan] the document of note %1 could not be read").arg(id));
            co_return false;
        }
    } catch (const std::exception &e) {
        warn(QStringLiteral("[Scan] the document of note %1 could not be read: %2").arg(id, errorMessage(e)));
        co_return false;
    }
    // The editor reads the stored document itself; the placeholder text goes.
    note->setBodyFromLoad(QString());
    note->setDirty(false);
    note->setMasked(false);
    co_return true;
}

QCoro::Task<void> HomePageState::scan() {
    if (!m_vaultFolder)
        co_return;
    const QString folder = *m_vaultFolder;
    const auto alive = m_alive;
    VaultSession *const session = this->session();
    EncryptedRepo *repo = storeOf(session);
    if (!repo) {
        warn(QStringLiteral("[Scan] no vault store is open; the library stays as it is"));
        co_return;
    }
    // The tag service outlives the session; the scan may run on after the session is gone.
    const TagService &tagService = session->tags();
    // Never list another vault's notes under this one (a switch in progress).
    if (sameFolderForm(repo->rootPath()) != sameFolderForm(folder)) {
        warn(QStringLiteral("[Scan] the open store is not the page's vault; the library stays as it is"));
        co_return;
    }
    NoteService::instance().clearAllPrimaryJsonCache();
    // What the open editor holds goes to its save road; the scan does not wait for it.
    m_host->flushCurrentEditor();

    // An unlocked store's records are taken as they stand (shared, not copied); a locked one
    // asks for the password there. The entries leave the trashed records out, and the records
    // without them are only needed after the list is drawn. Entries made ahead for this very
    // list, since the store was handed over, are taken as they are.
    std::shared_ptr<PreparedLibraryEntries> prepared = std::exchange(m_preparedEntries, nullptr);
    if (prepared && !(repo->isUnlocked() && prepared->isFor(repo->index().items(), folder)))
        prepared.reset();
    QList<IndexRecord> records;
    if (repo->isUnlocked())
        records = repo->index().items();
    else
        records = co_await repo->list();
    if (!repo->isUnlocked())
        throw StateError(S::current().library_vault_not_unlocked());
    // The page's store is still this one (its session may have changed while the scan waited).
    const auto sameStore = [&] { return *alive && storeOf(this->session()) == repo; };
    const auto stillThisVault = [&] { return *alive && m_vaultFolder && *m_vaultFolder == folder && sameStore(); };
    // The vault's purged tags as they stand when the entries are taken; none asked for while
    // there are none.
    const auto isPurged = [&tagService]() -> std::function<bool(const QString &)> {
        if (!tagService.isLoaded() || tagService.graph().purgedTagIds.isEmpty())
            return {};
        return [&tagService](const QString &tagId) { return tagService.isPurgedTagId(tagId); };
    };
    const auto sortedEntries = [&](const QList<IndexRecord> &from) {
        return scannedLibraryEntries(from, folder, isPurged(), pinOrder());
    };
    // The list shows what the index holds at once and draws in one turn of the event loop;
    // in that turn the user may also open a note. No sync here: a record whose note file is
    // gone is pruned by the store. One listing of the notes folder, after the list is drawn
    // (it would hold up the first drawing on a busy or single processor), tells whether any
    // record may lack its file; only then does the store look record by record. Should the
    // store drop records, the list follows before any note opens. The wiki links' snapshot
    // of the list is taken after the drawing too, before the scan ends and any note opens.
    bool listed = false;
    if (stillThisVault()) {
        ScannedLibraryEntries scanned =
            prepared ? scannedLibraryEntries(*prepared, isPurged(), pinOrder()) : sortedEntries(records);
        prepared.reset();
        setScannedNotes(std::move(scanned.notes), scanned.pinned, scanned.hidden);
        listed = true;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (stillThisVault())
            NoteResolver::instance().rebuild(notes(), &HomePageLibrary::noteIdFromPath);
    }
    // The pause above lets the page close or the vault change: the store may be gone.
    if (!stillThisVault())
        co_return;
    records = untrashedRecords(records);
    const bool anyMissing = anyLibraryRecordWithoutFile(records, repo->notes().notesDir());
    if (anyMissing && sameStore()) {
        const qint64 removed = co_await repo->index().pruneOrphanedRecords();
        if (removed > 0 && sameStore()) {
            records = co_await repo->list();
            listed = false;
        }
    }
    if (!stillThisVault())
        co_return;
    if (!listed) {
        ScannedLibraryEntries scanned = sortedEntries(records);
        setScannedNotes(std::move(scanned.notes), scanned.pinned, scanned.hidden);
        NoteResolver::instance().rebuild(notes(), &HomePageLibrary::noteIdFromPath);
    }
    // Legacy notes of the unlocked vault are converted quietly, once per opened vault.
    m_legacyMigration->scheduleLegacyMdAutoMigration();

    // A note already shown stays shown, also when it is no longer listed (deleted elsewhere).
    if (m_currentNote)
        co_return;
    if (notes().isEmpty() || m_tabClosedByUser)
        co_return;
    // The tabs of the last session come back before the last opened note is considered.
    if (co_await m_noteTabs->restoreSession())
        co_return;
    if (!*alive || m_currentNote)
        co_return;
    std::shared_ptr<NoteEntry> toOpen;
    if (m_lastOpenedNoteId) {
        for (const auto &n : notes())
            if (noteIdFromPath(n->file()) == *m_lastOpenedNoteId) {
                if (!n->meta().hasNp && !n->meta().hidden)
                    toOpen = n;
                break;
            }
    }
    if (!toOpen)
        toOpen = notes().first();
    const bool loaded = co_await ensureNoteContentLoaded(toOpen);
    if (!*alive || m_currentNote)
        co_return;
    if (!loaded) {
        warn(QStringLiteral("[Scan] note %1 stays closed: its content is not available").arg(toOpen->id()));
        co_return;
    }
    co_await switchToNote(toOpen);
}

QCoro::Task<void> HomePageState::openVaultLibrary() {
    const auto alive = m_alive;
    try {
        co_await loadPinOrder();
        co_await loadLastOpenedNote();
        if (!*alive)
            co_return;
        co_await scan();
    } catch (const std::exception &e) {
        if (*alive)
            warn(QStringLiteral("[Scan] the library of the opened vault could not be listed: ") + errorMessage(e));
    }
}

} // namespace zd
